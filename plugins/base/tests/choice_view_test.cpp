// The check-box and combo-box views and the writability helper on the page camera's
// real features: check states, refused and altered writes, entry order and the device
// error notice.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/CheckBox.h"
#include "plugin_base/ComboBox.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingFeature;
using brindle::plugintest::RecordingHost;
using brindle::plugintest::WriteLog;
using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;

namespace {

// Back at 0 before each test; the device error tests set it to 10.
constexpr std::uint64_t kErrorCodeRegister = 0x3040;
// Reads 1 while TestAuto is Continuous and 0 while it is Off.
constexpr std::uint64_t kAutoRegister = 0x3328;

// A camera that stores "Off" whatever entry of TestAuto is written.
class AlteringFeature : public RecordingFeature {
public:
    using RecordingFeature::RecordingFeature;
    // Both overloads are replaced, so the entry is altered whichever string type the caller
    // passes. The recorded write is then "TestAuto=Off", not the entry that was asked for.
    vyxErr setString(const std::string&) override { return RecordingFeature::setString("Off"); }
    vyxErr setString(const char*) override { return RecordingFeature::setString("Off"); }
};

// The recorded features with TestAuto replaced by an altering one.
FeatureVector withAlteringAuto(const FeatureVector& camera, const std::shared_ptr<WriteLog>& log) {
    FeatureVector out = brindle::plugintest::recordWrites(camera, log);
    for (std::size_t i = 0; i < camera.size(); ++i) {
        std::string name;
        camera[i]->getName(name);
        // Relies on recordWrites keeping the camera's order, so that index i names the same
        // feature in both lists. The altering feature wraps the camera's own one and shares the
        // log.
        if (name == "TestAuto") out[i] = std::make_shared<AlteringFeature>(camera[i], log);
    }
    return out;
}

// The feature manager over recorded features and the file's logger leading to a host.
class Page {
public:
    Page(PageCameras& cameras, bool alterAuto = false)
        : m_writes(std::make_shared<WriteLog>()),
          manager(alterAuto ? withAlteringAuto(cameras.features(0), m_writes)
                            : brindle::plugintest::recordWrites(cameras.features(0), m_writes)) {
        // From here on, errors that the views log arrive at this page's host, where logs() finds
        // them.
        PluginLogger::instance().attachPage(this, host);
    }
    // Runs before the members are destroyed, so the logger lets go of the host while it still
    // exists.
    ~Page() { PluginLogger::instance().detachPage(this); }

    QStringList writes() const { return m_writes->entries(); }
    QStringList logs() const {
        QStringList lines;
        // Log is recorded as level and text; only the text at index 1 is kept.
        for (const auto& call : host.callsOf(QStringLiteral("Log"))) lines << call.value(1);
        return lines;
    }
    // Called after the set-up, so that a test sees only the writes and host calls of the step it
    // checks.
    void clear() {
        m_writes->clear();
        host.clearCalls();
    }

    RecordingHost host;

private:
    // Declared before manager on purpose: members are initialised in this order, and the manager's
    // features need the log.
    std::shared_ptr<WriteLog> m_writes;

public:
    FeatureManager manager;
};

// Counts the enabled-state changes a widget receives.
class EnabledChanges : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) ++count;
        // False passes the event on, so the widget behaves as it would without the filter.
        return false;
    }
};

class TestPage : public BasePluginWidget {
public:
    TestPage(const FeatureVector& features, PlugInHostBaseInterface& host)
        : BasePluginWidget(features, host, nullptr) {}
    // The tests use this page only for setEnabledIfWritable, so a refresh has nothing to do.
    void updateChangedFeatures() override {}
};

}  // namespace

// The tests share one camera, and its values carry over from one test to the next. Each test
// therefore sets the features it depends on, apart from the two that init resets.
class PluginChoiceViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }
    // QtTest runs this before each test and each data row. With TestAuto at "Off", the combo-box
    // tests can expect "Disabled" as the first entry shown.
    void init() {
        m_cameras->setReg(0, kErrorCodeRegister, 0);
        m_cameras->modelManager(0).setString("TestAuto", "Off");
    }

    void writabilityChangesTheEnabledStateOnlyWhenItDiffers() {
        RecordingHost host;
        TestPage page(m_cameras->features(0), host);
        QWidget control;
        EnabledChanges changes;
        control.installEventFilter(&changes);
        page.setEnabledIfWritable(&control, "TestReadOnly");
        QVERIFY(!control.isEnabled());
        QCOMPARE(changes.count, 1);
        // The control is disabled already, so the second call must not cause another change event.
        page.setEnabledIfWritable(&control, "TestReadOnly");
        QCOMPARE(changes.count, 1);
    }

    void checkStateFollowsTheValue_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("state");
        QTest::newRow("0.0") << 0.0 << int(Qt::Unchecked);
        QTest::newRow("1.0") << 1.0 << int(Qt::Checked);
        // A value other than zero counts as checked, negative ones included. The 0.5 row would
        // fail if the value were cut to an integer first.
        QTest::newRow("-1.0") << -1.0 << int(Qt::Checked);
        QTest::newRow("0.5") << 0.5 << int(Qt::Checked);
    }
    void checkStateFollowsTheValue() {
        QFETCH(double, value);
        QFETCH(int, state);
        m_cameras->modelManager(0).setFloat("TestFloatFree", value);
        Page page(*m_cameras);
        QCheckBox box;
        // The opposite state first, so that both set-up and update must move it.
        box.setCheckState(state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        CheckBox view(&box, page.manager, "TestFloatFree", {}, false, "Free", true);
        view.initialize();
        QCOMPARE(int(box.checkState()), state);
        QCOMPARE(box.text(), QString("Free"));
        page.clear();
        {
            // Blocked, so the wrong state is not written to the camera; the update below then has
            // to correct the box from the unchanged value.
            const QSignalBlocker blocker(&box);
            box.setCheckState(state == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        view.update();
        QCOMPARE(int(box.checkState()), state);
        QCOMPARE(page.logs(), QStringList());
    }

    void checkingABooleanWritesTrueOnce() {
        // Starts at false, so that checking the box is a real change and leads to one write.
        m_cameras->modelManager(0).setBool("TestBoolean", false);
        Page page(*m_cameras);
        QCheckBox box;
        CheckBox view(&box, page.manager, "TestBoolean", {}, false, "", true);
        view.initialize();
        page.clear();
        box.setCheckState(Qt::Checked);
        QCOMPARE(page.writes(), QStringList{"TestBoolean=true"});
        QCOMPARE(box.checkState(), Qt::Checked);
        QCOMPARE(page.logs(), QStringList());
    }

    void aRefusedCheckShowsTheCameraValue() {
        Page page(*m_cameras);
        QCheckBox box;
        CheckBox view(&box, page.manager, "TestReadOnly", {}, false, "", true);
        view.initialize();
        QCOMPARE(box.checkState(), Qt::Unchecked);
        page.clear();
        box.setCheckState(Qt::Checked);
        QCOMPARE(box.checkState(), Qt::Unchecked);
        const QStringList logs = page.logs();
        // Checked refused, then the camera's value written once more through the handler.
        QCOMPARE(logs.size(), 2);
        // The logged number is the Qt check state: 2 is Qt::Checked, and the 0 below is
        // Qt::Unchecked.
        QVERIFY2(logs[0].startsWith("Failed to set value to feature: TestReadOnly Value: 2 Err: "),
                 qPrintable(logs[0]));
        QVERIFY2(logs[1].startsWith("Failed to set value to feature: TestReadOnly Value: 0 Err: "),
                 qPrintable(logs[1]));
        // A refused write leaves no entry in the log of writes.
        QCOMPARE(page.writes(), QStringList());
    }

    // The feature is true and the box starts unchecked, so a box that stays unchecked shows that
    // the disabled control was skipped.
    void aDisabledCheckBoxIsLeftAlone() {
        m_cameras->modelManager(0).setBool("TestBoolean", true);
        Page page(*m_cameras);
        QCheckBox box;
        CheckBox view(&box, page.manager, "TestBoolean", {}, false, "", true);
        box.setEnabled(false);
        view.updateValue();
        QVERIFY(!box.isEnabled());
        QCOMPARE(box.checkState(), Qt::Unchecked);
    }

    void comboItemsAreDisplayNamesInSymbolicOrder() {
        Page page(*m_cameras);
        QComboBox box;
        ComboBox view(&box, page.manager, "TestAuto", {}, false);
        view.initialize();
        view.update();
        QStringList items;
        for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
        // "Auto" is the display name of Continuous and "Disabled" that of Off; Continuous sorts
        // before Off.
        QCOMPARE(items, QStringList({"Auto", "Disabled"}));
        QCOMPARE(box.currentText(), QString("Disabled"));
        page.clear();
        box.setCurrentText("Auto");
        // The user picks a display name, but the symbolic name is what gets written.
        QCOMPARE(page.writes(), QStringList{"TestAuto=Continuous"});
        QCOMPARE(m_cameras->reg(0, kAutoRegister), 1u);
        QCOMPARE(page.host.callsOf("sendNotification").size(), 0);
    }

    // A refresh shows the camera's entry; whatever the box shows before, nothing is written.
    void aRefreshShowsTheCameraEntryAndWritesNothing_data() {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("shown");
        // init left the camera at "Off", so "Continuous" is the changed entry and "Off" the kept
        // one.
        QTest::newRow("the camera changed its entry") << "Continuous"
                                                      << "Auto";
        QTest::newRow("the camera kept its entry") << "Off"
                                                   << "Disabled";
    }
    void aRefreshShowsTheCameraEntryAndWritesNothing() {
        QFETCH(QString, camera);
        QFETCH(QString, shown);
        Page page(*m_cameras);
        QComboBox box;
        ComboBox view(&box, page.manager, "TestAuto", {}, false);
        view.initialize();
        view.update();
        QCOMPARE(box.currentText(), QString("Disabled"));
        m_cameras->modelManager(0).setString("TestAuto", camera.toStdString());
        // Comes after the camera's change, so that writes() can hold only what the refresh itself
        // causes.
        page.clear();
        view.update();
        QCOMPARE(box.currentText(), shown);
        QCOMPARE(page.writes(), QStringList());
        // Read from the register, this shows that the refresh did not put the old entry back into
        // the camera.
        QCOMPARE(m_cameras->reg(0, kAutoRegister), camera == "Off" ? 0u : 1u);
    }

    void aMissingFeatureHidesTheComboAndLogsTheTableRead() {
        Page page(*m_cameras);
        QWidget window;
        // The window owns the box and is declared before the view, so both outlive the view.
        auto* box = new QComboBox(&window);
        // A child counts as hidden until its window is shown. Showing the window first means that
        // isHidden can only come from the view's constructor.
        window.show();
        ComboBox view(box, page.manager, "Missing", {}, false);
        QVERIFY(box->isHidden());
        QCOMPARE(page.logs(), QStringList{"Error on getting available num entries with display name from "
                                          "featureMissing Err: Feature Missing was not found!"});
    }

    void anAlteredWriteShowsTheDeviceError_data() {
        QTest::addColumn<std::uint32_t>("code");
        QTest::addColumn<QStringList>("notification");
        QTest::addColumn<QStringList>("logs");
        // The notice holds level, title and text, and its title gives the code as eight hex
        // digits, so 10 reads 0x0000000a.
        QTest::newRow("code 10") << 10u
                                 << QStringList{"1", "DeviceErrorCode: 0x0000000a",
                                                "Text of the camera's last error\nDevice Error Message"}
                                 << QStringList();
        QTest::newRow("code 0: silent") << 0u << QStringList() << QStringList();
    }
    void anAlteredWriteShowsTheDeviceError() {
        QFETCH(std::uint32_t, code);
        QFETCH(QStringList, notification);
        QFETCH(QStringList, logs);
        // Turns on the altering feature, so a write of "Continuous" succeeds but "Off" is stored.
        Page page(*m_cameras, true);
        QComboBox box;
        ComboBox view(&box, page.manager, "TestAuto", {}, false);
        view.initialize();
        view.update();
        // Set after the view is ready, so the code is in place just for the write that follows.
        m_cameras->setReg(0, kErrorCodeRegister, code);
        page.clear();
        // Choosing "Auto" sends Continuous, the camera keeps Off, and the view notices the
        // difference, returns to "Disabled" and asks for the device error.
        box.setCurrentText("Auto");
        QCOMPARE(box.currentText(), QString("Disabled"));
        // The camera's entry is shown again without being written back.
        QCOMPARE(page.writes(), QStringList({"TestAuto=Off"}));
        const auto notifications = page.host.callsOf("sendNotification");
        QCOMPARE(notifications.size(), notification.isEmpty() ? 0 : 1);
        if (!notification.isEmpty()) QCOMPARE(notifications.first(), notification);
        QCOMPARE(page.logs(), logs);
    }

    void withoutDeviceErrorMessageTheFailureIsLogged() {
        // Needed for its host: the logger leads there, while the features under test come from the
        // shorter list below.
        Page full(*m_cameras);
        FeatureVector kept;
        for (const auto& feature : m_cameras->features(0)) {
            std::string name;
            feature->getName(name);
            // Dropping this one feature makes the read of the message fail, while the error code
            // can still be read.
            if (name != "DeviceErrorMessage") kept.push_back(feature);
        }
        FeatureManager manager(kept);
        // Must not be zero, since code 0 counts as no error and would end without a log line.
        m_cameras->setReg(0, kErrorCodeRegister, 10);
        ComboBox::showDeviceError(manager);
        // The failure is logged in place of a notice, not in addition to one.
        QCOMPARE(full.host.callsOf("sendNotification").size(), 0);
        const QStringList logs = full.logs();
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs[0].startsWith("Failed to get device error message! Err: "), qPrintable(logs[0]));
    }

private:
    // Made in initTestCase and released in cleanupTestCase, so the camera is gone before the test
    // object is destroyed.
    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(PluginChoiceViewTest)
#include "choice_view_test.moc"
