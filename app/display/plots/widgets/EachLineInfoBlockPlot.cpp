/*
 * Plots one info block field, chosen in a combo box, against the image row. The constructor
 * reduces the common form to what this plot needs, then creates the graphs and last the worker
 * that evaluates the images. A new choice goes to the worker, and the last image is sent through
 * again, so the graph changes without waiting for a new frame. The y axis is adapted to the chosen
 * field, and the plotted values can be exported as CSV.
 */
#include "plots/EachLineInfoBlockPlot.h"

#include <algorithm>

#include <QComboBox>
#include <QStandardItemModel>
#include <qcustomplot.h>

#include <brindle/log/log.h>

#include "PlotForm.h"
#include "plots/EachLineInfoBlockPlotWorker.h"
#include "plots/InfoBlockFields.h"
#include "plots/ObjectNames.h"
#include "plots/PlotCsv.h"

using namespace brindle::plots;

EachLineInfoBlockPlot::EachLineInfoBlockPlot(std::shared_ptr<ConfigData> settings) : Plot(std::move(settings)) {
    for (const char* name :
         {names::kOptionButton,  names::kOptionLine, names::kSelectROI,      names::kRoiLine,     names::kXLabel,
          names::kXValue,        names::kXLine,      names::kYLabel,         names::kYValue,      names::kYLine,
          names::kMeanLabel,     names::kMeanValue,  names::kMeanStdDevLine, names::kStdDevLabel, names::kStdDevValue,
          names::kStdDevMinLine, names::kMinLabel,   names::kMinValue,       names::kMinMaxLine,  names::kMaxLabel,
          names::kMaxValue}) {
        form().widget(name)->hide();
    }
    form().infoBlock->show();
    // Filled before the signal is connected: the first item added to an empty box becomes the
    // current one, which would otherwise call onFieldChanged() before the graphs exist.
    for (int i = 0; i < kInfoBlockFieldCount; ++i) form().subViewType->addItem(infoBlockFieldName(i));
    connect(form().subViewType, &QComboBox::currentIndexChanged, this, &EachLineInfoBlockPlot::onFieldChanged);
    setTitle(QStringLiteral("Each Line Info Block Plot"));
    createGraphs();
    customPlot()->xAxis->setLabel(tr("Image Row [px]"));
    customPlot()->yAxis->setLabel(infoBlockFieldName(0));
    createWorker();
}

// The worker was given a pointer to this plot, so it is stopped here, while this class's part of
// the object still exists.
EachLineInfoBlockPlot::~EachLineInfoBlockPlot() { stopWorker(); }

void EachLineInfoBlockPlot::createWorker() { setWorker(std::make_unique<EachLineInfoBlockPlotWorker>(this)); }

EachLineInfoBlockPlotWorker* EachLineInfoBlockPlot::infoWorker() {
    // The cast holds because createWorker() installs this type; a null worker stays null.
    return static_cast<EachLineInfoBlockPlotWorker*>(getWorker());
}

int EachLineInfoBlockPlot::getMaxValue() { return getWorker() ? getWorker()->getMaxValue() : 0; }

void EachLineInfoBlockPlot::setAxisLabels() {
    customPlot()->xAxis->setLabel(tr("Image Row [px]"));
    customPlot()->yAxis->setLabel(form().subViewType->itemText(m_fieldIndex));
}

// The index, the worker's field and the range reset come first, since the last image, sent through
// at the end, is to be evaluated with them.
void EachLineInfoBlockPlot::onFieldChanged(int index) {
    m_fieldIndex = index;
    if (getWorker()) infoWorker()->setFieldIndex(index);
    requestRangeReset();
    setAxisLabels();
    onNewImageData(getLastImage(), true);
}

void EachLineInfoBlockPlot::setLineCountFieldHidden(bool hide) {
    QComboBox* box = form().subViewType;
    // Looking the entry up by its text lets repeated calls pass without removing a neighbour or
    // adding a second entry.
    const bool present = box->findText(QString::fromUtf8(names::kLineCount), Qt::MatchExactly) >= 0;
    if (hide && present)
        box->removeItem(kLineCountField);
    else if (!hide && !present)
        box->insertItem(kLineCountField, QString::fromUtf8(names::kLineCount));
}

void EachLineInfoBlockPlot::checkGrayscaleChange() {
    QCPAxis* y = customPlot()->yAxis;
    switch (m_fieldIndex) {
        case 1: {
            // The limit does not shrink here: from 100, a maximum of 250 raises it to 250, and a
            // later maximum of 80 leaves it there.
            const int top = std::max(static_cast<int>(m_yRange->upper), getMaxValue());
            m_yRange->upper = top;
            QSpinBox* yMax = form().yMax;
            {
                const QSignalBlocker blockMax(yMax);
                yMax->setRange(0, top);
                form().yMin->setRange(0, top - 1);
                if (yMax->value() < top) yMax->setValue(top);
            }
            if (m_yTicker) y->setTicker(m_yTicker);
            break;
        }
        // The flag is 0 or 1, so a range from -1 to 2 leaves room on both sides, and the ticks
        // show words. The other cases put the stored ticker back.
        case kSpeedTooHighField: {
            *m_yRange = QCPRange(-1.0, 2.0);
            auto ticker = QSharedPointer<QCPAxisTickerText>::create();
            ticker->addTick(0.0, QStringLiteral("False"));
            ticker->addTick(1.0, QStringLiteral("True"));
            y->setTicker(ticker);
            break;
        }
        default:
            if (m_yTicker) y->setTicker(m_yTicker);
            break;
    }
}

int EachLineInfoBlockPlot::exportToCSV(const QString& path) {
    const QImage image = getLastImage();
    // No image gives 2, as does an empty path; otherwise the result is that of writeCsv().
    if (image.isNull()) {
        BLOG_WARNING_TAG("EachLineInfoBlockPlot::exportToCSV") << names::kPlotImageEmpty;
        return 2;
    }
    const QString file = csvPath(path);
    if (file.isEmpty()) return 2;
    const CsvFormat csv{QLocale()};
    BLOG_DEBUG_TAG("EachLineInfoBlockPlot::exportToCSV")
        << "Detected system locale: " << csv.localeName().toStdString();
    QString text = csv.headerLine(QStringLiteral("Title"), getTitle()) +
                   csv.headerLine(QStringLiteral("Width"), QString::number(image.width())) +
                   csv.headerLine(QStringLiteral("Height"), QString::number(image.height())) + QLatin1Char('\n');
    {
        // The graph is read under the lock; the file is written after its release.
        QMutexLocker lock(&plotMutex());
        QList<double> values;
        if (!m_graphs.isEmpty()) {
            for (auto p = m_graphs.first()->data()->constBegin(); p != m_graphs.first()->data()->constEnd(); ++p) {
                values.append(p->value);
            }
        }
        text += csv.dataLine(form().subViewType->currentText(), values);
    }
    return writeCsv(file, text);
}
