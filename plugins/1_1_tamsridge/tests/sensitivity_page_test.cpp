// The sensitivity page: the built 1_1_tamsridge loaded with QPluginLoader against the
// page camera through the real VYX, driven through its widgets.
#include <memory>

#include <QComboBox>
#include <QTableWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "SensitivityTexts.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/PageRefresh.h"
#include "plugin_api/PlugInHostLogLevel.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;

namespace {

constexpr std::uint64_t kSelectorRegister = 0x3180;
constexpr std::uint64_t kColoursOffRegister = 0x3184;
// Blue, with selector value 2, has its value at 0x3190 + 8 = 0x3198.
constexpr std::uint64_t kValueRegister = 0x3190;  // + 4 × selector value
// With 0 here the page offers 0 to 3, so an untouched register stands for a maximum of 3; other
// contents, such as 7, are taken as the maximum itself.
constexpr std::uint64_t kMaximumRegister = 0x31B0;
// Setting 1 makes the camera refuse writes of the value, while the selector can still be moved.
constexpr std::uint64_t kLockRegister = 0x31B4;
const QString kGroup = PageExtensionRow::kCameraImageCalibration;
const QString kTab = QStringLiteral("Sensitivity");
// Selector values of the channels.
enum Channel : std::uint32_t { Red = 0, Green = 1, Blue = 2, White = 3, All = 4 };

// Reads row 0, where the page puts its header items; the combos sit in row 1.
QStringList headers(QTableWidget* table) {
    QStringList out;
    for (int column = 0; column < table->columnCount(); ++column) out << table->item(0, column)->text();
    return out;
}

QStringList items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

}  // namespace

// Every test loads the plugin afresh but shares one simulated camera, so init returns the
// registers to zero before each of them. Tests set registers before loading to shape the page, or
// after it to change the camera under a page that already exists.
class SensitivityPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() { m_cameras.reset(); }
    void init() {
        // The value registers are cleared in a loop of their own, since there is one per channel.
        for (std::uint64_t address : {kSelectorRegister, kColoursOffRegister, kMaximumRegister, kLockRegister}) {
            m_cameras->setReg(0, address, 0);
        }
        // Relies on the Channel values running from 0 to 4 without a gap.
        for (std::uint32_t channel = Red; channel <= All; ++channel)
            m_cameras->setReg(0, kValueRegister + 4 * channel, 0);
    }

    void SensitivityPageColumnsFollowTheChannelSelector_data() {
        QTest::addColumn<std::uint32_t>("coloursOff");
        QTest::addColumn<std::uint32_t>("maximum");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("items");
        // Although the selector also offers All, it gets no column as soon as a colour is present.
        QTest::newRow("colours, White and All: four columns")
            << 0u << 0u << QStringList{"Red", "Green", "Blue", "White"} << QStringList{"0", "1", "2", "3"};
        // A maximum of 7 is the highest the page accepts, so this row also covers the upper limit.
        // The entry "All" appears under the longer header text.
        QTest::newRow("All alone") << 1u << 7u << QStringList{"All Channels"}
                                   << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"};
    }
    void SensitivityPageColumnsFollowTheChannelSelector() {
        QFETCH(std::uint32_t, coloursOff);
        QFETCH(std::uint32_t, maximum);
        m_cameras->setReg(0, kColoursOffRegister, coloursOff);
        m_cameras->setReg(0, kMaximumRegister, maximum);
        LoadedPage loaded(QStringLiteral(SENSITIVITY_PLUGIN), *m_cameras);
        QVERIFY(loaded.initialize());
        // Found by object name, which must therefore stay the same in the form and in kTable.
        auto* table = brindle::qttest::child<QTableWidget>(loaded.page(kGroup, kTab), sensitivity::kTable);
        QTEST(headers(table), "headers");
        for (int column = 0; column < table->columnCount(); ++column) {
            auto* combo = qobject_cast<QComboBox*>(table->cellWidget(1, column));
            QVERIFY(combo);
            QTEST(items(combo), "items");
        }
    }

    void SensitivityPageShowsTheCameraValuesAndZeroOutsideTheRange() {
        // Set before loading, though the combos take these values only at the first refresh;
        // building the table just fills in the choices.
        m_cameras->setReg(0, kValueRegister + 4 * Red, 2);
        m_cameras->setReg(0, kValueRegister + 4 * Green, 9);  // above the maximum 3
        m_cameras->setReg(0, kValueRegister + 4 * White, 3);
        LoadedPage loaded(QStringLiteral(SENSITIVITY_PLUGIN), *m_cameras);
        QVERIFY(loaded.initialize());
        // Building the table leaves the last channel selected; another client moves it.
        m_cameras->setReg(0, kSelectorRegister, Blue);
        QWidget* page = loaded.page(kGroup, kTab);
        loaded.host.pageTabs()->resize(520, 220);
        loaded.host.pageTabs()->show();
        QVERIFY(QTest::qWaitForWindowExposed(loaded.host.pageTabs()));
        auto* table = brindle::qttest::child<QTableWidget>(page, sensitivity::kTable);
        QStringList shown;
        for (int column = 0; column < table->columnCount(); ++column) {
            shown << qobject_cast<QComboBox*>(table->cellWidget(1, column))->currentText();
        }
        // Red shows its 2, Green's 9 is not among 0 to 3 and falls back to 0, Blue was left at 0,
        // and White shows 3.
        QCOMPARE(shown, QStringList({"2", "0", "0", "3"}));
        // The refresh visited all four channels and then put back the entry it had found.
        QCOMPARE(m_cameras->reg(0, kSelectorRegister), std::uint32_t(Blue));
        // Once when the table was built, once at the first refresh.
        QCOMPARE(loaded.host.callsOf("logMessage"),
                 QList<QStringList>({{"2", sensitivity::kNotice}, {"2", sensitivity::kNotice}}));
        // Green's value outside the range is shown as 0 without an error line.
        QVERIFY(loaded.logs().isEmpty());
        QVERIFY(!brindle::qttest::saveScreenshot(loaded.host.pageTabs(), "pages", "1_1_tamsridge").isEmpty());
    }

    // A choice in one column: the selector moves to its channel, the value is written,
    // and the selector goes back; refusals leave their line in the log.
    void SensitivityPageWritesTheChosenValue_data() {
        QTest::addColumn<std::uint64_t>("switchRegister");  // set after the page was built
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<std::uint32_t>("selector");  // afterwards
        QTest::addColumn<QString>("logPrefix");       // empty: no log line
        // The complete sequence of an accepted choice: select Red, write 2, return to Blue. The
        // value reads back equal, so nothing is written a second time.
        QTest::newRow("accepted: selector restored")
            << std::uint64_t(0)
            << QStringList{"ZuzaroSensitivityChannelSelector=Red", "ZuzaroSensitivity=2",
                           "ZuzaroSensitivityChannelSelector=Blue"}
            << std::uint32_t(Blue) << QString();
        // The refused value is missing from the writes. Its error skips the restore, and with
        // afterError false the selector remains on Red.
        QTest::newRow("value refused: the camera's error, selector left on the channel")
            << kLockRegister << QStringList{"ZuzaroSensitivityChannelSelector=Red"} << std::uint32_t(Red)
            << sensitivity::kWriteError;
        // Switching the colours off makes the camera keep Blue when Red is asked for. The handler
        // stops before the value, and the restore accounts for the second selector write.
        QTest::newRow("channel refused: no value written")
            << kColoursOffRegister
            << QStringList{"ZuzaroSensitivityChannelSelector=Red", "ZuzaroSensitivityChannelSelector=Blue"}
            << std::uint32_t(Blue) << QStringLiteral("Error in selecting the sensitivity channel Red");
    }
    void SensitivityPageWritesTheChosenValue() {
        QFETCH(std::uint64_t, switchRegister);
        QFETCH(QString, logPrefix);
        LoadedPage loaded(QStringLiteral(SENSITIVITY_PLUGIN), *m_cameras);
        QVERIFY(loaded.initialize());
        // Blue differs from Red, the channel chosen below, so both the move and the return are
        // visible in the writes.
        m_cameras->setReg(0, kSelectorRegister, Blue);
        QWidget* tabs = loaded.host.pageTabs();
        tabs->show();
        QVERIFY(QTest::qWaitForWindowActive(tabs));
        // Has to wait until the page is built: with the colours already off, the table would have
        // had the All column alone and no Red to choose.
        if (switchRegister) m_cameras->setReg(0, switchRegister, 1);
        // Drops the selector writes made while building and refreshing, leaving only those of the
        // choice.
        loaded.clear();
        auto* table = brindle::qttest::child<QTableWidget>(loaded.page(kGroup, kTab), sensitivity::kTable);
        auto* red = qobject_cast<QComboBox*>(table->cellWidget(1, 0));
        red->setFocus();
        // The handler ignores a combo without focus, and focus needs the active window awaited
        // above; without this wait the choice might write nothing.
        QTRY_VERIFY(red->hasFocus());
        // The signals run the handler directly, so its writes and log lines are complete when this
        // call returns.
        red->setCurrentText("2");
        QTEST(loaded.writes(), "writes");
        QTEST(m_cameras->reg(0, kSelectorRegister), "selector");
        const QStringList logs = loaded.logs();
        if (logPrefix.isEmpty()) {
            QVERIFY2(logs.isEmpty(), qPrintable(logs.join('\n')));
        } else {
            QCOMPARE(logs.size(), 1);
            // Error lines carry "0:" in front. Only the start is compared, because the camera's
            // own error text or the kept entry follows.
            QVERIFY2(logs.first().startsWith("0:" + logPrefix), qPrintable(logs.first()));
        }
    }

    // 100000 exceeds the limit of 7, so the value list is refused before any channel is read. The
    // page never counts as initialised, hence no tab and exactly one log line.
    void SensitivityPageRefusesAHugeMaximum() {
        m_cameras->setReg(0, kMaximumRegister, 100000);
        LoadedPage loaded(QStringLiteral(SENSITIVITY_PLUGIN), *m_cameras);
        QVERIFY(!loaded.initialize());
        QVERIFY(!loaded.page(kGroup, kTab));
        QCOMPARE(loaded.logs(), QStringList{"0:" + sensitivity::kValuesError + "maximum 100000 is above 7"});
    }

    // The camera fails the selector's read while the table is built: the building stops
    // part-way, and a later change of the value leaves the page standing.
    void SensitivityPageOutlivesATableBuiltPartWay() {
        // Shared with the hook that fails the reads, so the test can switch the failure off once
        // the page is built.
        auto failing = std::make_shared<bool>(true);
        LoadedPage loaded(QStringLiteral(SENSITIVITY_PLUGIN), *m_cameras, 0,
                          LoadedPage::failTextReads("ZuzaroSensitivityChannelSelector", failing));
        // Succeeds despite the broken table, since the page is marked initialised once its value
        // list exists.
        QVERIFY(loaded.initialize());
        QWidget* page = loaded.page(kGroup, kTab);
        QVERIFY(page);
        const QStringList errors = loaded.logs(PlugInHostLogError);
        // selectChannel reads the selector back and throws on the first column, before a view is
        // registered for it.
        QVERIFY2(!errors.isEmpty() && errors.first().startsWith(sensitivity::kTableError),
                 qPrintable(errors.join('|')));
        *failing = false;
        m_cameras->setReg(0, kValueRegister + 4 * Red, 2);
        loaded.clear();
        // Shown, the page refreshes the table at once; a change of the value again.
        loaded.host.pageTabs()->resize(520, 220);
        loaded.host.pageTabs()->show();
        QVERIFY(QTest::qWaitForWindowExposed(loaded.host.pageTabs()));
        brindle::plugintest::refreshPage(page, {"ZuzaroSensitivity"});
        // The refresh finds no view for any channel and skips them all, so no error may appear
        // even though Red's value has changed.
        QCOMPARE(loaded.logs(PlugInHostLogError), QStringList());
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(SensitivityPageTest)
#include "sensitivity_page_test.moc"
