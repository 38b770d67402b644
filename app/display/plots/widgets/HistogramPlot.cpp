/*
 * Draws how often each intensity value occurs as overlaid bars, one set per colour channel plus
 * alpha and a total. The bars are created first and the worker last; from then on setBarData takes
 * new counts under the plot mutex and raises the changed flag that Plot's refresh timer polls. The
 * x axis is sized by the worker's bin count and the y axis by its maximum. The CSV export reads
 * the same bars under the same mutex.
 */
#include "plots/HistogramPlot.h"

#include <exception>

#include <qcustomplot.h>

#include <brindle/log/log.h>

#include "PlotForm.h"
#include "plots/HistogramPlotWorker.h"
#include "plots/ObjectNames.h"
#include "plots/PlotCsv.h"
#include "plots/PlotMath.h"
#include "plots/PlotOptions.h"
#include "plots/ROIWindow.h"

using namespace brindle::plots;

namespace {
// Drawing order: the total first, the colours on top.
constexpr int kDrawOrder[] = {PlotChannel::TOTAL, PlotChannel::ALPHA, PlotChannel::RED, PlotChannel::GREEN,
                              PlotChannel::BLUE};
}  // namespace

HistogramPlot::HistogramPlot(std::shared_ptr<ConfigData> settings) : Plot(std::move(settings)) {
    setTitle(QStringLiteral("Histogram Plot"));
    createBars();
    setAxisLabels();
    customPlot()->legend->setVisible(true);
    customPlot()->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    QFont font = customPlot()->legend->font();
    font.setPointSize(8);
    customPlot()->legend->setFont(font);
    createWorker();
    getPlotOptions()->addChannelFlag(PlotOptions::Total);
    // Plot::onMouseMove keeps writing the cursor position to the value labels, so the whole X and
    // Y group is hidden here. Each name must belong to a widget of the form, as the pointer is
    // used directly.
    for (const char* name :
         {names::kXLabel, names::kXValue, names::kXLine, names::kYLabel, names::kYValue, names::kYLine}) {
        form().widget(name)->hide();
    }
}

// The worker was given a pointer to this object, so it has to end before the members of this class
// are destroyed; the stop in Plot's destructor would come too late for them.
HistogramPlot::~HistogramPlot() { stopWorker(); }

void HistogramPlot::createWorker() { setWorker(std::make_unique<HistogramPlotWorker>(this)); }

void HistogramPlot::createBars() {
    {
        QMutexLocker lock(&plotMutex());
        m_barParams.clear();
        m_barParams.insert(TOTAL, {QColor(255, 102, 0, 155), QStringLiteral("total")});
        m_barParams.insert(RED, {QColor(255, 51, 0, 155), QStringLiteral("red")});
        m_barParams.insert(GREEN, {QColor(0, 255, 51, 155), QStringLiteral("green")});
        m_barParams.insert(BLUE, {QColor(0, 51, 255, 155), QStringLiteral("blue")});
        m_barParams.insert(ALPHA, {QColor(168, 168, 168, 155), QStringLiteral("alpha")});
        for (int c : kDrawOrder) {
            // The constructor registers the bars with the plot of the two axes, which owns them;
            // m_bars keeps plain pointers.
            auto* bars = new QCPBars(customPlot()->xAxis, customPlot()->yAxis);
            m_bars.insert(c, bars);
            bars->setName(m_barParams.value(c).name);
            bars->setAntialiased(false);
            bars->setAntialiasedFill(false);
            bars->setStackingGap(1.0);
            // Measured in key units: the bar of key 7 covers 6.5 to 7.5, so neighbouring values
            // touch without overlapping.
            bars->setWidth(1.0);
            bars->setPen(Qt::NoPen);
        }
        // New bars enter the legend by themselves; alpha returns in updateGraphVisibility once the
        // options report it available.
        m_bars.value(ALPHA)->removeFromLegend();
    }
    updatePlotColors();
}

void HistogramPlot::setBarData(const QList<double>& keys, const ChannelMap& data) {
    try {
        QMutexLocker lock(&plotMutex());
        if (m_bars.isEmpty()) return;
        // Data without a green entry counts as a single channel, which selects the grey colouring.
        setSingleChannel(!data.contains(GREEN));
        for (int c : {RED, GREEN, BLUE, TOTAL, ALPHA}) {
            QCPBars* bars = m_bars.value(c);
            if (!bars) continue;
            // A channel absent from data gives an empty list, so its bars are cleared instead of
            // staying from the previous image.
            const QList<double> values = data.value(c);
            if (!values.isEmpty())
                bars->setData(keys, values, false);
            else
                bars->data()->clear();
        }
        // The flag goes up after the bars are complete, so a refresh that sees it finds the whole
        // new set.
        lock.unlock();
        m_dataChanged.store(true);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("HistogramPlot::setBarData") << "Failed to set the data for a custom plot: " << e.what();
    }
}

void HistogramPlot::updatePlotColors() {
    if (m_barParams.isEmpty()) {
        BLOG_ERROR_TAG("HistogramPlot::updatePlotColors") << "Initialize bar params first.";
        return;
    }
    if (m_bars.isEmpty()) {
        BLOG_ERROR_TAG("HistogramPlot::updatePlotColors") << "Initialize bars first.";
        return;
    }
    for (int c : kDrawOrder) {
        const QColor colour = lastImageIsGrayscale() ? QColor(Qt::gray) : m_barParams.value(c).colour;
        m_bars.value(c)->setBrush(QBrush(colour, Qt::SolidPattern));
    }
    // One grey distribution needs no key to its colours.
    customPlot()->legend->setVisible(!lastImageIsGrayscale());
}

void HistogramPlot::updateGraphVisibility() {
    QMutexLocker lock(&plotMutex());
    getPlotOptions()->updateOptionVisibility();
    QCPBars* alpha = m_bars.value(ALPHA);
    if (!alpha) return;
    if (getPlotOptions()->isAlphaAvailable())
        alpha->addToLegend();
    else
        alpha->removeFromLegend();
    const struct {
        int channel;
        std::uint32_t flag;
    } rows[] = {{RED, PlotOptions::Red},
                {GREEN, PlotOptions::Green},
                {BLUE, PlotOptions::Blue},
                {TOTAL, PlotOptions::Total},
                {ALPHA, PlotOptions::Alpha}};
    for (const auto& row : rows) m_bars.value(row.channel)->setVisible(getPlotOptions()->isChannelEnabled(row.flag));
}

void HistogramPlot::computeStatistics(PlotStatistics& out, const ChannelMap& data) { histogramStatistics(out, data); }

// Gives the highest bin index, not the number of bins: 256 bins return 255, the right end of the x
// axis in resetAxisRanges.
int HistogramPlot::getDataCount() { return m_bars.isEmpty() || !getWorker() ? 0 : getWorker()->getBinCount() - 1; }

int HistogramPlot::getMaxValue() { return m_bars.isEmpty() || !getWorker() ? 0 : getWorker()->getMaxValue(); }

bool HistogramPlot::hasAlphaData() {
    QCPBars* alpha = m_bars.value(ALPHA);
    return alpha != nullptr && alpha->dataCount() > 0;
}

void HistogramPlot::setAxisLabels() {
    customPlot()->xAxis->setLabel(tr("intensity value"));
    customPlot()->yAxis->setLabel(tr("count"));
}

void HistogramPlot::resetAxisRanges() {
    const int xMax = getDataCount();
    const int yMax = getMaxValue();
    setSpinBoxRanges(0, xMax, 0, yMax);
    setAxisRanges(0, xMax, 0, yMax);
}

// Returns 0 when the file is written, and 2 when there is no image, no file was chosen or the
// write failed.
int HistogramPlot::exportToCSV(const QString& path) {
    const QImage image = getLastImage();
    if (image.isNull()) {
        BLOG_WARNING_TAG("Plot::exportToCSV") << "A plot image is empty";
        return 2;
    }
    const QString file = csvPath(path);
    if (file.isEmpty()) return 2;
    const CsvFormat csv{QLocale()};
    BLOG_DEBUG_TAG("HistogramPlot::exportToCSV") << "Detected system locale: " << csv.localeName().toStdString();
    QString text = csv.roiHeader(getTitle(), getROIWindow()->getRect(), image.size());
    {
        // Taken after the file dialog has closed, so an open dialog does not hold up setBarData.
        QMutexLocker lock(&plotMutex());
        for (auto it = m_bars.cbegin(); it != m_bars.cend(); ++it) {
            QList<double> counts;
            for (auto p = it.value()->data()->constBegin(); p != it.value()->data()->constEnd(); ++p) {
                counts.append(p->value);
            }
            text += csv.countLine(PlotChannel::keyName(it.key()), counts);
        }
    }
    return writeCsv(file, text);
}
