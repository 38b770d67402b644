// The discovery worker over a scripted vyxDiscoverDevices.
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <qttest/QtTestSupport.h>

#include "DiscoveryScript.h"
#include "threads/ThreadState.h"
#include "panels/DiscoveryBackground.h"
#include "panels/DiscoverySetup.h"
#include "panels/ProgressSignal.h"

// Checks the worker's thread handling without a library or network. Each test opens a
// script::Scope, sets up the shared script state, starts a DiscoveryBackground and then looks at
// its flags, at the script's call counter or at reports arriving through the ProgressSignal
// singleton. A worker counts as started until it is joined, even after its call has ended, and
// several tests rest on that difference.
class DiscoveryWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initializeDiscovery();
    }

    void reportsReachTheGuiThreadInOrder() {
        script::Scope scope;
        // One run of three reports; the flag is true for all but the last. Their progress values
        // must arrive as 10, 50, 100.
        script::state().runs = {{script::report({}, true, 10), script::report({script::device("A1", 1)}, true, 50),
                                 script::report({script::device("A1", 1)}, false, 100)}};
        QList<double> progress;
        QList<QThread*> threads;
        QObject receiver;
        // The receiver is the connection's context: the lambda runs in its thread, and the
        // connection to the singleton ends with it, before the captured lists are gone.
        connect(
            &ProgressSignal::instance(), &ProgressSignal::sendUpdateProgress, &receiver,
            [&](VYX::vyxErr code, vyxDiscoveryInfo info) {
                QCOMPARE(code, 0);
                progress << info.progress;
                threads << QThread::currentThread();
            },
            Qt::QueuedConnection);
        DiscoveryBackground worker;
        QVERIFY(worker.start(400, &DiscoveryBackground::onDiscoveryProgress, "/a;/b/p.cti;"));
        QTRY_COMPARE_WITH_TIMEOUT(progress.size(), 3, 10000);
        QCOMPARE(progress, (QList<double>{10, 50, 100}));
        QCOMPARE(threads, (QList<QThread*>(3, QThread::currentThread())));
        QTRY_VERIFY_WITH_TIMEOUT(!worker.isRunning(), 10000);
        QCOMPARE(script::state().lastPaths, std::string("/a;/b/p.cti;"));
    }

    void startWhileStartedStartsNothing() {
        script::Scope scope;
        DiscoveryBackground worker;
        QVERIFY(worker.start(400, nullptr, ""));
        // Refused whether or not the first call has ended already, since nothing has joined the
        // worker yet.
        QVERIFY(!worker.start(400, nullptr, ""));
        QTRY_VERIFY_WITH_TIMEOUT(!worker.isRunning(), 10000);
        // Finished but not joined: still nothing.
        QVERIFY(!worker.start(400, nullptr, ""));
        worker.join();
        // The two refused starts never reached the library.
        QCOMPARE(script::state().discoverCalls.load(), 1);
        QVERIFY(worker.start(400, nullptr, ""));
        worker.join();
        QCOMPARE(script::state().discoverCalls.load(), 2);
    }

    void throwingCallStillClearsRunning() {
        script::Scope scope;
        script::state().throwInDiscovery = true;
        DiscoveryBackground worker;
        QVERIFY(worker.start(400, nullptr, ""));
        // An exception leaving the thread function would end the process, so it has to be caught
        // there and the running flag cleared on that path too.
        QTRY_VERIFY_WITH_TIMEOUT(!worker.isRunning(), 10000);
        worker.join();
        QVERIFY(!worker.isStarted());
        script::state().throwInDiscovery = false;
        QVERIFY(worker.start(400, nullptr, ""));
        worker.join();
        // The call that threw is counted as well.
        QCOMPARE(script::state().discoverCalls.load(), 2);
    }

    void destructionWaitsForTheCall() {
        script::Scope scope;
        // The closed gate holds the scripted call, so the worker is certain to be busy when it is
        // destroyed.
        script::state().gateOpen = false;
        auto worker = std::make_unique<DiscoveryBackground>();
        QVERIFY(worker->start(400, nullptr, ""));
        QVERIFY(worker->isRunning());
        // The gate opens once this thread is blocked in the destruction, or once it has come
        // back from it without waiting (and found the call still running).
        const pid_t self = brindle::testthreads::currentThreadId();
        std::atomic<bool> through{false};
        std::thread opener([&] {
            brindle::testthreads::waitUntil(
                [&] { return through.load() || brindle::testthreads::threadBlocked(self); });
            script::state().gateOpen = true;
        });
        worker.reset();
        // Must be read before through is set: that lets the opener open the gate, after which a
        // call nobody waited for could finish and look as if it had been waited for.
        const bool returned = script::state().returned.load();
        through = true;
        opener.join();
        QVERIFY(returned);
    }
};

QTEST_GUILESS_MAIN(DiscoveryWorkerTest)
#include "discovery_worker_test.moc"
