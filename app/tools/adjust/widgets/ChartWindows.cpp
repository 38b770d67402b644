// Opening the adjustment chart windows: each sets every context property its chart
// reads, in a fixed order, before the QML file is loaded (an unset one reads as undefined).
#include "adjust/AdjustmentCalculator.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>
#include <QVariant>

namespace brindle::adjust {

namespace {

using Property = std::pair<const char*, QVariant>;

// Sets the properties on the root context in list order, so everything the loaded QML tree reads
// is already there. Names and the URL go through fromLatin1, so they have to stay plain Latin-1
// text.
void openChart(QQmlApplicationEngine* engine, const char* url, std::initializer_list<Property> properties) {
    // Checked before anything is touched, so a null engine fails with no property set.
    if (engine == nullptr) throw std::invalid_argument("A chart window needs a QML engine.");
    QQmlContext* context = engine->rootContext();
    for (const Property& p : properties) context->setContextProperty(QString::fromLatin1(p.first), p.second);
    // A failed load is not reported from here. The caller finds out by looking for an empty
    // rootObjects() list on the engine, as JustageWindow::openChart does.
    engine->load(QUrl(QString::fromLatin1(url)));
}

}  // namespace

// The range is twice the limit, which puts the limit at half scale: a limitAngle of 0.5 gives a
// rangeValue of 1.0. The angle of 1 is a starting value that JustageWindow::updateCharts replaces
// with the measured one.
void AdjustmentCalculator::openAnglePolarChart(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/AnglePolarChartWin.qml",
              {{"chartTitle", QStringLiteral("<font color=\"black\">Angle in &#176;</font> "
                                             "<font color=\"black\">-> Rotation-Z</font>")},
               {"showLimits", s.showLimits},
               {"angleValue", 1},
               {"rangeValue", 2 * s.limitAngle},
               {"limitValue", s.limitAngle},
               {"digitCount", 1},
               {"showValues", true}});
}

// This chart has a single value and maximum, named value and valueMax, where the RGB chart has one
// pair per colour. Code that updates or resets a modulation chart must therefore know which of the
// two is open.
void AdjustmentCalculator::openModulationBarChartMono(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/ModulationBarChartMonoWin.qml",
              {{"digitCount", 2},
               {"value", 0.0},
               {"valueMax", 0.0},
               {"chartTitle", QStringLiteral("Modulation")},
               {"showLimits", s.showLimits},
               {"showValues", true},
               {"limitValue", s.limitModulation},
               {"displayColor", QStringLiteral("gray")},
               {"displayLightColor", QStringLiteral("lightgray")}});
}

// All three colours start visible with values and maxima at 0.0. A newly opened chart knows
// nothing of earlier frames, so current values must be sent to it again after each reopening.
void AdjustmentCalculator::openModulationBarChartRGB(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/ModulationBarChartRGBWin.qml",
              {{"digitCount", 2},
               {"redValue", 0.0},
               {"greenValue", 0.0},
               {"blueValue", 0.0},
               {"redMax", 0.0},
               {"greenMax", 0.0},
               {"blueMax", 0.0},
               {"chartTitle", QStringLiteral("Modulation")},
               {"showLimits", s.showLimits},
               {"showValues", true},
               {"showRed", true},
               {"showGreen", true},
               {"showBlue", true},
               {"limitValue", s.limitModulation}});
}

// The display range starts 20 % above the limit so that the limit lies inside the scale: a limit
// of 5.0 gives 6.0. X and Y have separate limits, and updateCharts later replaces both ranges to
// suit the measured values.
void AdjustmentCalculator::openDeltaPositionChart(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/DeltaPositionChartWin.qml",
              {{"digitCount", 1},
               {"chartTitle", QStringLiteral("Position in Pixel")},
               {"showLimits", s.showLimits},
               {"showValues", true},
               {"valueDeltaX", 0.0},
               {"valueDeltaY", 0.0},
               {"limitValueDeltaX", s.limitDeltaX},
               {"limitValueDeltaY", s.limitDeltaY},
               {"displayValueDeltaX", s.limitDeltaX * 1.2},
               {"displayValueDeltaY", s.limitDeltaY * 1.2}});
}

// The same 1.2 headroom applies here, but one limit and one range serve the left, right and mean
// deviation alike.
void AdjustmentCalculator::openDeviationChart(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/DeviationChartWin.qml",
              {{"digitCount", 1},
               {"chartTitle", QStringLiteral("Deviation in %")},
               {"showLimits", s.showLimits},
               {"showValues", true},
               {"valueDevLeft", 0.0},
               {"valueDevRight", 0.0},
               {"valueDevMean", 0.0},
               {"limitValue", s.limitDeviation},
               {"displayValueDev", s.limitDeviation * 1.2}});
}

// Unlike the two bar charts, this one gets no maximum properties, which is why the window disables
// its reset button for maxima while pointers are shown.
void AdjustmentCalculator::openModulationPolarChart(const ChartSettings& s, QQmlApplicationEngine* engine) const {
    openChart(engine, "qrc:/ModulationPolarChartWin.qml",
              {{"digitCount", 2},
               {"redValue", 0.0},
               {"greenValue", 0.0},
               {"blueValue", 0.0},
               {"chartTitle", QStringLiteral("Modulation")},
               {"showLimits", s.showLimits},
               {"showValues", true},
               {"showRed", true},
               {"showGreen", true},
               {"showBlue", true},
               {"limitValue", s.limitModulation}});
}

}  // namespace brindle::adjust
