// The fixture of tallowmere_displays_test (displays_test.cpp, displays_frames_test.cpp,
// displays_views_test.cpp): the main window's central displays over the real camera interface
// library and the test producer, and the helpers the sources share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QString>
#include <QTest>
#include <QThread>

#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "display/ImageViewScrolled.h"
#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/CameraQt.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "model/qt/IDevice.h"
#include "shell/MarloMainWindow.h"

namespace displaystest {

// An upper limit, not a pause: a wait ends as soon as its condition holds, and startGrabbing
// spends one such budget on all streams of a camera together.
inline constexpr int kWaitMs = 30000;
inline const QString kArea = QStringLiteral("tallowmere");

// The frames one display's viewer was handed live, and on which threads.
class ViewerLog {
public:
    // A display whose viewer is not an ImageViewScrolled gets no connection, and the log then
    // stays empty; check attached() before reading an empty log as "no frames came".
    explicit ViewerLog(CentralDisplay* display) {
        auto* viewer = qobject_cast<ImageViewScrolled*>(display->getCentralViewer().get());
        if (viewer == nullptr) return;
        // The direct connection runs the lambda in the thread that emits the signal. A queued one
        // would run it in the viewer's thread and hide where the frame came from.
        m_connection = QObject::connect(
            viewer, &ImageViewScrolled::newImageInfo, viewer,
            [this](VYX::vyxImageInfo, int frame, std::int64_t, double, bool isStatic) {
                // Lists and counters change under one lock, as frames can come from several
                // threads. Still images go to m_still and add 0 to the counters: live frames 1 and
                // 2 from a grab thread and a still 7 give m_frames {1, 2}, m_still {7}, m_offGui 2
                // and m_onGui 0.
                std::lock_guard lock(m_mutex);
                (isStatic ? m_still : m_frames).push_back(frame);
                (QThread::currentThread() == qApp->thread() ? m_onGui : m_offGui) += isStatic ? 0 : 1;
            },
            Qt::DirectConnection);
    }
    // The lambda holds a bare `this`, so the connection must not outlive the log. That is also why
    // the log cannot be copied.
    ~ViewerLog() { QObject::disconnect(m_connection); }
    ViewerLog(const ViewerLog&) = delete;
    ViewerLog& operator=(const ViewerLog&) = delete;

    bool attached() const { return static_cast<bool>(m_connection); }
    // Returns a copy, so a test can walk through it while further frames arrive.
    std::vector<int> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    // Takes the lock for this call alone; during acquisition, count() and a following offGui() may
    // describe different moments.
    std::size_t count() const { return frames().size(); }
    std::vector<int> still() const {
        std::lock_guard lock(m_mutex);
        return m_still;
    }
    int onGui() const {
        std::lock_guard lock(m_mutex);
        return m_onGui;
    }
    int offGui() const {
        std::lock_guard lock(m_mutex);
        return m_offGui;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_frames;
    std::vector<int> m_still;
    int m_onGui = 0;
    int m_offGui = 0;
    QMetaObject::Connection m_connection;
};

inline QListWidget* streamList(MarloMainWindow& window) {
    return brindle::qttest::child<QListWidget>(&window, "streamsListWidget");
}

// An item without such data yields an empty list. The item itself is not checked, so test the
// result of itemWithText for null before passing it here.
inline QList<CentralDisplay*> displaysOfItem(QListWidgetItem* item) {
    return item->data(Qt::UserRole + 1).value<QList<CentralDisplay*>>();
}

inline QListWidgetItem* itemWithText(MarloMainWindow& window, const QString& text) {
    const QList<QListWidgetItem*> items = streamList(window)->findItems(text, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

// A shown window with the test producer's first camera open under device id 0, and the tab
// widget its first display went into.
struct OneCamera {
    // If discovery found no camera, `camera` stays null. `tabs` is looked up only after the open,
    // and value(0) makes it null when there is no tab widget.
    explicit OneCamera(const QByteArray& config) : producer(config) {
        window.show();
        if (!producer.devices.empty())
            camera = window.openDevice(0, producer.devices.front(), plugintest::kOpenMode, plugintest::kOpenTimeoutMs);
        tabs = window.centralSplitter()->getTabWidgets().value(0);
    }
    // Declared before the producer, so the window is built before the producer sets its
    // configuration and is destroyed after the producer has closed its library handle.
    MarloMainWindow window;
    plugintest::Producer producer;
    Marlo::IDevice* camera = nullptr;
    CustomTabWidget* tabs = nullptr;
};

// Starts grabbing on every open stream of the camera and waits until each listens.
inline bool startGrabbing(Marlo::IDevice* device) {
    auto* camera = dynamic_cast<CameraQt*>(device);
    if (camera == nullptr) return false;
    camera->startAcquisition(-1);
    // One deadline serves all streams: if the first takes 10000 ms to listen, 20000 ms remain for
    // the others. With no time left, qWaitFor still checks its condition once.
    const QDeadlineTimer deadline(kWaitMs);
    for (DataStreamQt* stream : camera->getDataStreams()) {
        // Closed streams are not waited for, so a camera with no open stream succeeds at once.
        if (!stream->isOpen()) continue;
        const bool listens = QTest::qWaitFor(
            [stream] { return stream->grabThread() != nullptr && stream->grabThread()->isEventRegistered(); },
            static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        // The acquisition is still running when this gives up; stopGrabbing ends it.
        if (!listens) return false;
    }
    return true;
}

// Does nothing for a null device, another kind of device or a camera that is not running, so it
// can be called whatever startGrabbing returned.
inline void stopGrabbing(Marlo::IDevice* device) {
    if (auto* camera = dynamic_cast<CameraQt*>(device); camera != nullptr && camera->isAcquisitionRunning())
        camera->stopAcquisition();
}

}  // namespace displaystest

// Slots run in the order declared here, whichever source defines them.
class DisplaysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function, and before each row of one that has a _data
    // slot.
    void init();

    void twoDisplaysOnOneStreamReceiveEveryFrame();
    void uncheckingClosesEveryDisplayAndTheStream();
    void closingAMiddleTabReindexesTheRest();
    void twoDigitDeviceIdSelectsItsCamera();
    void channelTextsOfThePixelFormat_data();
    void channelTextsOfThePixelFormat();
    void synchronisedFramesArriveOnTheGuiThread();
    void anotherConsumerOfTheStreamIsNoError();
    void lastFrameKeepsOnlyWholeRecords_data();
    void lastFrameKeepsOnlyWholeRecords();
    void storedFrameOutlivesItsReplacement();
    void stillImagesFromDisk_data();
    void stillImagesFromDisk();
    void displaysOpenAndCloseDuringAcquisition();
    void bothStatusBarsShowEveryValue();

private:
    // `id` is the window's key for the device and `camera` the index in the producer's discovery
    // list: id 12 with the default index opens the first camera as device 12. An index beyond the
    // list throws std::out_of_range.
    Marlo::IDevice* open(MarloMainWindow& window, const plugintest::Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(static_cast<std::size_t>(camera)), plugintest::kOpenMode,
                                 plugintest::kOpenTimeoutMs);
    }
};
