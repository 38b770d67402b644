// The sections of the system report and its dialog: the system-information library
// present, missing, partial and misbehaving; the producer settings of Brenn.ini; the
// cameras and the firmware of the test producer through the real library; the GPU
// section without OpenGL (offscreen).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include <qttest/QtTestSupport.h>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "panels/CollectSysInfo.h"
#include "panels/PanelsSetup.h"
#include "dialogs/SystemInformation.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

namespace {

// Resolves against the folder of the executable, so the working directory does not matter.
QString programFile(const QString& relative) { return QCoreApplication::applicationDirPath() + "/" + relative; }

}  // namespace

class SystemReportTest : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the producer copy and its search path must be in place before vyxInit,
    // and the mock's configuration variable is removed so that a value from the caller's
    // environment cannot change the results. A failed check here keeps the test functions from
    // running.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        qunsetenv("MOCKPRODUCER_CONFIG");
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
        m_cti = QDir(m_folder.path()).filePath("mock.cti");
        QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, m_cti));
        qputenv("GENICAM_GENTL64_PATH", m_folder.path().toUtf8());
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    }

    void cleanupTestCase() { vyxReset(); }

    // Runs before each test function, so settings written by one never reach the next. A file that
    // does not exist is fine, hence the ignored result.
    void init() { QFile::remove(ConfigData::getIniFilePath()); }

    // Puts a file of known size into the data folder, then looks for it in the listing: "abc" must
    // appear as 3 bytes. The expected text stops after "bytes", leaving the rest of that line
    // open.
    void systemInfoFromTheProgramFolder() {
        QFile marker(ConfigData::getDataFolderPath() + "/marker.txt");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("abc");
        marker.close();
        const QString section = COLLECTSYSINFO::getSystemInfo();
        for (const char* heading : {"Operating System:\n", "Memory:\n", "Display Devices:\n", "Software:\n"})
            QVERIFY2(section.contains(heading), heading);
        QVERIFY(section.contains("Files in " + ConfigData::getDataFolderPath() + ":\n\tmarker.txt (3 bytes"));
        QVERIFY(section.contains("libSystemInfo.so"));
        // indexOf gives -1 for text that is absent, which would pass as "earlier"; the checks
        // above have already proved that these headings are present.
        QVERIFY(section.indexOf("Operating System:") < section.indexOf("Memory:"));
        QVERIFY(section.indexOf("Software:") < section.indexOf("Files in "));
    }

    // The message names SystemInfo.dll on this platform too, and it replaces the whole section
    // when loading fails.
    void systemInfoLibraryMissingOrPartial() {
        const QString missing = "SystemInfo.dll cannot be loaded!\n";
        QCOMPARE(COLLECTSYSINFO::getSystemInfoFrom(programFile("nowhere/libSystemInfo.so")), missing);
        // Never by bare name.
        QCOMPARE(COLLECTSYSINFO::getSystemInfoFrom("libSystemInfo.so"), missing);

        // A library that lacks one part costs only that part: the software heading disappears
        // while the other headings and the file listing stay.
        const QString partial = COLLECTSYSINFO::getSystemInfoFrom(programFile("systeminfo-partial/libSystemInfo.so"));
        QVERIFY(partial.contains("Operating System:\n"));
        QVERIFY(partial.contains("Files in "));
        QVERIFY(!partial.contains("Software:\n"));
    }

    // Each of the five texts is cut one character short of its buffer, the place of the
    // terminator: 4 * 1048575 + 655349 = 4849649 characters. Since all of them are 'x', no heading
    // or separator is added around the library's texts.
    void unterminatedTextsEndAtTheCapacity() {
        const QString section =
            COLLECTSYSINFO::getSystemInfoFrom(programFile("systeminfo-unterminated/libSystemInfo.so"));
        QCOMPARE(section.size(), 4 * (1048576 - 1) + (655350 - 1));
        QCOMPARE(section.count('x'), section.size());
    }

    // The init step has removed the settings file, so each of the three lists falls back to "not
    // found", with its heading kept.
    void producerSettingsWithoutSettingsFile() {
        QCOMPARE(COLLECTSYSINFO::getTLProducerInfo(),
                 QString("Selected Producers:\nnot found\n\nProducer List:\nnot found\n\n"
                         "Additional Search Path of Producer:\nnot found\n\n"));
    }

    void producerSettingsFromTheSettingsFile() {
        // A path that is never created. The selected producers leave it out, while the plain
        // producer list prints it like any other entry, in stored order.
        const QString gone = QDir(m_folder.path()).filePath("gone.cti");
        {
            // The inner scope matters: the QSettings destructor writes pending values to the file
            // before the report code reads it.
            QSettings settings(ConfigData::getIniFilePath(), QSettings::IniFormat);
            settings.setValue("DefaultProducers/SelectedProducerList", QStringList{gone, m_cti});
            settings.setValue("DefaultProducers/ProducerList", QStringList{m_cti, gone});
        }
        // The expected text is built from what the library itself says about the copied producer,
        // so the test does not repeat the mock's names.
        vyxTLProducerInfos info{};
        QCOMPARE(vyxGetTLProducerInfobyFilePath(&info, m_cti.toLocal8Bit().constData()), 0);
        // Passing all five values in one arg call replaces the markers in a single pass, so a
        // percent sign inside a path cannot be taken for a marker.
        const QString selected = QString(
                                     "Selected Producers:\nProducer Display Name: %1\nProducer ID: %2\n"
                                     "Producer Name: %3\nProducer Path: %4\nProducer Type: %5\n")
                                     .arg(info.displayName, info.id, info.name, info.pathName, info.tlType);
        QCOMPARE(COLLECTSYSINFO::getSelectedProducers(), selected);
        QCOMPARE(COLLECTSYSINFO::getTLProducerList(), "Producer List:\n" + m_cti + "\n" + gone + "\n");
        QCOMPARE(COLLECTSYSINFO::getTLProducerInfo(), selected + "\n" + COLLECTSYSINFO::getTLProducerList() +
                                                          "\nAdditional Search Path of Producer:\nnot found\n\n");
    }

    void accessStatusTexts_data() {
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("text");
        const char* texts[] = {"Unknown", "Read Write",      "Read Only", "No Access",
                               "Busy",    "Open Read Write", "Open Read", "Unknown"};
        // The status is the index into the table. 0 and 7 both expect "Unknown", so 7 covers a
        // value past the last named status. The row tags are the numbers themselves.
        for (uint status = 0; status < 8; ++status) QTest::addRow("%u", status) << status << QString(texts[status]);
    }
    void accessStatusTexts() {
        QFETCH(uint, status);
        QFETCH(QString, text);
        QCOMPARE(COLLECTSYSINFO::accessStatusText(status), text);
    }

    void detectedCamerasOfTheTestProducer() {
        // Collected before the device info is read: the section runs a discovery of its own, and
        // index 0 below refers to the discovered devices.
        const QString section = COLLECTSYSINFO::getDetectedCameras();
        auto info = std::make_unique<vyxDeviceInfo>();
        QCOMPARE(vyxGetDeviceInfo(0, info.get()), 0);
        QVERIFY2(section.startsWith("Detected Cameras: \n\nDevice Index: 0\n\tDevice Access Status: Read Write\n"),
                 qPrintable(section));
        QVERIFY(section.contains(QString("\tSerial Number: %1\n\tUser Name: ").arg(info->serialNumber)));
        QVERIFY(section.contains(QString("\tTransport Layer Path: %1\n").arg(info->tlPathName)));
        QVERIFY(section.contains(
            QString("\tTransport Layer Path Size In Bytes: %1\n").arg(static_cast<qulonglong>(info->tlPathSize))));
        // One vendor line means that exactly one camera was listed.
        QCOMPARE(section.count("\tVendor: "), 1);
    }

    // Replaces two library calls to reach results the mock producer does not give: a failed
    // discovery, an empty one, and two devices whose info cannot be read. In the last case the
    // index headings still appear, without any fields below them.
    void detectedCamerasWhenDiscoveryFails() {
        struct Case {
            vyxErr discovery;
            std::uint32_t count;
            vyxErr deviceInfo;
            QString section;
        };
        const Case cases[] = {
            {-100, 0, 0, "Detected Cameras: \nCamera detection failed\n"},
            {0, 0, 0, "Detected Cameras: \nNo device found.\n"},
            {0, 2, -104, "Detected Cameras: \n\nDevice Index: 0\n\nDevice Index: 1\n"},
        };
        for (const Case& c : cases) {
            // The lambdas below capture nothing, yet can reach a static local. It is initialized
            // only once, so it has to be assigned anew for every case.
            static const Case* current = nullptr;
            current = &c;
            // Starts from the library's own table, so calls that are not replaced here keep their
            // real functions.
            VYX::VyxCalls calls = VYX::libraryVyxCalls();
            calls.discoverDevices = [](vyxDiscoveryInfo* info, std::uint64_t timeout, vyxDiscoveryCallback callback,
                                       const char* paths, std::uint8_t) -> vyxErr {
                // The fake also pins the arguments: a timeout other than 400, no callback or an
                // explicit path list yields -105 instead of the result of the case.
                if (timeout != 400 || !callback || paths) return -105;
                info->numDevices = current->count;
                return current->discovery;
            };
            calls.getDeviceInfo = [](std::uint32_t, vyxDeviceInfo*) -> vyxErr { return current->deviceInfo; };
            VYX::ScopedVyxCalls scoped(calls);
            QCOMPARE(COLLECTSYSINFO::getDetectedCameras(), c.section);
        }
    }

    void firmwareOfAnOpenCamera() {
        // Opening needs the device and interface ids, which come from this discovery.
        auto discovery = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(discovery.get(), 500, nullptr, nullptr, false), 0);
        QVERIFY(discovery->numDevices >= 1);
        vyxHandle camera = 0;
        QCOMPARE(vyxOpenDevice(discovery->devices[0].deviceID, discovery->devices[0].interfaceID, &camera, 1000, 4), 0);
        const QString section = COLLECTSYSINFO::getFwInfo(camera);
        // Closed before the comparison, because a failing QCOMPARE returns from the function at
        // once and would leave the camera open.
        vyxCloseDevice(camera);
        // The FPGA line shows that a value which cannot be read keeps its line and says "Inquiry
        // Error". The device ID printed here is the handle from vyxOpenDevice, not the deviceID
        // text used to open it.
        QCOMPARE(section, QString("Device ID: %1 Firmware Info:\n"
                                  "\tDevice Package Version: 2.4.1\n"
                                  "\tDevice Package Description: Mock line-scan package\n"
                                  "\tDevice Firmware Version: 1.7.3\n"
                                  "\tDevice FPGA Version: Inquiry Error\n"
                                  "\tDevice Product Number: MC-LS-4096\n"
                                  "\tDevice Serial Number: %2\n"
                                  "\tDevice Package Consistency: Yes\n")
                              .arg(static_cast<qulonglong>(camera))
                              .arg(discovery->devices[0].serialNumber));
    }

    void gpuSectionWithoutOpenGL() { QCOMPARE(COLLECTSYSINFO::getGpuInfo(), QString()); }

    // Feeds real sections plus a line with tags through the dialog. The plain text must come back
    // unchanged, so the tags have to be shown literally and not read as formatting.
    void dialogShowsTheReportAndExports() {
        const QString report = "Marlo2 Version:3.2.0\n" + COLLECTSYSINFO::getSystemInfo() +
                               COLLECTSYSINFO::getTLProducerInfo() + COLLECTSYSINFO::getDetectedCameras() +
                               "<b>not markup</b>\n";
        SystemInformation dialog(report);
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        QVERIFY(!dialog.parent());
        auto* text = child<QTextEdit>(&dialog, "te_SystemInfo");
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->toPlainText(), report);
        dialog.setWindowTitle("System Information");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        brindle::qttest::saveScreenshot(&dialog, "panels", "system_information");
        // The spy has to exist before the click, as it records only later emissions. One click on
        // okButton must emit savetoFile once, accept the dialog and hide it.
        QSignalSpy save(&dialog, &SystemInformation::savetoFile);
        QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
        QCOMPARE(save.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

private:
    // Holds the producer copy for the whole run; the folder is deleted together with this object.
    QTemporaryDir m_folder;
    QString m_cti;
};

QTEST_MAIN(SystemReportTest)
#include "system_report_test.moc"
