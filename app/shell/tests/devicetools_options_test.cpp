// Options, alone and as the window's dialog, and the system report with its export
// (fixture: DeviceToolsTest.h).
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DeviceToolsTest.h"
#include "model/qt/ConfigData.h"
#include "dialogs/SystemInformation.h"
#include "dialogs/Options.h"

using brindle::qttest::child;
using brindle::qttest::ModalResponder;
using devicetoolstest::boxes;
using devicetoolstest::kWaitMs;
using devicetoolstest::readAll;
using devicetoolstest::ToolWindow;
using plugintest::Producer;

// ---- options ----

void DeviceToolsTest::optionsSwitches_data() {
    QTest::addColumn<bool>("plugins");
    QTest::addColumn<bool>("lsb");
    QTest::newRow("both on") << true << true;
    QTest::newRow("both off") << false << false;
    QTest::newRow("plug-ins only") << true << false;
}

// The switches show the settings and report only what the user changes afterwards.
void DeviceToolsTest::optionsSwitches() {
    // The settings are filled before Options is built, because the boxes take their state from
    // them at construction.
    QFETCH(bool, plugins);
    QFETCH(bool, lsb);
    auto config = std::make_shared<ConfigData>();
    config->setLoadPluginsEnabled(plugins);
    config->setLsbEnabled(lsb);

    Options options(config);
    // The spy is attached after construction and counts only what is emitted from here on. The
    // check for 0 below shows that reading the boxes reports nothing.
    QSignalSpy changes(&options, &Options::optionChanged);
    QCOMPARE(options.tabs()->count(), 1);
    QCOMPARE(options.tabs()->tabText(0), QString("Basic"));
    auto* widgetBox = child<QCheckBox>(&options, "cb_enable_configuration_widget");
    auto* lsbBox = child<QCheckBox>(&options, "cb_enableLSB");
    QCOMPARE(widgetBox->isChecked(), plugins);
    QCOMPARE(lsbBox->isChecked(), lsb);
    QCOMPARE(changes.size(), 0);

    widgetBox->click();
    lsbBox->click();
    // The reports come in the order of the clicks, each with the new state: "plug-ins only" starts
    // with true and false, so it gives false for the widget box and true for the LSB box.
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0][0].value<EBasicSettings>(), EBasicSettings::ConfigurationWidget);
    QCOMPARE(changes[0][1].toBool(), !plugins);
    QCOMPARE(changes[1][0].value<EBasicSettings>(), EBasicSettings::Lsb);
    QCOMPARE(changes[1][1].toBool(), !lsb);

    // Switching the box off unchecks a checked one (reported) and greys it; on only enables it.
    changes.clear();
    // The click above has already turned the box over, so this is the opposite of `plugins`. "both
    // on" arrives unchecked and expects no report, "both off" arrives checked and expects one
    // report with false.
    const bool wasChecked = widgetBox->isChecked();
    options.setConfigurationWidgetEnabled(false);
    QVERIFY(!widgetBox->isEnabled());
    QVERIFY(!widgetBox->isChecked());
    QCOMPARE(changes.size(), wasChecked ? 1 : 0);
    if (wasChecked) {
        QCOMPARE(changes[0][0].value<EBasicSettings>(), EBasicSettings::ConfigurationWidget);
        QCOMPARE(changes[0][1].toBool(), false);
    }
    options.setConfigurationWidgetEnabled(true);
    QVERIFY(widgetBox->isEnabled());
    // Enabling does not bring the tick back, and the unchanged count below shows that it reports
    // nothing either.
    QVERIFY(!widgetBox->isChecked());
    QCOMPARE(changes.size(), wasChecked ? 1 : 0);

    // No camera: no page and nothing else.
    options.addCameraOptionsTab(nullptr);
    QCOMPARE(options.tabs()->count(), 1);
}

// The window's options: one camera page per open camera in id order, a page leaves
// with its camera, and the switches reach the settings, the dock and the plug-ins.
void DeviceToolsTest::optionsDialogOfTheWindow() {
    ToolWindow tools;
    Producer producer("devices=2");
    // Opened in the other order: the pages follow the ids.
    Marlo::IDevice* second = tools.open(producer, 1, 0);
    // Camera 0 of the producer is opened last and still has to get the first camera page, which
    // would fail if the pages followed the opening order.
    Marlo::IDevice* first = tools.open(producer, 0, 1);
    QVERIFY(first != nullptr && second != nullptr);
    // Set before the dialog opens, since its box shows the setting as it is at that moment and the
    // clicks below count on starting from checked.
    tools.window.config()->setLoadPluginsEnabled(true);

    child<QAction>(&tools.window, "actionOptions")->trigger();
    // A QPointer turns null when the dialog is deleted. The test uses that below to see the old
    // dialog go, where a plain pointer would dangle.
    QPointer<Options> options = tools.window.optionsDialog();
    QVERIFY(options != nullptr);
    QVERIFY(options->isVisible());
    // The basic page and one page for each of the two cameras.
    QCOMPARE(options->tabs()->count(), 3);
    QCOMPARE(options->tabs()->tabText(1), QString::fromStdString(static_cast<VYX::Camera*>(first)->getName()));
    QCOMPARE(options->tabs()->tabText(2), QString::fromStdString(static_cast<VYX::Camera*>(second)->getName()));
    QVERIFY(options->configurationWidgetBox()->isChecked());

    // Opening again replaces the dialog.
    tools.window.openOptionsDialog();
    QTRY_VERIFY_WITH_TIMEOUT(options.isNull(), kWaitMs);
    // The pointer is null by now, so the new dialog has to be fetched before its boxes can be
    // used.
    options = tools.window.optionsDialog();

    auto* dock = child<QDockWidget>(&tools.window, "dwGrabbing");
    // One click has to change two settings, hide the dock and remove the plug-in hosts, all before
    // click() returns, as the checks below do not wait.
    options->configurationWidgetBox()->click();
    QCOMPARE(tools.window.config()->getConfiguration().m_loadPluginsEnabled, false);
    QCOMPARE(tools.window.config()->getConfiguration().m_viewConfigWidgetEnabled, false);
    // isHidden() asks about the dock's own state. isVisible() would also be false when merely the
    // main window is not shown.
    QVERIFY(dock->isHidden());
    QVERIFY(tools.window.pluginHosts().empty());
    options->configurationWidgetBox()->click();
    QCOMPARE(tools.window.config()->getConfiguration().m_loadPluginsEnabled, true);
    QCOMPARE(tools.window.config()->getConfiguration().m_viewConfigWidgetEnabled, true);
    // One host per open camera is back, without reopening the cameras.
    QCOMPARE(tools.window.pluginHosts().size(), std::size_t(2));

    // The start value comes from the settings and is not assumed; the click only has to turn it
    // over.
    const bool lsb = tools.window.config()->getLsbEnabled();
    options->lsbBox()->click();
    QCOMPARE(tools.window.config()->getLsbEnabled(), !lsb);

    // A closing camera takes its page along.
    QMetaObject::invokeMethod(&tools.window, "closeDevice", Q_ARG(int, 0));
    QCOMPARE(options->tabs()->count(), 2);
    // The 0 given to closeDevice does not mean the camera opened first: `first`, opened last, is
    // gone and the page of `second` has moved up to index 1.
    QCOMPARE(options->tabs()->tabText(1), QString::fromStdString(static_cast<VYX::Camera*>(second)->getName()));
    tools.window.performDisconnect();
    QCOMPARE(options->tabs()->count(), 1);
}

// ---- system report ----

void DeviceToolsTest::systemReportAndExport_data() {
    QTest::addColumn<QString>("target");  // "file", "cancel" or "folder" (cannot be written)
    QTest::newRow("exported") << "file";
    QTest::newRow("chooser cancelled") << "cancel";
    QTest::newRow("target cannot be written") << "folder";
}

// The report ends with one firmware section per open camera in id order; Export writes
// it, a cancelled chooser writes nothing and says nothing.
void DeviceToolsTest::systemReportAndExport() {
    QFETCH(QString, target);
    ToolWindow tools;
    Producer producer("devices=2;firmware=2.9.9+3.0.1");
    Marlo::IDevice* second = tools.open(producer, 1, 0);
    Marlo::IDevice* first = tools.open(producer, 0, 1);
    QVERIFY(first != nullptr && second != nullptr);

    QTemporaryDir folder;
    const QString path = folder.filePath("systemInfo.txt");
    // For "cancel" the path stays empty, which the fixture's chooser answers as cancelled.
    if (target == "file") tools.savePath = path;
    if (target == "folder") {
        // An existing folder cannot be opened as a file for writing, whoever runs the test, so no
        // permissions have to be changed.
        QVERIFY(QDir(folder.path()).mkdir("taken"));
        tools.savePath = folder.filePath("taken");
    }
    QString shownReport;
    ModalResponder responder;
    // The handler closes the report and leaves any other modal window, such as the message box
    // after the export, to the responder by returning false.
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<SystemInformation*>(modal);
        if (dialog == nullptr) return false;
        // The text is copied before the click, which closes the dialog and sets the export going.
        shownReport = child<QTextEdit>(dialog, "te_SystemInfo")->toPlainText();
        child<QPushButton>(dialog, "okButton")->click();
        return true;
    });
    // Blocks until the handler has closed the dialog, so shownReport is filled when it returns.
    tools.window.displaySystemInformationDialog();
    QVERIFY(tools.window.systemInformationDialog() != nullptr);
    QCOMPARE(tools.window.systemInformationDialog()->windowTitle(), QString("System Information"));
    QVERIFY(shownReport.startsWith("Marlo2 Version:"));
    const QString firstSection = QString("Device ID: %1 Firmware Info:").arg(first->VYX::Camera::nativeHandle());
    const QString secondSection = QString("Device ID: %1 Firmware Info:").arg(second->VYX::Camera::nativeHandle());
    const int firstAt = shownReport.indexOf(firstSection);
    const int secondAt = shownReport.indexOf(secondSection);
    // indexOf() gives -1 for a missing section. firstAt > 0 rules that out for the first, and
    // secondAt > firstAt then rules it out for the second too.
    QVERIFY2(firstAt > 0 && secondAt > firstAt, qPrintable(shownReport));
    QCOMPARE(shownReport.count("Firmware Info:"), 2);
    QVERIFY(shownReport.mid(firstAt).contains("Device Firmware Version: 3.0.1"));
    // The text from secondAt on is the last section alone, which ties 2.9.9 to `second`, the
    // camera opened first. The text from firstAt on spans both sections.
    QVERIFY(shownReport.mid(secondAt).contains("Device Firmware Version: 2.9.9"));
    // Starting one character later cuts the D off the second section's own "Device ID: ", so a
    // match could only come from a further section.
    QVERIFY(!shownReport.mid(secondAt + 1).contains("Device ID: "));
    // The sections come after the last mention of OpenGL; a report that does not mention it passes
    // as well.
    QVERIFY(shownReport.indexOf("Device ID: ") >= shownReport.lastIndexOf("OpenGL") || !shownReport.contains("OpenGL"));
    // The firmware part begins on a line of its own after an empty one, not on the GPU section's last line.
    if (shownReport.contains("GPU Information:")) {
        // Of the two characters in front of the section, the first newline ends the line above and
        // the second is the empty line.
        QVERIFY2(shownReport.mid(shownReport.indexOf("Device ID: ") - 2, 2) == "\n\n", qPrintable(shownReport));
    }

    // The export runs after the dialog closed (queued).
    QTRY_COMPARE_WITH_TIMEOUT(tools.saveCaptions, QStringList{"Save Collected System Information As"}, kWaitMs);
    if (target == "file") {
        // Two modal windows are expected, the report and the message box; boxes() then lists the
        // message box only.
        QVERIFY(responder.waitForCount(2, kWaitMs));
        const auto shown = boxes(responder);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("SysInfo Collection Finished!"));
        QCOMPARE(shown[0].text, QString("System information is writen into the file."));
        // The file must hold the shown text, encoded as UTF-8, with nothing added or lost.
        QCOMPARE(QString::fromUtf8(readAll(path)), shownReport);
    } else if (target == "folder") {
        QVERIFY(responder.waitForCount(2, kWaitMs));
        const auto shown = boxes(responder);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QString("File cannot be created/opened!"));
        QCOMPARE(shown[0].text, QString("Please choose another folder with write permission."));
        // The failed export must not have replaced the folder with a file.
        QVERIFY(QFileInfo(tools.savePath).isDir());
    } else {
        // Gives a box that was queued by mistake the chance to appear before the count is checked
        // for 0.
        QCoreApplication::processEvents();
        QCOMPARE(boxes(responder).size(), 0);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }
}
