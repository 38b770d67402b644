// The DSNU/PRNU page: its table maps, and the built 1_3_quennock loaded with
// QPluginLoader against the page camera through the real VYX, driven through its widgets.
#include <memory>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DsnuPrnuTexts.h"
#include "LutMap.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

constexpr std::uint64_t kLutSelectorRegister = 0x3140;
// Dsnu1 (5) is at 0x3600 + 20 = 0x3614 and Prnu2 (8), the last one used here, at 0x3620.
constexpr std::uint64_t kLutEnableRegister = 0x3600;  // + 4 × selector value
// Writing 1 takes the second DSNU table away from the camera; init() puts it back with 0.
constexpr std::uint64_t kSecondTableOffRegister = 0x5108;
// "LUTSelector" values.
enum Lut : std::uint32_t { Gamma = 4, Dsnu1 = 5, Dsnu2 = 6, Prnu1 = 7, Prnu2 = 8 };
const QString kGroup = PageExtensionRow::kCameraImageCalibration;
const QString kTab = QStringLiteral("DSNU/PRNU");
const QString kDsnu1 = QStringLiteral("DarkSignalNonUniformityLUT1");
const QString kDsnu2 = QStringLiteral("DarkSignalNonUniformityLUT2");
const QString kPrnu1 = QStringLiteral("PhotoResponseNonUniformityLUT1");
const QString kPrnu2 = QStringLiteral("PhotoResponseNonUniformityLUT2");

// One switch of a table: its selection, then the write.
QStringList enableWrite(const QString& lut, bool on) {
    // Spelled as LoadedPage::writes() reports them, "feature=value" in the order of writing, so
    // the lists of several calls can be added up and compared whole.
    return {"LUTSelector=" + lut, on ? "LUTEnable=true" : "LUTEnable=false"};
}

// Loads the built plug-in and brings its page up in an active window. The camera registers a test
// depends on must be set before show(), because the page reads them while it comes up. Until
// show() has succeeded, page is null and get() must not be called.
struct ShownPage {
    explicit ShownPage(const PageCameras& cameras) : loaded(QStringLiteral(DSNUPRNU_PLUGIN), cameras) {}
    bool show() {
        if (!loaded.initialize()) return false;
        page = loaded.page(kGroup, kTab);
        QWidget* window = loaded.host.pageTabs();
        window->resize(640, 520);
        window->show();
        // The tests that type need a window that is active, since a widget only gets keyboard
        // focus there.
        if (!page || !QTest::qWaitForWindowActive(window)) return false;
        // The first refresh has run at the show; the next tick starts from a clean slate.
        QMetaObject::invokeMethod(page, "updateTimer");
        // Drops the writes made while coming up, so a test can compare writes() with exactly what
        // its own clicks and keys caused.
        loaded.clear();
        return true;
    }
    template <typename T>
    T* get(const QString& name) {
        return child<T>(page, name);
    }

    LoadedPage loaded;
    QWidget* page = nullptr;
};

}  // namespace

// All tests share one simulated camera, whose registers and table names outlive each page.
// Whatever a test changes there has to be put back by init(), or the next test starts from it.
class DsnuPrnuPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() { m_cameras.reset(); }
    // Qt Test runs this before each test function and again before each data row, so the rows do
    // not depend on their order.
    void init() {
        // Switches off the tables of selector values 0 to 8, the registers 0x3600 to 0x3620.
        for (std::uint32_t lut = 0; lut <= Prnu2; ++lut) m_cameras->setReg(0, kLutEnableRegister + 4 * lut, 0);
        m_cameras->setReg(0, kSecondTableOffRegister, 0);
        setName(kDsnu1, "dark one");
        setName(kDsnu2, "dark two");
        // Has to come after the setName() calls, as each of them leaves the selector on the table
        // it named.
        m_cameras->setReg(0, kLutSelectorRegister, Gamma);  // as the intensity page leaves it
    }

    void DsnuPrnuPageLutMaps_data() {
        QTest::addColumn<QStringList>("luts");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("correction");
        QTest::addColumn<QStringList>("map");  // "table=LUT entry"
        // "Luminance" and "Gamma" name no correction, so they must drop out of both maps.
        const QStringList camera{"Luminance", "Gamma", kDsnu1, kDsnu2, kPrnu1, kPrnu2};
        QTest::newRow("DSNU of the camera") << camera << QStringList{"LUT1", "LUT2"} << dsnuprnu::kDsnu
                                            << QStringList{"LUT1=" + kDsnu1, "LUT2=" + kDsnu2};
        QTest::newRow("PRNU of the camera") << camera << QStringList{"LUT1", "LUT2"} << dsnuprnu::kPrnu
                                            << QStringList{"LUT1=" + kPrnu1, "LUT2=" + kPrnu2};
        // The entry for LUT2 still names the correction, but no selector entry is found in it, so
        // it leaves no trace in the map.
        QTest::newRow("no second table") << camera << QStringList{"LUT1"} << dsnuprnu::kDsnu
                                         << QStringList{"LUT1=" + kDsnu1};
        // "DarkSignalNonUniformityLUT1Backup" contains both the correction and "LUT1", so it
        // replaces the entry stored for LUT1 before it.
        QTest::newRow("a later match wins") << QStringList{kDsnu1, kDsnu1 + "Backup"} << QStringList{"LUT1"}
                                            << dsnuprnu::kDsnu << QStringList{"LUT1=" + kDsnu1 + "Backup"};
        QTest::newRow("no LUT of the correction")
            << QStringList{"Gamma", kPrnu1} << QStringList{"LUT1"} << dsnuprnu::kDsnu << QStringList{};
    }
    void DsnuPrnuPageLutMaps() {
        QFETCH(QStringList, luts);
        QFETCH(QStringList, tables);
        QFETCH(QString, correction);
        const QMap<QString, QString> map = lutMap(luts, tables, correction);
        QStringList pairs;
        // QMap iterates in key order, so LUT1 comes before LUT2 whatever the order of insertion,
        // and the lists can be compared directly.
        for (auto it = map.cbegin(); it != map.cend(); ++it) pairs << it.key() + '=' + it.value();
        QTEST(pairs, "map");
    }

    // Each choice runs twice (the radio going off and the one going on), the table going
    // off always first, and "LUTSelector" is back on "Gamma" after each run.
    void DsnuPrnuPageRadiosSwitchTheTables_data() {
        // Both onBefore and onAfter hold the selector values of the tables that are on; a table
        // not listed must be off.
        QTest::addColumn<QList<std::uint32_t>>("onBefore");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QList<std::uint32_t>>("onAfter");
        const QStringList back{"LUTSelector=Gamma"};
        QTest::newRow("DSNU table 1 from off")
            << QList<std::uint32_t>{} << "rb_DSNUDataset1"
            << enableWrite(kDsnu2, false) + enableWrite(kDsnu1, true) + back << QList<std::uint32_t>{Dsnu1};
        QTest::newRow("DSNU table 2 from table 1")
            << QList<std::uint32_t>{Dsnu1} << "rb_DSNUDataset2"
            << enableWrite(kDsnu1, false) + enableWrite(kDsnu2, true) + back << QList<std::uint32_t>{Dsnu2};
        // Switching off writes both tables, also the first one, which is off already.
        QTest::newRow("DSNU off from table 2")
            << QList<std::uint32_t>{Dsnu2} << "rb_deactivateDSNU"
            << enableWrite(kDsnu1, false) + enableWrite(kDsnu2, false) + back << QList<std::uint32_t>{};
        // The DSNU table stays on and gets no write: the radios of one correction leave the other
        // alone.
        QTest::newRow("PRNU table 1 beside DSNU table 2")
            << QList<std::uint32_t>{Dsnu2} << "rb_PRNUDataset1"
            << enableWrite(kPrnu2, false) + enableWrite(kPrnu1, true) + back << QList<std::uint32_t>{Dsnu2, Prnu1};
    }
    void DsnuPrnuPageRadiosSwitchTheTables() {
        QFETCH(QList<std::uint32_t>, onBefore);
        QFETCH(QString, radio);
        QFETCH(QStringList, run);
        QFETCH(QList<std::uint32_t>, onAfter);
        // Set before the page exists, so that it comes up with the matching radio checked.
        for (std::uint32_t lut : onBefore) m_cameras->setReg(0, kLutEnableRegister + 4 * lut, 1);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        // A click on a radio that is already checked toggles nothing, and the expected writes
        // would never come.
        QVERIFY(!shown.get<QRadioButton>(radio)->isChecked());
        shown.get<QRadioButton>(radio)->click();
        QCOMPARE(shown.loaded.writes(), run + run);
        // The writes show what was asked for; the registers show that each one reached the table
        // it was meant for.
        for (std::uint32_t lut : {Dsnu1, Dsnu2, Prnu1, Prnu2}) {
            QCOMPARE(m_cameras->reg(0, kLutEnableRegister + 4 * lut), onAfter.contains(lut) ? 1u : 0u);
        }
        QCOMPARE(m_cameras->reg(0, kLutSelectorRegister), std::uint32_t(Gamma));
        QCOMPARE(shown.loaded.logs(), QStringList());
    }

    void DsnuPrnuPageKeepsTheRadiosOfInconsistentTables() {
        m_cameras->setReg(0, kLutEnableRegister + 4 * Prnu2, 1);
        ShownPage shown(*m_cameras);
        // Initialized but not shown, which leaves room to change the tables between the first
        // reading and the first refresh.
        QVERIFY(shown.loaded.initialize());
        QWidget* page = shown.loaded.page(kGroup, kTab);
        QVERIFY(child<QRadioButton>(page, "rb_PRNUDataset2")->isChecked());
        // Both DSNU tables on behind the page; the first refresh reads them.
        m_cameras->setReg(0, kLutEnableRegister + 4 * Dsnu1, 1);
        m_cameras->setReg(0, kLutEnableRegister + 4 * Dsnu2, 1);
        m_cameras->setReg(0, kLutEnableRegister + 4 * Prnu2, 0);
        shown.loaded.host.pageTabs()->show();
        // Exactly one line, with "0:" in front of the two joined texts.
        QCOMPARE(shown.loaded.logs(), QStringList{"0:" + dsnuprnu::kReadStatesError + dsnuprnu::kInconsistent});
        QVERIFY(child<QRadioButton>(page, "rb_deactivateDSNU")->isChecked());
        // PRNU table 2 is off in the camera by now, yet its radio stays: the inconsistent DSNU
        // pair keeps the radios of both corrections as they were.
        QVERIFY(child<QRadioButton>(page, "rb_PRNUDataset2")->isChecked());
        QCOMPARE(m_cameras->reg(0, kLutSelectorRegister), std::uint32_t(Gamma));
    }

    void DsnuPrnuPageWritesNamesAsTyped() {
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        auto* edit = shown.get<QLineEdit>("le_DSNUDataset1Name");
        QCOMPARE(edit->text(), QStringLiteral("dark one"));
        edit->clear();
        edit->setFocus();
        // Focus arrives through the event loop, so it is waited for rather than checked at once.
        QTRY_VERIFY(edit->hasFocus());
        // Leaves only the writes of the two key strokes to compare.
        shown.loaded.clear();
        QTest::keyClicks(edit, "ab");
        // Each key stroke writes the whole text so far, "a" and then "ab", and each write selects
        // the table and puts "Gamma" back by itself.
        QCOMPARE(shown.loaded.writes(),
                 QStringList({"LUTSelector=" + kDsnu1, "LUTDatasetNameReg=a", "LUTSelector=Gamma",
                              "LUTSelector=" + kDsnu1, "LUTDatasetNameReg=ab", "LUTSelector=Gamma"}));
        // Another client renames the table and leaves it selected: not while typing.
        setName(kDsnu1, "from camera");
        // Called directly, the refresh is over before the next line, so the unchanged text is due
        // to the focus and not to a refresh still to come.
        QMetaObject::invokeMethod(shown.page, "updateTimer");
        QCOMPARE(edit->text(), QStringLiteral("ab"));
        // Once the edit is left, the next renaming shows.
        shown.get<QRadioButton>("rb_deactivateDSNU")->setFocus();
        QTRY_VERIFY(!edit->hasFocus());
        setName(kDsnu1, "renamed");
        // No refresh is called here: the page has to notice the new name by itself, within ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), QStringLiteral("renamed"), 10000);
    }

    void DsnuPrnuPageUploadsAndRereadsTheName() {
        QTemporaryDir folder;
        const QString file = folder.filePath("coefficients.dsnu");
        QFile out(file);
        // An empty file is enough, as the test only checks which path and target the host is
        // given.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        brindle::qttest::ModalResponder responder;
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        auto* upload = shown.get<QPushButton>("pb_uploadDSNUdataset1");
        auto* edit = shown.get<QLineEdit>("le_DSNUDataset1Name");

        // Changed behind the page, so the edit can only show it if the page reads the name again
        // after the upload.
        setName(kDsnu1, "uploaded");
        // setName() left the selector on the DSNU table; starting from "Gamma" makes the check
        // below show that the page restored it.
        m_cameras->setReg(0, kLutSelectorRegister, Gamma);
        // The answer must be ready before the click, which does not return until the modal dialog
        // is closed.
        responder.answerFileDialog(file);
        upload->click();
        QCOMPARE(shown.loaded.host.callsOf("uploadFile"), QList<QStringList>{QStringList({file, "DSNULUT1"})});
        QCOMPARE(edit->text(), QStringLiteral("uploaded"));
        QCOMPARE(m_cameras->reg(0, kLutSelectorRegister), std::uint32_t(Gamma));

        setName(kDsnu1, "after cancel");
        m_cameras->setReg(0, kLutSelectorRegister, Gamma);
        responder.answerFileDialog(QString());
        upload->click();
        // Cancelling starts no second upload, but the name is read again all the same.
        QCOMPARE(shown.loaded.host.callsOf("uploadFile").size(), 1);
        QCOMPARE(edit->text(), QStringLiteral("after cancel"));
        QCOMPARE(m_cameras->reg(0, kLutSelectorRegister), std::uint32_t(Gamma));
        // One file dialog for each of the two clicks.
        QCOMPARE(responder.count(), 2);
    }

    // Without a second DSNU table nothing is written for it: no empty entry, which the
    // camera would refuse and leave "Gamma" selected for the write that follows.
    void DsnuPrnuPageWithoutASecondTable() {
        // Set before the page is built, so that it never finds a second table.
        m_cameras->setReg(0, kSecondTableOffRegister, 1);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_DSNUDataset1")->click();
        // A single selection and write instead of the usual two, since there is no table 2 to
        // switch off first.
        const QStringList run = enableWrite(kDsnu1, true) + QStringList{"LUTSelector=Gamma"};
        QCOMPARE(shown.loaded.writes(), run + run);
        shown.loaded.clear();
        shown.get<QRadioButton>("rb_DSNUDataset2")->click();
        auto* second = shown.get<QLineEdit>("le_DSNUDataset2Name");
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        QTest::keyClicks(second, "x");
        const QStringList writes = shown.loaded.writes();
        // contains() compares whole strings, so this finds only a selection with nothing after the
        // "="; "LUTSelector=Gamma" does not match.
        QVERIFY2(!writes.contains("LUTSelector="), qPrintable(writes.join(',')));
        QCOMPARE(writes.filter("LUTEnable=true"), QStringList());
        QCOMPARE(writes.filter("LUTDatasetNameReg"), QStringList());
        // A LUTEnable write without a valid selection would land on the gamma table, which is what
        // this register would show.
        QCOMPARE(m_cameras->reg(0, kLutEnableRegister + 4 * Gamma), 0u);
        // Choosing the missing table 2 still switches table 1 off.
        QCOMPARE(m_cameras->reg(0, kLutEnableRegister + 4 * Dsnu1), 0u);
        QCOMPARE(m_cameras->reg(0, kLutSelectorRegister), std::uint32_t(Gamma));
        QCOMPARE(shown.loaded.logs(), QStringList());
    }

    void DsnuPrnuPageStartsTheReferenceWizard() {
        m_cameras->setReg(0, kLutEnableRegister + 4 * Dsnu1, 1);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QPushButton>("pb_GenerateDSNUreference")->click();
        shown.get<QPushButton>("pb_GeneratePRNUreference")->click();
        // The DSNU button passes "1" to the host and the PRNU button "2".
        QCOMPARE(shown.loaded.host.callsOf("generateReference"), QList<QStringList>({{"1"}, {"2"}}));
        QVERIFY(!brindle::qttest::saveScreenshot(shown.loaded.host.pageTabs(), "pages", "1_3_quennock").isEmpty());
    }

private:
    // Names a table the way another client would, leaving it selected.
    void setName(const QString& lut, const char* name) {
        // The name register belongs to the selected table, so the selection comes first.
        m_cameras->modelManager(0).setString("LUTSelector", lut.toStdString());
        m_cameras->modelManager(0).setString("LUTDatasetNameReg", name);
    }

    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(DsnuPrnuPageTest)
#include "dsnuprnu_page_test.moc"
