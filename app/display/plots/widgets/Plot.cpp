/*
 * Turns incoming frames into a plot and shows it as a picture in an image view. Frames go to the
 * ROI window and to the worker, and the computed data, statistics and last image are stored under
 * m_mutex. A raised m_dataChanged makes the timer's refresh size the plot, reset the ranges where
 * asked, render it and update the statistics labels. Derived classes create their graphs or bars
 * first and their worker after that; until a worker is set, incoming frames are dropped. The
 * worker has to be stopped before the plot goes away.
 */
#include "plots/Plot.h"

#include <cmath>
#include <exception>

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <brindle/log/log.h>

#include "PlotForm.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/ImgFileUtil.h"
#include "display/ScrollArea.h"
#include "model/QImageContainer.h"
#include "plots/ObjectNames.h"
#include "plots/PlotCsv.h"
#include "plots/PlotMath.h"
#include "plots/PlotOptions.h"
#include "plots/PlotWorker.h"
#include "plots/ROIWindow.h"

using namespace brindle::plots;

namespace {

// Alpha has no case of its own and falls to the dark grey default.
QColor channelColour(int channel) {
    switch (channel) {
        case PlotChannel::RED: return Qt::red;
        case PlotChannel::GREEN: return Qt::green;
        case PlotChannel::BLUE: return Qt::blue;
        default: return Qt::darkGray;
    }
}

// Entry i of values belongs to entry i of channels; the shorter list ends the loop. Six
// significant digits turn 0.1234567 into 0.123457.
QString statisticsToolTip(const QList<double>& values, const QList<int>& channels) {
    QStringList lines;
    for (int i = 0; i < values.size() && i < channels.size(); ++i) {
        lines << PlotChannel::keyName(channels[i]) + QStringLiteral(": ") + QString::number(values[i], 'g', 6);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

Plot::Plot(std::shared_ptr<ConfigData> settings)
    : CentralViewer(std::move(settings), nullptr),
      m_xRange(std::make_unique<QCPRange>(0.0, 0.0)),
      m_yRange(std::make_unique<QCPRange>(0.0, 0.0)),
      m_form(std::make_unique<PlotForm>()) {
    auto* area = new ScrollArea();
    m_scrollArea = area;
    m_view = area->imageView();
    m_form->setupUi(this, area);
    m_form->infoBlock->hide();
    m_view->setFitToWindow(true);

    m_roiWindow = new ROIWindow(this, parentWidget());
    m_options = std::make_unique<PlotOptions>(this);
    m_customPlot = std::make_unique<QCustomPlot>();
    m_customPlot->setOpenGl(true, 16);
    // openGl() tells whether the request took effect; if it did not, QCustomPlot goes on painting
    // in software.
    if (!m_customPlot->openGl()) BLOG_WARNING_TAG("Plot::Plot") << names::kOpenGlDisabled;

    // Connects to the ROI window, view, form and options, so it has to come after they are
    // created.
    connectSignals();
    // Polls m_dataChanged every 10 ms, so a worker thread only stores data and raises a flag while
    // the drawing stays in the GUI thread.
    m_refreshTimer.start(10);
}

Plot::~Plot() {
    stopWorker();
    // Built while the plot had no parent, so no widget owns it.
    delete m_roiWindow;
}

// Returns once the worker's thread has ended. Don't call it with m_mutex held: a worker waiting
// for that mutex in setGraphData could never finish, and join would wait for ever. m_worker stays
// set, so a later call, as from the destructor after closeEvent, runs through the same steps
// again.
void Plot::stopWorker() {
    if (!m_worker) return;
    m_worker->stop();
    m_worker->quit();
    m_worker->join();
}

void Plot::setWorker(std::unique_ptr<PlotWorker> worker) {
    // The old worker must have ended before the assignment below destroys it.
    stopWorker();
    m_worker = std::move(worker);
}

void Plot::connectSignals() {
    connect(m_roiWindow->getImageView(), &ImageViewScrolled::onWindowClose, this, &Plot::onROIWindowClose);
    // A static image brings no further frame that would redraw the plot at the new zoom, so the
    // worker is woken for it here.
    connect(&m_view->viewrect, &Viewrect::zoomValueChanged, this, [this](float) {
        if (m_static.load() && m_worker) m_worker->wakeOrStart();
    });
    connect(&m_refreshTimer, &QTimer::timeout, this, &Plot::refresh);
    // The empty path makes csvPath ask for a file.
    connect(m_form->csvButton, &QPushButton::clicked, this, [this] { exportToCSV(QString()); });
    connect(m_form->optionButton, &QPushButton::clicked, m_options.get(), &PlotOptions::makeActive);
    connect(m_form->resetButton, &QPushButton::clicked, this, &Plot::resetPlotWindow);
    connect(m_form->saveButton, &QPushButton::clicked, this, &Plot::saveCurrentImage);
    connect(m_form->selectROI, &QPushButton::clicked, this, &Plot::selectROI);
    connect(m_form->xMax, &QSpinBox::valueChanged, this, &Plot::onXMaxChanged);
    connect(m_form->xMin, &QSpinBox::valueChanged, this, &Plot::onXMinChanged);
    connect(m_form->yMax, &QSpinBox::valueChanged, this, &Plot::onYMaxChanged);
    connect(m_form->yMin, &QSpinBox::valueChanged, this, &Plot::onYMinChanged);
}

// Keeps the minimum at least 1 below the maximum. With a range of 100 to 255 and v = 80, 100 > 79
// sets the minimum box to 79; its handler runs at once, finds 80 below the old upper end of 255
// and stores 79, and then the upper end becomes 80.
void Plot::onXMaxChanged(int v) {
    if (m_xRange->lower > v - 1) m_form->xMin->setValue(v - 1);
    m_xRange->upper = v;
    updatePlotViewImage();
}

// The mirror case: with an upper end of 100, v = 120 first moves the maximum box to 121.
void Plot::onXMinChanged(int v) {
    if (v + 1 > m_xRange->upper) m_form->xMax->setValue(v + 1);
    m_xRange->lower = v;
    updatePlotViewImage();
}

// m_yRange keeps the range as chosen in the boxes; the extra scaling in updatePlotViewImage
// touches the axis alone.
void Plot::onYMaxChanged(int v) {
    if (m_yRange->lower > v - 1) m_form->yMin->setValue(v - 1);
    m_yRange->upper = v;
    updatePlotViewImage();
}

void Plot::onYMinChanged(int v) {
    if (v + 1 > m_yRange->upper) m_form->yMax->setValue(v + 1);
    m_yRange->lower = v;
    updatePlotViewImage();
}

ROIWindow* Plot::getROIWindow() { return m_roiWindow; }

GLImageView* Plot::getImageView() { return m_view; }

// The frame is handed over before the worker is woken, so the worker finds it when it runs.
void Plot::onNewImageData(BaseImageContainerPtr frame, bool isStatic) {
    if (!frame || !m_worker) return;
    m_static.store(isStatic);
    m_roiWindow->passFrame(frame, false, false);
    m_worker->setFrame(frame);
    m_worker->wakeOrStart();
}

// Differs from onNewImageData in the flags passed to the ROI window; the worker is treated alike.
void Plot::onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) {
    if (!frame || !m_worker) return;
    m_static.store(isStatic);
    m_roiWindow->passFrame(frame, isStatic, true);
    m_worker->setFrame(frame);
    m_worker->wakeOrStart();
}

// Also called by resetPlotWindow with the last image, which is null while nothing has been
// plotted; that case ends in the warning.
void Plot::onNewImageData(const QImage& image, bool isStatic) {
    if (image.isNull()) {
        BLOG_WARNING_TAG("Plot::onNewImageData") << names::kEmptyInputImage;
        return;
    }
    if (!m_worker) return;
    m_static.store(isStatic);
    m_roiWindow->setImage(image, isStatic);
    m_worker->setImage(image);
    m_worker->wakeOrStart();
}

void Plot::refresh() {
    // Reading and clearing are one atomic step: data arriving during the redraw raises the flag
    // again and is drawn at the next tick.
    if (!m_dataChanged.exchange(false)) return;
    const QRect viewport = m_view->rect();
    const int zoomedHeight = m_view->viewrect.virtualSize().height();
    if (viewport.height() > 0 && zoomedHeight > 1) {
        // Keeps the viewport's aspect ratio at the zoomed height: a viewport of 800 x 400 and a
        // zoomed height of 600 give a plot of 1200 x 600.
        const int width = static_cast<int>(std::floor(double(viewport.width()) * zoomedHeight / viewport.height()));
        m_customPlot->resize(std::max(width, 1), zoomedHeight);
    } else {
        // Nothing shown yet: draw at the viewport's size instead of one pixel.
        m_customPlot->resize(viewport.size().expandedTo(QSize(1, 1)));
    }
    {
        // The ranges come from the graphs, which the worker may be filling.
        QMutexLocker lock(&m_mutex);
        if (m_rangeReset.exchange(false)) {
            // Sets the limits of the spin boxes first, because resetSpinBoxes moves the values to
            // those limits.
            resetAxisRanges();
            resetSpinBoxes();
        }
        initializePlot();
    }
    // Called after the lock is released, since its steps take m_mutex themselves.
    updatePlotViewImage();
    updateStatisticsLabels();
    // Fits the view once; later refreshes leave the user's zoom alone until resetPlotWindow clears
    // the flag.
    if (!m_viewFitted) {
        m_view->viewrect.fitToSize(m_view->size());
        m_viewFitted = true;
    }
}

// Applies the full ranges at the first drawing and again after resetPlotWindow, so ranges chosen
// by the user survive ordinary refreshes.
void Plot::initializePlot() {
    if (m_initialized) return;
    resetAxisRanges();
    resetSpinBoxes();
    m_yTicker = m_customPlot->yAxis->ticker();
    m_initialized = true;
}

QImage Plot::renderPlot() {
    // Drawing reads the data containers that setGraphData and setBarData refill, so both the
    // replot and the pixmap need the lock.
    QMutexLocker lock(&m_mutex);
    m_customPlot->replot(QCustomPlot::rpQueuedRefresh);
    // Zero for width and height means the current size of the plot, which refresh has set.
    return m_customPlot->toPixmap(0, 0, 1.0).toImage();
}

// Visibility, colours and axis ranges are brought up to date before rendering, as the picture is a
// snapshot that later changes don't reach.
void Plot::updatePlotViewImage() {
    updateGraphVisibility();
    checkGrayscaleChange();
    m_customPlot->xAxis->setRange(*m_xRange);
    m_customPlot->yAxis->setRange(*m_yRange);
    // Widens or narrows the range around its centre: a factor of 1.2 turns 0 to 100 into -10 to
    // 110. The axis was set afresh from m_yRange just above, so the factor does not build up over
    // repeated calls.
    m_customPlot->yAxis->scaleRange(m_yRangeScale, m_customPlot->yAxis->range().center());
    QImage picture;
    try {
        picture = renderPlot();
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("Plot::updatePlotViewImage")
            << "Custom plot error: " << (e.what() != nullptr ? e.what() : "(null)");
        return;
    }
    if (picture.isNull()) return;
    auto container = std::make_shared<QImageContainer>(picture.convertToFormat(QImage::Format_RGB888), nullptr, 0);
    m_view->onNewImageData(container);
}

void Plot::createGraphs() {
    {
        QMutexLocker lock(&m_mutex);
        for (int c : {RED, GREEN, BLUE, ALPHA}) {
            // The custom plot owns the graph; m_graphs keeps a plain pointer to it.
            QCPGraph* graph = m_customPlot->addGraph();
            m_graphs.insert(c, graph);
            graph->setAntialiased(true);
            graph->setAntialiasedFill(true);
        }
    }
    updatePlotColors();
}

// Takes no lock itself, because checkGrayscaleChange calls it with m_mutex held.
void Plot::updatePlotColors() {
    if (m_graphs.isEmpty()) {
        BLOG_ERROR_TAG("Plot::updatePlotColors") << "Initialize graphs first.";
        return;
    }
    for (auto it = m_graphs.begin(); it != m_graphs.end(); ++it) {
        const QColor colour = m_lastGrayscale ? QColor(Qt::gray) : channelColour(it.key());
        it.value()->setPen(QPen(QBrush(colour, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    }
}

void Plot::checkGrayscaleChange() {
    QMutexLocker lock(&m_mutex);
    if (m_lastImage.isNull()) return;
    // From the data, not the picture: QImage::isGrayscale reads every pixel of a colour picture.
    const bool grey = m_singleChannel;
    // Recolours on a change between grey and colour only, not for each picture.
    if (grey == m_lastGrayscale) return;
    m_lastGrayscale = grey;
    updatePlotColors();
}

void Plot::updateGraphVisibility() {
    QMutexLocker lock(&m_mutex);
    m_options->updateOptionVisibility();
    // Indexed by the channel number in the loop below, so the order here must match the values of
    // RED, GREEN, BLUE and ALPHA.
    const std::uint32_t flags[] = {PlotOptions::Red, PlotOptions::Green, PlotOptions::Blue, PlotOptions::Alpha};
    for (int c : {RED, GREEN, BLUE, ALPHA}) {
        if (QCPGraph* graph = m_graphs.value(c)) graph->setVisible(m_options->isChannelEnabled(flags[c]));
    }
}

// Replaces the data of the graphs and asks for a range reset when the number of points changes:
// going from 640 to 320 points resets the axes, while another 640 keep the ranges the user chose.
void Plot::setGraphData(const QList<double>& keys, const ChannelMap& data) {
    try {
        QMutexLocker lock(&m_mutex);
        if (m_graphs.isEmpty()) return;
        const int before = getDataCount();
        // Grey data comes without a green entry; checkGrayscaleChange picks this up at the next
        // drawing.
        m_singleChannel = !data.contains(GREEN);
        for (int c : {RED, GREEN, BLUE, ALPHA}) {
            QCPGraph* graph = m_graphs.value(c);
            if (!graph) continue;
            const QList<double> values = data.value(c);
            if (!values.isEmpty())
                graph->setData(keys, values, false);
            else
                graph->data()->clear();
        }
        const int after = getDataCount();
        lock.unlock();
        // A request still pending is kept: after 640, 320 and 320 points within one tick the last
        // call sees no change, yet the reset is still due.
        if (!m_rangeReset.load()) m_rangeReset.store(before != after);
        // Raised last, so a refresh that sees it also finds the data and the reset request in
        // place.
        m_dataChanged.store(true);
    } catch (const std::exception& e) {
        BLOG_ERROR_TAG("Plot::setGraphData") << "Failed to set the data for a custom plot: " << e.what();
    }
}

void Plot::setBarData(const QList<double>&, const ChannelMap&) {}

void Plot::computeStatistics(PlotStatistics& out, const ChannelMap& data) { valueStatistics(out, data); }

void Plot::setLastImage(const QImage& image) {
    QMutexLocker lock(&m_mutex);
    m_lastImage = image;
}

void Plot::setStatistics(const PlotStatistics& statistics) {
    QMutexLocker lock(&m_mutex);
    m_statistics = statistics;
}

QRect Plot::currentROI() const { return m_roiWindow->getRect(); }

QImage Plot::getLastImage() {
    QMutexLocker lock(&m_mutex);
    // Copying a QImage shares its pixels, so the lock is held briefly and the caller can go on
    // without it.
    return m_lastImage;
}

void Plot::updateStatisticsLabels() {
    if (getLastImage().isNull()) return;
    PlotStatistics s;
    {
        QMutexLocker lock(&m_mutex);
        // Copied under the lock so that the four labels and their tool tips come from the same set
        // of results.
        s = m_statistics;
    }
    // The labels show one summary value each, while the tool tips list the values channel by
    // channel.
    const StatisticsSummary summary = summarise(s);
    const struct {
        QLabel* label;
        double value;
        const QList<double>& values;
    } rows[] = {{m_form->meanValue, summary.mean, s.mean},
                {m_form->stdDevValue, summary.stdDev, s.stdDev},
                {m_form->minValue, summary.min, s.min},
                {m_form->maxValue, summary.max, s.max}};
    for (const auto& row : rows) {
        row.label->setText(QString::number(row.value, 'g', 6));
        row.label->setToolTip(statisticsToolTip(row.values, s.channels));
    }
}

// The first graph stands for the others, as setGraphData gives the same keys to each channel that
// has values. Takes no lock, since setGraphData calls it while holding one.
int Plot::getDataCount() {
    if (m_graphs.isEmpty()) return 0;
    return m_graphs.first()->dataCount();
}

int Plot::getMaxKey() {
    if (m_graphs.isEmpty() || m_graphs.first()->dataCount() == 0) return 0;
    // The container is sorted by key, so its last entry has the largest; the check above keeps
    // this from stepping before the start of an empty one.
    return static_cast<int>((m_graphs.first()->data()->constEnd() - 1)->key);
}

// Values start at 0, so 256 bins end at 255; without a worker the 8-bit maximum is used.
int Plot::getMaxValue() { return m_worker ? m_worker->getBinCount() - 1 : 255; }

bool Plot::hasAlphaData() {
    QCPGraph* alpha = m_graphs.value(ALPHA);
    return alpha != nullptr && alpha->dataCount() > 0;
}

void Plot::setAxisLabels() {
    m_customPlot->xAxis->setLabel(tr("pixel position"));
    m_customPlot->yAxis->setLabel(tr("grey value [DN]"));
}

void Plot::resetAxisRanges() {
    const int xMax = getMaxKey();
    const int yMax = getMaxValue();
    setSpinBoxRanges(0, xMax, 0, yMax);
    setAxisRanges(0, xMax, 0, yMax);
}

void Plot::setAxisRanges(int xMin, int xMax, int yMin, int yMax) {
    *m_xRange = QCPRange(xMin, xMax);
    *m_yRange = QCPRange(yMin, yMax);
}

void Plot::setSpinBoxRanges(int xMin, int xMax, int yMin, int yMax) {
    // setRange can move a value and emit valueChanged, whose handler redraws and takes m_mutex,
    // which refresh already holds here.
    const QSignalBlocker b1(m_form->xMax), b2(m_form->xMin), b3(m_form->yMax), b4(m_form->yMin);
    // For limits of 0 to 639 the maximum box accepts 1 to 639 and the minimum box 0 to 638, which
    // leaves room for the neighbour the change handlers set 1 away.
    m_form->xMax->setRange(xMin + 1, xMax);
    m_form->xMin->setRange(xMin, xMax - 1);
    m_form->yMax->setRange(yMin + 1, yMax);
    m_form->yMin->setRange(yMin, yMax - 1);
}

// With the signals blocked the handlers don't store these values, so m_xRange and m_yRange have to
// be set to the same limits by setAxisRanges.
void Plot::resetSpinBoxes() {
    const QSignalBlocker b1(m_form->xMax), b2(m_form->xMin), b3(m_form->yMax), b4(m_form->yMin);
    m_form->xMax->setValue(m_form->xMax->maximum());
    m_form->yMax->setValue(m_form->yMax->maximum());
    m_form->xMin->setValue(m_form->xMin->minimum());
    m_form->yMin->setValue(m_form->yMin->minimum());
}

QString Plot::getTitle() const { return m_form->linePlotBox->title(); }

void Plot::setTitle(const QString& title) { m_form->linePlotBox->setTitle(title); }

QComboBox* Plot::getSubViewTypeComboBox() { return m_form->subViewType; }

void Plot::setROI(const QRect& roi) { m_roiWindow->setRect(roi); }

void Plot::onROIChanged(bool changed) {
    if (changed && m_worker) m_worker->wakeOrStart();
}

int Plot::exportToCSV(const QString& path) {
    const QImage image = getLastImage();
    if (image.isNull()) {
        BLOG_WARNING_TAG("Plot::exportToCSV") << names::kPlotImageEmpty;
        return 2;
    }
    const QString file = csvPath(path);
    if (file.isEmpty()) return 2;
    const CsvFormat csv{QLocale()};
    BLOG_DEBUG_TAG("Plot::exportToCSV") << "Detected system locale: " << csv.localeName().toStdString();
    QString text = csv.roiHeader(getTitle(), m_roiWindow->getRect(), image.size());
    {
        // The worker may set new data meanwhile; the rows are read under the plot mutex.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_graphs.cbegin(); it != m_graphs.cend(); ++it) {
            QList<double> values;
            for (auto p = it.value()->data()->constBegin(); p != it.value()->data()->constEnd(); ++p) {
                values.append(p->value);
            }
            text += csv.dataLine(PlotChannel::keyName(it.key()), values);
        }
    }
    return writeCsv(file, text);
}

// A given path is used as it is; an empty one opens the dialog, and cancelling that returns an
// empty string.
QString Plot::csvPath(const QString& path) {
    if (!path.isEmpty()) return path;
    return QFileDialog::getSaveFileName(this, tr("Export to CSV"),
                                        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                        tr("CSV (*.csv)"));
}

int Plot::writeCsv(const QString& file, const QString& text) {
    if (!writeTextFile(file, text)) {
        BLOG_WARNING << "File: " << file.toStdString() << " couldn't write to file!";
        return 2;
    }
    BLOG_INFO << "File has been saved to: " << file.toStdString();
    return 0;
}

void Plot::saveCurrentImage() {
    const QImage image = getLastImage();
    if (image.isNull()) {
        BLOG_WARNING_TAG("Plot::saveCurrentImage") << "A plot image is empty.";
        return;
    }
    QStringList formats;
    QString filter = QStringLiteral("Images (");
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        formats << QString::fromLatin1(format);
        // Builds a filter such as "Images ( *.bmp *.png)".
        filter += QStringLiteral(" *.") + QString::fromLatin1(format);
    }
    filter += QLatin1Char(')');
    BLOG_DEBUG << "Supported image formats: " << formats.join(QLatin1Char(' ')).toStdString();
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save ") + getTitle() + QStringLiteral(" as an image"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/plot.png"), filter);
    if (file.isEmpty()) return;
    const std::uint64_t bytes = static_cast<std::uint64_t>(image.sizeInBytes());
    if (!ImgFileUtil::isEnoughFreeSpaceForSave(file, bytes)) {
        QGuiApplication::restoreOverrideCursor();
        QMessageBox::warning(this, QStringLiteral("Unable to save file - insufficient disk space available."),
                             QStringLiteral("Please free up some space on your disk or choose another location to "
                                            "save the file.") +
                                 QStringLiteral(" You need at least ~ ") + QString::number(bytes / 1000) +
                                 QStringLiteral(" KB."),
                             QMessageBox::Ok);
        return;
    }
    // What gets saved is the plot freshly rendered at its present size, not the source image
    // checked above.
    const QImage picture = renderPlot();
    // No format is set, so the writer takes it from the suffix of the file name.
    QImageWriter writer(file);
    if (writer.write(picture)) {
        BLOG_INFO << "File has been saved to: " << file.toStdString();
    } else {
        BLOG_WARNING << "Couldn't export a plot to the current image format!";
    }
}

void Plot::resetPlotWindow() {
    m_initialized = false;
    m_viewFitted = false;
    m_roiWindow->setRect(QRect());
    // Sent after the region is cleared, so the worker computes with the new region even when no
    // further frame arrives.
    onNewImageData(getLastImage(), m_static.load());
    // Uses the data present now; if the new result has another number of points, setGraphData asks
    // for one more reset.
    initializePlot();
}

void Plot::selectROI() {
    const QImage image = getLastImage();
    if (image.isNull()) {
        BLOG_DEBUG_TAG("Plot::selectROI") << names::kNoImageToDisplay;
        // The click has already checked the button, so it is released again when there is nothing
        // to select from.
        m_form->selectROI->setChecked(false);
        return;
    }
    m_roiWindow->showImageWindow(m_form->selectROI->isChecked(), image);
}

void Plot::onROIWindowClose() { m_form->selectROI->setChecked(false); }

void Plot::onMouseMove(QEvent* e) {
    auto* mouse = dynamic_cast<QMouseEvent*>(e);
    if (mouse == nullptr) return;
    // Removes the scroll offset to get a position within the picture; that has the size of
    // m_customPlot, so its axes can convert the pixels.
    const QPointF pos = mouse->position() - QPointF(m_scrollArea->viewportPosition());
    const int x = static_cast<int>(m_customPlot->xAxis->pixelToCoord(pos.x()));
    const int y = static_cast<int>(m_customPlot->yAxis->pixelToCoord(pos.y()));
    // Positions left of or below the origin clear both labels; otherwise fractions are cut off, so
    // 41.7 shows as 41.
    if (x >= 0 && y >= 0) {
        m_form->xValue->setText(QString::number(x));
        m_form->yValue->setText(QString::number(y));
    } else {
        m_form->xValue->clear();
        m_form->yValue->clear();
    }
}

void Plot::onMouseWheel(QEvent* e) {
    auto* wheel = dynamic_cast<QWheelEvent*>(e);
    if (wheel == nullptr) return;
    // refresh sizes the plot after the zoomed view, so its width and height tell how far the zoom
    // has gone.
    const bool tooLarge = m_customPlot->width() > 5000 || m_customPlot->height() > 5000;
    if (tooLarge && wheel->angleDelta() != QPoint(0, 0)) return;
    m_view->onMouseWheel(e);
    m_view->update();
}

void Plot::closeEvent(QCloseEvent* event) {
    // Stopped before closed() goes out, so its receivers don't meet a thread still at work on this
    // plot.
    stopWorker();
    emit closed();
    CentralViewer::closeEvent(event);
}
