// A plot stand-in for the worker tests: records what the worker hands over and lets the
// test wait for a condition on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "plots/PlotMath.h"
#include "plots/PlotSink.h"

class RecordingSink : public PlotSink {
public:
    struct Pass {
        QImage lastImage;
        QList<double> keys;
        ChannelMap data;
        bool bars = false;
        PlotStatistics statistics;
    };

    QRect currentROI() const override {
        std::lock_guard lock(m_lock);
        return m_roi;
    }
    void setROI(const QRect& roi) {
        std::lock_guard lock(m_lock);
        m_roi = roi;
    }
    void computeStatistics(PlotStatistics& out, const ChannelMap& data) override {
        brindle::plots::valueStatistics(out, data);
    }
    void setLastImage(const QImage& image) override {
        if (onLastImage) onLastImage();
        std::lock_guard lock(m_lock);
        m_current.lastImage = image;
    }
    void setGraphData(const QList<double>& keys, const ChannelMap& data) override { store(keys, data, false); }
    void setBarData(const QList<double>& keys, const ChannelMap& data) override { store(keys, data, true); }
    void setStatistics(const PlotStatistics& statistics) override {
        std::lock_guard lock(m_lock);
        m_current.statistics = statistics;
        m_last = m_current;
        ++m_passes;
        m_changed.notify_all();
    }

    // Waits (at most 20 s) until the last pass satisfies `done`; the info-block worker hands
    // no statistics, so its data hand-over completes a pass too when `dataEndsPass` is set.
    bool waitFor(const std::function<bool(const Pass&, int passes)>& done) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(m_last, m_passes); });
    }
    Pass last() {
        std::lock_guard lock(m_lock);
        return m_last;
    }
    int passes() {
        std::lock_guard lock(m_lock);
        return m_passes;
    }
    bool dataEndsPass = false;
    // Runs on the worker thread at the start of every hand-over.
    std::function<void()> onLastImage;

private:
    void store(const QList<double>& keys, const ChannelMap& data, bool bars) {
        std::lock_guard lock(m_lock);
        m_current.keys = keys;
        m_current.data = data;
        m_current.bars = bars;
        if (dataEndsPass) {
            m_last = m_current;
            ++m_passes;
            m_changed.notify_all();
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QRect m_roi;
    Pass m_current;
    Pass m_last;
    int m_passes = 0;
};
