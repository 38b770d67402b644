// The feature panel alone over test-producer cameras and a fake desktop: the user level
// from the combo box and the menu, one camera's trees removed while the other's stay, the
// trees' results as boxes, and the feature dump to a chosen file.
#include <memory>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/SearchLineEdit.h"
#include "shell/FeaturePanel.h"
#include "shell/MessageLog.h"
#include "shell/Startup.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::FeaturePanel;

namespace {

// The test camera's pending device error: code and message entry.
constexpr std::uint64_t kDeviceErrorCode = 0x04C0;
constexpr std::uint64_t kDeviceErrorMessage = 0x04C4;

// The panel with everything it is wired to. The window, the log and the fake desktop come from the
// base, which is built before these members and destroyed after them.
struct Rig : parttest::Desk {
    // The texts are added so that a box index equals a user level: 0 is the prompt, 1 Beginner, 4
    // Developer. The panel member is already built, around an empty box, when this body runs.
    explicit Rig(const QByteArray& config = "period_us=0", int count = 0) : producer(config) {
        for (const char* text : {"Select User Level...", "Beginner", "Expert", "Guru", "Developer"})
            level.addItem(text);
        // Opens at most `count` cameras and quietly fewer when the producer offers fewer, so a
        // test that needs two has to check the number itself.
        for (int id = 0; id < count && id < static_cast<int>(producer.devices.size()); ++id) {
            // Cameras and panel share one configuration object.
            auto camera = std::make_unique<CameraQt>(producer.devices[id], config_);
            camera->open(plugintest::kOpenMode, plugintest::kOpenTimeoutMs);
            cameras.push_back(std::move(camera));
        }
    }
    ~Rig() {
        // The panel got raw camera pointers and lives on until the members are destroyed, so its
        // trees have to go before the cameras do.
        panel.removeAllFeatureTreeTabs();
        cameras.clear();
    }
    // The level entries that carry an icon, in the order of `levels`; the tests expect exactly
    // one.
    QStringList marked() const {
        QStringList names;
        for (QAction* action : levels)
            if (!action->icon().isNull()) names << action->text();
        return names;
    }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> config_ = std::make_shared<ConfigData>();
    // Owns the cameras; the panel is handed plain pointers to them.
    std::vector<std::unique_ptr<CameraQt>> cameras;
    QTabWidget tabs;
    SearchLineEdit search;
    QPushButton refresh, collapse;
    QComboBox level;
    QAction beginner{"Beginner"}, expert{"Expert"}, guru{"Guru"}, developer{"Developer"};
    // Lowest level first, without the prompt, so an entry's index is one less than its level: Guru
    // is index 2 here and level 3 in the box.
    std::array<QAction*, 4> levels{&beginner, &expert, &guru, &developer};
    QAction refreshAction, searchAction;
    // Declared last because it takes the addresses of the members above, which have to exist
    // first. For the same reason it is the first to be destroyed.
    FeaturePanel panel{{&window, &tabs, &search, &refresh, &collapse, &level, levels, &refreshAction, &searchAction},
                       log,
                       desktop.services(),
                       config_};
};

}  // namespace

// Each slot builds a rig of its own, so no level, tree or box carries over from one test to the
// next.
class FeaturePanelPartTest : public parttest::PartTest {
    Q_OBJECT

public:
    FeaturePanelPartTest() : PartTest(Library::Opened) {}

private:
    void initProgram() override { brindle::shell::registerResources(); }

private slots:
    void userLevel() {
        Rig rig;
        // Starts at a level that no step expects, so each stored value must come from a step.
        rig.config_->setFeatureVisibilityLevel(2);
        const struct {
            const char* what;
            std::function<void()> act;
            // The level in the configuration, the box index and the marked entries are compared
            // separately, since a change from one side has to reach the others.
            int stored;
            int shown;
            QStringList marked;
        } steps[] = {
            {"Guru in the combo box", [&] { rig.level.setCurrentIndex(3); }, 3, 3, {"Guru"}},
            {"Select User Level... shows the stored one", [&] { rig.level.setCurrentIndex(0); }, 3, 3, {"Guru"}},
            {"Beginner entry", [&] { rig.beginner.trigger(); }, 1, 1, {"Beginner"}},
            {"the same level again", [&] { rig.panel.setUserLevel(1); }, 1, 1, {"Beginner"}},
            {"Developer entry", [&] { rig.developer.trigger(); }, 4, 4, {"Developer"}},
        };
        // The steps share one rig and their order matters: choosing the prompt must bring back
        // level 3, which the step before it stored.
        for (const auto& step : steps) {
            step.act();
            QVERIFY2(rig.config_->getFeatureVisibilityLevel() == step.stored, step.what);
            QVERIFY2(rig.level.currentIndex() == step.shown, step.what);
            QVERIFY2(rig.marked() == step.marked, step.what);
        }
    }

    void oneCamerasTreesGo() {
        Rig rig("devices=2;period_us=0", 2);
        // Guards the indexing of both cameras below, as the rig does not fail when a device is
        // missing.
        QCOMPARE(rig.cameras.size(), std::size_t{2});
        for (const auto& camera : rig.cameras) rig.panel.addCamera(camera.get());
        QCOMPARE(rig.tabs.count(), 2);
        // Both tab widgets are fetched before the removal so that their pages can be counted
        // afterwards. Removing a camera's trees empties its inner tab widget; the pointer is still
        // used after that.
        QTabWidget* first = rig.panel.cameraTab(rig.cameras[0].get());
        QTabWidget* second = rig.panel.cameraTab(rig.cameras[1].get());
        QVERIFY(first != nullptr && second != nullptr && first != second);
        QCOMPARE(second->count(), 4);
        rig.panel.removeDeviceFeatureTreeTabs(rig.cameras[0].get());
        QCOMPARE(first->count(), 0);
        QCOMPARE(second->count(), 4);
        rig.panel.removeAllFeatureTreeTabs();
        // Here the outer tabs go as well, where the removal for one camera was checked on its
        // inner pages.
        QCOMPARE(rig.tabs.count(), 0);
        // Nothing left to refresh: one line says so.
        QSignalSpy announced(&rig.log, &brindle::shell::MessageLog::announced);
        rig.refreshAction.trigger();
        QCOMPARE(announced.count(), 1);
        // The first argument of the first announcement, which carries the severity in front of the
        // text.
        QCOMPARE(announced[0][0].toString(), QString("[WARNING]: Tree Widget is not present to refresh features."));
    }

    // The tree's signals are emitted by hand, so the boxes are tested without a real failure in
    // the tree.
    void treeResultsAsBoxes() {
        Rig rig("period_us=0", 1);
        CameraQt* camera = rig.cameras[0].get();
        rig.panel.addCamera(camera);
        // The cast gives null if the current page is no feature tree, which the next line catches.
        auto* tree = qobject_cast<FeatureTreeWidget*>(rig.panel.cameraTab(camera)->currentWidget());
        QVERIFY(tree != nullptr);
        // A write the camera refused with a pending error of its own.
        QVERIFY(rig.producer.control().reg_set(0, kDeviceErrorCode, 42) == 0);
        QVERIFY(rig.producer.control().reg_set(0, kDeviceErrorMessage, 42) == 0);
        emit tree->setDataFailed();
        emit tree->userSetLoadResultSent(0);
        emit tree->userSetSaveResultSent(-1010);
        // A success of this kind opens no box, so five signals make four boxes and the failure
        // below it becomes box 3.
        emit tree->ledFlashEnableResultSent(0, QStringLiteral("fine"));
        emit tree->ledFlashEnableResultSent(-1, QStringLiteral("no flash"));
        // The boxes may come after the emits return, so their number is waited for; from then on
        // they are read in the order of the signals.
        QTRY_COMPARE(rig.desktop.boxes.size(), std::size_t{4});
        QCOMPARE(rig.desktop.boxes[0].title, QString("Marlo Failed to set data"));
        QVERIFY(rig.desktop.boxes[0].text.endsWith("Error code from the device: 0x0000002a"));
        QCOMPARE(rig.desktop.boxes[1].icon, QMessageBox::Information);
        QCOMPARE(rig.desktop.boxes[1].title, QString("Setting User Set is succeeded"));
        QCOMPARE(rig.desktop.boxes[2].icon, QMessageBox::Warning);
        QCOMPARE(rig.desktop.boxes[2].title, QString("Saving User Set is failed."));
        // The message that came with the signal is part of what the user reads.
        QCOMPARE(rig.desktop.boxTexts()[3], QString("Failed to enable led flash.: no flash"));
    }

    void dumpToAChosenFile() {
        Rig rig("period_us=0", 1);
        CameraQt* camera = rig.cameras[0].get();
        // Sets the level before the dump, so that the names checked at the end belong to level 2.
        rig.config_->setFeatureVisibilityLevel(2);
        QTemporaryDir folder;
        rig.panel.askAndSaveFeatures(camera);  // cancelled: nothing
        // The fake desktop has a file to hand out only from here on, which is why the call before
        // counted as cancelled.
        rig.desktop.chosenFiles.push_back(folder.filePath("features.txt"));
        rig.panel.askAndSaveFeatures(camera);
        // Both calls asked for a path, the cancelled one too.
        QCOMPARE(rig.desktop.choosers, QStringList({"save: Enter a file path", "save: Enter a file path"}));
        // A single file in the folder shows that the cancelled call wrote nothing there.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"features.txt"}));
        QFile file(folder.filePath("features.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One name per line; empty parts are skipped because a final line break would add one. The
        // list is searched for whole lines, so a longer name that merely contains "Width" would
        // not satisfy the check.
        const QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(names.contains("Width"));
        QVERIFY(!names.contains("DeviceModelName"));
    }
};

// The generated main creates the application object before the test object, which the widgets in
// each rig need.
QTEST_MAIN(FeaturePanelPartTest)
#include "feature_panel_part_test.moc"
