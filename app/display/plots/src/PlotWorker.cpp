/*
 * Runs plot passes on a background thread that sleeps between requests. The setters store the
 * newest input under m_mutex, and wakeOrStart() then asks for a pass; requests made before the
 * thread next looks collapse into one. run() takes the input through fetchWork(), hands it to
 * runPass() and waits again, or ends when there was no image.
 */
#include "plots/PlotWorker.h"

#include "plots/PlotMath.h"

PlotWorker::PlotWorker(PlotSink* plot) : m_plot(plot) {}

PlotWorker::~PlotWorker() {
    stop();
    join();
}

void PlotWorker::join() {
    QThread::wait();
    const std::unique_lock seen(m_mutex);
}

void PlotWorker::setFrame(BaseImageContainerPtr frame) {
    if (!frame) return;
    const VYX::vyxImageInfo info = frame->getImageInfo();
    std::unique_lock lock(m_mutex);
    // Held weakly: once the frame's owners let it go, fetchWork() falls back to m_image, while
    // m_info stays for getBinCount().
    m_frame = frame;
    m_info = info;
}

void PlotWorker::setImage(const QImage& image) {
    std::unique_lock lock(m_mutex);
    m_image = image;
    ++m_imageGeneration;
}

void PlotWorker::wakeOrStart() {
    std::unique_lock lock(m_mutex);
    m_pending = true;
    if (m_running) {
        m_wake.notify_one();
        return;
    }
    m_running = true;
    // join() locks m_mutex itself, and the ending thread may need it to finish, so holding it here
    // would deadlock.
    lock.unlock();
    // A thread that has just decided to end may still be unwinding; start() would ignore it.
    join();
    start(QThread::NormalPriority);
}

QImage PlotWorker::getImage() { return fetchWork().image; }

PlotWorker::Work PlotWorker::fetchWork() {
    Work work;
    quint64 generation = 0;
    QImage spare;
    {
        std::unique_lock lock(m_mutex);
        m_pending = false;
        work.frame = m_frame.lock();
        work.info = m_info;
        generation = m_imageGeneration;
        if (!work.frame) {
            work.image = m_image;
            work.samples = m_image;
            return work;
        }
        spare = std::move(m_spare);
    }
    // Read and copied outside the lock, so the delivering thread is never held up by it.
    bool borrowed = false;
    work.samples = brindle::plots::frameSamples(work.frame, &borrowed);
    if (borrowed) {
        work.image = std::move(spare);
        brindle::plots::copyPicture(work.image, work.samples);
    } else {
        work.image = work.samples;
    }
    std::unique_lock lock(m_mutex);
    // A picture handed over meanwhile is newer than this frame and stays.
    if (generation == m_imageGeneration) {
        // With generation 4 read above and setImage() raising it to 5 during the copy, this is
        // skipped. Otherwise the replaced picture becomes the spare for the next borrowed frame.
        m_spare = std::move(m_image);
        m_image = work.image;
    }
    return work;
}

void PlotWorker::stop() {
    std::unique_lock lock(m_mutex);
    // Set under the mutex so that waitForWork() cannot test the flag, miss the notify and then
    // sleep.
    m_stop.exchange(1);
    m_wake.notify_one();
}

int PlotWorker::getBinCount() {
    std::unique_lock lock(m_mutex);
    return brindle::plots::binCountForFormat(m_info.pixelFormat);
}

void PlotWorker::fillDataFromImage(BaseImageContainerPtr) {}

void PlotWorker::fillData(const QImage&) {}

void PlotWorker::run() {
    while (!stopRequested()) {
        const Work work = fetchWork();
        const PassResult result = runPass(work);
        if (result == PassResult::NoImage) {
            // One lock covers the check and the clearing: wakeOrStart() either has its request
            // seen here or finds m_running false and starts a new thread.
            std::unique_lock lock(m_mutex);
            if (m_pending && m_stop.load() == 0) continue;
            m_running = false;
            return;
        }
        if (!waitForWork()) break;
    }
    std::unique_lock lock(m_mutex);
    m_running = false;
}

bool PlotWorker::waitForWork() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_stop.load() != 0 || m_pending; });
    return m_stop.load() == 0;
}
