// The plot windows under Xvfb: refresh, ranges and spin boxes, CSV export, bursts and
// screenshots of the four plots over a ramp frame.
#include <atomic>
#include <thread>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PlotTestImages.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "model/qt/ConfigData.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/ObjectNames.h"
#include "plots/PlotOptions.h"
#include "plots/PlotWorker.h"
#include "plots/VerticalLinePlot.h"

using brindle::qttest::child;
using namespace brindle::plots;
using namespace plottest;

namespace {

constexpr int kWait = 20000;

std::shared_ptr<ConfigData> settings() {
    return std::make_shared<ConfigData>();
}

// A picture has been rendered from data and shown in the plot's view.
bool plotted(Plot& plot) {
    return plot.isInitialized() && plot.getImageView()->getDisplayedImageInfo().width > 0;
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A ramp: each column one grey level higher, rows alike.
QImage ramp8(int w, int h) {
    return grey8(w, h, [](int x, int) { return x % 256; });
}

class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

class PlotWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void exportBeforeDataReturns2() {
        QTemporaryDir dir;
        HorizontalLinePlot line(settings());
        HistogramPlot histogram(settings());
        EachLineInfoBlockPlot info(settings());
        for (Plot* plot : {static_cast<Plot*>(&line), static_cast<Plot*>(&histogram), static_cast<Plot*>(&info)}) {
            QCOMPARE(plot->exportToCSV(dir.filePath("x.csv")), 2);
        }
        QVERIFY(!QFile::exists(dir.filePath("x.csv")));
    }

    void refreshAfterData() {
        HorizontalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QVERIFY(!plot.isInitialized());
        auto frame = plottest::frame(ramp8(200, 20));
        plot.onNewImageData(frame, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        QCOMPARE(plot.getLastImage().size(), QSize(200, 20));
        // Statistics of the column means 0 .. 199.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&plot, names::kMinValue)->text(), QString("0"), kWait);
        QCOMPARE(child<QLabel>(&plot, names::kMaxValue)->text(), QString("199"));
        QCOMPARE(child<QLabel>(&plot, names::kMeanValue)->toolTip(), QString("RED: 99.5"));
    }

    void rangesFollowThePointCount() {
        HorizontalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto* xMax = child<QSpinBox>(&plot, names::kXMax);
        auto* xMin = child<QSpinBox>(&plot, names::kXMin);
        auto* yMax = child<QSpinBox>(&plot, names::kYMax);
        auto first = frame(ramp8(40, 4));
        plot.onNewImageData(first, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        // Keys 1 .. 40; 8-bit grey values up to 255.
        QCOMPARE(xMax->maximum(), 40);
        QCOMPARE(xMax->value(), 40);
        QCOMPARE(xMin->minimum(), 1);
        QCOMPARE(yMax->value(), 255);

        // The user's range stays for new data with as many points.
        xMax->setValue(20);
        QCOMPARE(customX(plot).upper, 20.0);
        auto same = frame(grey8(40, 4, [](int, int) { return 9; }));
        plot.onNewImageData(same, false);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&plot, names::kMeanValue)->text(), QString("9"), kWait);
        QCOMPARE(xMax->value(), 20);
        QCOMPARE(customX(plot).upper, 20.0);

        // Another width resets ranges and spin boxes at the next refresh.
        auto wider = frame(ramp8(60, 4));
        plot.onNewImageData(wider, false);
        QTRY_COMPARE_WITH_TIMEOUT(xMax->maximum(), 60, kWait);
        QCOMPARE(xMax->value(), 60);
    }

    void spinBoxCouplingAndYMargin() {
        VerticalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto picture = frame(ramp8(30, 50));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        auto* xMax = child<QSpinBox>(&plot, names::kXMax);
        auto* xMin = child<QSpinBox>(&plot, names::kXMin);
        auto* yMax = child<QSpinBox>(&plot, names::kYMax);
        auto* yMin = child<QSpinBox>(&plot, names::kYMin);
        xMin->setValue(10);
        xMax->setValue(8);  // at or below the lower end: the lower end moves to 7
        QCOMPARE(xMin->value(), 7);
        QCOMPARE(xMax->value(), 8);
        xMin->setValue(30);  // past the upper end: the upper end follows
        QCOMPARE(xMax->value(), 31 > xMax->maximum() ? xMax->maximum() : 31);
        yMin->setValue(100);
        yMax->setValue(200);
        // The y axis shows the chosen range enlarged by 10 % about its centre.
        const QCPRange y = plot.customPlot()->yAxis->range();
        QCOMPARE(y.lower, 150.0 - 55.0);
        QCOMPARE(y.upper, 150.0 + 55.0);
    }

    void csvUnderLocales_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("separator");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << ",";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << ";";
    }
    void csvUnderLocales() {
        QFETCH(QLocale, locale);
        QFETCH(QString, separator);
        const LocaleScope scope(locale);
        QTemporaryDir dir;
        HorizontalLinePlot plot(settings());
        plot.show();
        // 12-bit values 1000 + 10 x.
        auto picture = frame(grey16(5, 2, [](int x, int) { return 1000 + 10 * x; }), 12);
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        const QString path = dir.filePath("line.csv");
        QCOMPARE(plot.exportToCSV(path), 0);
        const QStringList lines = readLines(path);
        const QStringList expectedHeader = {"Title" + separator + "Horizontal Line Plot", "Start x" + separator + "0",
                                            "Start y" + separator + "0", "Width" + separator + "5",
                                            "Height" + separator + "2", ""};
        QCOMPARE(lines.mid(0, 6), expectedHeader);
        const QStringList cells = lines.value(6).split(separator);
        QCOMPARE(cells.size(), 7);  // name, five values, the empty cell after the last separator
        QCOMPARE(cells.first(), QString("RED"));
        for (int x = 0; x < 5; ++x) {
            bool ok = false;
            QCOMPARE(locale.toDouble(cells[x + 1], &ok), 1000.0 + 10 * x);
            QVERIFY(ok);
        }
        // The ROI is the header's rectangle.
        plot.setROI(QRect(1, 0, 3, 2));
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 3, kWait);
        QCOMPARE(plot.exportToCSV(path), 0);
        QCOMPARE(readLines(path).mid(1, 4), QStringList({"Start x" + separator + "1", "Start y" + separator + "0",
                                                          "Width" + separator + "3", "Height" + separator + "2"}));
    }

    void histogramCsvRows() {
        const LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
        QTemporaryDir dir;
        HistogramPlot plot(settings());
        plot.show();
        auto picture = frame(ramp8(256, 8));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        QCOMPARE(plot.exportToCSV(dir.filePath("h.csv")), 0);
        const QStringList lines = readLines(dir.filePath("h.csv"));
        QStringList names;
        for (const QString& line : lines.mid(6)) {
            if (!line.isEmpty()) names << line.section(',', 0, 0);
        }
        QCOMPARE(names, QStringList({"RED", "GREEN", "BLUE", "ALPHA", "TOTAL"}));
        // Every level holds 8 pixels; the mono picture's green and blue stay zero, alpha is empty.
        QCOMPARE(lines[6].split(',').mid(1, 3), QStringList({"8", "8", "8"}));
        QCOMPARE(lines[7].split(',').mid(1, 2), QStringList({"0", "0"}));
        QCOMPARE(lines[9], QString("ALPHA,"));
        // Statistics of the grey-level distribution: levels 0 .. 255.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&plot, names::kMaxValue)->toolTip().section('\n', 0, 0),
                                  QString("RED: 255"), kWait);
    }

    void csvButtonAsksForAFile() {
        QTemporaryDir dir;
        brindle::qttest::ModalResponder responder;
        VerticalLinePlot plot(settings());
        plot.show();
        auto picture = frame(ramp8(8, 8));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        responder.answerFileDialog(QString());  // cancelled: nothing written
        responder.answerFileDialog(dir.filePath("asked.csv"));
        auto* csv = child<QPushButton>(&plot, names::kCsvButton);
        csv->click();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        csv->click();
        QCOMPARE(readLines(dir.filePath("asked.csv")).first(), QString("Title,Vertical Line Plot"));
    }

    void burstEndsWithTheLastFrame() {
        VerticalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        std::vector<BaseImageContainerPtr> frames;
        for (int i = 1; i <= 20; ++i) frames.push_back(frame(grey8(32, 8, [i](int, int) { return i; })));
        std::thread stream([&] {
            for (const auto& f : frames) plot.onNewImageData(f, false);
        });
        stream.join();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&plot, names::kMaxValue)->toolTip().section('\n', 0, 0),
                                  QString("RED: 20"), kWait);
        QCOMPARE(plot.getLastImage().pixelColor(0, 0).red(), 20);
    }

    // A thread feeds 1000 frames while the GUI thread exports CSV and zooms; the
    // ThreadSanitizer build runs it too (see docs/ARCHITECTURE.md).
    void feedWhileExportingAndZooming() {
        QTemporaryDir dir;
        HistogramPlot histogram(settings());
        HorizontalLinePlot line(settings());
        histogram.show();
        line.show();
        std::vector<BaseImageContainerPtr> frames;
        for (int i = 0; i < 8; ++i) frames.push_back(frame(grey8(64 + i, 16, [i](int x, int) { return (x + i) % 256; })));
        std::atomic<bool> done{false};
        std::thread stream([&] {
            for (int i = 0; i < 1000; ++i) {
                histogram.onNewImageData(frames[i % frames.size()], false);
                line.onNewImageData(frames[i % frames.size()], false);
            }
            done.store(true);
        });
        int exports = 0;
        while (!done.load() || exports < 5) {
            for (Plot* plot : {static_cast<Plot*>(&histogram), static_cast<Plot*>(&line)}) {
                if (!plot->getLastImage().isNull() && plot->exportToCSV(dir.filePath("f.csv")) == 0) ++exports;
                QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, exports % 2 ? 120 : -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                plot->onMouseWheel(&wheel);
            }
            QTest::qWait(5);
        }
        stream.join();
        QVERIFY(exports >= 5);
        // The last frame handed over is the one plotted at the end.
        QTRY_COMPARE_WITH_TIMEOUT(line.getLastImage().width(), 64 + 999 % 8, kWait);
    }

    void channelOptions() {
        HistogramPlot histogram(settings());
        HorizontalLinePlot line(settings());
        for (Plot* plot : {static_cast<Plot*>(&histogram), static_cast<Plot*>(&line)}) {
            plot->show();
            QVERIFY(QTest::qWaitForWindowExposed(plot));
        }
        auto colour = frame(rgb8(32, 4, [](int x, int) { return qRgb(x, 2 * x, 3 * x); }));
        histogram.onNewImageData(colour, false);
        line.onNewImageData(colour, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(histogram) && plotted(line), kWait);
        PlotOptions* options = line.getPlotOptions();
        options->makeActive();
        QVERIFY(QTest::qWaitForWindowExposed(options));
        QCOMPARE(options->size(), QSize(410, 100));
        // Total only for the histogram; alpha only with alpha data.
        QVERIFY(!child<QCheckBox>(options, names::kTotalBox)->isVisible());
        QVERIFY(!child<QCheckBox>(options, names::kAlphaBox)->isVisible());
        histogram.getPlotOptions()->makeActive();
        QVERIFY(child<QCheckBox>(histogram.getPlotOptions(), names::kTotalBox)->isVisible());
        // Unchecking a channel hides its graph at once, without new data.
        QCPGraph* red = line.customPlot()->graph(0);
        QVERIFY(red->visible());
        QTest::mouseClick(child<QCheckBox>(options, names::kRedBox), Qt::LeftButton);
        QVERIFY(!red->visible());
        QVERIFY(!options->isChannelEnabled(PlotOptions::Red));
        QTest::mouseClick(child<QCheckBox>(options, names::kRedBox), Qt::LeftButton);
        QVERIFY(red->visible());
        // A grey source paints every graph grey.
        QCOMPARE(red->pen().color(), QColor(Qt::red));
        auto grey = frame(grey8(32, 4, [](int x, int) { return x; }));
        line.onNewImageData(grey, false);
        QTRY_COMPARE_WITH_TIMEOUT(red->pen().color(), QColor(Qt::gray), kWait);
        histogram.getPlotOptions()->close();
        options->close();
    }

    void wheelAndReset() {
        HorizontalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto picture = frame(ramp8(100, 10));
        plot.onNewImageData(picture, true);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        const auto wheelUp = [&plot] {
            QWheelEvent up(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            plot.onMouseWheel(&up);
        };
        const QSize before = plot.getImageView()->viewrect.virtualSize();
        wheelUp();
        QVERIFY(plot.getImageView()->viewrect.virtualSize().height() > before.height());
        // Past 5000 pixels the rendered plot stops growing.
        plot.customPlot()->resize(5001, 100);
        const QSize large = plot.getImageView()->viewrect.virtualSize();
        wheelUp();
        QCOMPARE(plot.getImageView()->viewrect.virtualSize(), large);

        // Reset drops the ROI and plots the last image whole again.
        plot.setROI(QRect(10, 0, 20, 10));
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 20, kWait);
        child<QPushButton>(&plot, names::kResetButton)->click();
        QVERIFY(plot.currentROI().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 100, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(child<QSpinBox>(&plot, names::kXMax)->value(), 100, kWait);
    }

    void selectROIWithoutImage() {
        HorizontalLinePlot plot(settings());
        auto* button = child<QPushButton>(&plot, names::kSelectROI);
        button->click();
        QVERIFY(!button->isChecked());
    }

    void saveImage() {
        QTemporaryDir dir;
        brindle::qttest::ModalResponder responder;
        VerticalLinePlot plot(settings());
        plot.show();
        auto picture = frame(ramp8(40, 40));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        const QString path = dir.filePath("plot.png");
        responder.answerFileDialog(path);
        child<QPushButton>(&plot, names::kSaveButton)->click();
        QVERIFY(QImage(path).width() > 0);
        // Too little space: a warning box and no file.
        ImgFileUtil::setFreeSpaceQuery([](const QString&) { return std::optional<std::uint64_t>(10); });
        const QString second = dir.filePath("second.png");
        responder.answerFileDialog(second);
        responder.answerMessageBox(QMessageBox::Ok);
        child<QPushButton>(&plot, names::kSaveButton)->click();
        ImgFileUtil::setFreeSpaceQuery({});
        QVERIFY(!QFile::exists(second));
        QCOMPARE(responder.seen().last().title,
                 QString("Unable to save file - insufficient disk space available."));
    }

    void screenshotsOverARampFrame() {
        const QImage rampImage = rgb8(512, 64, [](int x, int y) {
            return qRgb(x / 2, (x + 4 * y) % 256, 4 * y);
        });
        HistogramPlot histogram(settings());
        HorizontalLinePlot horizontal(settings());
        VerticalLinePlot vertical(settings());
        const struct {
            Plot* plot;
            const char* name;
        } plots[] = {{&histogram, "histogram"}, {&horizontal, "horizontal_line_plot"}, {&vertical, "vertical_line_plot"}};
        auto picture = frame(rampImage);
        for (const auto& p : plots) {
            p.plot->resize(1024, 600);
            p.plot->show();
            QVERIFY(QTest::qWaitForWindowExposed(p.plot));
            p.plot->onNewImageData(picture, true);
            QTRY_VERIFY_WITH_TIMEOUT(plotted(*p.plot), kWait);
            // The view is fitted after the first picture; the static picture is drawn again at that zoom.
            QTest::qWait(200);
            QVERIFY(!brindle::qttest::saveScreenshot(p.plot, "plots", p.name).isEmpty());
        }
    }

private:
    static QCPRange customX(Plot& plot) { return plot.customPlot()->xAxis->range(); }
};

QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
