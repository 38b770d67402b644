// The "Options" dialog behind a display's image-options button: the frame-burst buffer
// (on or off, 1 to 10 frames), which the frame-burst command follows through the two
// signals, and the gamma of the display's image view, applied at once.
#pragma once

#include <memory>

#include <QDialog>
#include <QList>

class GLImageView;
class QPushButton;

namespace Ui {
class ImageOptions;
}

namespace Marlo {

class ImageOptions : public QDialog {
    Q_OBJECT

public:
    // `imageView` may be null; it is not owned.
    explicit ImageOptions(GLImageView* imageView);
    ~ImageOptions() override;

    // Takes over the button "pb_imageOptions" among the children of `parent`: every
    // earlier receiver of its clicked() is cut off. Null when there is no such button.
    QPushButton* connectToOptionsButton(QWidget* parent);
    void setOptionsEnabled(bool enabled);

signals:
    void frameburstOptionChanged(bool enabled);
    void framesValueChanged(int frames);

private:
    void makeConnections();
    void reopen();

    int m_frames = 10;
    bool m_frameburstEnabled = false;
    std::unique_ptr<Ui::ImageOptions> m_ui;
    QPushButton* m_optionsButton = nullptr;
    GLImageView* m_imageView;
    QList<QWidget*> m_optionWidgets;
};

}  // namespace Marlo
