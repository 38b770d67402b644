// The scan environment page from the built 0_2_wrenhallow file, loaded with
// QPluginLoader and bound to the page camera: the enable rules of the direction
// buttons, their writes, and the group without the direction feature.
#include <memory>

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_testing/PageCameras.h"
#include "plugin_testing/LoadedPage.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;

namespace {

const QString kGroup = QStringLiteral("Acquisition Control");

// The page's child of that name; null when it has none.
template <class T>
T* childOf(const LoadedPage& page, const QString& name) {
    // findChild searches the whole tree below the page and needs both the name and the type T to
    // match.
    QWidget* widget = page.page(kGroup);
    return widget ? widget->findChild<T*>(name) : nullptr;
}

void showPage(LoadedPage& page, int width, int height) {
    // The size is fixed before showing, because the scroll bar check and the screenshot depend on
    // it.
    page.host.pageTabs()->resize(width, height);
    page.host.pageTabs()->show();
}

}  // namespace

// Qt Test runs initTestCase once before the test slots and cleanupTestCase once after them. The
// cameras live across all slots, so a test sets the camera values it starts from instead of
// relying on what an earlier one left.
class ScanEnvironmentPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "41999-7");
    }
    void cleanupTestCase() { m_cameras.reset(); }

    void theSourceDecidesTheDirectionsOffered_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("backward");
        // Starts from Line3 because the camera begins on Internal and the box signals only a
        // change of text. Line3 also disables forward first, so this row shows that Internal
        // enables it again.
        QTest::newRow("Internal") << "Line3"
                                  << "Internal" << true << true;
        QTest::newRow("Line3") << "Internal"
                               << "Line3" << false << true;
        QTest::newRow("Encoder0") << "Internal"
                                  << "Encoder0" << true << false;
        // A source a later camera adds: the buttons stay as they were.
        QTest::newRow("unknown source") << "Line3"
                                        << "Line7" << false << true;
    }
    void theSourceDecidesTheDirectionsOffered() {
        QFETCH(QString, from);
        QFETCH(QString, source);
        QFETCH(bool, forward);
        QFETCH(bool, backward);
        auto& camera = m_cameras->modelManager(0);
        camera.setString("ImageCalibrationScanDirection", "Forward");
        camera.setString("ScanDirectionSource", "Internal");
        // The camera values above are set before the page is loaded, so the page opens on Forward
        // and Internal.
        LoadedPage page(QStringLiteral(SCAN_ENVIRONMENT_PLUGIN), *m_cameras);
        QVERIFY(page.added());
        showPage(page, 560, 340);
        auto* sources = childOf<QComboBox>(page, "cb_scanDirectionSource");
        auto* forwardButton = childOf<QRadioButton>(page, "rb_forward");
        auto* backwardButton = childOf<QRadioButton>(page, "rb_backward");
        // Building the page fills only the source box; the check mark arrives with a later feature
        // update. The macro therefore keeps the event loop running until it is there.
        QTRY_VERIFY(forwardButton->isChecked());
        // A box that is not editable takes through setCurrentText only text that is in its list,
        // so the unknown source has to be added.
        sources->addItem("Line7");
        sources->setCurrentText(from);
        // Drops what was recorded while opening the page and moving to the starting source. In the
        // Internal row the write of Line3 is forgotten and only the write of Internal may remain.
        page.clear();
        sources->setCurrentText(source);
        QCOMPARE(forwardButton->isEnabled(), forward);
        QCOMPARE(backwardButton->isEnabled(), backward);
        // The checked button keeps its check, disabled or not.
        QVERIFY(forwardButton->isChecked());
        QCOMPARE(page.writes(), QStringList{"ScanDirectionSource=" + source});
        QCOMPARE(page.logs(), QStringList());
        // One row is enough for the layout check and the picture.
        if (source == "Encoder0") {
            // The group fits: no scroll bar once the layout has run.
            auto* area = childOf<QScrollArea>(page, "scrollArea");
            QTRY_VERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
            brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_2_wrenhallow");
        }
    }

    void onlyTheButtonThatBecomesCheckedWrites() {
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Forward");
        m_cameras->modelManager(0).setString("ScanDirectionSource", "Internal");
        LoadedPage page(QStringLiteral(SCAN_ENVIRONMENT_PLUGIN), *m_cameras);
        showPage(page, 560, 340);
        QTRY_VERIFY(childOf<QRadioButton>(page, "rb_forward")->isChecked());
        page.clear();
        // The click toggles both buttons, forward to unchecked and backward to checked. A single
        // recorded write shows that the unchecked one stayed silent.
        childOf<QRadioButton>(page, "rb_backward")->click();
        QCOMPARE(page.writes(), QStringList{"ImageCalibrationScanDirection=Backward"});
        // Reads the camera itself, so the test does not rest on the recorded write alone.
        std::string direction;
        m_cameras->modelManager(0).getString("ImageCalibrationScanDirection", direction);
        QCOMPARE(direction, std::string("Backward"));
    }

    void theCamerasDirectionChecksItsButton() {
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Forward");
        LoadedPage page(QStringLiteral(SCAN_ENVIRONMENT_PLUGIN), *m_cameras);
        showPage(page, 560, 340);
        QTRY_VERIFY(childOf<QRadioButton>(page, "rb_forward")->isChecked());
        page.clear();
        // Set on the camera and not through the page, so the new value has to reach the buttons by
        // way of updateChangedFeatures.
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Backward");
        QTRY_VERIFY(childOf<QRadioButton>(page, "rb_backward")->isChecked());
        QVERIFY(!childOf<QRadioButton>(page, "rb_forward")->isChecked());
        // Shown, not written back.
        QCOMPARE(page.writes(), QStringList());
    }

    void aSourceWriteThatFailsIsLoggedNotThrown() {
        m_cameras->modelManager(0).setString("ScanDirectionSource", "Internal");
        // The flag is shared with the page's reads: they work while the page opens and fail once
        // it is turned on.
        auto failing = std::make_shared<bool>(false);
        LoadedPage page(QStringLiteral(SCAN_ENVIRONMENT_PLUGIN), *m_cameras, 0,
                        LoadedPage::failTextReads("ScanDirectionSource", failing));
        *failing = true;
        page.clear();
        // The read-back of the write fails; the handler must not pass that on.
        childOf<QComboBox>(page, "cb_scanDirectionSource")->setCurrentText("Line3");
        QCOMPARE(page.writes(), QStringList{"ScanDirectionSource=Line3"});
        // The enable rules run before the write, so Line3 has disabled forward although the write
        // ended in an error.
        QVERIFY(!childOf<QRadioButton>(page, "rb_forward")->isEnabled());
        const QStringList logs = page.logs();
        QCOMPARE(logs.size(), 1);
        // Only the start is compared, since the rest is the text of the exception.
        QVERIFY2(logs[0].startsWith("0:Error in setting the feature \"ScanDirectionSource\" with the value \"Line3\". "
                                    "Error: "),
                 qPrintable(logs[0]));
    }

    void withoutTheDirectionFeatureTheGroupIsHidden() {
        LoadedPage page(QStringLiteral(SCAN_ENVIRONMENT_PLUGIN), *m_cameras, 0,
                        LoadedPage::drop("ImageCalibrationScanDirection"));
        // One of the two key features is gone, yet the page is still added.
        QVERIFY(page.added());
        // isHidden is used because this page is never shown: isVisible would be false for the
        // group even if nothing had hidden it.
        QVERIFY(childOf<QGroupBox>(page, "gb_ScanDirection")->isHidden());
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(ScanEnvironmentPageTest)
#include "scan_environment_page_test.moc"
