// The page base widget on the page camera: observers only while shown, the pending
// names at show, tick and hide, notices from other threads, failing refreshes, the
// file's logger following the newest living page, and a notice racing page destruction.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "model/Exceptions.h"
#include "plugin_base/BasePluginWidget.h"
#include "plugin_base/PageStyle.h"
#include "plugin_base/PluginFeatureObserver.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingHost;
using FeatureVector = std::vector<std::shared_ptr<VYX::Feature>>;

namespace {

constexpr std::uint64_t kPolledRegister = 0x3254;

// A page that keeps the pending names of every refresh.
class TestPage : public BasePluginWidget {
public:
    TestPage(const FeatureVector& features, PlugInHostBaseInterface& host, const QStringList& watched)
        : BasePluginWidget(features, host, nullptr) {
        m_featureNames = watched;
    }
    QStringList updates;
    bool throwOnUpdate = false;
    QStringList pending() {
        QMutexLocker locker(&m_mutex);
        return m_changedFeatures;
    }
    bool timerRunning() const { return m_updateTimer->isActive() && m_updateTimer->interval() == 1000; }
    // The tests tick by hand: a real tick while a test waits for a notice would take it away.
    void holdTimer() { m_updateTimer->stop(); }
    std::weak_ptr<VYX::FeatureObserverInterface> observer() const { return m_featureObserver; }

protected:
    void updateChangedFeatures() override {
        updates << m_changedFeatures.join(',');
        if (throwOnUpdate) throw std::runtime_error("camera gone");
    }
};

// Posts a marker to `receiver` and waits until it is delivered: whatever was queued to
// `receiver` before has been delivered too.
bool queuedEventsDelivered(QObject* receiver) {
    auto delivered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        receiver, [delivered] { *delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *delivered; }, 10000);
}

}  // namespace

class PluginBaseWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }

    void showTickAndHideKeepThePendingNames() {
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, {"TestInteger", "TestPolled", "Missing"});
        // Not shown: no observer, so a write leaves nothing pending.
        m_cameras->modelManager(0).setInt("TestInteger", 16);
        QCOMPARE(page.pending(), QStringList());
        QVERIFY(page.updates.isEmpty());

        page.show();
        QVERIFY(page.timerRunning());
        page.holdTimer();
        QCOMPARE(page.updates, QStringList{"TestInteger,TestPolled"});
        page.updateTimer();  // the show does not clear the list
        QCOMPARE(page.updates.last(), QStringLiteral("TestInteger,TestPolled"));
        QCOMPARE(page.pending(), QStringList());

        // The page's own thread: the notice is taken at once.
        m_cameras->modelManager(0).setInt("TestInteger", 32);
        QTRY_COMPARE(page.pending(), QStringList{"TestInteger"});
        m_cameras->modelManager(0).setInt("TestInteger", 48);
        QCOMPARE(page.pending(), QStringList{"TestInteger"});  // once per tick
        page.updateTimer();
        QCOMPARE(page.updates.last(), QStringLiteral("TestInteger"));

        page.hide();
        QVERIFY(!page.timerRunning());
        QCOMPARE(page.pending(), QStringList());
        // Written on this thread and on a worker's: a notice either way would be queued to the
        // page by the time the worker is joined, ahead of the marker.
        m_cameras->modelManager(0).setInt("TestInteger", 64);
        std::thread writer([this] { m_cameras->modelManager(0).setInt("TestInteger", 96); });
        writer.join();
        QVERIFY(queuedEventsDelivered(&page));
        QCOMPARE(page.pending(), QStringList());
        page.show();
        QCOMPARE(page.updates.last(), QStringLiteral("TestInteger,TestPolled"));
    }

    void noticesFromOtherThreadsShowAtTheNextTick() {
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, {"TestInteger", "TestPolled"});
        page.show();
        page.holdTimer();
        page.updateTimer();
        // The application's feature manager writes from a worker thread.
        std::thread writer([this] { m_cameras->modelManager(0).setInt("TestInteger", 80); });
        writer.join();
        // A poll of TestPolled may land in the same tick on a loaded machine, before or after
        // the notice from the other thread: the names are compared in any order.
        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QTRY_VERIFY(page.pending().contains("TestInteger"));
        // The camera changes a polled value behind the library.
        m_cameras->setReg(0, kPolledRegister, m_cameras->reg(0, kPolledRegister) + 1);
        QTRY_COMPARE(sorted(page.pending()), QStringList({"TestInteger", "TestPolled"}));
        page.updateTimer();
        QCOMPARE(sorted(page.updates.last().split(',')), QStringList({"TestInteger", "TestPolled"}));
    }

    void aNoticeQueuedBeforeTheHideLeavesNothingPending() {
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, {"TestInteger"});
        page.show();
        page.holdTimer();
        page.updateTimer();
        // The notice from the worker thread waits in the event queue while the page hides.
        std::thread writer([this] { m_cameras->modelManager(0).setInt("TestInteger", 112); });
        writer.join();
        page.hide();
        QCoreApplication::processEvents();
        QCOMPARE(page.pending(), QStringList());
        page.show();
        QCOMPARE(page.updates.last(), QStringLiteral("TestInteger"));
    }

    void aFailingRefreshIsLoggedAndTheTickGoesOn() {
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, {"TestInteger"});
        page.throwOnUpdate = true;
        page.show();
        page.holdTimer();
        page.updateTimer();
        QCOMPARE(host.callsOf("Log"), QList<QStringList>({{"0", "Failed to update page: camera gone"},
                                                          {"0", "Failed to update page: camera gone"}}));
        QCOMPARE(page.pending(), QStringList());
        m_cameras->modelManager(0).setInt("TestInteger", 96);
        QTRY_COMPARE(page.pending(), QStringList{"TestInteger"});  // observers are back
    }

    void watchedNamesDecideWhetherThePageHasFeatures_data() {
        QTest::addColumn<QStringList>("watched");
        QTest::addColumn<bool>("any");
        QTest::newRow("none watched") << QStringList() << true;
        QTest::newRow("all missing") << QStringList({"Missing", "Gone"}) << false;
        QTest::newRow("one present") << QStringList({"Missing", "LUTEnable"}) << true;
    }
    void watchedNamesDecideWhetherThePageHasFeatures() {
        QFETCH(QStringList, watched);
        QFETCH(bool, any);
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, watched);
        QCOMPARE(page.hasAnyFeature(), any);
        QCOMPARE(page.styleSheet().size(), 220);
        QCOMPARE(page.styleSheet(), QString::fromLatin1(kDisabledControlStyleSheet));
    }

    void theObserverAnswersItsInterfaceIdAndWidgetsFollowWritability() {
        PluginFeatureObserver observer;
        QCOMPARE(observer.qt_metacast("IFeatureObserver"),
                 static_cast<void*>(static_cast<VYX::FeatureObserverInterface*>(&observer)));
        RecordingHost host;
        TestPage page(m_cameras->features(0), host, {});
        QWidget editor;
        editor.setEnabled(false);
        page.setEnabledIfWritable(&editor, "TestInteger");
        QVERIFY(editor.isEnabled());
        page.setEnabledIfWritable(&editor, "TestReadOnly");
        QVERIFY(!editor.isEnabled());
        QVERIFY_THROWS_EXCEPTION(VYX::NotFoundException, page.setEnabledIfWritable(&editor, "Missing"));
    }

    void anEmptyFeatureListWarnsAtShowTickAndHide() {
        RecordingHost host;
        TestPage page({}, host, {"TestInteger"});
        page.show();
        page.updateTimer();
        page.hide();
        QCOMPARE(host.calls(), QStringList({"Log(1,Could not get features! List was empty.)",
                                            "Log(1,Could not get features. List was empty!)",
                                            "Log(1,Could not get features! List was empty.)",
                                            "Log(1,Could not get features. List was empty!)"}));
        QCOMPARE(page.updates, QStringList({"", ""}));
    }

    void theLoggerFollowsTheNewestLivingPage() {
        RecordingHost first;
        RecordingHost second;
        PluginLogger& logger = PluginLogger::instance();
        auto pageOne = std::make_unique<TestPage>(m_cameras->features(0), first, QStringList());
        auto pageTwo = std::make_unique<TestPage>(m_cameras->features(0), second, QStringList());
        logger.error("to the second");
        pageTwo.reset();
        logger.error("to the first");
        pageOne.reset();
        QVERIFY(!logger.m_logSink);
        QVERIFY(!logger.m_notificationSink);
        logger.error("dropped");
        QCOMPARE(first.calls(), QStringList{"Log(0,to the first)"});
        QCOMPARE(second.calls(), QStringList{"Log(0,to the second)"});
    }

    void aNoticeRacingPageDestructionIsClean_data() {
        QTest::addColumn<bool>("hideFirst");
        QTest::newRow("destroyed while shown") << false;
        QTest::newRow("hidden, then destroyed") << true;
    }

    void aNoticeRacingPageDestructionIsClean() {
        QFETCH(bool, hideFirst);
        RecordingHost host;
        std::atomic<bool> stop{false};
        // Invalidation notices keep coming on a camera thread while pages come and go.
        std::atomic<int> failures{0};
        std::thread writer([&] {
            std::int64_t value = 0;
            while (!stop) {
                try {
                    m_cameras->modelManager(0).setInt("TestInteger", (value += 16) % 992);  // on the grid
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
        std::vector<std::weak_ptr<VYX::FeatureObserverInterface>> observers;
        bool everyPageTookNotices = true;
        bool hiddenPagesKeptNothing = true;
        for (int i = 0; i < 30; ++i) {
            auto page = std::make_unique<TestPage>(m_cameras->features(0), host, QStringList{"TestInteger"});
            page->show();
            page->holdTimer();
            page->updateTimer();  // the show marks every watched name; the tick clears them
            // While shown, the page takes the notices.
            everyPageTookNotices =
                everyPageTookNotices && QTest::qWaitFor([&] { return page->pending().contains("TestInteger"); }, 30000);
            observers.push_back(page->observer());
            if (hideFirst) {
                page->hide();
                QCoreApplication::processEvents();
                hiddenPagesKeptNothing = hiddenPagesKeptNothing && page->pending().isEmpty();
            }
            page.reset();  // notices for it may still be on their way
            QCoreApplication::processEvents();
        }
        stop = true;
        writer.join();
        QCoreApplication::processEvents();
        QCOMPARE(failures.load(), 0);
        QVERIFY(everyPageTookNotices);
        QVERIFY(hiddenPagesKeptNothing);
        // No page's observer outlives it: the feature holds none of them any more.
        for (const auto& observer : observers) QVERIFY(observer.expired());
        QCOMPARE(host.callsOf("Log"), QList<QStringList>());
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
};

QTEST_MAIN(PluginBaseWidgetTest)
#include "base_widget_test.moc"
