/*
 * Tests the QML chart windows that AdjustmentCalculator opens: that they draw, how far the needle
 * turns, which colour a value at the limit gets, and how zooming by mouse works. For the chart
 * tests, open() creates a fresh engine, lets the calculator load the chart and picks out the
 * window. The tests then set values as context properties of that engine and look at window
 * properties or at a grabbed image. Nearly all the waiting is done by retrying up to a time limit,
 * since drawing and animation need the event loop.
 */
#include <QtTest>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <memory>

#include <qttest/QtTestSupport.h>

#include "adjust/AdjustmentCalculator.h"

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::ChartSettings;
using Opener = void (AdjustmentCalculator::*)(const ChartSettings&, QQmlApplicationEngine*) const;
using Values = QList<QPair<QString, QVariant>>;

// Test data columns are stored by meta-type, and a pointer to a member function has none until it
// is declared.
Q_DECLARE_METATYPE(Opener)

namespace {

// The engine owns the window it loaded, so the plain pointer is valid only as long as the engine
// lives. Keeping both together makes the window last for the whole test.
struct OpenChart {
    std::unique_ptr<QQmlApplicationEngine> engine = std::make_unique<QQmlApplicationEngine>();
    QQuickWindow* window = nullptr;
};

// The calculator is a temporary that is gone after the call, so the chart must work without it.
// The window stays null unless the engine holds exactly one root object and that is a
// QQuickWindow; callers check for this.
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
    // Qt Test calls this before each test function and each data row. The warning rule holds only
    // for the running test, so it has to be set again every time.
    void init() {
        brindle::qttest::failOnConnectWarnings();
        // A chart reading a property that was never set warns; any warning fails.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    // Each row pairs an opener with the context properties its chart gets. The row name also
    // becomes the name of the screenshot.
    void opensAndDraws_data() {
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<Values>("values");
        QTest::newRow("AnglePolarChartWin")
            << &AdjustmentCalculator::openAnglePolarChart << Values{{"angleValue", 0.3}};
        QTest::newRow("DeltaPositionChartWin")
            << &AdjustmentCalculator::openDeltaPositionChart << Values{{"valueDeltaX", 0.8}, {"valueDeltaY", -1.4}};
        QTest::newRow("DeviationChartWin")
            << &AdjustmentCalculator::openDeviationChart
            << Values{{"valueDevLeft", 2.0}, {"valueDevRight", -2.5}, {"valueDevMean", -0.25}};
        QTest::newRow("ModulationBarChartMonoWin")
            << &AdjustmentCalculator::openModulationBarChartMono << Values{{"value", 35.0}, {"valueMax", 52.5}};
        QTest::newRow("ModulationBarChartRGBWin")
            << &AdjustmentCalculator::openModulationBarChartRGB
            << Values{{"redValue", 45.0}, {"greenValue", 62.0}, {"blueValue", 20.0},
                      {"redMax", 50.0},   {"greenMax", 70.0},   {"blueMax", 38.0}};
        QTest::newRow("ModulationPolarChartWin")
            << &AdjustmentCalculator::openModulationPolarChart
            << Values{{"redValue", 45.0}, {"greenValue", 62.0}, {"blueValue", 28.0}};
    }

    void opensAndDraws() {
        QFETCH(Opener, opener);
        QFETCH(Values, values);
        OpenChart chart = open(opener, ChartSettings{true, 1.5, 1.0, 0.5, 40.0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        // The values arrive after the window is on screen, so the chart has to follow changes and
        // not just draw what it was opened with.
        for (const auto& [name, value] : values) chart.engine->rootContext()->setContextProperty(name, value);

        // The 30 ms timer repaints; the needle turns over 500 ms.
        QSignalSpy swapped(chart.window, &QQuickWindow::frameSwapped);
        // The spy is created after the values are set, so frames drawn for the bare window before
        // that do not count.
        QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= 3, 10000);
        // Charts without an item of this name skip the check. The comparison is retried because
        // the needle is still turning towards its final angle.
        if (auto* needle = chart.window->findChild<QQuickItem*>(QStringLiteral("needle"))) {
            QTRY_COMPARE_WITH_TIMEOUT(needle->rotation(), 18.0, 10000);  // 0.3 / 0.5 × 30
        }
        const QImage image = chart.window->grabWindow();
        QVERIFY(!image.isNull());
        QSet<QRgb> colours;
        // Every third pixel in both directions is enough to tell a drawn chart from a blank one:
        // 300 by 300 pixels give 100 by 100 samples.
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        }
        QVERIFY2(colours.size() > 8, "the chart drew next to nothing");
        // An empty result means that the screenshot was not saved, which fails the test.
        QVERIFY(!brindle::qttest::saveScreenshot(image, QStringLiteral("adjust"),
                                                 QString::fromLatin1(QTest::currentDataTag()))
                     .isEmpty());
    }

    // The needle turns 30 degrees per limit: an angle of 3.0 with a limit of 2.0 is 1.5 limits, so
    // 45 degrees. A limit of 0 allows no division, so the sign alone decides between 120 and -120,
    // and an angle of 0 stays at 0.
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
        // Reads the window's computed angle and not the rotation of the animated item, so it can
        // be compared at once.
        QCOMPARE(chart.window->property("needleAngle").toDouble(), needle);
    }

    // A deviation of exactly the limit is still good (green); just above it is not.
    void deviationAtTheLimitIsGreen() {
        // The last setting, 2.0, is the limit: the left value meets it exactly, the right one is
        // 0.01 above it, and the mean exceeds it in size with a negative sign.
        OpenChart chart = open(&AdjustmentCalculator::openDeviationChart, ChartSettings{true, 0, 0, 0, 0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        QQmlContext* context = chart.engine->rootContext();
        context->setContextProperty(QStringLiteral("valueDevLeft"), 2.0);
        context->setContextProperty(QStringLiteral("valueDevRight"), 2.01);
        context->setContextProperty(QStringLiteral("valueDevMean"), -2.05);
        QSignalSpy swapped(chart.window, &QQuickWindow::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= 3, 10000);
        // In this format each pixel has full alpha, as qRgb() returns it, so colours can be
        // compared directly.
        const QImage image = chart.window->grabWindow().convertToFormat(QImage::Format_RGB32);
        brindle::qttest::saveScreenshot(image, QStringLiteral("adjust"), QStringLiteral("DeviationChartWin-at-limit"));
        // Only the left line can be green inside the plot; the value texts lie below it.
        const auto greenIn = [&](int x0, int x1) {
            // Leaves out the top 50 and the bottom 60 rows, which keeps the value texts out of the
            // search.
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
        // For an image 505 pixels wide the plot runs from 70 to 470 and its middle is 270. With
        // the margins of 5 pixels the left search covers 75 to 264 and the right one 275 to 464,
        // so nothing at the middle counts for either side.
        const int middle = (plotLeft + plotRight) / 2;
        QVERIFY(greenIn(plotLeft + 5, middle - 5));
        QVERIFY(!greenIn(middle + 5, plotRight - 5));
    }

    void zoomIgnoresSmallDrags() {
        OpenChart chart = open(&AdjustmentCalculator::openDeviationChart, ChartSettings{true, 0, 0, 0, 0, 2.0});
        QVERIFY(chart.window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(chart.window));
        // The move between press and release lets the chart see the pointer travel, as in a real
        // drag.
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(chart.window, Qt::LeftButton, {}, from);
            QTest::mouseMove(chart.window, to);
            QTest::mouseRelease(chart.window, Qt::LeftButton, {}, to);
        };
        drag({200, 200}, {260, 208});  // 8 pixels high: no zoom
        QVERIFY(chart.window->property("zoom").isNull());
        // This drag is 100 pixels high, so it does zoom. The property then holds two values, the
        // lower one first.
        drag({200, 120}, {260, 220});
        const QVariantList zoom = chart.window->property("zoom").toList();
        QCOMPARE(zoom.size(), 2);
        QVERIFY(zoom[0].toDouble() < zoom[1].toDouble());
        // A double click takes the zoom back to null, the state before the first drag.
        QTest::mouseDClick(chart.window, Qt::LeftButton, {}, {200, 200});
        QTRY_VERIFY(chart.window->property("zoom").isNull());
    }

    // The settings are plain defaults, and the null engine alone has to cause the exception.
    void openingNeedsAnEngine() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 AdjustmentCalculator().openDeviationChart(ChartSettings{}, nullptr));
    }
};

// Supplies main() with the application object that windows need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AdjustChartsTest)
#include "charts_test.moc"
