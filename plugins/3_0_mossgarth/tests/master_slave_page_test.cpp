// The master/slave page plug-in loaded with QPluginLoader on the page camera: its serial
// number gate, the interface list gathered over the roles, the interface writes and the
// combo text the enables give, connector lines, panels by role, and a camera left in the
// role and interface it had when probing the roles fails.
#include <cstdint>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

const QString kGroup = PageExtensionRow::kSpecialFunctions;

// Addresses in the simulated camera, which the tests set and read directly. The enables are
// consecutive 32-bit words indexed by Interface: External is at 0x7214, Cascade at 0x7218 and None
// at 0x721C.
constexpr std::uint64_t kRoleReg = 0x44C0;
constexpr std::uint64_t kInterfaceReg = 0x7200;
constexpr std::uint64_t kEnableReg = 0x7210;  // + 4 x interface
// The enumerators' numbers are the register values, so setCamera writes them without conversion.
// Reordering them would change which role the camera is set to.
enum Role : std::uint32_t { Off, Master, Slave, AutoMaster, AutoSlave };
// Here the number serves twice: as the value of the selector register and as the index of the
// interface's enable word.
enum Interface : std::uint32_t { Internal, External, Cascade, None };

const QChar kBullet(0x2022);

}  // namespace

// Tests the page from both ends. A test sets the camera's registers, loads the plug-in so that the
// page is built from that state, then works the widgets and compares texts, recorded writes and
// registers. The registers have to be set before LoadedPage is made, since the widget probes roles
// and interfaces in its constructor.
class MasterSlavePageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }
    // One camera serves all tests and keeps what the last one wrote, so a known state is set
    // before each: master, External selected, no interface enabled. The empty serial number is
    // outside the "41" series, so the gate lets the page through without asking for the role.
    void init() {
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "");
        setCamera(Master, External, {});
        reg(0x7220, 0);
    }

    // The role is required only where the part before the first dash starts with "41". "41-7" is
    // cut to "41" and still counts, so without the role the page is refused. "4", "40123" and an
    // empty serial number fall outside the series and get the page although the role is missing.
    void MasterSlavePageGateFollowsTheSerialNumber_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("roleMissing");
        QTest::addColumn<bool>("added");
        QTest::newRow("41 with the role") << "41123" << false << true;
        QTest::newRow("41 without the role") << "41123" << true << false;
        QTest::newRow("41 and a dash, without the role") << "41-7" << true << false;
        QTest::newRow("one character") << "4" << true << true;
        QTest::newRow("40") << "40123" << true << true;
        QTest::newRow("empty") << "" << true << true;
    }
    void MasterSlavePageGateFollowsTheSerialNumber() {
        QFETCH(QString, serial);
        QFETCH(bool, roleMissing);
        QFETCH(bool, added);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", serial.toStdString());
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras, 0,
                          roleMissing ? LoadedPage::drop("MasterSlaveMode") : LoadedPage::Adjust{});
        QCOMPARE(loaded.added(), added);
        // The page is looked up by group and tab title as well, so a page added under other titles
        // would fail here.
        QCOMPARE(loaded.page(kGroup, masterslave::kTabTitle) != nullptr, added);
    }

    // Built over every role: "Internal" comes from the slave role only; the probing writes
    // put role and interface back.
    void MasterSlavePageListsTheInterfacesOfAllRoles() {
        // Cascade is a telling start: the master's interface pass goes through None, Internal and
        // External, so the selector ends on another value and reads Cascade again only if the
        // guard restored it.
        setCamera(Master, Cascade, {});
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QWidget* page = loaded.page(kGroup, masterslave::kTabTitle);
        auto* combo = child<QComboBox>(page, "cb_interface");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items += combo->itemText(i);
        // "Cascade" has no item of its own. The two combined labels need External and Cascade, and
        // the last one also Internal, so the full list appears only if the entries of all roles
        // were merged.
        QCOMPARE(items,
                 (QStringList{"None", "Internal", "External", "External & Cascade", "Internal & Cascade & External"}));
        QCOMPARE(reg(kRoleReg), std::uint32_t(Master));
        QCOMPARE(reg(kInterfaceReg), std::uint32_t(Cascade));
        QCOMPARE(loaded.logs(0), QStringList{});
    }

    // The two rows fail at different depths of buildInterfaceLists, one for each of its guards:
    // the first while the roles are tried, the second in the pass that a master makes over the
    // interfaces.
    void MasterSlavePageRestoresRoleAndInterfaceWhenProbingFails_data() {
        QTest::addColumn<bool>("entriesFail");
        // The interface entries can no longer be asked for once the probe has left "Master".
        QTest::newRow("while the role is moved") << true;
        // Selecting "None" worked, then its enable write is refused.
        QTest::newRow("while the interface is moved") << false;
    }
    void MasterSlavePageRestoresRoleAndInterfaceWhenProbingFails() {
        QFETCH(bool, entriesFail);
        setCamera(Master, Cascade, {});
        // The refused address is 0x7210 + 4 * 3 = 0x721C. "None" is the first entry of the
        // interface pass, so the failure comes right after the selector has left Cascade.
        if (!entriesFail) m_cameras->failWrites(0, kEnableReg + 4 * None, 1);
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras, 0,
                          entriesFail ? failEntriesAfterFirst("MasterSlaveInterface") : LoadedPage::Adjust{});
        QCOMPARE(reg(kRoleReg), std::uint32_t(Master));
        QCOMPARE(reg(kInterfaceReg), std::uint32_t(Cascade));
        const QStringList errors = loaded.logs(0);
        // The lists are built while the page is constructed, ahead of the other steps that read
        // the interface, so their error has to be the first line. Later lines are not checked.
        QVERIFY2(!errors.isEmpty() && errors.first().startsWith(masterslave::kLogPrefix + masterslave::kListsFailed),
                 qPrintable(errors.join('\n')));
        // Shows that the probe did move the camera before it failed. Without this, a probe that
        // never started would also pass the register checks above.
        if (!entriesFail) {
            QVERIFY(loaded.writes().contains("MasterSlaveInterface=None"));
        } else {
            QVERIFY(loaded.writes().contains("MasterSlaveMode=Off"));
        }
    }

    void MasterSlavePageShowsTheEnabledInterfaces_data() {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QList<Interface>>("enabled");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("info");
        // Shared by two rows, because a master gets the same notes for "External" and for
        // "External & Cascade".
        const QString masterExternal = QString(kBullet) + " Output on GeniCam line 9 / digital output pin 14 \n" +
                                       kBullet + " GND on pin 11 or pin13 \n";
        // The selector holds "External" here, so its text is not empty and "None" is not chosen.
        // Nothing was selected before, so keeping the selection means an empty text.
        QTest::newRow("none: kept") << Slave << QList<Interface>{} << ""
                                    << "";
        QTest::newRow("Internal") << Slave << QList<Interface>{Internal} << "Internal"
                                  << "For Duomera dual and OEM cameras only!";
        QTest::newRow("External, slave") << Slave << QList<Interface>{External} << "External"
                                         << QString(kBullet) + " Input on GeniCam line 4 / digital input pin 8 \n" +
                                                kBullet + " GND on pin13 ";
        QTest::newRow("External, master") << Master << QList<Interface>{External} << "External" << masterExternal;
        // One enable is set and chosen becomes "Cascade", but the box has no such item and there
        // are no notes for it, so both texts are empty.
        QTest::newRow("Cascade alone: no item") << Slave << QList<Interface>{Cascade} << ""
                                                << "";
        QTest::newRow("External & Cascade, master")
            << Master << QList<Interface>{External, Cascade} << "External & Cascade" << masterExternal;
        QTest::newRow("External & Cascade, slave")
            << Slave << QList<Interface>{External, Cascade} << "External & Cascade"
            << QString(kBullet) + " Input on GeniCam line 4 / digital Input pin 8 \n" + kBullet +
                   " Output on GeniCam line 9 / digital output pin 14 \n" + kBullet + " GND on pin 11 or pin13\n";
        // Two enables have a label only as External with Cascade. This pair selects nothing and
        // leaves the notes alone.
        QTest::newRow("other pair: kept") << Slave << QList<Interface>{Internal, External} << ""
                                          << "";
        QTest::newRow("all three") << Slave << QList<Interface>{Internal, External, Cascade}
                                   << "Internal & Cascade & External"
                                   << QString(kBullet) + " For Duomera dual and OEM cameras only!\n" + kBullet +
                                          " Input on GeniCam line 4 / digital Input pin 8\n" + kBullet +
                                          " Output on GeniCam line 9 / digital output pin 14\n" + kBullet +
                                          " GND on pin 11 or pin13 \n";
    }
    void MasterSlavePageShowsTheEnabledInterfaces() {
        QFETCH(Role, role);
        QFETCH(QList<Interface>, enabled);
        QFETCH(QString, shown);
        QFETCH(QString, info);
        // The selector starts on External in all rows, so the check further down can tell whether
        // reading the enables put it back.
        setCamera(role, External, enabled);
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup, masterslave::kTabTitle);
        loaded.host.pageTabs()->show();
        auto* combo = child<QComboBox>(page, "cb_interface");
        // The QTRY macros keep processing events until the condition holds or 10000 ms have
        // passed, so the refresh after show() can arrive.
        QTRY_VERIFY_WITH_TIMEOUT(combo->count() > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), shown, 10000);
        QCOMPARE(child<QTextEdit>(page, "te_InterfaceInfo")->toPlainText(), info);
        // Showing writes nothing but the selector moves it puts back.
        QCOMPARE(reg(kInterfaceReg), std::uint32_t(External));
        QCOMPARE(reg(kRoleReg), std::uint32_t(role));
        QCOMPARE(loaded.logs(0), QStringList{});
    }

    void MasterSlavePageSwitchesTheChosenInterfacesOn() {
        // Cascade starts both enabled and selected, so the run has to switch it off, on again, and
        // end with the selector back on it.
        setCamera(Master, Cascade, {Cascade});
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup, masterslave::kTabTitle);
        loaded.host.pageTabs()->resize(700, 760);  // room for the whole diagram in the screenshot
        loaded.host.pageTabs()->show();
        auto* combo = child<QComboBox>(page, "cb_interface");
        QTRY_VERIFY_WITH_TIMEOUT(combo->count() > 0, 10000);
        // Drops the writes made while the page was built and shown, so that the comparison below
        // starts at the choice.
        loaded.clear();
        combo->setCurrentText("External & Cascade");
        // The expected order is the two passes of onInterfaceChosen: False for the entries a
        // master offers, External, Cascade and None, then true for the two named in the label.
        // Internal is absent because the master role does not offer it. The last write is the
        // guard returning the selector to Cascade.
        QCOMPARE(loaded.writes(), (QStringList{"MasterSlaveInterface=External", "MasterSlaveInterfaceEnable=false",
                                               "MasterSlaveInterface=Cascade", "MasterSlaveInterfaceEnable=false",
                                               "MasterSlaveInterface=None", "MasterSlaveInterfaceEnable=false",
                                               "MasterSlaveInterface=External", "MasterSlaveInterfaceEnable=true",
                                               "MasterSlaveInterface=Cascade", "MasterSlaveInterfaceEnable=true",
                                               "MasterSlaveInterface=Cascade"}));
        QCOMPARE(reg(kEnableReg + 4 * External), 1u);
        QCOMPARE(reg(kEnableReg + 4 * Cascade), 1u);
        QCOMPARE(reg(kEnableReg + 4 * None), 0u);
        // A master's notes for this label are two lines, the output and the ground, with one
        // bullet each.
        QCOMPARE(child<QTextEdit>(page, "te_InterfaceInfo")->toPlainText().count(kBullet), 2);
        QVERIFY(!brindle::qttest::saveScreenshot(loaded.host.pageTabs(), "pages", "3_0_mossgarth").isEmpty());

        loaded.clear();
        // "None" contains no interface name, so only the pass that switches off has an effect, and
        // the selector still returns to Cascade.
        combo->setCurrentText("None");
        QCOMPARE(reg(kEnableReg + 4 * External), 0u);
        QCOMPARE(reg(kEnableReg + 4 * Cascade), 0u);
        QCOMPARE(reg(kInterfaceReg), std::uint32_t(Cascade));
    }

    // The settings and the diagram are open for both roles, the slave's panel only for a slave,
    // and with the role off everything is closed.
    void MasterSlavePagePanelsFollowTheRole_data() {
        QTest::addColumn<Role>("role");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("slavePanel");
        QTest::newRow("Off") << Off << false << false;
        QTest::newRow("Master") << Master << true << false;
        QTest::newRow("Slave") << Slave << true << true;
    }
    void MasterSlavePagePanelsFollowTheRole() {
        QFETCH(Role, role);
        QFETCH(bool, on);
        QFETCH(bool, slavePanel);
        setCamera(role, None, {});
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup, masterslave::kTabTitle);
        loaded.clear();  // the construction's role probe
        loaded.host.pageTabs()->show();
        auto* enable = child<QCheckBox>(page, "chk_EnableSettings");
        QTRY_COMPARE_WITH_TIMEOUT(enable->isChecked(), on, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>(page, "cb_cameraRole")->currentText(),
                                  QString::fromLatin1(role == Off      ? "Off"
                                                      : role == Master ? "Master"
                                                                       : "Slave"),
                                  10000);
        QCOMPARE(child<QGroupBox>(page, "gb_settings")->isEnabled(), on);
        QCOMPARE(child<QWidget>(page, "masterSlaveImage")->isEnabled(), on);
        QCOMPARE(child<QGroupBox>(page, "gb_slaveSettings")->isEnabled(), slavePanel);
        // With the role off the interface box is left without items; with the other roles it is
        // filled even though no interface is enabled.
        QCOMPARE(child<QComboBox>(page, "cb_interface")->count() > 0, on);
        // Showing the page sets the check box and the role box. Unblocked signals from them would
        // appear here as a write of the role.
        QCOMPARE(settingWrites(loaded), QStringList{});
        QCOMPARE(reg(kRoleReg), std::uint32_t(role));
        QCOMPARE(reg(kInterfaceReg), std::uint32_t(None));
    }

    void MasterSlavePageRoleAndEnableWrite() {
        setCamera(Slave, External, {});
        LoadedPage loaded(MASTERSLAVE_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup, masterslave::kTabTitle);
        loaded.host.pageTabs()->show();
        auto* role = child<QComboBox>(page, "cb_cameraRole");
        auto* slavePanel = child<QGroupBox>(page, "gb_slaveSettings");
        QTRY_COMPARE_WITH_TIMEOUT(role->currentText(), QStringLiteral("Slave"), 10000);
        QVERIFY(slavePanel->isEnabled());

        // The automatic role: the panel follows the role the camera settled on.
        loaded.clear();
        role->setCurrentText("Auto Select (Master)");
        // The box's text has a space that the camera's entry lacks. A single write also shows that
        // applyCameraRole only reads the role back.
        QCOMPARE(loaded.writes(), QStringList{"MasterSlaveMode=AutoSelect (Master)"});
        QVERIFY(!slavePanel->isEnabled());

        // Unchecking Enable switches the camera off and the panels with it.
        loaded.clear();
        child<QCheckBox>(page, "chk_EnableSettings")->setChecked(false);
        QCOMPARE(loaded.writes(), QStringList{"MasterSlaveMode=Off"});
        QVERIFY(!child<QGroupBox>(page, "gb_settings")->isEnabled());
        QVERIFY(!slavePanel->isEnabled());
        QVERIFY(!child<QWidget>(page, "masterSlaveImage")->isEnabled());
        // The handler of the check box does not touch the interface box. It is emptied when the
        // page refreshes for the changed role, so the test has to wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>(page, "cb_interface")->count(), 0, 10000);
        // Compared again after that refresh: a role written back by the role box or the check box
        // would add a second entry.
        QCOMPARE(settingWrites(loaded), QStringList{"MasterSlaveMode=Off"});
    }

private:
    // The writes that change a setting: the interface selector's moves are put back.
    static QStringList settingWrites(const LoadedPage& loaded) {
        QStringList writes = loaded.writes();
        // The equals sign matters: without it the prefix would also match
        // "MasterSlaveInterfaceEnable=", and changed enables would go unnoticed.
        writes.removeIf([](const QString& w) { return w.startsWith("MasterSlaveInterface="); });
        return writes;
    }
    // The named enumeration answers its first entry question, then fails every later one.
    static LoadedPage::Adjust failEntriesAfterFirst(const std::string& name) {
        // Passes everything else on to the wrapped feature, so the selector can still be read and
        // written while its entries can no longer be asked for.
        class Failing : public brindle::plugintest::RecordingFeature {
        public:
            explicit Failing(std::shared_ptr<VYX::Feature> inner)
                : RecordingFeature(std::move(inner), std::make_shared<brindle::plugintest::WriteLog>()) {}
            vyxErr isEnumEntryAvailable(const std::string& entry, bool* out) override {
                // The old count is compared, so the first call sees 0 and is passed on; from the
                // second call on the error is returned. The count runs over all entries and roles
                // together.
                return m_calls++ == 0 ? RecordingFeature::isEnumEntryAvailable(entry, out) : VYX::vyxErr(-112);
            }

        private:
            int m_calls = 0;
        };
        // The name is captured by value because the function returns before the lambda is called.
        // The lambda replaces the matching feature in its own copy of the list, and the wrapper
        // keeps the original alive through the shared pointer it was given.
        return [name](LoadedPage::Features features) {
            for (auto& feature : features) {
                std::string featureName;
                feature->getName(featureName);
                if (featureName == name) feature = std::make_shared<Failing>(feature);
            }
            return features;
        };
    }
    std::uint32_t reg(std::uint64_t address) const { return m_cameras->reg(0, address); }
    void reg(std::uint64_t address, std::uint32_t value) const { m_cameras->setReg(0, address, value); }
    // Writes the registers by address, so the enables can be set without moving the selector. All
    // four enable words are written, those not listed as 0, so nothing is left over from an
    // earlier setting: {External, Cascade} gives 0, 1, 1, 0.
    void setCamera(Role role, Interface selected, const QList<Interface>& enabled) const {
        reg(kRoleReg, role);
        reg(kInterfaceReg, selected);
        for (Interface i : {Internal, External, Cascade, None}) reg(kEnableReg + 4 * i, enabled.contains(i) ? 1 : 0);
    }

    // Made in initTestCase and released in cleanupTestCase. The pages are local to the tests that
    // load them, so they are gone before the cameras are.
    std::unique_ptr<PageCameras> m_cameras;
};

// The test class with Q_OBJECT is defined in this .cpp file, so its moc file is included below;
// without it the class's meta-object would be undefined at link time.
QTEST_MAIN(MasterSlavePageTest)
#include "master_slave_page_test.moc"
