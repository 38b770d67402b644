// The flat-field wizard: takes or loads one reference image for a camera, lets the operator
// set up the PRNU band, edge extrapolation and targets with a preview, and has the library
// turn it into DSNU or PRNU data for a LUT of the camera or a reference file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QStringList>

#include "flatfield/FlatFieldRules.h"
#include "flatfield/FlatFieldServices.h"
#include "model/BaseImageContainer.h"
#include "model/Subscription.h"
#include "vyx/vyxTypes.h"

class CameraQt;
class CentralDisplay;
class ConfigData;
class QCloseEvent;
class QEvent;
class QImageContainer;
class WaitDialog;

namespace Ui {
class flatFieldDialog;
}

class FlatFieldDialog : public QDialog {
    Q_OBJECT

public:
    // kind 1 DSNU, 2 PRNU; the flag is what the opener passes and is not used.
    FlatFieldDialog(const QStringList& streamNames, QWidget* parent, bool unused, int kind, CameraQt* device,
                    std::shared_ptr<ConfigData> settings,
                    brindle::flatfield::FlatFieldServices services = brindle::flatfield::FlatFieldServices::builtIn());
    ~FlatFieldDialog() override;

    // For tests and the opener.
    const vyxCalibrationParameters& calibrationParameters() const { return m_parameters; }
    int imageSource() const { return m_imageSource; }
    CameraQt* device() const { return m_device; }
    bool hasStreamListener() const { return m_listener.isActive(); }
    BaseImageContainerPtr rawFrame() const { return m_rawFrame; }
    CentralDisplay* rawImageDisplay() const { return m_displays[0]; }
    CentralDisplay* previewImageDisplay() const { return m_displays[2]; }
    QImage previewImage() const { return m_preview; }
    brindle::flatfield::PixelValueInfo getMaxPixelValue();
    bool checkTargetValues(QString& message);

signals:
    void newReferenceImageRecieved();
    void refImageReady();

public slots:
    void grabImage();
    void loadImageFromDisk();
    void onOpenImageClicked();
    void onNewReferenceImageRecieved();
    void onActiavateDataToCamera();
    void handleLeftMouseTwoClick(QEvent* event);
    void updateMarkedShadingArea();
    void setTargetValueElementsVisibility();
    void onUpdateTargetValueSpinBox();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Reads `path` into the raw and display frames and shows it in the path field; a file
    // that is refused changes nothing but the status line, which names it and the reason.
    bool readImageFile(const QString& path);
    // Set-up (constructor)
    void createDisplays();
    void checkCameraPixelFormat();
    void setupUIInternal();
    void readBrightnessContrast();
    void connectWidgets();
    void connectPrnuWidgets();
    void createDataStreamListener();
    void fillCalibrationParameters();

    // Step column
    void arrangeGroupBoxes(const QList<QWidget*>& widgets);
    void showLoadImageGroup(bool fromDisk);
    void toggleRoiAndExtrapolationGroups();
    QWidget* visibleImageGroup() const;
    void arrangePrnuColumn(QWidget* first);

    // Reference image and band
    void showFrame(CentralDisplay* display, const BaseImageContainerPtr& frame, bool fit);
    void drawMarkedAreas(const QRect& left, const QRect& right);
    void onTwoClickButton();
    void onZoomTextChanged(const QString& text);
    void onFindChannelMax();
    void onExtrapolationEdgeClicked();
    BaseImageContainerPtr frameForImageSource() const;
    std::array<std::int64_t, 4> targets() const;

    // Preview, contrast, upload and save
    void updateAppliedPrnuReference();
    void runGetReferenceImageForCalculating();
    void onRefImageReady();
    void onContrastToggled(bool checked);
    void sendBrightnessContrastToCamera();
    void onSaveRefFileToLocalPc();
    bool confirmTargets();
    // A deep copy of the raw frame's buffer record for the library; null without image data.
    std::unique_ptr<VYX::vyxNewBufferEventData> rawRecordCopy() const;
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    void setStatus(const QString& text);
    // Keeps the dialog within the screen: the image side scrolls when the screen is narrow.
    void fitIntoTheScreen();
    void giveImageSideItsRoom();
    vyxHandle cameraHandle() const;

    std::unique_ptr<Ui::flatFieldDialog> m_ui;
    brindle::flatfield::FlatFieldServices m_services;
    const int m_kind;
    int m_imageSource = 0;         // 0 none, 1 disk, 2 camera
    QString m_candidateImagePath;  // the file an open is trying; empty: the path field's
    CameraQt* m_device = nullptr;
    VYX::Subscription m_listener;
    std::shared_ptr<ConfigData> m_settings;
    QStringList m_streamNames;
    // Image view and line plot of the raw image, then of the preview (PRNU).
    std::array<CentralDisplay*, 4> m_displays{};
    BaseImageContainerPtr m_rawFrame;
    std::shared_ptr<QImageContainer> m_displayFrame;
    QImage m_preview;
    bool m_mono = false;
    int m_twoClickState = 2;
    int m_firstClickedLine = 0;
    std::int64_t m_extrapolationLeftStart = 0;
    std::int64_t m_extrapolationRightEnd = 0;
    std::int64_t m_extrapolationWidth = 0;
    double m_zoomFactor = 1.0;
    vyxCalibrationParameters m_parameters{};
    WaitDialog* m_waitDialog = nullptr;

    // The camera's event thread leaves each new frame here; the GUI thread takes it.
    std::mutex m_incomingLock;
    BaseImageContainerPtr m_incomingFrame;
    bool m_incomingArrived = false;
};
