// The wizard's last steps: the PRNU preview, the camera's brightness and contrast, and the
// DSNU/PRNU data sent into a LUT of the camera or stored in a file.
#include <QCoreApplication>
#include <QLabel>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "flatfield/FlatFieldDialog.h"
#include "flatfield/ObjectNames.h"
#include "model/QImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "ui_flatFieldDialog.h"
#include "widgets/WaitDialog.h"

namespace ff = brindle::flatfield;
namespace names = brindle::flatfield::names;

namespace {

// Passed to each feature read and write below, so that all of them address the same module.
constexpr VYX::vyxModuleLevel kCamera = VYX::VYX_DEVICE_MODULE;

}  // namespace

// Copies the raw frame's buffer record for the library calls that take a record instead of a file
// path. Null means no frame, no record or a record without data; each caller tests for that before
// handing the pointer on.
std::unique_ptr<VYX::vyxNewBufferEventData> FlatFieldDialog::rawRecordCopy() const {
    const VYX::vyxNewBufferEventData* record = m_rawFrame ? m_rawFrame->getBufferEventData() : nullptr;
    if (!record || !record->data) return nullptr;
    return std::make_unique<VYX::vyxNewBufferEventData>(*record);
}

// Checks the target values, then works out the preview while the wait dialog is up. When the check
// fails, a non-empty text is shown as a warning and the dialog is closed here; when it passes,
// closing the dialog and changing the tab are left to onRefImageReady().
void FlatFieldDialog::updateAppliedPrnuReference() {
    m_waitDialog->message()->setText(QString::fromLatin1(names::kWaitText));
    m_waitDialog->show();
    // The calculation below blocks the event loop, so the dialog's pending show and paint events
    // are handled first; without this it could stay blank or unseen.
    QCoreApplication::processEvents();
    QString text;
    if (checkTargetValues(text)) {
        runGetReferenceImageForCalculating();
        // The calculation returns no result, so the signal also goes out after an early return in
        // it.
        emit refImageReady();
        return;
    }
    if (!text.isEmpty()) message(QMessageBox::Warning, names::kWarningTitle, text);
    m_waitDialog->close();
}

void FlatFieldDialog::onRefImageReady() {
    m_waitDialog->close();
    m_ui->tabWidget->setCurrentWidget(m_ui->tab_2);
}

// Calculates the preview for the current m_kind, contrast and brightness. Source 2 hands over the
// camera handle and a copy of the raw record; the other sources hand over a file path and a handle
// of 0. Each failure returns before m_preview, the target value or the displays change, so the
// last good preview stays, though m_parameters may already hold the new values.
void FlatFieldDialog::runGetReferenceImageForCalculating() {
    constexpr const char* kTag = "FlatFieldDialog::runGetReferenceImageForCalculating";
    if (!m_rawFrame || !m_displayFrame) return;
    const VYX::vyxImageInfo info = m_rawFrame->getImageInfo();
    const QImage display = m_displayFrame->getImage();
    QImage preview(int(info.width), int(info.height), display.format());
    if (preview.isNull()) {
        BLOG_ERROR_TAG(kTag) << "No preview picture of " << info.width << " x " << info.height << " pixels.";
        return;
    }
    // A new QImage has uninitialised pixels, so it is cleared before anything is unpacked into it.
    preview.fill(0);
    const bool contrastOn = m_ui->chk_activateContrast->isChecked();
    // With contrast off, 1.0 and 0.0 replace the spin box values. m_parameters is also what the
    // upload and the file save pass on, so a change here reaches the calibration data as well as
    // the preview.
    m_parameters.contrast = contrastOn ? m_ui->sb_contrast->value() : 1.0;
    m_parameters.brightness = contrastOn ? m_ui->sb_brightness->value() : 0.0;

    std::unique_ptr<VYX::vyxNewBufferEventData> copy;
    ff::PreviewLayout layout{info.width, info.height, info.lineSize, info.channels, 1};
    if (m_imageSource == 2) {
        copy = rawRecordCopy();
        if (!copy) {
            BLOG_ERROR_TAG(kTag) << "Failed to generate Calirbation Data and upload to camera as the given reference "
                                    "image is empty.";
            message(QMessageBox::Information, names::kNoImageTitle, names::kNoImageText);
            return;
        }
        // These three come from the record that is handed over, as they decide the buffer size and
        // how it is unpacked; the width stays that of the frame's image info.
        layout.height = copy->imageInfo.height;
        layout.lineSize = copy->imageInfo.lineSize;
        layout.channels = copy->imageInfo.channels;
    }
    // One 32-bit element for each byte of a line, not for each pixel: a line size of 6144 and a
    // height of 300 give 1,843,200 elements, or 7,372,800 bytes. The cast comes first so that the
    // product is worked out in size_t.
    std::vector<std::uint32_t> buffer(std::size_t(layout.lineSize) * layout.height, 0u);
    std::uint32_t resultingMax = 0;
    vyxErr result = 0;
    if (m_imageSource == 2) {
        // The 1 goes with a record and the 0 in the other branch with a path. The upload and the
        // file save use the same pairing, so flag, handle and source arguments have to change
        // together.
        result = VYX::vyx().generateReferenceImage(cameraHandle(), std::uint32_t(m_kind), 1, &m_parameters, copy.get(),
                                                   "", buffer.data(), &resultingMax);
    } else {
        // The named QByteArray owns the bytes behind constData(), so it has to live until the call
        // returns.
        const QByteArray path = m_ui->le_openImagePath->text().toLocal8Bit();
        if (path.isEmpty()) {
            BLOG_ERROR_TAG(kTag)
                << "Input image path is empty. Please provide a valid image to generate reference data.";
            return;
        }
        result = VYX::vyx().generateReferenceImage(0, std::uint32_t(m_kind), 0, &m_parameters, nullptr,
                                                   path.constData(), buffer.data(), &resultingMax);
    }
    if (result != 0) {
        BLOG_ERROR_TAG(kTag) << "Failed to generate reference for the changes made to input parameters with "
                                "processing the intermediate image. Error: "
                             << result;
        return;
    }
    layout.bytesPerSample = ff::previewBytesPerSample(preview, display);
    if (!ff::unpackPreview(buffer, layout, m_mono, preview)) {
        BLOG_ERROR_TAG(kTag) << "The preview of " << layout.width << " x " << layout.height << " pixels, "
                             << layout.channels << " channels and " << layout.lineSize
                             << " bytes a line does not fit the result buffer; the preview stays as it was.";
        return;
    }
    // Reached only after both the calculation and the unpacking succeeded; until here the work was
    // done on a local picture.
    m_preview = preview;
    m_ui->le_targetValue->setText(QString::number(resultingMax));
    // The depth is taken from the raw frame's pixel format, because the preview was created in the
    // display picture's format.
    const std::uint32_t depth = ff::bitDepthFromPixelFormat(info.pixelFormat);
    const auto shown = std::make_shared<QImageContainer>(preview, nullptr, depth);
    showFrame(m_displays[2], shown, true);
    showFrame(m_displays[3], shown, false);
}

// Locks or frees both spin boxes, passes the state to the camera if there is one, and
// recalculates. A refused write only sets the status: the preview follows the check box, not the
// camera.
void FlatFieldDialog::onContrastToggled(bool checked) {
    m_ui->sb_contrast->setEnabled(checked);
    m_ui->sb_brightness->setEnabled(checked);
    if (m_device && VYX::vyx().setFeatureBool(cameraHandle(), names::kContrastEnable, checked, kCamera) != 0) {
        setStatus(checked ? QStringLiteral("Status: Resetting BrightnessContrastEnable as 1.0 failed.")
                          : QStringLiteral("Status: Resetting BrightnessContrastEnable as 0.0 failed."));
    }
    updateAppliedPrnuReference();
}

// Writes the two spin box values as gain and offset of each channel. The channel selector decides
// where those writes land, so it is set before each pair and put back at the end. A failure inside
// the loop is reported in the status and the next channel is still tried.
void FlatFieldDialog::sendBrightnessContrastToCamera() {
    if (!m_device) return;
    const VYX::VyxCalls& calls = VYX::vyx();
    const vyxHandle handle = cameraHandle();
    const double contrast = m_ui->sb_contrast->value();
    const double brightness = m_ui->sb_brightness->value();

    char mode[255] = {};
    std::uint64_t size = sizeof mode;
    // A failed read counts as "not off", so the mode is written in that case too; the result of
    // that write is not checked.
    if (calls.getFeatureString(handle, names::kCalibrationMode, mode, &size, kCamera) != 0 ||
        std::string(mode) != names::kModeOff) {
        (void)calls.setFeatureEnum(handle, names::kCalibrationMode, names::kModeOff, kCamera);
    }
    auto current = std::make_unique<vyxFeatureParameter>();
    // The order matters: if the selector cannot be read, the || skips the second call and the
    // camera's contrast switch is left as it was.
    if (calls.getFeatureEnum(handle, names::kChannelSelector, current.get(), kCamera) != 0 ||
        calls.setFeatureBool(handle, names::kContrastEnable, true, kCamera) != 0) {
        setStatus(QStringLiteral("Status: Setting brightness and contrast values to device failed."));
        return;
    }
    const std::string remembered = current->stringValue;

    char selector[512] = {};
    // The earlier read got a pointer to size and may have changed it, so it is set anew for this
    // larger buffer.
    size = sizeof selector;
    // A selector at White means one common channel; another value or a failed read leads to Red,
    // Green and Blue in turn.
    const bool white = calls.getFeatureString(handle, names::kChannelSelector, selector, &size, kCamera) == 0 &&
                       std::string(selector) == "White";
    const QStringList entries =
        white ? QStringList{QStringLiteral("White")}
              : QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
    for (const QString& entry : entries) {
        if (calls.setFeatureEnum(handle, names::kChannelSelector, entry.toLatin1().constData(), kCamera) != 0) {
            setStatus(QStringLiteral("Status: Setting BrightnessContrastChannelSelector as ") + entry +
                      QStringLiteral(" failed."));
            // Without the new selector value, gain and offset would go to the channel selected
            // before, so this entry is skipped.
            continue;
        }
        if (calls.setFeatureFloat(handle, names::kGain, contrast, kCamera) != 0) {
            setStatus(QStringLiteral("Status: Setting BrightnessContrastGain to ") + QString::number(contrast, 'g', 6) +
                      QStringLiteral(" failed."));
            continue;
        }
        if (calls.setFeatureFloat(handle, names::kOffset, brightness, kCamera) != 0) {
            setStatus(QStringLiteral("Status: Setting BrightnessContrastOffset to ") +
                      QString::number(brightness, 'g', 6) + QStringLiteral(" failed."));
        }
    }
    if (calls.setFeatureEnum(handle, names::kChannelSelector, remembered.c_str(), kCamera) != 0) {
        setStatus(QStringLiteral("Status: Setting BrightnessContrastChannelSelector as ") +
                  QString::fromStdString(remembered) + QStringLiteral(" failed."));
    }
}

// True means the caller may go on. Only kPrnu is checked; a passed check, or a failed one without
// a text, goes on silently. Otherwise the user has to answer Yes, and No is the default button, so
// a hasty Enter stops the work.
bool FlatFieldDialog::confirmTargets() {
    if (m_kind != ff::kPrnu) return true;
    QString text;
    if (checkTargetValues(text) || text.isEmpty()) return true;
    return message(QMessageBox::Question, names::kWarningTitle, text + names::kProceedSuffix,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Generates the calibration data and uploads it into the chosen LUT. The LUT is checked before the
// targets, so the user is not asked about target values for an upload that has nowhere to go.
void FlatFieldDialog::onActiavateDataToCamera() {
    constexpr const char* kTag = "FlatFieldDialog::onActiavateDataToCamera";
    // Stays 0 when neither button is checked, which ends the upload before anything is generated.
    int lut = 0;
    if (m_ui->rb_lutOne->isChecked()) lut = 1;
    if (m_ui->rb_lutTwo->isChecked()) lut = 2;
    if (lut == 0) {
        message(QMessageBox::Information, names::kNoLutTitle, names::kNoLutText);
        return;
    }
    const std::int32_t mode = ff::uploadMode(m_kind, lut);
    if (!confirmTargets()) return;
    if (m_imageSource == 0) {
        message(QMessageBox::Information, names::kNoImageTitle, names::kNoImageText);
        return;
    }
    vyxErr result = 0;
    if (m_imageSource == 2) {
        const auto copy = rawRecordCopy();
        if (!copy) {
            BLOG_ERROR_TAG(kTag) << "Failed to generate Calirbation Data and upload to camera as the given reference "
                                    "image is empty.";
            return;
        }
        result = VYX::vyx().generateAndUploadCalibrationData(cameraHandle(), mode, 1, &m_parameters, copy.get(), "");
    } else {
        const QByteArray path = m_ui->le_openImagePath->text().toLocal8Bit();
        result = VYX::vyx().generateAndUploadCalibrationData(cameraHandle(), mode, 0, &m_parameters, nullptr,
                                                             path.constData());
    }
    const QString kind = ff::kindName(m_kind);
    if (result == 0) {
        message(QMessageBox::Information, kind + "file upload completed",
                kind + "file saving process from device completed successfully.");
        return;
    }
    BLOG_ERROR_TAG(kTag) << "Failed to generate calibration data and upload it into the camera. Error: " << result;
    message(QMessageBox::Warning, kind + "file upload failed",
            kind + "file upload process from device failed. Please try again.");
}

// Generates the calibration data and stores it in a file the user picks. A display picture is
// required whatever the source; source 2 also needs the raw record, which is tested separately
// below.
void FlatFieldDialog::onSaveRefFileToLocalPc() {
    constexpr const char* kTag = "FlatFieldDialog::onSaveRefFileToLocalPc";
    if (!m_displayFrame || m_displayFrame->getImage().isNull()) {
        message(QMessageBox::Information, names::kNoImageTitle, names::kNoImageText);
        return;
    }
    const QString filter = m_kind == ff::kDsnu ? QStringLiteral("Shading File (*.dsnu);; All files (*.*)")
                                               : QStringLiteral("Shading File (*.prnu);; All files (*.*)");
    const QString fileName = m_services.saveFileName(this, QStringLiteral("Save Shading File As"), QString(), filter);
    if (!confirmTargets()) return;
    if (fileName.isEmpty()) return;
    const QByteArray output = fileName.toLocal8Bit();
    vyxErr result = 0;
    if (m_imageSource == 2) {
        const auto copy = rawRecordCopy();
        if (!copy) {
            BLOG_ERROR_TAG(kTag) << "Failed to generate Calirbation Data and save to PC as the given reference image "
                                    "is empty.";
            message(QMessageBox::Information, names::kNoImageTitle, names::kNoImageText);
            return;
        }
        result = VYX::vyx().generateAndSaveCalibrationDataToFile(cameraHandle(), std::uint32_t(m_kind), 1,
                                                                 &m_parameters, copy.get(), "", output.constData());
    } else {
        const QByteArray path = m_ui->le_openImagePath->text().toLocal8Bit();
        result = VYX::vyx().generateAndSaveCalibrationDataToFile(0, std::uint32_t(m_kind), 0, &m_parameters, nullptr,
                                                                 path.constData(), output.constData());
    }
    const QString kind = ff::kindName(m_kind);
    if (result == 0) {
        message(QMessageBox::Information, kind + "file save completed",
                kind + "file saving process to PC completed successfully.");
        message(QMessageBox::Information, names::kFileCreatedTitle, names::kFileCreatedText);
        return;
    }
    BLOG_ERROR_TAG(kTag) << "Failed to generate calibration data and save it in PC. Error: " << result;
    message(QMessageBox::Warning, kind + "file save failed",
            kind + "file saving process to PC failed. Please try again.");
}
