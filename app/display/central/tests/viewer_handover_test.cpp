// A thread delivering frames the way the main window's stream listener does while the GUI
// thread switches view types and resets the viewer: every delivery holds its viewer, so a
// replaced viewer is deleted only after it. Meant to run under AddressSanitizer and
// ThreadSanitizer as well (commands in docs/ARCHITECTURE.md).
#include <QComboBox>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

#include <qttest/QtTestSupport.h>

#include "CentralTestFrames.h"
#include "display/CentralViewer.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ViewTypes.h"
#include "model/qt/ConfigData.h"

namespace central = brindle::display::central;

class ViewerHandOverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void deliveryWhileViewersAreReplaced();
};

void ViewerHandOverTest::deliveryWhileViewersAreReplaced() {
    auto settings = std::make_shared<ConfigData>();
    auto display = std::make_unique<CentralDisplay>(settings, QStringList{"Stream0"}, "Stream0", central::kAllChannel);
    display->resize(640, 480);
    display->show();
    QVERIFY(QTest::qWaitForWindowExposed(display.get()));

    const BaseImageContainerPtr frame = centraltest::monoFrame(256, 64, 0x80);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    // A few frames per replacement, as a camera paces them: unpaced, the queued status
    // reports alone would keep the GUI thread busy.
    QSemaphore permits;
    CentralDisplay* target = display.get();
    std::thread stream([&] {
        while (!stop.load()) {
            if (!permits.tryAcquire(1, 10)) {
                continue;
            }
            if (const std::shared_ptr<CentralViewer> viewer = target->getCentralViewer()) {
                viewer->onNewImageData(frame, false);
                delivered.fetch_add(1);
            }
        }
    });

    auto* viewTypes = display->findChild<QComboBox*>("cb_viewType");
    QVERIFY(viewTypes);
    for (int i = 0; i < 200; ++i) {
        permits.release(4);
        if (i % 2 == 0) {
            viewTypes->setCurrentIndex((i / 2) % viewTypes->count());
        } else {
            display->resetViewer();
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Deliveries really overlapped the replacements.
    QTRY_VERIFY_WITH_TIMEOUT(delivered.load() >= 400, 60000);
    stop.store(true);
    stream.join();
    display.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(ViewerHandOverTest)
#include "viewer_handover_test.moc"
