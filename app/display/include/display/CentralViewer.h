// The base of everything a display shows in its viewing area (image views and plots):
// frames and still images in, the OpenGL view out, and the save of the picture on screen.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QWidget>

#include "model/BaseImageContainer.h"

class ConfigData;
class GLImageView;

class CentralViewer : public QWidget {
    Q_OBJECT

public:
    CentralViewer(std::shared_ptr<ConfigData> settings, QWidget* parent = nullptr);
    ~CentralViewer() override;

    virtual GLImageView* getImageView() = 0;
    // Live frames arrive on the stream's thread (isStatic false), still images on the GUI thread.
    virtual void onNewImageData(BaseImageContainerPtr frame, bool isStatic) = 0;
    virtual void onNewImageData(const QImage& image, bool isStatic) = 0;
    // Shows the frame as an update of the picture, not as a new image.
    virtual void onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) = 0;
    // Asks for a path and writes the frame on screen: TIFF with the camera's samples,
    // other formats through Qt. Failures are shown in message boxes.
    virtual void saveCurrentImage();

protected:
    std::shared_ptr<ConfigData> m_settings;

private:
    // The frame's raw samples, widened or swapped as the settings say; a result code.
    std::int32_t saveTiff(GLImageView* view, const QString& path, const QString& selectedFilter);
};
