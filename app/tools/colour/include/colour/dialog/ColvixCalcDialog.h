// The colour calibration dialog: an image of a colour chart from the camera or a TIFF
// file, cut to the chart, processed with the recipe's pipeline; the patches, errors,
// corrected image, statistics and colour correction matrix shown; the matrix written
// into the camera's colour transformation.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QStringList>

#include <opencv2/core.hpp>

#include "colour/ColvixCalc.h"
#include "colour/ConfigFile.h"
#include "model/EventListenerWrapper.h"
#include "model/Frame.h"
#include "model/Subscription.h"

#include "ui_ColvixCalcDialog.h"

class CameraQt;
class ConfigData;
class QGroupBox;
class QImageContainer;
class WaitDialog;

namespace Marlo {

// Everything the dialog asks the operator through other windows; tests replace it.
struct ColvixCalcServices {
    // QFileDialog::getOpenFileName(parent, caption, folder, filter); empty: cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        openFileName;
    // The region the operator drew on `image`; nothing when the selection was cancelled.
    std::function<std::optional<QRect>(QWidget* parent, const QImage& image)> selectRegion;
    // A message box with an Ok button.
    std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)> message;

    // The real file dialog, ROISelectionDialog and message boxes.
    static ColvixCalcServices builtIn();
};

class ColvixCalcDialog : public QDialog, public Ui::ColvixCalcDialogUi {
    Q_OBJECT

public:
    enum ImageSource : std::int32_t { None = 0, Disk = 1, Camera = 2 };

    ColvixCalcDialog(const QStringList& streamNames, QWidget* parent, CameraQt* device,
                     std::shared_ptr<ConfigData> settings, ColvixCalcServices services = ColvixCalcServices::builtIn());
    ~ColvixCalcDialog() override;

    // Deep copies. Unsupported types: std::runtime_error "Not supported pixel format.";
    // a null image: "Invalid image!". Three 16-bit channels gain an opaque alpha.
    static QImage matToQImage(const cv::Mat& mat);
    static cv::Mat qImageToMat(const QImage& image);

    ImageSource imageSource() const { return m_imageSource; }
    bool isListening() const { return m_listener.isActive(); }

signals:
    void newReferenceImageRecieved();
    void artefactReady();

private:
    void createDisplays();
    void showImageInView(QGroupBox* box, const QImage& image);
    void showImageInView(QGroupBox* box, const cv::Mat& image);
    void createDataStreamListener();
    void acquireImage();
    void showSourceImage();
    void loadImageFromDisk();
    void selectRoi();
    void setupInternal();
    void setupConnections();
    void applyRecipeToUi();
    QD::Utils::ConfigFile& loadedRecipe();
    std::string recipeText(const QD::Utils::KeyPath& path);
    void onChartTypeClicked(int id);
    void onDistanceMetricClicked(int id);
    void onColourSpaceClicked(int id);
    void calculate();
    cv::Mat getSourceImage();
    void runGuarded(const std::function<void()>& action);

    // Results of a calculation, in the order onArtefactReady runs them.
    void onArtefactReady();
    void showDetectedPatches();
    void fillErrorTable();
    void showCorrectedImage();
    void showStatistics();
    void fillCcmTable();
    void sendToCamera();

    QStringList m_streamNames;
    CameraQt* m_device;
    std::shared_ptr<ConfigData> m_settings;
    ImageSource m_imageSource = None;
    VYX::Subscription m_listener;
    // The last frame of the stream. The callback thread replaces it and the GUI thread
    // copies it under the lock; the callback holds the hand-over, not the dialog, so a
    // late event after the dialog is gone finds `dialog` empty.
    struct FrameHandOver {
        std::mutex mutex;
        ColvixCalcDialog* dialog = nullptr;
        std::shared_ptr<const VYX::Frame> frame;
    };
    std::shared_ptr<FrameHandOver> m_frame = std::make_shared<FrameHandOver>();
    std::shared_ptr<QImageContainer> m_imageContainer;
    WaitDialog* m_waitDialog = nullptr;
    cv::Mat m_sourceMat;
    QImage m_sourceImage;
    std::string m_recipePath;
    ColvixCalc m_calc;
    QD::Utils::ConfigFile m_recipe;
    ColvixCalcServices m_services;
};

}  // namespace Marlo
