// The fixture of tallowmere_devicetools_test (devicetools_test.cpp, devicetools_description_test.cpp,
// devicetools_cameras_test.cpp, devicetools_options_test.cpp): the main window over the real camera
// interface library and copies of the test producer, its save-file chooser answered by the test.
#pragma once

#include <cstdint>

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/qt/IDevice.h"
#include "shell/MarloMainWindow.h"
#include "shell/ShellServices.h"

namespace devicetoolstest {

inline constexpr int kWaitMs = 20000;

// A window whose save-file chooser answers what the test put in `savePath` (empty: cancelled).
struct ToolWindow {
    ToolWindow() : window(services()) {}
    // Starts from the built-in set, so the other calls stay real: a warning still opens a
    // QMessageBox. The lambda keeps a pointer to this object, which therefore has to stay in place
    // as long as the window may ask.
    brindle::shell::ShellServices services() {
        auto s = brindle::shell::ShellServices::builtIn();
        s.saveFileName = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            // Recorded before the answer, so a cancelled chooser leaves its caption too and a test
            // can tell it from one that never opened.
            saveCaptions << caption;
            return savePath;
        };
        return s;
    }
    // The camera index counts from 0 within the producer's devices, so the default opens the first
    // one.
    Marlo::IDevice* open(const plugintest::Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(static_cast<std::size_t>(camera)), plugintest::kOpenMode,
                                 plugintest::kOpenTimeoutMs);
    }
    // The const_cast is there for the lookup, which is given a non-const window; the text is just
    // read. An empty log gives a list with one empty string, not an empty list.
    QStringList logLines() const {
        return brindle::qttest::child<QTextEdit>(const_cast<MarloMainWindow*>(&window), "messageLogEdit")
            ->toPlainText()
            .split(QLatin1Char('\n'));
    }
    QString maintenanceText() {
        return brindle::qttest::child<QAction>(&window, "actionEnable_Maintenance_Mode")->text();
    }

    QString savePath;
    QStringList saveCaptions;
    // Declared last on purpose: the strings the chooser uses are constructed before the window and
    // destroyed after it, so a call during either still finds them.
    MarloMainWindow window;
};

inline QString serialOf(Marlo::IDevice* camera) { return QString::fromUtf8(camera->getDeviceInfo().serialNumber); }

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// empty content fails for a missing file.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Existing content is replaced. False means that the file did not open or took fewer bytes than
// given.
inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Keeps the message boxes in the order they were seen and drops other modal windows, so a test can
// count boxes while dialogs open around them.
inline QList<brindle::qttest::ModalResponder::Seen> boxes(const brindle::qttest::ModalResponder& responder) {
    QList<brindle::qttest::ModalResponder::Seen> out;
    for (const auto& seen : responder.seen())
        if (seen.kind == "QMessageBox") out << seen;
    return out;
}

}  // namespace devicetoolstest

// Slots run in the order declared here, whichever source defines them.
class DeviceToolsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test; init() and cleanup() run around each test
    // function, and again for each of its data rows.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. Tests without such a partner run once.
    void maintenancePassword_data();
    void maintenancePassword();
    void maintenanceDisable_data();
    void maintenanceDisable();
    void maintenanceEntryFollowsTheRegister();
    void maintenanceEntryReadsTheChangedCamera();
    void zipPayload_data();
    void zipPayload();
    void descriptionSave_data();
    void descriptionSave();
    void descriptionLoadFailureIsShown();
    void filterBoxOnlyOnTheZuzaroProducer_data();
    void filterBoxOnlyOnTheZuzaroProducer();
    void filterBoxOfAClosingCamera_data();
    void filterBoxOfAClosingCamera();
    void deviceErrorLines();
    void registerEditorOneAtATime();
    void optionsSwitches_data();
    void optionsSwitches();
    void optionsDialogOfTheWindow();
    void systemReportAndExport_data();
    void systemReportAndExport();
};
