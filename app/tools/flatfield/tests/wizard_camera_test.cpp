// The wizard on the page camera through the real VYX (under Xvfb, the displays draw with
// OpenGL): widget sets per kind, pixel formats it refuses, the brightness and contrast
// channel selector, an acquired image, the writes per channel and the calibration mode
// left "Off" when it closes.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "WizardCamera.h"
#include "flatfield/FlatFieldDialog.h"
#include "flatfield/ObjectNames.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "plots/Plot.h"

namespace names = brindle::flatfield::names;
using brindle::qttest::child;
using flatfieldtest::boxTitles;
using flatfieldtest::WizardCamera;

namespace {

// Selector register and the gain and offset of channel index c (pagecamera/PixelProcessing.xml).
constexpr std::uint64_t kSelectorRegister = 0x6014;
constexpr std::uint64_t gainRegister(int c) { return 0x6020 + 8 * c; }
constexpr std::uint64_t offsetRegister(int c) { return 0x6060 + 8 * c; }
constexpr std::uint64_t kContrastEnableRegister = 0x6010;

}  // namespace

class WizardCameraTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WizardCamera> m_camera;

    std::unique_ptr<FlatFieldDialog> wizard(int kind) {
        auto dialog = std::make_unique<FlatFieldDialog>(QStringList{"Stream0"}, nullptr, false, kind,
                                                        m_camera->camera.get(), m_camera->settings);
        dialog->setWindowTitle(kind == 1 ? names::kDsnuTitle : names::kPrnuTitle);
        return dialog;
    }

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void init() {
        // Frames only when a test triggers them.
        m_camera = std::make_unique<WizardCamera>("period_us=0;width=256;height=64", true);
    }
    void cleanup() { m_camera.reset(); }

    void widgetSetsPerKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("resultingMax");
        QTest::newRow("DSNU") << 1 << QStringList{names::kGenerateGroup, names::kActivateGroup, names::kClose}
                              << QStringList{names::kLoadGroup,     names::kRoiGroup,    names::kExtrapolationGroup,
                                             names::kContrastGroup, names::kOptions,     names::kDone,
                                             names::kOutlier,       names::kOutlierLabel}
                              << 1 << "0";
        QTest::newRow("PRNU") << 2 << QStringList{names::kGenerateGroup, names::kRoiGroup, names::kActivateGroup,
                                                  names::kContrastGroup, names::kOptions,  names::kDone,
                                                  names::kOutlier}
                              << QStringList{names::kLoadGroup, names::kExtrapolationGroup, names::kClose} << 2
                              << "255";
    }
    void widgetSetsPerKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(int, tabs);
        QFETCH(QString, resultingMax);
        auto dialog = wizard(kind);
        dialog->show();
        for (const QString& name : shown) QVERIFY2(child<QWidget>(dialog.get(), name)->isVisible(), qPrintable(name));
        for (const QString& name : hidden) QVERIFY2(!child<QWidget>(dialog.get(), name)->isVisible(), qPrintable(name));
        QCOMPARE(child<QTabWidget>(dialog.get(), names::kTabs)->count(), tabs);
        QCOMPARE(child<QLineEdit>(dialog.get(), names::kResultingMax)->text(), resultingMax);
        QVERIFY(child<QPushButton>(dialog.get(), names::kAcquire)->isEnabled());
        QVERIFY(child<QPushButton>(dialog.get(), names::kSend)->isEnabled());
        QVERIFY(dialog->hasStreamListener());
        // The record: the band only for PRNU, its height from the camera's "Height" (0 here).
        QCOMPARE(dialog->calibrationParameters().roiEnabled, kind == 2 ? 1 : 0);
        QCOMPARE(dialog->calibrationParameters().roiLineCount, 0);
        QCOMPARE(dialog->calibrationParameters().targetRed, 255);
        QCOMPARE(int(dialog->calibrationParameters().generatorOption), 0);
    }

    void refusedPixelFormats_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("Mono16") << "Mono16";
        QTest::newRow("BGR12") << "BGR12";
    }
    void refusedPixelFormats() {
        QFETCH(QString, format);
        QVERIFY(m_camera->setEnum("PixelFormat", format.toLatin1().constData()));
        brindle::qttest::ModalResponder responder;
        auto dialog = wizard(2);
        QCOMPARE(boxTitles(responder), QStringList{names::kUnsupportedTitle});
        QCOMPARE(responder.seen().first().text, QString(names::kUnsupportedText));
        QVERIFY(!dialog->device());
        QVERIFY(!child<QPushButton>(dialog.get(), names::kAcquire)->isEnabled());
        QVERIFY(!child<QPushButton>(dialog.get(), names::kSend)->isEnabled());
        QVERIFY(!child<QGroupBox>(dialog.get(), names::kContrastGroup)->isEnabled());
        // Without a camera the record takes its line count from the field.
        QCOMPARE(dialog->calibrationParameters().roiLineCount, 100);
        // Closing writes nothing to a camera it dropped.
        QVERIFY(m_camera->setEnum(names::kCalibrationMode, names::kModePrnu));
        dialog->close();
        QCOMPARE(m_camera->text(names::kCalibrationMode), std::string(names::kModePrnu));
    }

    void channelSelectorBeforeGainIsRead_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("Green becomes Red") << "Green"
                                           << "Red";
        QTest::newRow("White is kept") << "White"
                                       << "White";
    }
    void channelSelectorBeforeGainIsRead() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(m_camera->setEnum(names::kChannelSelector, before.toLatin1().constData()));
        // Gain and offset of the channel the wizard reads them from.
        QVERIFY(m_camera->setEnum(names::kChannelSelector, after.toLatin1().constData()));
        QCOMPARE(vyxSetFeatureFloat(m_camera->handle(), names::kGain, 0.75, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(vyxSetFeatureFloat(m_camera->handle(), names::kOffset, -0.25, VYX::VYX_DEVICE_MODULE), 0);
        QCOMPARE(vyxSetFeatureBool(m_camera->handle(), names::kContrastEnable, true, VYX::VYX_DEVICE_MODULE), 0);
        QVERIFY(m_camera->setEnum(names::kChannelSelector, before.toLatin1().constData()));

        auto dialog = wizard(2);
        QCOMPARE(QString::fromStdString(m_camera->text(names::kChannelSelector)), after);
        QVERIFY(child<QCheckBox>(dialog.get(), names::kActivateContrast)->isChecked());
        QCOMPARE(child<QDoubleSpinBox>(dialog.get(), names::kContrast)->value(), 0.75);
        QCOMPARE(child<QDoubleSpinBox>(dialog.get(), names::kBrightness)->value(), -0.25);
        QVERIFY(child<QDoubleSpinBox>(dialog.get(), names::kContrast)->isEnabled());
    }

    void acquiredImageArrives_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("DSNU") << 1 << "Status: The DSNU image was generated correctly.";
        QTest::newRow("PRNU") << 2 << "Status: The PRNU image was generated correctly.";
    }
    void acquiredImageArrives() {
        QFETCH(int, kind);
        QFETCH(QString, status);
        auto dialog = wizard(kind);
        dialog->resize(1698, 880);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTest::mouseClick(child<QPushButton>(dialog.get(), names::kAcquire), Qt::LeftButton);
        auto* statusLine = child<QLabel>(dialog.get(), names::kStatus);
        QCOMPARE(statusLine->text(), QString("Status: Waiting for image..."));
        // The calibration mode is put back once the snap has started.
        QCOMPARE(m_camera->text(names::kCalibrationMode), std::string(names::kModeOff));
        // Triggered until one arrives: the stream may still be starting when the first goes out.
        QTRY_VERIFY_WITH_TIMEOUT((m_camera->control().trigger(0, 1), statusLine->text() == status), 20000);
        const BaseImageContainerPtr frame = dialog->rawFrame();
        QVERIFY(frame);
        QCOMPARE(frame->getImageInfo().width, 256u);
        QCOMPARE(frame->getImageInfo().height, 64u);
        QCOMPARE(child<QLineEdit>(dialog.get(), names::kHeight)->text(), QString("64"));
        QVERIFY(child<QPushButton>(dialog.get(), names::kStore)->isEnabled());
        QVERIFY(!child<QGroupBox>(dialog.get(), names::kLoadGroup)->isVisible());
        // The column keeps its order: the image step first, the close button last.
        const QStringList column = kind == 1 ? QStringList{names::kGenerateGroup, names::kActivateGroup, names::kClose}
                                             : QStringList{names::kGenerateGroup, names::kRoiGroup,
                                                           names::kActivateGroup, names::kContrastGroup, names::kDone};
        for (int i = 1; i < column.size(); ++i) {
            auto* above = child<QWidget>(dialog.get(), column[i - 1]);
            auto* below = child<QWidget>(dialog.get(), column[i]);
            QVERIFY2(above->mapTo(dialog.get(), QPoint()).y() < below->mapTo(dialog.get(), QPoint()).y(),
                     qPrintable(column[i - 1] + " above " + column[i]));
        }
        if (kind == 2) {
            // A Mono8 image: one target row, every target at 255, the band the whole image.
            QVERIFY(!child<QSpinBox>(dialog.get(), names::kTargetG)->isVisibleTo(dialog.get()));
            QCOMPARE(child<QSpinBox>(dialog.get(), names::kTargetR)->value(), 255);
            QCOMPARE(dialog->calibrationParameters().roiLineCount, 64);
        }
        // The picture once the still image is in the view and its line plot has its curve.
        const auto displayIn = [&](const char* group) -> CentralDisplay* {
            for (auto* display : dialog->findChildren<CentralDisplay*>())
                if (display->parent() && display->parent()->objectName() == group) return display;
            return nullptr;
        };
        CentralDisplay* image = displayIn(names::kImageViewGroup);
        CentralDisplay* profile = displayIn(names::kLinePlotGroup);
        QVERIFY(image && profile);
        GLImageView* view = image->getCentralViewer()->getImageView();
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->hasImage() && view->getDisplayedImageInfo().width == 256, 20000);
        auto* plot = qobject_cast<Plot*>(profile->getCentralViewer().get());
        QVERIFY(plot);
        QTRY_VERIFY_WITH_TIMEOUT(plot->isInitialized() && plot->getDataCount() == 256, 20000);
        brindle::qttest::saveScreenshot(dialog.get(), "flatfield", kind == 1 ? "dsnu_wizard" : "prnu_wizard");
    }

    void brightnessAndContrastPerChannel_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("colour") << "Blue" << QList<int>{0, 1, 2};
        QTest::newRow("White") << "White" << QList<int>{4};
    }
    void brightnessAndContrastPerChannel() {
        QFETCH(QString, selector);
        QFETCH(QList<int>, written);
        auto dialog = wizard(2);
        QVERIFY(m_camera->setEnum(names::kChannelSelector, selector.toLatin1().constData()));
        const std::uint32_t before = m_camera->reg(kSelectorRegister);
        auto* contrast = child<QDoubleSpinBox>(dialog.get(), names::kContrast);
        auto* brightness = child<QDoubleSpinBox>(dialog.get(), names::kBrightness);
        brightness->setValue(0.5);
        contrast->setValue(0.9);
        for (int c = 0; c < 5; ++c) {
            const bool expected = written.contains(c);
            QCOMPARE(m_camera->regDouble(gainRegister(c)) == 0.9, expected);
            QCOMPARE(m_camera->regDouble(offsetRegister(c)) == 0.5, expected);
        }
        QCOMPARE(m_camera->reg(kSelectorRegister), before);
        QCOMPARE(m_camera->reg(kContrastEnableRegister), 1u);
    }

    // Buttons clicked in order, then the states they leave: "name visible|hidden|enabled|disabled" or
    // "name text=...".
    void userActions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("options swap band and extrapolation")
            << 2 << QStringList{names::kOptions}
            << QStringList{"gb_extrapolation visible", "gb_roiSelection hidden", "sb_targetValueR visible",
                           "sb_targetValueG hidden"};
        QTest::newRow("options twice swap back") << 2 << QStringList{names::kOptions, names::kOptions}
                                                 << QStringList{"gb_extrapolation hidden", "gb_roiSelection visible"};
        QTest::newRow("left edge") << 2 << QStringList{names::kOptions, names::kLeft}
                                   << QStringList{"le_extrapolationLeft enabled", "le_extrapolationWidth enabled",
                                                  "le_extrapolationRight disabled"};
        QTest::newRow("right edge, then left off keeps the width")
            << 2 << QStringList{names::kOptions, names::kRight, names::kLeft, names::kLeft}
            << QStringList{"le_extrapolationRight enabled", "le_extrapolationWidth enabled",
                           "le_extrapolationLeft disabled"};
        QTest::newRow("both edges off") << 2 << QStringList{names::kOptions, names::kLeft, names::kLeft}
                                        << QStringList{"le_extrapolationWidth disabled",
                                                       "le_extrapolationLeft disabled"};
        QTest::newRow("two-click selection started")
            << 2 << QStringList{names::kTwoClick} << QStringList{"pb_twoClickSelection text=Abort 2-Click-Selection"};
        QTest::newRow("two-click selection aborted")
            << 2 << QStringList{names::kTwoClick, names::kTwoClick}
            << QStringList{"pb_twoClickSelection text=Start 2-Click-Selection"};
        QTest::newRow("load from disk") << 1 << QStringList{names::kLoadDisk}
                                        << QStringList{"gb_loadImage visible", "gb_generateImage hidden",
                                                       "le_offsetPixelRoiData text=0"};
        QTest::newRow("back to acquiring") << 1 << QStringList{names::kLoadDisk, names::kPreviousStep}
                                           << QStringList{"gb_loadImage hidden", "gb_generateImage visible"};
    }
    void userActions() {
        QFETCH(int, kind);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, states);
        brindle::qttest::ModalResponder responder;
        auto dialog = wizard(kind);
        dialog->show();
        for (const QString& name : clicks) {
            // Near the left edge: a check box takes clicks on its box and text only.
            auto* target = child<QWidget>(dialog.get(), name);
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(6, target->height() / 2));
        }
        for (const QString& state : states) {
            const QString name = state.section(' ', 0, 0);
            const QString want = state.section(' ', 1);
            auto* widget = child<QWidget>(dialog.get(), name);
            if (want == "visible" || want == "hidden")
                QVERIFY2(widget->isVisible() == (want == "visible"), qPrintable(state));
            else if (want == "enabled" || want == "disabled")
                QVERIFY2(widget->isEnabled() == (want == "enabled"), qPrintable(state));
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                QCOMPARE(button->text(), want.mid(5));
            else
                QCOMPARE(qobject_cast<QLineEdit*>(widget)->text(), want.mid(5));
        }
    }

    void pixelOffsetFillsTheRecord() {
        auto dialog = wizard(1);
        child<QLineEdit>(dialog.get(), names::kPixelOffset)->setText("1");
        QCOMPARE(dialog->calibrationParameters().firstValidPixel, 1);
        child<QLineEdit>(dialog.get(), names::kPixelOffset)->setText("");
        QCOMPARE(dialog->calibrationParameters().firstValidPixel, 0);
    }

    void cameraWithoutDataStreams() {
        m_camera.reset();
        VYX::VyxCalls calls = VYX::libraryVyxCalls();
        calls.getNumberOfDataStreams = [](vyxHandle, std::uint32_t* count) -> vyxErr {
            *count = 0;
            return 0;
        };
        const VYX::ScopedVyxCalls scoped(calls);
        m_camera = std::make_unique<WizardCamera>("period_us=0", true);
        QVERIFY(!m_camera->camera->getDataStream(0));
        {
            FlatFieldDialog dialog({}, nullptr, false, 2, m_camera->camera.get(), m_camera->settings);
            QVERIFY(dialog.device());
            QVERIFY(!dialog.hasStreamListener());
            QCOMPARE(dialog.rawImageDisplay()->getDataStreamName(), QString());
            QVERIFY(!child<QPushButton>(&dialog, names::kAcquire)->isEnabled());
            QVERIFY(child<QPushButton>(&dialog, names::kSend)->isEnabled());
        }
        m_camera.reset();
    }

    // Frames keep streaming while wizard after wizard opens, receives one and is closed and
    // destroyed: each wizard gets its image, and no frame reaches a destroyed one (a call on
    // it would land in freed memory; AddressSanitizer builds report it).
    void framesArrivingWhileWizardsCloseAndGo() {
        m_camera.reset();
        m_camera = std::make_unique<WizardCamera>("period_us=2000;width=256;height=64", true);
        DataStreamQt* stream = m_camera->camera->getDataStream(0);
        QVERIFY(stream != nullptr);
        QVERIFY_THROWS_NO_EXCEPTION(stream->open());
        QVERIFY_THROWS_NO_EXCEPTION(m_camera->camera->startAcquisition(-1));
        for (int round = 0; round < 6; ++round) {
            auto dialog = wizard(round % 2 == 0 ? 1 : 2);
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            QTRY_VERIFY2_WITH_TIMEOUT(dialog->rawFrame() != nullptr,
                                      qPrintable(QStringLiteral("no image in round %1").arg(round)), 20000);
            QCOMPARE(dialog->rawFrame()->getImageInfo().width, 256u);
            dialog->close();
            dialog.reset();
        }
        QVERIFY(m_camera->camera->isAcquisitionRunning());
        m_camera->camera->stopAcquisition();
    }

    void closingSwitchesCalibrationOff() {
        auto dialog = wizard(1);
        dialog->show();
        QVERIFY(m_camera->setEnum(names::kCalibrationMode, names::kModeDsnu));
        dialog->close();
        QCOMPARE(m_camera->text(names::kCalibrationMode), std::string(names::kModeOff));
    }
};

QTEST_MAIN(WizardCameraTest)
#include "wizard_camera_test.moc"
