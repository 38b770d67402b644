// The thread of a plot that turns the newest frame or picture into plot data. Frames
// are handed over by weak reference and converted here, so the delivering thread
// copies nothing; frames that arrive during a pass are skipped, the newest is taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QImage>
#include <QThread>

#include "model/BaseImageContainer.h"
#include "plots/PlotSink.h"

class PlotWorker : public QThread {
    Q_OBJECT

public:
    explicit PlotWorker(PlotSink* plot);
    // Stops and joins the thread.
    ~PlotWorker() override;

    // The newest live frame (weak: the worker never keeps a frame alive).
    void setFrame(BaseImageContainerPtr frame);
    // A still picture, read with the image info of the last frame.
    void setImage(const QImage& image);
    // Runs one more pass: wakes the waiting thread or starts it.
    void wakeOrStart();
    // The newest frame converted, or the last picture when the frame is gone.
    QImage getImage();
    void stop();
    // Waits for the thread's end. Every way out of run() passes the worker mutex last; taking
    // it after QThread::wait() shows ThreadSanitizer the order that wait() gives through Qt's
    // own lock, which it cannot see when the thread had already ended.
    void join();
    // Grey levels of the last frame's pixel format.
    int getBinCount();

    virtual int getMaxValue() { return 0; }
    virtual int getMinValue() { return 0; }
    virtual void fillDataFromImage(BaseImageContainerPtr frame);
    virtual void fillData(const QImage& image);

protected:
    // What one pass works on, taken under the worker mutex.
    struct Work {
        // The samples to compute on: for many formats the frame's own bytes, valid while
        // `frame` is held.
        QImage samples;
        // The picture the plot keeps (its own memory).
        QImage image;
        BaseImageContainerPtr frame;
        VYX::vyxImageInfo info{};
    };
    enum class PassResult { Done, NoImage, Idle };

    void run() override;
    // One pass over the fetched work; NoImage ends the thread, Idle waits for the next wake.
    virtual PassResult runPass(const Work& work) = 0;
    // The newest frame's samples (when it is alive) with a kept copy and a snapshot of the
    // image info; else the last picture.
    Work fetchWork();
    PlotSink* plot() const { return m_plot; }
    bool stopRequested() const { return m_stop.load() != 0; }

private:
    // Waits until woken; false when the thread is to end.
    bool waitForWork();

    std::atomic<int> m_stop{0};
    // Standard types rather than QMutex/QWaitCondition: ThreadSanitizer sees their waits.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    PlotSink* m_plot;
    std::weak_ptr<const VYX::Frame> m_frame;
    QImage m_image;
    // The picture before m_image: its memory is reused for the next frame's copy once the
    // plot has let go of it.
    QImage m_spare;
    quint64 m_imageGeneration = 0;
    VYX::vyxImageInfo m_info{};
    // A wake that came while a pass ran; without it the last frame of a burst is never plotted.
    bool m_pending = false;
    bool m_running = false;
};
