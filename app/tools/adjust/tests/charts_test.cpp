#include <algorithm>
#include <atomic>
#include <QtTest>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <functional>
#include <memory>

#include <qttest/QtTestSupport.h>

#include "adjust/AdjustmentCalculator.h"

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::ChartSettings;
using Opener = void (AdjustmentCalculator::*)(const ChartSettings&, QQmlApplicationEngine*) const;
using Values = QList<QPair<QString, QVariant>>;

// A point of the plot that must show a colour: x from the plot's left edge and y from its
// bottom edge, as fractions of the plot.
struct Probe {
    double x;
    double y;
    QColor colour;
    QString what;
};
using Probes = QList<Probe>;

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Probes)

namespace {

struct OpenChart {
    std::unique_ptr<QQmlApplicationEngine> engine = std::make_unique<QQmlApplicationEngine>();
    QQuickWindow* window = nullptr;
};

// Where a value lies on an axis from lo to hi, as a fraction.
double along(double value, double lo, double hi) { return (value - lo) / (hi - lo); }

// The plot inside the window: the white area keeps 10 pixels of margin, the plot 60 on the
// left, 40 at the top, 25 on the right and 40 at the bottom of it.
QRectF plotRect(QSize window) { return QRectF(10 + 60, 10 + 40, window.width() - 20 - 85, window.height() - 20 - 80); }

// A pixel near the point with about the colour (lines are smoothed at their edges).
bool showsColour(const QImage& image, QPointF at, const QColor& colour) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(qRound(at.x()) + dx, qRound(at.y()) + dy);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                24)
                return true;
        }
    }
    return false;
}

// The probes the picture fails, named.
QStringList missedProbes(const QImage& image, const Probes& probes) {
    const QRectF plot = plotRect(image.size());
    QStringList missed;
    for (const Probe& p : probes) {
        const QPointF at(plot.left() + p.x * plot.width(), plot.bottom() - p.y * plot.height());
        if (!showsColour(image, at, p.colour))
            missed << QStringLiteral("%1 at (%2, %3): %4")
                          .arg(p.what)
                          .arg(at.x())
                          .arg(at.y())
                          .arg(image.pixelColor(at.toPoint()).name());
    }
    return missed;
}

// Frames the window has shown so far. The render thread swaps them, so they are counted there
// (a QSignalSpy would be filled on that thread while this one reads it); the count outlives the
// connection, which may still be called as the window goes.
std::shared_ptr<std::atomic<int>> countFrameSwaps(QQuickWindow* window) {
    auto count = std::make_shared<std::atomic<int>>(0);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [count] { ++*count; }, Qt::DirectConnection);
    return count;
}

OpenChart open(Opener opener, const ChartSettings& settings) {
    OpenChart chart;
    (AdjustmentCalculator().*opener)(settings, chart.engine.get());
    if (chart.engine->rootObjects().size() == 1) {
        chart.window = qobject_cast<QQuickWindow*>(chart.engine->rootObjects().first());
    }
    return chart;
}

}  // namespace

class AdjustChartsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        brindle::qttest::failOnConnectWarnings();
        // A chart reading a property that was never set warns; any warning fails.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    // Limits: delta X 1.5, delta Y 1.0, angle 0.5, modulation 40, deviation 2.0. Each chart shows
    // its values where an independent reckoning of its axes puts them, in the colours of their
    // state (green within the limit, red beyond it).
    void opensAndDraws_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<Values>("values");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<QStringList>("texts");  // shown by the chart's text items
        const QColor green("green"), red("red"), blue("blue"), white("white");
        QTest::newRow("AnglePolarChartWin")
            << &AdjustmentCalculator::openAnglePolarChart << Values{{"angleValue", 0.3}} << Probes{}
            << QStringList{"Angle: 0.30\u00b0", "Limit: 0.50\u00b0", "18.00\"", "30.00\""};
        {
            // X axis -1.8 ... 1.8 (1.2 x the limit); Y axis -1.68 (1.2 x the value) ... 1.2.
            const double x = along(0.8, -1.8, 1.8), y = along(-1.4, -1.68, 1.2);
            QTest::newRow("DeltaPositionChartWin")
                << &AdjustmentCalculator::openDeltaPositionChart << Values{{"valueDeltaX", 0.8}, {"valueDeltaY", -1.4}}
                << Probes{{x, 0.85, green, "delta X 0.8 within 1.5"},
                          {0.2, y, red, "delta Y -1.4 beyond 1.0"},
                          {x, y, red, "the point, red when either is beyond"},
                          {1 - x, 0.85, white, "nothing at -0.8"}}
                << QStringList{};
        }
        {
            // -3.0 (1.2 x the right value) ... 2.4 (1.2 x the limit).
            const auto y = [](double v) { return along(v, -3.0, 2.4); };
            QTest::newRow("DeviationChartWin")
                << &AdjustmentCalculator::openDeviationChart
                << Values{{"valueDevLeft", 2.0}, {"valueDevRight", -2.5}, {"valueDevMean", -0.25}}
                << Probes{{0.2, y(2.0), green, "left 2.0 at the limit"},
                          {0.8, y(-2.5), red, "right -2.5 beyond it"},
                          {0.65, y(-0.25), green, "mean -0.25"},
                          {0.8, y(2.0) + 0.02, white, "no right line at the left's level"}}
                << QStringList{};
        }
        QTest::newRow("ModulationBarChartMonoWin")
            << &AdjustmentCalculator::openModulationBarChartMono << Values{{"value", 35.0}, {"valueMax", 52.5}}
            << Probes{{0.5, 0.175, QColor("gray"), "value 35"},
                      {0.5, 0.4375, QColor("lightgray"), "maximum 52.5 above it"},
                      {0.5, 0.62, white, "nothing above the maximum"}}
            << QStringList{};
        QTest::newRow("ModulationBarChartRGBWin")
            << &AdjustmentCalculator::openModulationBarChartRGB
            << Values{{"redValue", 45.0}, {"greenValue", 62.0}, {"blueValue", 20.0},
                      {"redMax", 50.0},   {"greenMax", 70.0},   {"blueMax", 38.0}}
            << Probes{{1.0 / 6, 0.225, red, "red 45"},
                      {1.0 / 6, 0.475, QColor("salmon"), "red maximum 50"},
                      {0.5, 0.31, green, "green 62"},
                      {0.5, 0.66, QColor("lightgreen"), "green maximum 70"},
                      {5.0 / 6, 0.10, blue, "blue 20"},
                      {5.0 / 6, 0.29, QColor("lightblue"), "blue maximum 38"},
                      {5.0 / 6, 0.45, white, "nothing above the blue maximum"}}
            << QStringList{};
        {
            // A pointer from the middle of the bottom edge turns from left (0) to right (100);
            // the view spans -1 ... 1 across and 0 ... 1 up. Looked at 70 % along its length.
            const auto tip = [](double value, const QColor& colour, const QString& what) {
                const double a = value / 100 * M_PI;
                return Probe{along(-0.7 * std::cos(a), -1, 1), 0.7 * std::sin(a), colour, what};
            };
            QTest::newRow("ModulationPolarChartWin")
                << &AdjustmentCalculator::openModulationPolarChart
                << Values{{"redValue", 45.0}, {"greenValue", 62.0}, {"blueValue", 28.0}}
                << Probes{tip(45, red, "red 45"), tip(62, green, "green 62"), tip(28, blue, "blue 28"),
                          tip(40, QColor("magenta"), "limit 40")}
                << QStringList{};
        }
    }

    void opensAndDraws() {
        QFETCH(Opener, opener);
        QFETCH(Values, values);
        QFETCH(Probes, probes);
        QFETCH(QStringList, texts);
        OpenChart chart = open(opener, ChartSettings{true, 1.5, 1.0, 0.5, 40.0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        for (const auto& [name, value] : values) chart.engine->rootContext()->setContextProperty(name, value);

        // The 30 ms timer repaints; the needle turns over 500 ms.
        const auto swapped = countFrameSwaps(chart.window);
        QTRY_VERIFY_WITH_TIMEOUT(*swapped >= 3, 10000);
        if (auto* needle = chart.window->findChild<QQuickItem*>(QStringLiteral("needle"))) {
            QTRY_COMPARE_WITH_TIMEOUT(needle->rotation(), 18.0, 10000);  // 0.3 / 0.5 × 30
        }
        QImage image;
        QStringList missed;
        QTRY_VERIFY2_WITH_TIMEOUT((image = chart.window->grabWindow().convertToFormat(QImage::Format_RGB32),
                                   missed = missedProbes(image, probes), missed.isEmpty()),
                                  qPrintable(missed.join("; ")), 10000);
        QStringList shown;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->property("text").isValid()) shown << item->property("text").toString();
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(chart.window->contentItem());
        for (const QString& text : texts) QVERIFY2(shown.contains(text), qPrintable(shown.join(" | ")));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 8, "the chart drew next to nothing");
        QVERIFY(!brindle::qttest::saveScreenshot(image, QStringLiteral("adjust"),
                                                 QString::fromLatin1(QTest::currentDataTag()))
                     .isEmpty());
    }

    // At the size the adjustment window gives a chart, its value labels keep apart from each
    // other and inside the chart, with the widest values they show.
    void labelsKeepApartWhenSmall_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<Values>("values");
        QTest::addColumn<int>("count");  // labels the chart shows
        QTest::newRow("DeviationChartWin")
            << &AdjustmentCalculator::openDeviationChart
            << Values{{"valueDevLeft", -12.3456}, {"valueDevRight", -12.3456}, {"valueDevMean", -12.3456}} << 3;
        QTest::newRow("ModulationBarChartRGBWin")
            << &AdjustmentCalculator::openModulationBarChartRGB
            << Values{{"redValue", 100.0}, {"greenValue", 100.0}, {"blueValue", 100.0},
                      {"redMax", 100.0},   {"greenMax", 100.0},   {"blueMax", 100.0}}
            << 8;
    }

    void labelsKeepApartWhenSmall() {
        QFETCH(Opener, opener);
        QFETCH(Values, values);
        QFETCH(int, count);
        OpenChart chart = open(opener, ChartSettings{true, 1.5, 1.0, 0.5, 40.0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        for (const auto& [name, value] : values) chart.engine->rootContext()->setContextProperty(name, value);
        chart.window->setVisibility(QWindow::Windowed);
        chart.window->resize(290, 175);
        QTRY_COMPARE_WITH_TIMEOUT(chart.window->size(), QSize(290, 175), 10000);
        static const QStringList names{"barValue",      "barMax",         "valueLegend",  "maxLegend",
                                       "deviationLeft", "deviationRight", "deviationMean"};
        QList<QPair<QString, QRectF>> labels;
        const QRectF inside(QPointF(0, 0), chart.window->size());
        const auto gather = [&] {
            labels.clear();
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
                if (!item->isVisible()) return;
                if (names.contains(item->objectName()))
                    labels << qMakePair(item->property("text").toString(),
                                        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
                for (QQuickItem* child : item->childItems()) collect(child);
            };
            collect(chart.window->contentItem());
            // Laid out at the new size once every label is inside it.
            return labels.size() == count && std::all_of(labels.begin(), labels.end(), [&](const auto& label) {
                       return inside.contains(label.second);
                   });
        };
        QString seen;
        QTRY_VERIFY2_WITH_TIMEOUT(gather(),
                                  qPrintable(seen =
                                                 [&] {
                                                     QStringList out;
                                                     for (const auto& [text, rect] : labels)
                                                         out << QStringLiteral("%1 at %2,%3 %4x%5")
                                                                    .arg(text)
                                                                    .arg(rect.x())
                                                                    .arg(rect.y())
                                                                    .arg(rect.width())
                                                                    .arg(rect.height());
                                                     return out.join("; ");
                                                 }()),
                                  10000);
        for (int i = 0; i < labels.size(); ++i) {
            QVERIFY2(inside.contains(labels[i].second), qPrintable(labels[i].first));
            for (int j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!labels[i].second.intersects(labels[j].second),
                         qPrintable(labels[i].first + QStringLiteral(" / ") + labels[j].first));
        }
        QVERIFY(!brindle::qttest::saveScreenshot(chart.window->grabWindow(), QStringLiteral("adjust"),
                                                 QStringLiteral("%1-small").arg(QTest::currentDataTag()))
                     .isEmpty());
    }

    void needleAngle_data() {
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("needle");
        QTest::newRow("1.5 x limit") << 2.0 << 3.0 << 45.0;
        QTest::newRow("0.5 x limit") << 2.0 << 1.0 << 15.0;
        QTest::newRow("3 x limit") << 2.0 << 6.0 << 90.0;
        QTest::newRow("4 x limit") << 2.0 << 8.0 << 120.0;
        QTest::newRow("-4 x limit") << 2.0 << -8.0 << -120.0;
        QTest::newRow("limit 0, positive") << 0.0 << 5.0 << 120.0;
        QTest::newRow("limit 0, negative") << 0.0 << -5.0 << -120.0;
        QTest::newRow("limit 0, angle 0") << 0.0 << 0.0 << 0.0;
    }

    void needleAngle() {
        QFETCH(double, limit);
        QFETCH(double, angle);
        QFETCH(double, needle);
        ChartSettings s;
        s.limitAngle = limit;
        OpenChart chart = open(&AdjustmentCalculator::openAnglePolarChart, s);
        QVERIFY(chart.window != nullptr);
        chart.engine->rootContext()->setContextProperty(QStringLiteral("angleValue"), angle);
        QCOMPARE(chart.window->property("needleAngle").toDouble(), needle);
    }

    // A deviation of exactly the limit is still good (green); just above it is not.
    void deviationAtTheLimitIsGreen() {
        OpenChart chart = open(&AdjustmentCalculator::openDeviationChart, ChartSettings{true, 0, 0, 0, 0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        QQmlContext* context = chart.engine->rootContext();
        context->setContextProperty(QStringLiteral("valueDevLeft"), 2.0);
        context->setContextProperty(QStringLiteral("valueDevRight"), 2.01);
        context->setContextProperty(QStringLiteral("valueDevMean"), -2.05);
        const auto swapped = countFrameSwaps(chart.window);
        QTRY_VERIFY_WITH_TIMEOUT(*swapped >= 3, 10000);
        const QImage image = chart.window->grabWindow().convertToFormat(QImage::Format_RGB32);
        brindle::qttest::saveScreenshot(image, QStringLiteral("adjust"), QStringLiteral("DeviationChartWin-at-limit"));
        // Only the left line can be green inside the plot; the value texts lie below it.
        const auto greenIn = [&](int x0, int x1) {
            for (int y = 50; y < image.height() - 60; ++y) {
                for (int x = x0; x < x1; ++x) {
                    if (image.pixel(x, y) == qRgb(0, 128, 0)) return true;
                }
            }
            return false;
        };
        // The plot spans from 70 pixels to 35 pixels before the right edge (ChartWindow.qml).
        const int plotLeft = 70;
        const int plotRight = image.width() - 35;
        const int middle = (plotLeft + plotRight) / 2;
        QVERIFY(greenIn(plotLeft + 5, middle - 5));
        QVERIFY(!greenIn(middle + 5, plotRight - 5));
    }

    void zoomIgnoresSmallDrags() {
        OpenChart chart = open(&AdjustmentCalculator::openDeviationChart, ChartSettings{true, 0, 0, 0, 0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(chart.window, Qt::LeftButton, {}, from);
            QTest::mouseMove(chart.window, to);
            QTest::mouseRelease(chart.window, Qt::LeftButton, {}, to);
        };
        drag({200, 200}, {260, 208});  // 8 pixels high: no zoom
        QVERIFY(chart.window->property("zoom").isNull());
        drag({200, 120}, {260, 220});
        const QVariantList zoom = chart.window->property("zoom").toList();
        QCOMPARE(zoom.size(), 2);
        QVERIFY(zoom[0].toDouble() < zoom[1].toDouble());
        QTest::mouseDClick(chart.window, Qt::LeftButton, {}, {200, 200});
        QTRY_VERIFY(chart.window->property("zoom").isNull());
    }

    void openingNeedsAnEngine() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 AdjustmentCalculator().openDeviationChart(ChartSettings{}, nullptr));
    }
};

QTEST_MAIN(AdjustChartsTest)
#include "charts_test.moc"
