// The common base of the plot views a display can show in place of an image view:
// a worker thread computes the data, an off-screen QCustomPlot draws it, and the picture
// is shown in the plot's own image view, so a plot zooms and pans like an image.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include "display/CentralViewer.h"
#include "plots/PlotChannel.h"
#include "plots/PlotHost.h"
#include "plots/PlotSink.h"

class QCustomPlot;
class QCPAxisTicker;
class QCPBars;
class QCPGraph;
class QCPRange;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QGroupBox;
class PlotOptions;
class PlotWorker;
class ROIWindow;
class ScrollArea;

namespace brindle::plots {
struct PlotForm;
}

class Plot : public CentralViewer, public PlotSink, public PlotHost {
    Q_OBJECT

public:
    using EChannel = PlotChannel::EChannel;
    using enum PlotChannel::EChannel;

    explicit Plot(std::shared_ptr<ConfigData> settings);
    // Stops and joins the worker first: it calls into the plot until its thread has ended.
    ~Plot() override;

    GLImageView* getImageView() override;
    void onNewImageData(BaseImageContainerPtr frame, bool isStatic) override;
    void onNewImageData(const QImage& image, bool isStatic) override;
    void onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) override;
    void saveCurrentImage() override;

    virtual void createWorker() {}
    void setBarData(const QList<double>& keys, const ChannelMap& data) override;
    virtual void createBars() {}
    virtual void createGraphs();
    virtual void updatePlotColors();
    void setGraphData(const QList<double>& keys, const ChannelMap& data) override;
    virtual void updateGraphVisibility();
    void computeStatistics(PlotStatistics& out, const ChannelMap& data) override;
    // 0 on success, 2 on failure; an empty path asks for one.
    virtual int exportToCSV(const QString& path);
    virtual int getDataCount();
    virtual int getMaxValue();
    virtual int getMaxKey();
    bool hasAlphaData() override;
    bool isHistogram() override { return false; }
    virtual void setAxisLabels();
    virtual void resetAxisRanges();
    virtual void checkGrayscaleChange();

    void setLastImage(const QImage& image) override;
    void setStatistics(const PlotStatistics& statistics) override;
    QRect currentROI() const override;

    QString getTitle() const;
    void setTitle(const QString& title);
    ROIWindow* getROIWindow();
    PlotOptions* getPlotOptions() { return m_options.get(); }
    PlotWorker* getWorker() { return m_worker.get(); }
    QComboBox* getSubViewTypeComboBox();
    QImage getLastImage() override;
    bool isInitialized() const { return m_initialized; }
    void setROI(const QRect& roi);
    void onROIChanged(bool changed) override;
    void requestRangeReset() { m_rangeReset.store(true); }
    void setAxisRanges(int xMin, int xMax, int yMin, int yMax);
    void setSpinBoxRanges(int xMin, int xMax, int yMin, int yMax);
    void resetSpinBoxes();
    void updatePlotViewImage() override;
    QCustomPlot* customPlot() { return m_customPlot.get(); }

signals:
    void closed();

public slots:
    void onMouseMove(QEvent* e);
    void onMouseWheel(QEvent* e);
    void onROIWindowClose();
    void onResize() {}
    void resetPlotWindow();
    void selectROI();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Replaces the worker; the previous one is stopped and deleted.
    void setWorker(std::unique_ptr<PlotWorker> worker);
    void initializePlot();
    void updateStatisticsLabels();
    void stopWorker();
    // The given path, or the one the user picks (empty when cancelled).
    QString csvPath(const QString& path);
    // 0, or 2 with a warning when the file cannot be written.
    int writeCsv(const QString& file, const QString& text);
    brindle::plots::PlotForm& form() { return *m_form; }
    std::recursive_mutex& plotMutex() { return m_mutex; }
    bool lastImageIsGrayscale() const { return m_lastGrayscale; }
    // The worker's data has one channel (a grey image); set under the plot mutex.
    void setSingleChannel(bool single) { m_singleChannel = single; }

    QMap<int, QCPBars*> m_bars;
    QMap<int, QCPGraph*> m_graphs;
    std::unique_ptr<QCPRange> m_xRange;
    std::unique_ptr<QCPRange> m_yRange;
    QSharedPointer<QCPAxisTicker> m_yTicker;
    double m_yRangeScale = 1.1;
    std::atomic<bool> m_dataChanged{false};
    std::atomic<bool> m_rangeReset{false};

private:
    void buildForm();
    void connectSignals();
    void refresh();
    void onXMaxChanged(int v);
    void onXMinChanged(int v);
    void onYMaxChanged(int v);
    void onYMinChanged(int v);
    QImage renderPlot();

    PlotStatistics m_statistics;
    std::unique_ptr<brindle::plots::PlotForm> m_form;
    std::unique_ptr<QCustomPlot> m_customPlot;
    std::unique_ptr<PlotOptions> m_options;
    std::unique_ptr<PlotWorker> m_worker;
    QImage m_lastImage;
    // A standard mutex rather than QRecursiveMutex, whose locking lies inside Qt Core where
    // ThreadSanitizer cannot see it: the worker's data and the GUI thread's reads of it are
    // ordered by this lock.
    mutable std::recursive_mutex m_mutex;
    ScrollArea* m_scrollArea = nullptr;
    GLImageView* m_view = nullptr;
    QPointer<ROIWindow> m_roiWindow;
    QTimer m_refreshTimer;
    bool m_initialized = false;
    bool m_lastGrayscale = false;
    bool m_singleChannel = false;
    bool m_viewFitted = false;
    std::atomic<bool> m_static{false};
};
