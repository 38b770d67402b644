// The plot windows under Xvfb: refresh, ranges and spin boxes, CSV export, bursts and
// screenshots of the four plots over a ramp frame.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <QDeadlineTimer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QHelpEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <qcustomplot.h>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "NumberLabel.h"
#include "PlotShown.h"
#include "PlotTestImages.h"
#include "display/GLImageView.h"
#include "display/ImgFileUtil.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/qt/ConfigData.h"
#include "plots/EachLineInfoBlockPlot.h"
#include "plots/HistogramPlot.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/ObjectNames.h"
#include "plots/PlotOptions.h"
#include "plots/PlotWorker.h"
#include "plots/ROIWindow.h"
#include "plots/VerticalLinePlot.h"

using brindle::qttest::child;
using namespace brindle::plots;
using namespace plottest;

namespace {

// Upper limit in milliseconds for the polling QTRY checks and for the feed loop's deadline. A
// check that comes true earlier ends its wait at once, so a generous value slows down failing runs
// only.
constexpr int kWait = 20000;

// A new object per call, so two plots built in one test do not share a settings object.
std::shared_ptr<ConfigData> settings() { return std::make_shared<ConfigData>(); }

// A file that cannot be opened gives an empty list. Text mode turns CR LF into LF, and a file
// ending in a line break yields an empty last entry, which callers have to allow for.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A ramp: each column one grey level higher, rows alike.
QImage ramp8(int w, int h) {
    // Values wrap after 256 columns, so column 256 is black again. In narrower frames the grey
    // value equals the column number, which makes expected means easy to state.
    return grey8(w, h, [](int x, int) { return x % 256; });
}

// The samples of a frame as the plots must read them, taken by the test on its own: one
// value per channel and pixel.
struct Samples {
    int width = 0;
    int height = 0;
    int channels = 0;
    // Held as double so that 8-bit and 12-bit samples go through the same arithmetic. Each channel
    // has its own row-major array, unlike the interleaved bytes of an RGB frame.
    std::vector<std::vector<double>> values;  // [channel][y * width + x]
    // Indices are not checked: the caller keeps them within channels, width and height.
    double at(int c, int x, int y) const { return values[c][static_cast<std::size_t>(y) * width + x]; }
};

// The result has three channels even if the picture is grey, because pixel() delivers any format
// as RGB. Alpha is left out.
Samples samplesOfPicture(const QImage& picture) {
    Samples s{picture.width(), picture.height(), 3, {}};
    s.values.assign(3, std::vector<double>(static_cast<std::size_t>(s.width) * s.height));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const QRgb p = picture.pixel(x, y);
            const std::size_t i = static_cast<std::size_t>(y) * s.width + x;
            s.values[0][i] = qRed(p);
            s.values[1][i] = qGreen(p);
            s.values[2][i] = qBlue(p);
        }
    }
    return s;
}

// Frames of known content in the formats a camera sends, and their samples.
struct KnownFrame {
    BaseImageContainerPtr frame;
    Samples samples;
    // Number of grey levels of the format: 256 for 8-bit and 4096 for 12-bit samples. The
    // histogram's data count is expected to be one less than this.
    int bins = 256;
};

// Builds a 320 x 40 frame together with the samples expected from it. The names Mono8, Mono12 and
// RGB8 are matched; any other string falls through to the Bayer branch at the end.
KnownFrame knownFrame(const QString& format) {
    namespace pf = VYX::PixelFormat;
    constexpr int w = 320;
    constexpr int h = 40;
    std::vector<std::uint8_t> bytes;
    Samples s{w, h, 1, {}};
    // Fills the expected samples first; the mono and RGB branches then derive the frame's bytes
    // from them, so frame and expectation cannot drift apart. `value` gets channel, column and row
    // and must stay within the range of the sample format, since the later casts to bytes would
    // cut anything larger.
    const auto fill = [&](int channels, const std::function<int(int, int, int)>& value) {
        s.channels = channels;
        s.values.assign(channels, std::vector<double>(static_cast<std::size_t>(w) * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) s.values[c][static_cast<std::size_t>(y) * w + x] = value(c, x, y);
    };
    if (format == "Mono8") {
        // The emulated camera's ramp, shifted by three levels a line.
        fill(1, [](int, int x, int y) { return (x + 3 * y) % 256; });
        for (double v : s.values[0]) bytes.push_back(static_cast<std::uint8_t>(v));
        return {bytesFrame(bytes, {w, h, w, 1, pf::Mono8}), s, 256};
    }
    if (format == "Mono12") {
        // Spreads values over the 12-bit range: x 100, y 10 gives 3700 + 1010 = 4710, which wraps
        // to 614. The modulo keeps each sample within two bytes with the upper four bits zero.
        fill(1, [](int, int x, int y) { return (37 * x + 101 * y) % 4096; });
        for (double v : s.values[0]) {
            const auto sample = static_cast<std::uint16_t>(v);
            // Low byte first: 614 is 0x0266 and is stored as 0x66, 0x02. Swapped bytes would give
            // values far outside the expected figures.
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
        // A line takes 640 bytes here, two for each of the 320 samples.
        return {bytesFrame(bytes, {w, h, 2 * w, 1, pf::Mono12}), s, 4096};
    }
    if (format == "RGB8") {
        // Three different distributions, so a swapped pair of channels shows.
        fill(3, [](int c, int x, int y) {
            // Red runs 0 to 255 and wraps. Green reaches at most 78 + 159 = 237. Blue lies between
            // 56 and 255, as the remainder is taken before the subtraction.
            return c == 0 ? x % 256 : c == 1 ? (2 * y + x / 2) % 256 : 255 - (x * y) % 200;
        });
        // The frame wants the three channels of a pixel side by side, so the pixel loop is the
        // outer one. The index i is the same y * w + x that the samples are stored under.
        for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<std::uint8_t>(s.values[c][i]));
        return {bytesFrame(bytes, {w, h, 3 * w, 3, pf::RGB8}), s, 256};
    }
    // BayerRG8 reaches the displays as the stream's RGB32 picture of it: converted here the
    // same way, the samples read back from that picture.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The RG pattern: even lines alternate red and green, odd lines green and blue. Pixels
            // that are neither red nor blue are green.
            const bool red = y % 2 == 0 && x % 2 == 0;
            const bool blue = y % 2 == 1 && x % 2 == 1;
            // Each colour has its own range: red steps by three levels a column and wraps, blue is
            // 41 to 79 by line, green 128 to 191.
            bytes.push_back(static_cast<std::uint8_t>(red ? (x * 3) % 256 : blue ? 40 + y : 128 + x % 64));
        }
    const auto raw = bytesFrame(bytes, {w, h, w, 1, pf::BayerRG8});
    QImage picture;
    // The expected samples come from this conversion too, so the BayerRG8 rows test the statistics
    // of the plots and not the quality of the colour interpolation.
    Marlo::ImageProcessing::frameToDisplayImage(picture, raw.get());
    return {std::make_shared<QImageContainer>(picture, raw.get(), 0), samplesOfPicture(picture), 256};
}

struct Figures {
    double mean = 0, stdDev = 0, min = 0, max = 0;
};

// Reference figures worked out apart from the plots' own code. The deviation divides by the number
// of values, not by one less: 1 and 3 give mean 2 and deviation 1.
Figures figuresOf(const std::vector<double>& values) {
    Figures f;
    // Without this the min and max lines would dereference the end iterator, and the mean would
    // divide by zero.
    if (values.empty()) return f;
    f.min = *std::min_element(values.begin(), values.end());
    f.max = *std::max_element(values.begin(), values.end());
    for (double v : values) f.mean += v;
    f.mean /= static_cast<double>(values.size());
    // Needs the finished mean, hence a second pass over the values.
    for (double v : values) f.stdDev += (v - f.mean) * (v - f.mean);
    f.stdDev = std::sqrt(f.stdDev / static_cast<double>(values.size()));
    return f;
}

// Travels through the test's data table as an int and is cast back when the row is fetched.
enum class PlotKind { Histogram, Horizontal, Vertical };

// What each channel of the plot holds within `roi`: the sampled values (histogram), the
// column means or the row means.
std::vector<std::vector<double>> plottedValues(const Samples& s, PlotKind kind, const QRect& roi) {
    // `roi` must lie within the frame. QRect's right() and bottom() are the last column and row
    // inside it, so the loops run up to and including them: left 37 with width 100 covers columns
    // 37 to 136.
    std::vector<std::vector<double>> out(static_cast<std::size_t>(s.channels));
    for (int c = 0; c < s.channels; ++c) {
        if (kind == PlotKind::Histogram) {
            for (int y = roi.top(); y <= roi.bottom(); ++y)
                for (int x = roi.left(); x <= roi.right(); ++x) out[c].push_back(s.at(c, x, y));
        } else if (kind == PlotKind::Horizontal) {
            for (int x = roi.left(); x <= roi.right(); ++x) {
                double sum = 0;
                for (int y = roi.top(); y <= roi.bottom(); ++y) sum += s.at(c, x, y);
                // height() counts both end rows, so it equals the number of values just summed.
                out[c].push_back(sum / roi.height());
            }
        } else {
            for (int y = roi.top(); y <= roi.bottom(); ++y) {
                double sum = 0;
                for (int x = roi.left(); x <= roi.right(); ++x) sum += s.at(c, x, y);
                out[c].push_back(sum / roi.width());
            }
        }
    }
    return out;
}

bool near(double shown, double expected) {
    return std::abs(shown - expected) <= 1e-5 * std::max(1.0, std::abs(expected));
}

// Empty when every statistics label and tool-tip line of the plot shows `values`' figures;
// else what differs.
QString statisticsMismatch(Plot& plot, const std::vector<std::vector<double>>& values, bool histogram) {
    static const char* const kChannelNames[] = {"RED", "GREEN", "BLUE"};
    // The label stands for all channels together, the tool tip for each one. The pooled deviation
    // has to come from the values themselves: channels 0, 0 and 10, 10 each deviate by 0, but
    // pooled by 5.
    std::vector<double> pooled;
    QList<QPair<QString, Figures>> lines;
    for (std::size_t c = 0; c < values.size(); ++c) {
        pooled.insert(pooled.end(), values[c].begin(), values[c].end());
        lines.append({kChannelNames[c], figuresOf(values[c])});
    }
    const Figures all = figuresOf(pooled);
    // Profiles get no TOTAL line, nor does a grey histogram, whose one channel already is the
    // total.
    if (histogram && values.size() > 1) lines.append({"TOTAL", all});
    // Pairs each label's object name with the figure it shows. The member pointer lets one loop
    // check mean, deviation, minimum and maximum alike.
    const struct {
        const char* label;
        double Figures::*field;
    } rows[] = {{names::kMeanValue, &Figures::mean},
                {names::kStdDevValue, &Figures::stdDev},
                {names::kMinValue, &Figures::min},
                {names::kMaxValue, &Figures::max}};
    QStringList problems;
    for (const auto& row : rows) {
        auto* label = child<QLabel>(&plot, row.label);
        bool ok = false;
        const double shown = label->text().toDouble(&ok);
        if (!ok || !near(shown, all.*row.field))
            problems
                << QString("%1 shows '%2', expected %3").arg(row.label, label->text()).arg(all.*row.field, 0, 'g', 8);
        const QStringList tip = label->toolTip().split('\n');
        // Has to come before the loop below, which indexes the tool tip by the expected lines. An
        // empty tool tip splits into one empty line, so for a single channel it passes here and is
        // caught by the name comparison.
        if (tip.size() != lines.size()) {
            problems << QString("%1 tool tip '%2' has %3 lines, expected %4")
                            .arg(row.label, label->toolTip())
                            .arg(tip.size())
                            .arg(lines.size());
            continue;
        }
        for (int i = 0; i < lines.size(); ++i) {
            // "RED: 99.5" splits into the name RED and the value 99.5.
            const QString name = tip[i].section(": ", 0, 0);
            const double value = tip[i].section(": ", 1).toDouble(&ok);
            if (name != lines[i].first || !ok || !near(value, lines[i].second.*row.field))
                problems << QString("%1 tool tip line '%2', expected %3: %4")
                                .arg(row.label, tip[i], lines[i].first)
                                .arg(lines[i].second.*row.field, 0, 'g', 8);
        }
    }
    return problems.join("; ");
}

// Curves that hold data: the histogram's bars or a profile's graphs.
int drawnCurves(Plot& plot) {
    int curves = 0;
    for (int i = 0; i < plot.customPlot()->plottableCount(); ++i) {
        QCPAbstractPlottable* p = plot.customPlot()->plottable(i);
        // Plottables may exist without data, for channels the frame does not have, so counting all
        // of them would be too many. interface1D() is null for kinds that hold no one-dimensional
        // data.
        if (p->visible() && p->interface1D() != nullptr && p->interface1D()->dataCount() > 0) ++curves;
    }
    return curves;
}

// Sets the default locale for one test. A failing check leaves the test function early, so the
// reset sits in the destructor. Declare it before the plot, so that the plot is created and
// destroyed under the chosen locale.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    // Goes back to the C locale, not to whatever was set before, so scopes do not nest.
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for its namesake.
// Tests build their own plots and keep nothing in members; the process-wide settings they change,
// the default locale and the free-space query, are put back before the next test.
class PlotWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void exportBeforeDataReturns2() {
        QTemporaryDir dir;
        HorizontalLinePlot line(settings());
        HistogramPlot histogram(settings());
        EachLineInfoBlockPlot info(settings());
        // The casts give the list one element type; three different pointer types would not
        // deduce.
        for (Plot* plot : {static_cast<Plot*>(&line), static_cast<Plot*>(&histogram), static_cast<Plot*>(&info)}) {
            QCOMPARE(plot->exportToCSV(dir.filePath("x.csv")), 2);
        }
        // All three exports were given this path, so one check after the loop covers them: a
        // refused export must not leave even an empty file.
        QVERIFY(!QFile::exists(dir.filePath("x.csv")));
    }

    // Every statistics label and tool-tip line of the histogram and both profiles, over the
    // whole frame and over a ROI chosen in the ROI window, against the test's own figures.
    void statisticsOfEachFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("kind");
        for (const char* format : {"Mono8", "Mono12", "RGB8", "BayerRG8"}) {
            for (const auto& [kind, name] :
                 {std::pair{PlotKind::Histogram, "histogram"}, std::pair{PlotKind::Horizontal, "horizontal"},
                  std::pair{PlotKind::Vertical, "vertical"}}) {
                // The space in the row name matters: the test takes the part after it as the
                // plot's name for the screenshot. Four formats times three plots make twelve rows.
                QTest::addRow("%s %s", format, name) << QString(format) << static_cast<int>(kind);
            }
        }
    }
    void statisticsOfEachFormat() {
        QFETCH(QString, format);
        QFETCH(int, kind);
        const auto plotKind = static_cast<PlotKind>(kind);
        const KnownFrame known = knownFrame(format);
        QVERIFY(known.frame && !known.frame->isEmpty());
        std::unique_ptr<Plot> plot;
        switch (plotKind) {
            case PlotKind::Histogram: plot = std::make_unique<HistogramPlot>(settings()); break;
            case PlotKind::Horizontal: plot = std::make_unique<HorizontalLinePlot>(settings()); break;
            case PlotKind::Vertical: plot = std::make_unique<VerticalLinePlot>(settings()); break;
        }
        plot->resize(1024, 600);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
        plot->onNewImageData(known.frame, false);
        const bool histogram = plotKind == PlotKind::Histogram;
        const QRect whole(0, 0, known.samples.width, known.samples.height);
        // The figures arrive some time after onNewImageData returns, so the whole comparison is
        // repeated while events are processed.
        QTRY_COMPARE_WITH_TIMEOUT(statisticsMismatch(*plot, plottedValues(known.samples, plotKind, whole), histogram),
                                  QString(), kWait);
        // A grey frame is one curve without a key to colours; a colour frame one per channel
        // (and the histogram's total).
        const bool mono = known.samples.channels == 1;
        QTRY_VERIFY_WITH_TIMEOUT(plotted(*plot), kWait);
        QCOMPARE(drawnCurves(*plot), mono ? 1 : histogram ? 4 : 3);
        if (histogram) QCOMPARE(plot->customPlot()->legend->visible(), !mono);
        const QString shot = QString("statistics_%1_%2").arg(format, QString(QTest::currentDataTag()).section(' ', 1));
        QVERIFY(!brindle::qttest::saveScreenshot(plot.get(), "plots", shot).isEmpty());

        // The ROI window's rectangle: the plot evaluates that part of the frame alone.
        const QRect roi(37, 5, 100, 20);
        plot->getROIWindow()->setRect(roi);
        QTRY_COMPARE_WITH_TIMEOUT(statisticsMismatch(*plot, plottedValues(known.samples, plotKind, roi), histogram),
                                  QString(), kWait);
        // A profile has one point per column or row of the ROI, 100 or 20. The histogram's count
        // depends on the number of levels and not on the ROI: 255 or 4095.
        if (!histogram)
            QCOMPARE(plot->getDataCount(), plotKind == PlotKind::Horizontal ? roi.width() : roi.height());
        else
            QCOMPARE(plot->getDataCount(), known.bins - 1);
    }

    void numbersAreNeverCut_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("room") << 1024;
        // Narrow enough that at least one number must be elided; the end of the test insists on
        // it.
        QTest::newRow("squeezed") << 400;
    }

    // A statistics label never cuts its number (a user would read 1.7053e-1 for 1.7053e-13):
    // with room the whole number shows; squeezed, it shows elided and its tool tip starts
    // with the whole number. The text stays the number's 'g' 6 form.
    void numbersAreNeverCut() {
        QFETCH(int, width);
        VerticalLinePlot plot(settings());
        plot.resize(width, 600);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // Every line alike, a third of the pixels lit: each line's mean is the same inexact
        // number, and their spread is rounding (the user's 1.7053e-13).
        plot.onNewImageData(frame(grey8(300, 40, [](int x, int) { return x % 3 == 2 ? 1 : 0; })), false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        const char* const rows[] = {names::kMeanValue, names::kStdDevValue, names::kMinValue, names::kMaxValue};
        for (const char* row : rows) QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(&plot, row)->text().isEmpty(), kWait);
        // Lets pending layout events run, since the widths measured below depend on the final
        // geometry.
        QCoreApplication::processEvents();

        bool anyElided = false;
        for (const char* row : rows) {
            // shownText() is what the label paints and belongs to NumberLabel; text() keeps the
            // whole number even when the painted one is elided.
            auto* label = dynamic_cast<NumberLabel*>(child<QLabel>(&plot, row));
            QVERIFY2(label != nullptr, row);
            bool number = false;
            label->text().toDouble(&number);
            QVERIFY2(number, qPrintable(label->text()));
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            const int room = label->contentsRect().width();
            if (width >= 1024)
                QVERIFY2(needed <= room, qPrintable(QString("%1: %2 > %3").arg(row).arg(needed).arg(room)));
            if (needed <= room) {
                QCOMPARE(label->shownText(), label->text());
                continue;
            }
            anyElided = true;
            // U+2026 is the ellipsis, the sign to the user that digits are hidden.
            QVERIFY2(label->shownText().endsWith(QChar(0x2026)), qPrintable(label->shownText()));
            // Sent straight to the label in place of hovering, which would depend on the pointer
            // and on the tool-tip delay. Both positions name the same point, once in the label and
            // once on the screen.
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
            QCoreApplication::sendEvent(label, &help);
            QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kWait);
            // The line break after the number proves it is complete: a cut number would be
            // followed by something else.
            QVERIFY2(QToolTip::text().startsWith(label->text() + '\n'), qPrintable(QToolTip::text()));
            QToolTip::hideText();
        }
        // Guards against a test that proves nothing: squeezed, at least one label must have taken
        // the elided path, and with room none may.
        QCOMPARE(anyElided, width < 1024);
        QVERIFY(
            !brindle::qttest::saveScreenshot(&plot, "plots", QString("numbers_") + QTest::currentDataTag()).isEmpty());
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
        // Read without waiting, so all statistics labels have to be filled in the same step as the
        // minimum.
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
        // A flat frame, so its mean of 9 tells when the new data has been plotted. Checking the
        // range before that would prove nothing about the refresh.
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
        // The vertical plot has one point per row, so this frame of 30 columns and 50 rows gives
        // it 50.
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
        // The lower end was raised to 10 first, so 8 lies below it and has to push it down to 7 to
        // keep the range non-empty.
        xMax->setValue(8);  // at or below the lower end: the lower end moves to 7
        QCOMPARE(xMin->value(), 7);
        QCOMPARE(xMax->value(), 8);
        xMin->setValue(30);  // past the upper end: the upper end follows
        // The upper end goes one above the lower, but not beyond the spin box's maximum.
        QCOMPARE(xMax->value(), 31 > xMax->maximum() ? xMax->maximum() : 31);
        yMin->setValue(100);
        yMax->setValue(200);
        // The y axis shows the chosen range enlarged by 10 % about its centre.
        const QCPRange y = plot.customPlot()->yAxis->range();
        // The range 100 to 200 has its centre at 150 and half its width is 50. Enlarged by a tenth
        // that is 55, so the axis runs from 95 to 205.
        QCOMPARE(y.lower, 150.0 - 55.0);
        QCOMPARE(y.upper, 150.0 + 55.0);
    }

    void csvUnderLocales_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("separator");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << ",";
        // German writes the decimal point as a comma, so the cells need another separator to stay
        // apart.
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
        const QStringList expectedHeader = {"Title" + separator + "Horizontal Line Plot",
                                            "Start x" + separator + "0",
                                            "Start y" + separator + "0",
                                            "Width" + separator + "5",
                                            "Height" + separator + "2",
                                            ""};
        QCOMPARE(lines.mid(0, 6), expectedHeader);
        // The data follows the five header lines and the blank one. value() gives an empty string
        // if the row is absent, so the count below fails cleanly.
        const QStringList cells = lines.value(6).split(separator);
        QCOMPARE(cells.size(), 7);  // name, five values, the empty cell after the last separator
        QCOMPARE(cells.first(), QString("RED"));
        for (int x = 0; x < 5; ++x) {
            bool ok = false;
            // Parsed with the locale under test, because the number is written in that locale's
            // form.
            QCOMPARE(locale.toDouble(cells[x + 1], &ok), 1000.0 + 10 * x);
            QVERIFY(ok);
        }
        // The ROI is the header's rectangle.
        plot.setROI(QRect(1, 0, 3, 2));
        // The ROI takes effect with a later refresh. Exporting before the count has changed to 3
        // could still write the old data.
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 3, kWait);
        QCOMPARE(plot.exportToCSV(path), 0);
        QCOMPARE(readLines(path).mid(1, 4), QStringList({"Start x" + separator + "1", "Start y" + separator + "0",
                                                         "Width" + separator + "3", "Height" + separator + "2"}));
    }

    void histogramCsvRows() {
        // Fixes the separator to a comma, which the splitting below relies on.
        const LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
        QTemporaryDir dir;
        HistogramPlot plot(settings());
        plot.show();
        auto picture = frame(ramp8(256, 8));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        QCOMPARE(plot.exportToCSV(dir.filePath("h.csv")), 0);
        const QStringList lines = readLines(dir.filePath("h.csv"));
        // Shares its name with the namespace of object names. `names::kMaxValue` further down
        // still works, because a lookup before :: ignores variables.
        QStringList names;
        for (const QString& line : lines.mid(6)) {
            if (!line.isEmpty()) names << line.section(',', 0, 0);
        }
        QCOMPARE(names, QStringList({"RED", "GREEN", "BLUE", "ALPHA", "TOTAL"}));
        // Every level holds 8 pixels; a mono picture has its one distribution only.
        QCOMPARE(lines[6].split(',').mid(1, 3), QStringList({"8", "8", "8"}));
        // 256 counts, plus the name in front and the empty cell after the last separator.
        QCOMPARE(lines[6].split(',').size(), 256 + 2);
        // The channels without data keep their rows, as name and separator alone, so the row
        // layout is the same for grey and colour. Row 7 belongs to names[1], GREEN.
        for (int row : {7, 8, 9, 10}) QCOMPARE(lines[row], names[row - 6] + ",");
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
        // Answers are queued before the clicks, because a modal dialog holds click() until it is
        // closed. They are used in order: the first click is cancelled, the second gets the path.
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
        // Each frame is uniformly its own number, so the maximum alone tells which one is plotted.
        // They are built before the thread starts, which then does nothing but hand them over.
        for (int i = 1; i <= 20; ++i) frames.push_back(frame(grey8(32, 8, [i](int, int) { return i; })));
        std::thread stream([&] {
            for (const auto& f : frames) plot.onNewImageData(f, false);
        });
        // While it waits here the GUI thread handles no events, so the burst piles up. Frames in
        // between may be skipped; the test asks only that the last one ends up on display.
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
        for (int i = 0; i < 8; ++i)
            frames.push_back(frame(grey8(64 + i, 16, [i](int x, int) { return (x + i) % 256; })));
        std::atomic<bool> done{false};
        std::thread stream([&] {
            for (int i = 0; i < 1000; ++i) {
                histogram.onNewImageData(frames[i % frames.size()], false);
                line.onNewImageData(frames[i % frames.size()], false);
            }
            done.store(true);
        });
        int exports = 0;
        const QDeadlineTimer deadline(kWait);
        // Goes on after the feed has ended until five exports have succeeded, so a fast feed
        // cannot leave the export untested. The deadline keeps it from running for ever.
        while ((!done.load() || exports < 5) && !deadline.hasExpired()) {
            for (Plot* plot : {static_cast<Plot*>(&histogram), static_cast<Plot*>(&line)}) {
                // An export that does not return 0 is not a failure here, it is just not counted.
                if (!plot->getLastImage().isNull() && plot->exportToCSV(dir.filePath("f.csv")) == 0) ++exports;
                // One wheel notch, up or down by the parity of the successful exports, so the zoom
                // moves both ways instead of growing steadily.
                QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, exports % 2 ? 120 : -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                plot->onMouseWheel(&wheel);
            }
            // Runs the event loop, without which the plots could not show new results while this
            // loop is busy.
            QTest::qWait(5);
        }
        // Must come before the checks: a failing check returns from the function, and destroying a
        // thread that is still joinable ends the process.
        stream.join();
        QVERIFY2(exports >= 5, qPrintable(QString("%1 exports before the deadline").arg(exports)));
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
        // The largest value is 3 * 31 = 93, so no channel overflows, and the three slopes differ.
        auto colour = frame(rgb8(32, 4, [](int x, int) { return qRgb(x, 2 * x, 3 * x); }));
        histogram.onNewImageData(colour, false);
        line.onNewImageData(colour, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(histogram) && plotted(line), kWait);
        PlotOptions* options = line.getPlotOptions();
        options->makeActive();
        // isVisible() is false for any child of a hidden window. Without waiting for the window,
        // the two checks for hidden boxes would pass for the wrong reason.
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
        // Uses the graph pointer taken before, so the plot has to keep its graph objects when the
        // source changes from colour to grey.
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
        // Read after the resize, so the comparison shows the effect of the wheel alone.
        const QSize large = plot.getImageView()->viewrect.virtualSize();
        wheelUp();
        QCOMPARE(plot.getImageView()->viewrect.virtualSize(), large);

        // Reset drops the ROI and plots the last image whole again.
        plot.setROI(QRect(10, 0, 20, 10));
        // Waiting for 20 makes sure the ROI was in force, so that the 100 after the reset means a
        // new evaluation.
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 20, kWait);
        child<QPushButton>(&plot, names::kResetButton)->click();
        // The ROI is dropped during the click itself, while the points and the spin box follow
        // with the next refresh.
        QVERIFY(plot.currentROI().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(plot.getDataCount(), 100, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(child<QSpinBox>(&plot, names::kXMax)->value(), 100, kWait);
    }

    void mouseCoordinates() {
        HorizontalLinePlot plot(settings());
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        auto picture = frame(ramp8(200, 10));
        plot.onNewImageData(picture, false);
        QTRY_VERIFY_WITH_TIMEOUT(plotted(plot), kWait);
        // A point of the rendered plot at x 50.5, y 100.5, moved by where the picture lies in the view.
        const QPointF inPlot(plot.customPlot()->xAxis->coordToPixel(50.5),
                             plot.customPlot()->yAxis->coordToPixel(100.5));
        // coordToPixel answers in pixels of the rendered plot, but the handler gets view
        // positions, so the picture's place in the view has to be added.
        const QPointF offset(plot.getImageView()->viewrect.virtualPos());
        QMouseEvent move(QEvent::MouseMove, inPlot + offset, QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        plot.onMouseMove(&move);
        QCOMPARE(child<QLabel>(&plot, names::kXValue)->text(), QString("50"));
        QCOMPARE(child<QLabel>(&plot, names::kYValue)->text(), QString("100"));
        // Left of the axis: no coordinates.
        QMouseEvent outside(QEvent::MouseMove, QPointF(-500, -500), QPointF(), Qt::NoButton, Qt::NoButton,
                            Qt::NoModifier);
        plot.onMouseMove(&outside);
        QVERIFY(child<QLabel>(&plot, names::kXValue)->text().isEmpty());
    }

    void selectROIWithoutImage() {
        HorizontalLinePlot plot(settings());
        auto* button = child<QPushButton>(&plot, names::kSelectROI);
        // The click checks the button. With no image to select in, the plot has to uncheck it
        // again before click() returns.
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
        // An image that is missing or unreadable loads as a null QImage of width 0, so this proves
        // the file can be decoded.
        QVERIFY(QImage(path).width() > 0);
        // Too little space: a warning box and no file.
        ImgFileUtil::setFreeSpaceQuery([](const QString&) { return std::optional<std::uint64_t>(10); });
        const QString second = dir.filePath("second.png");
        responder.answerFileDialog(second);
        // The click opens two dialogs one after the other, so both answers are queued: the path
        // first, then the warning.
        responder.answerMessageBox(QMessageBox::Ok);
        child<QPushButton>(&plot, names::kSaveButton)->click();
        // Reset before the checks, since a failing one would return and leave the replaced query
        // to later tests.
        ImgFileUtil::setFreeSpaceQuery({});
        QVERIFY(!QFile::exists(second));
        QCOMPARE(responder.seen().last().title, QString("Unable to save file - insufficient disk space available."));
    }

    void screenshotsOverARampFrame() {
        // The channels differ by direction: across the columns red rises while blue's mean stays
        // at 126; down the rows blue rises from 0 to 252 while red stays at 127.5. Each profile so
        // shows sloping and level curves together.
        const QImage rampImage = rgb8(512, 64, [](int x, int y) { return qRgb(x / 2, (x + 4 * y) % 256, 4 * y); });
        HistogramPlot histogram(settings());
        HorizontalLinePlot horizontal(settings());
        VerticalLinePlot vertical(settings());
        const struct {
            Plot* plot;
            const char* name;
        } plots[] = {
            {&histogram, "histogram"}, {&horizontal, "horizontal_line_plot"}, {&vertical, "vertical_line_plot"}};
        auto picture = frame(rampImage);
        for (const auto& p : plots) {
            p.plot->resize(1024, 600);
            p.plot->show();
            QVERIFY(QTest::qWaitForWindowExposed(p.plot));
            p.plot->onNewImageData(picture, true);
            QTRY_VERIFY_WITH_TIMEOUT(plotted(*p.plot), kWait);
            // The view is fitted after the first picture; the static picture is drawn again at that zoom.
            QTRY_VERIFY_WITH_TIMEOUT(drawnAtItsZoom(*p.plot), kWait);
            QVERIFY(!brindle::qttest::saveScreenshot(p.plot, "plots", p.name).isEmpty());
        }
    }

private:
    // The range the axis really shows, to compare with what the spin boxes say.
    static QCPRange customX(Plot& plot) { return plot.customPlot()->xAxis->range(); }
};

// Creates the QApplication that widgets need before the tests run. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PlotWindowTest)
#include "plot_window_test.moc"
