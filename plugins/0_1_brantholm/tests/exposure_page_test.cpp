// The exposure page from the built 0_1_brantholm file, loaded with QPluginLoader and
// bound to the page camera through the page rig: the layout by the sensitivity
// maximum, the rates, the channel table and the mode.
#include <memory>
#include <optional>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "../ObjectNames.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingFeature;
using brindle::plugintest::WriteLog;
using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;

namespace {

// Writing 1 here makes the page camera's selector refuse "Infrared"; init writes 0, so the setting
// does not carry over into the next test.
constexpr std::uint64_t kInfraredMissingRegister = 0x4808;
const QString kGroup = QStringLiteral("Acquisition Control");
// The table's channels, first to last, with the time each holds at the start of a test.
const std::pair<QString, double> kChannelTimes[] = {{"Red", 41.0}, {"Green", 52.0}, {"Blue", 63.0}, {"Infrared", 74.0}};

// "ZuzaroSensitivity" of a camera whose sensor reports the given maximum.
class SensitivityMaximum : public RecordingFeature {
public:
    // The base is initialised before the members, so inner is still whole when passed to it and is
    // moved into m_inner only afterwards.
    SensitivityMaximum(std::shared_ptr<VYX::Feature> inner, qint64 maximum)
        : RecordingFeature(inner, std::make_shared<WriteLog>()), m_inner(std::move(inner)), m_maximum(maximum) {}
    // Lets the wrapped feature answer first and then replaces the maximum alone. This is the value
    // buildExposureControls picks the layout from, so one camera can stand for any sensor.
    vyxErr getParameter(vyxFeatureParameter* out) override {
        const vyxErr result = m_inner->getParameter(out);
        out->intMax = m_maximum;
        return result;
    }

private:
    std::shared_ptr<VYX::Feature> m_inner;
    qint64 m_maximum;
};

// The exposure page on the camera, its "ZuzaroSensitivity" reporting the given maximum
// (none: the camera has no such feature); while *modeReadsFail, reads of
// "ExposureTimeMode" fail.
class Page : public LoadedPage {
public:
    // The flag is shared with the feature wrapper, so a test can make reads fail after the page
    // has been built. The default is a fresh flag that stays false.
    Page(PageCameras& cameras, std::optional<qint64> sensitivityMaximum,
         std::shared_ptr<bool> modeReadsFail = std::make_shared<bool>(false))
        : LoadedPage(QStringLiteral(EXPOSURE_PLUGIN), cameras, 0,
                     [sensitivityMaximum, modeReadsFail](Features features) {
                         features = LoadedPage::failTextReads("ExposureTimeMode", modeReadsFail)(features);
                         if (!sensitivityMaximum) return LoadedPage::drop("ZuzaroSensitivity")(features);
                         // Taken by reference, so that the assignment below replaces the entry in
                         // the list the page receives.
                         for (auto& feature : features) {
                             std::string name;
                             feature->getName(name);
                             if (name == "ZuzaroSensitivity")
                                 feature = std::make_shared<SensitivityMaximum>(feature, *sensitivityMaximum);
                         }
                         return features;
                     }) {}

    QWidget* widget() const { return page(kGroup); }
    template <class T>
    T* child(const QString& name) const {
        // Null both when there is no page and when the layout lacks the control; the layout test
        // relies on this to check that something is absent.
        return widget() ? widget()->findChild<T*>(name) : nullptr;
    }
    void show() {
        host.pageTabs()->resize(660, 300);
        host.pageTabs()->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.pageTabs()));
    }
    // Finds the box as the page itself does, by the name in row 0 with the box below it in row 1.
    // Gives null when there is no table or no such channel.
    QDoubleSpinBox* channelBox(const QString& channel) const {
        auto* table = child<QTableWidget>(exposure::kChannelTable);
        for (int i = 0; table && i < table->columnCount(); ++i) {
            if (table->item(0, i)->text() == channel) return qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, i));
        }
        return nullptr;
    }
};

}  // namespace

// All tests share one set of cameras, and init brings the features back to a known state before
// each test and data row. A test sets the camera as it needs it and only then creates its Page,
// since the table's values are read while the page is being built.
class ExposurePageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40100");
    }
    void cleanupTestCase() { m_cameras.reset(); }
    void init() {
        auto& camera = m_cameras->modelManager(0);
        // Comes first, because the loop below must be able to select Infrared.
        m_cameras->setReg(0, kInfraredMissingRegister, 0);
        camera.setString("ExposureTimeMode", "Common");
        // Each channel its own time, so that a value read or written under another channel shows.
        for (const auto& [channel, time] : kChannelTimes) {
            // The selector decides which channel the next time belongs to, so it has to be set
            // before each write.
            camera.setString("ExposureTimeSelector", channel.toStdString());
            camera.setFloat("ExposureTime", time);
        }
        // Back to Common after the loop, or the 50 below would replace Infrared's 74. With a
        // height of 1000, the 50 gives the 20000 lines and 20 frames the tests expect.
        camera.setString("ExposureTimeSelector", "Common");
        camera.setFloat("ExposureTime", 50.0);
        camera.setInt("Height", std::int64_t{1000});
    }

    void theLayoutFollowsTheSensitivityMaximum_data() {
        QTest::addColumn<std::optional<qint64>>("maximum");
        // Stands for the box with the shared object name. The layout with the table has it too, on
        // its common page, so maxima 3 and 7 expect both.
        QTest::addColumn<bool>("singleBox");
        QTest::addColumn<bool>("table");
        QTest::addColumn<QStringList>("logs");
        const QStringList none;
        // The page logs the plain text; the recorded entry carries "0:" in front of it.
        const QStringList unknownSensor{
            "0:Error in detecting the device sensor type and initializing the sensitivity list."};
        // The rows sit on both sides of each limit: 2 and 3 around the first table layout, 7 and 8
        // around the last. A camera without the feature must end up like maximum 2, with no
        // message.
        QTest::newRow("maximum 2") << std::optional<qint64>(2) << true << false << none;
        QTest::newRow("maximum 3") << std::optional<qint64>(3) << true << true << none;
        QTest::newRow("maximum 7") << std::optional<qint64>(7) << true << true << none;
        QTest::newRow("maximum 8") << std::optional<qint64>(8) << false << false << unknownSensor;
        QTest::newRow("no sensitivity feature") << std::optional<qint64>() << true << false << none;
    }
    void theLayoutFollowsTheSensitivityMaximum() {
        QFETCH(std::optional<qint64>, maximum);
        QFETCH(bool, singleBox);
        QFETCH(bool, table);
        QFETCH(QStringList, logs);
        Page page(*m_cameras, maximum);
        QVERIFY(page.added());
        QCOMPARE(page.child<QDoubleSpinBox>(exposure::kExposureTimeBox) != nullptr, singleBox);
        QCOMPARE(page.child<QComboBox>(exposure::kModeCombo) != nullptr, table);
        QCOMPARE(page.child<QStackedWidget>(exposure::kStack) != nullptr, table);
        if (table) {
            auto* channels = page.child<QTableWidget>(exposure::kChannelTable);
            QStringList names;
            for (int i = 0; i < channels->columnCount(); ++i) names << channels->item(0, i)->text();
            // Compares the order as well as the names.
            QCOMPARE(names, QStringList({"Red", "Green", "Blue", "Infrared"}));
        }
        page.show();
        // The rates work whatever the exposure group holds.
        QTRY_COMPARE(page.child<QLineEdit>("le_lineRate")->text(), QStringLiteral("20000"));
        // Compared last, so that messages from showing and filling the page count too, not just
        // those from building it.
        QCOMPARE(page.logs(), logs);
    }

    void ratesFollowExposureTimeAndHeight_data() {
        QTest::addColumn<double>("exposure");
        QTest::addColumn<QString>("lineRate");
        QTest::addColumn<QString>("frameRate");
        QTest::newRow("50 us") << 50.0 << "20000"
                               << "20";
        // 1000000 / 0.3 is 3333333.3, too long for six significant digits, so the line rate
        // switches to exponent form; divided by the height of 1000 it fits again as 3333.33.
        QTest::newRow("0.3 us") << 0.3 << "3.33333e+06"
                                << "3333.33";
    }
    void ratesFollowExposureTimeAndHeight() {
        QFETCH(double, exposure);
        QFETCH(QString, lineRate);
        QFETCH(QString, frameRate);
        // Set before the page exists, so its first fill already has to show the row's rates.
        m_cameras->modelManager(0).setFloat("ExposureTime", exposure);
        Page page(*m_cameras, 2);
        page.show();
        QTRY_COMPARE(page.child<QLineEdit>("le_lineRate")->text(), lineRate);
        QCOMPARE(page.child<QLineEdit>("le_frameRate")->text(), frameRate);
        // Taken for one row only, as both would be saved under the same name.
        if (exposure == 50.0) brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_1_brantholm");
    }

    // In each row the selector starts on a channel other than the edited one. Putting it back is
    // then a write of its own, and a value that lands on the wrong channel can be told apart.
    void aChannelEditWritesThroughItsSelectorAndPutsItBack_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("selected");  // the camera's selector before the edit
        QTest::newRow("first column") << "Red"
                                      << "Infrared";
        QTest::newRow("a middle column") << "Blue"
                                         << "Green";
        QTest::newRow("last column") << "Infrared"
                                     << "Red";
    }
    void aChannelEditWritesThroughItsSelectorAndPutsItBack() {
        QFETCH(QString, channel);
        QFETCH(QString, selected);
        m_cameras->modelManager(0).setString("ExposureTimeSelector", selected.toStdString());
        Page page(*m_cameras, 3);
        // Each box must show its own channel's time although the camera has just one of them
        // selected.
        for (const auto& [name, time] : kChannelTimes) QCOMPARE(page.channelBox(name)->value(), time);
        // Drops the selector writes made while the table was read, so the list below holds the
        // edit alone.
        page.clear();
        // The box emits valueChanged inside this call and the page writes at once, so the writes
        // can be compared without waiting.
        page.channelBox(channel)->setValue(250.0);
        QCOMPARE(page.writes(), QStringList({"ExposureTimeSelector=" + channel, "ExposureTime=250",
                                             "ExposureTimeSelector=" + selected}));
        auto& camera = m_cameras->modelManager(0);
        // Asks the camera channel by channel: the edited one must hold 250 and the others their
        // starting time. This moves the selector, so it has to come after the writes are compared.
        for (const auto& [name, time] : kChannelTimes) {
            camera.setString("ExposureTimeSelector", name.toStdString());
            QCOMPARE(cameraFloat("ExposureTime"), name == channel ? 250.0 : time);
        }
        QCOMPARE(page.logs(), QStringList());
    }

    void choosingCommonWritesTheSelectorBeforeTheMode() {
        m_cameras->modelManager(0).setString("ExposureTimeMode", "Individual");
        m_cameras->modelManager(0).setString("ExposureTimeSelector", "Red");
        Page page(*m_cameras, 3);
        page.show();
        auto* stack = page.child<QStackedWidget>(exposure::kStack);
        // The combo starts on its first item, Common. Choosing Common before the page has taken
        // over Individual would change nothing and send no signal.
        QTRY_COMPARE(stack->currentIndex(), 1);
        page.clear();
        page.child<QComboBox>(exposure::kModeCombo)->setCurrentText("Common");
        // The exact list fixes the order too: the selector must already be Common when the mode is
        // written.
        QCOMPARE(page.writes(), QStringList({"ExposureTimeSelector=Common", "ExposureTimeMode=Common"}));
        // The stack follows the combo index within the same call, so no wait is needed.
        QCOMPARE(stack->currentIndex(), 0);
    }

    void aSelectorMovedElsewhereSwitchesToIndividual() {
        Page page(*m_cameras, 3);
        page.show();
        auto* stack = page.child<QStackedWidget>(exposure::kStack);
        QTRY_COMPARE(page.child<QComboBox>(exposure::kModeCombo)->currentText(), QStringLiteral("Common"));
        QCOMPARE(stack->currentIndex(), 0);
        // The tick after the show takes the notices of the show's own writes.
        QSignalSpy tick(page.widget()->findChild<QTimer*>(), &QTimer::timeout);
        QVERIFY(tick.wait(5000));
        page.clear();
        // The application's own feature manager, as the feature tree would.
        m_cameras->modelManager(0).setString("ExposureTimeSelector", "Red");
        // The change reaches the page by notice, hence the wait. updateChangedFeatures then reads
        // Red, which is not Common, writes the mode and refreshes the combo and the stack.
        QTRY_VERIFY(page.writes().contains("ExposureTimeMode=Individual"));
        QTRY_COMPARE(stack->currentIndex(), 1);
        // The page refreshes the combo before it turns the stack, so once the stack shows page 1
        // this can be compared directly.
        QCOMPARE(page.child<QComboBox>(exposure::kModeCombo)->currentText(), QStringLiteral("Individual"));
        brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_1_brantholm-individual");
    }

    void aFailedSwitchToIndividualIsLoggedAndTheRefreshGoesOn() {
        // Starts false so that the page is built and shown without errors; it is switched on only
        // after the first tick.
        auto modeReadsFail = std::make_shared<bool>(false);
        Page page(*m_cameras, 3, modeReadsFail);
        page.show();
        QSignalSpy tick(page.widget()->findChild<QTimer*>(), &QTimer::timeout);
        QVERIFY(tick.wait(5000));
        *modeReadsFail = true;
        // Also empties the logs, which the checks of the first and second entry below depend on.
        page.clear();
        m_cameras->modelManager(0).setString("ExposureTimeSelector", "Red");
        // The write is recorded even though the switch counts as failed, since it is the reads of
        // the mode that fail.
        QTRY_VERIFY(page.writes().contains("ExposureTimeMode=Individual"));
        // Later refreshes may add more messages, so just the first two and their order are
        // checked.
        QTRY_VERIFY(page.logs().size() >= 2);
        const QStringList logs = page.logs();
        QVERIFY2(logs[0].startsWith("0:Error in switching the exposure time mode to Individual. "),
                 qPrintable(logs[0]));
        // The refresh went on to the mode view, which reports its own failed read.
        QVERIFY2(logs[1].startsWith("0:Failed to update value of feature UI element: ExposureTimeMode"),
                 qPrintable(logs[1]));
    }

    void channelValuesAboveQtsDefaultRangeShowUnclamped() {
        auto& camera = m_cameras->modelManager(0);
        // Green must be selected while its time is written. The selector then returns to Common,
        // so the page has to move it itself to find the 1500.
        camera.setString("ExposureTimeSelector", "Green");
        camera.setFloat("ExposureTime", 1500.0);
        camera.setString("ExposureTimeSelector", "Common");
        Page page(*m_cameras, 3);
        QDoubleSpinBox* green = page.channelBox("Green");
        // A box left at Qt's default range would show 99.99 here.
        QCOMPARE(green->value(), 1500.0);
        QCOMPARE(green->maximum(), 100000.0);
        // The camera's step of 0.1 leads to one decimal; a box that was not set up would have two.
        QCOMPARE(green->decimals(), 1);
        QCOMPARE(green->singleStep(), 0.1);
    }

    void aChannelTheSelectorRefusesIsDisabledAndNeverWritten() {
        m_cameras->setReg(0, kInfraredMissingRegister, 1);
        auto& camera = m_cameras->modelManager(0);
        // Blue is selected at the start and is also the channel read just before Infrared, so its
        // time is what a refused selection would return. No other channel holds 700.
        camera.setString("ExposureTimeSelector", "Blue");
        camera.setFloat("ExposureTime", 700.0);
        Page page(*m_cameras, 3);
        QDoubleSpinBox* infrared = page.channelBox("Infrared");
        QVERIFY(!infrared->isEnabled());
        // Blue's value was not taken for the refused channel.
        QVERIFY(infrared->value() != 700.0);
        QCOMPARE(page.channelBox("Blue")->value(), 700.0);
        const QStringList logs = page.logs();
        // One message for the one refused channel; the other three are read without any.
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs[0].startsWith("0:Feature: Exposure - ") && logs[0].contains("\"Infrared\""), qPrintable(logs[0]));
        // Building the page may write the selector but no time. The equals sign keeps
        // "ExposureTimeSelector=" from matching.
        QVERIFY(!page.writes().join(',').contains("ExposureTime="));
        QCOMPARE(cameraString("ExposureTimeSelector"), std::string("Blue"));
        page.clear();
        // A disabled box still takes a value from code and emits its signal. Nothing is written
        // because the page never connected this box.
        infrared->setValue(900.0);
        QCOMPARE(page.writes(), QStringList());
        // The selector is still on Blue, so this reads the very place where a stray write would
        // have landed.
        QCOMPARE(cameraFloat("ExposureTime"), 700.0);
    }

private:
    // Reads through the camera's own manager and not through the page, so a check does not depend
    // on the code under test.
    std::string cameraString(const char* name) const {
        std::string value;
        m_cameras->modelManager(0).getString(name, value);
        return value;
    }
    // Returns the time of whichever channel the selector names, so a caller has to set the
    // selector or know where it stands.
    double cameraFloat(const char* name) const {
        double value = 0.0;
        m_cameras->modelManager(0).getFloat(name, &value);
        return value;
    }

    // Lives from initTestCase to cleanupTestCase. Each Page is a local of its test and so is gone
    // before the cameras it was given.
    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(ExposurePageTest)
#include "exposure_page_test.moc"
