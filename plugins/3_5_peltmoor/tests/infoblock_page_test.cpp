// The info block page plug-in loaded with QPluginLoader on the page camera: the check box
// and group follow "InfoBlockMode" without writing, Enable writes "Firstline", the combo's
// "Off" disables the group.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

const QString kGroup = PageExtensionRow::kSpecialFunctions;

}  // namespace

// The tests share one camera set. m_camera plays the camera's side: what it sets does not count in
// loaded.writes(), which lists the page's own writes.
class InfoblockPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_camera = std::make_unique<FeatureManager>(m_cameras->features(0));
    }
    void cleanupTestCase() {
        // The manager works on features taken from m_cameras, so it goes first.
        m_camera.reset();
        m_cameras.reset();
    }
    // Runs before each test and each data row, so a mode left behind, such as the "Everyline" that
    // ends the "Off" row, does not reach the next.
    void init() { m_camera->setString("InfoBlockMode", "Off"); }

    void InfoblockPageFollowsTheCameraWithoutWriting_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("on");
        // The combo's text can differ from the feature's entry: "Firstline" is shown as "First
        // line".
        QTest::addColumn<QString>("shown");
        QTest::newRow("Off") << "Off" << false << "Off";
        QTest::newRow("first line") << "Firstline" << true << "First line";
        QTest::newRow("another type") << "Everyline" << true << "Every line";
    }
    void InfoblockPageFollowsTheCameraWithoutWriting() {
        QFETCH(QString, mode);
        QFETCH(bool, on);
        QFETCH(QString, shown);
        // Set before the page is loaded, so the page has to read a mode that is already there.
        m_camera->setString("InfoBlockMode", mode);
        // No serial-number gate: the page camera's empty serial number is fine.
        LoadedPage loaded(INFOBLOCK_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QCOMPARE(loaded.host.group(kGroup)->tabText(0), infoblock::kTabTitle);
        QWidget* page = loaded.page(kGroup);
        // The box is still unchecked before the tabs are shown, even in rows where the mode is on,
        // so the later comparison proves that a refresh set it.
        QVERIFY(!child<QCheckBox>(page, "chk_enableInfoblock")->isChecked());
        loaded.host.pageTabs()->show();
        // The refresh updates the combo last; once its text is right, the box and the group can be
        // compared without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(child<QComboBox>(page, "cb_infoBlockMode")->currentText(), shown, 10000);
        QCOMPARE(child<QCheckBox>(page, "chk_enableInfoblock")->isChecked(), on);
        QCOMPARE(child<QGroupBox>(page, "gb_infoblockMode")->isEnabled(), on);
        // A camera change is shown and written nowhere.
        m_camera->setString("InfoBlockMode", on ? "Off" : "Everyline");
        // The "Off" row now expects a checked box, the other two an unchecked one. The group is
        // set right after the box in the same call, so it needs no wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(child<QCheckBox>(page, "chk_enableInfoblock")->isChecked(), !on, 10000);
        QCOMPARE(child<QGroupBox>(page, "gb_infoblockMode")->isEnabled(), !on);
        QCOMPARE(loaded.writes(), QStringList{});
    }

    void InfoblockPageEnableWritesFirstlineAndOffDisables() {
        // Starts from a type other than "Firstline", so that the write after switching on shows a
        // fixed entry and not the earlier one.
        m_camera->setString("InfoBlockMode", "Everyline");
        LoadedPage loaded(INFOBLOCK_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        loaded.host.pageTabs()->show();
        auto* enable = child<QCheckBox>(page, "chk_enableInfoblock");
        auto* group = child<QGroupBox>(page, "gb_infoblockMode");
        // The box must be checked first, or setChecked(false) would change nothing and emit no
        // signal.
        QTRY_VERIFY_WITH_TIMEOUT(enable->isChecked(), 10000);
        enable->setChecked(false);
        // No wait is needed: setChecked runs the page's handler, and with it the write, before it
        // returns.
        QCOMPARE(loaded.writes(), QStringList{"InfoBlockMode=Off"});
        QVERIFY(!group->isEnabled());
        loaded.clear();
        enable->setChecked(true);
        QCOMPARE(loaded.writes(), QStringList{"InfoBlockMode=Firstline"});
        QVERIFY(group->isEnabled());
        auto* combo = child<QComboBox>(page, "cb_infoBlockMode");
        // The combo follows the camera only at a refresh. Waiting for it also ensures that
        // choosing "Off" below is a real change, since the combo emits nothing when the text stays
        // the same.
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), QStringLiteral("First line"), 10000);
        QVERIFY(!brindle::qttest::saveScreenshot(loaded.host.pageTabs(), "pages", "3_5_peltmoor").isEmpty());

        // "Off" from the combo: written by its view, the group off at once, the box at the refresh.
        loaded.clear();
        combo->setCurrentText("Off");
        QCOMPARE(loaded.writes(), QStringList{"InfoBlockMode=Off"});
        QVERIFY(!group->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!enable->isChecked(), 10000);
        // Compared again after the refresh: unchecking the box there must not add a second
        // "InfoBlockMode=Off".
        QCOMPARE(loaded.writes(), QStringList{"InfoBlockMode=Off"});
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
    std::unique_ptr<FeatureManager> m_camera;
};

QTEST_MAIN(InfoblockPageTest)
#include "infoblock_page_test.moc"
