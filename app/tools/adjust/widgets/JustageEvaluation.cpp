// The evaluation of the window's image and the six chart windows it feeds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <brindle/log/log.h>

#include "JustageShared.h"
#include "OwnedFrame.h"
#include "adjust/window/JustageWindow.h"
#include "adjust/window/WindowMath.h"
#include "model/PixelFormatConversion.h"

using namespace brindle::adjust;
using namespace brindle::adjust::window;
namespace central = brindle::display::central;

namespace {

// Chart kinds: which opening operation makes a chart.
enum ChartKind {
    kAngleKind = 0,
    kDeltaPositionKind = 1,
    kDeviationKind = 2,
    // The modulation kinds come in groups of three so that a group's first value plus
    // kindOffset(slot) names one kind: the left slot in the mono group is 6 + 1 = 7. A new kind
    // must not break this spacing.
    kRgbBarFirst = 3,   // 3 right, 4 left, 5 middle
    kMonoBarFirst = 6,  // the same order
    kPointerFirst = 9,
};

// Offset of a modulation slot within a kind group (right, left, middle).
int kindOffset(int slot) {
    // Any slot other than right or left counts as the middle one, so callers should pass
    // modulation slots only.
    switch (slot) {
        case JustageWindow::kModulationRight: return 0;
        case JustageWindow::kModulationLeft: return 1;
        default: return 2;
    }
}

// Fills both results with fixed marker values, so the charts change visibly instead of keeping the
// last good reading. Index 2 is the one updateCharts sends to the angle chart, which then gets
// 20.0.
void notFound(JustageWindow::Position& position, JustageWindow::Deviation& deviation) {
    deviation = {kDeviationNotFound, kDeviationNotFound, kDeviationNotFound};
    position = {kPositionNotFound, kPositionNotFound, 20.0, 10.0};
}

}  // namespace

// at() throws std::out_of_range for a bad mode, and a negative one becomes a huge index and throws
// too. The reference is to the live list, whose contents change when the intervals are recomputed.
const std::vector<PixelInterval>& JustageWindow::rulerIntervals(int mode) const {
    return m_intervals.at(static_cast<std::size_t>(mode));
}

// Pulls the selection back to the nearest existing record: with 4 records, 7 becomes 3 and -2
// becomes 0. An empty list leaves the selection as it is, so callers still have to check the
// index.
void JustageWindow::clampSelectedRuler() {
    const auto count = static_cast<std::int32_t>(m_rulerSetup.rulerRecords.size());
    if (count == 0 || (m_rulerSetup.selectedRuler >= 0 && m_rulerSetup.selectedRuler < count)) return;
    m_rulerSetup.selectedRuler = m_rulerSetup.selectedRuler < 0 ? 0 : count - 1;
    const auto buttons = justage::cameraButtons(this);
    // Only the first six rulers are mirrored to a button here; a higher index stays selected
    // without one being checked.
    if (m_rulerSetup.selectedRuler < 6) buttons[static_cast<std::size_t>(m_rulerSetup.selectedRuler)]->setChecked(true);
}

void JustageWindow::updateCenterPatternWidth() {
    clampSelectedRuler();
    const auto i = static_cast<std::size_t>(m_rulerSetup.selectedRuler);
    // After the clamp this can be true only when there are no records; the width then keeps its
    // former value.
    if (i >= m_rulerSetup.rulerRecords.size()) return;
    const RulerRecord& r = m_rulerSetup.rulerRecords[i];
    // Half the smaller of the two distances, scaled by the safety factor: distances of 4.0 and 6.0
    // with a factor of 0.9 give 4.0 * 0.5 * 0.9 = 1.8.
    m_rulerSetup.calcData.centerPatternWidth =
        std::min(r.DistanceCenterToFirstPatternN, r.DistanceCenterToFirstPatternModulation) * 0.5 *
        m_rulerSetup.calcData.safetyMiddle;
}

// Returns how many of the six modes failed, so 0 means full success, and a missing calculator
// counts as six failures. One failing mode does not stop the others.
std::int32_t JustageWindow::updateRulerIntervals() {
    if (!m_calculator) return 6;
    // Must come before the loop, because the calculator receives m_rulerSetup, which holds this
    // width.
    updateCenterPatternWidth();
    std::int32_t failures = 0;
    for (int mode = 0; mode < 6; ++mode) {
        try {
            // A mode can fail in two ways, by a non-zero return or by std::invalid_argument, and
            // both add one to the count.
            if (m_calculator->computeRulerIntervals(m_rulerSetup, mode, m_intervals[static_cast<std::size_t>(mode)]) !=
                0) {
                ++failures;
            }
        } catch (const std::invalid_argument& e) {
            BLOG_DEBUG_TAG("JustageWindow::updateRulerIntervals") << "mode " << mode << ": " << e.what();
            ++failures;
        }
    }
    // Merged before the copies below are taken, because m_evaluationInput holds its own modulation
    // list. Whoever changes m_intervals[2] later has to merge and copy again, as evaluateLive
    // does.
    m_intervals[2] = mergeModulationIntervals(m_intervals[2]);
    m_evaluationInput.patternAspect = m_rulerSetup.patternAspect;
    m_evaluationInput.expectedCentre = m_rulerSetup.centrePixel;
    m_evaluationInput.referenceColumn = m_rulerSetup.centrePixel;
    m_evaluationInput.lineLength = static_cast<std::int32_t>(m_rulerSetup.numberOfUsedPixels);
    m_evaluationInput.modulationIntervals = m_intervals[2];
    m_evaluationInput.barSearchIntervals = m_intervals[0];
    return failures;
}

void JustageWindow::clearModulationResults(Modulation& modulation) { modulation.assign(4, ChannelModulation{}); }

// Runs bar positions, deviation, modulation, running maxima and charts, in that order. It returns
// -1 only when the frame or calculator is missing; a frame in which nothing is found still returns
// 0 and updates the charts with the marker values.
std::int32_t JustageWindow::evaluateLive(Position& position, Modulation& modulation, Deviation& deviation) {
    if (!m_currentFrame || !m_calculator) {
        BLOG_DEBUG << "showlive not";
        position[2] = 0.0;
        return -1;
    }
    const VYX::vyxImageInfo info = m_currentFrame->getImageInfo();
    if (info.pixelFormat == justage::kBgr8 && m_currentFrame->getData() != nullptr) {
        // The frame becomes an RGB8 copy that says so: swapped in place under its BGR8
        // label, the next evaluation of the same frame would swap it back.
        std::uint8_t* converted = nullptr;
        VYX::vyxImageInfo convertedInfo{};
        Marlo::ImageProcessing::convertPixelFormat(m_currentFrame->getData(), &info, &converted, &convertedInfo,
                                                   0x02180014);
        // Without a converted buffer the frame simply stays as it was and the evaluation goes on
        // with it.
        if (converted != nullptr) {
            // Takes over the converter's buffer at once, so it is released even if building the
            // vector or the new frame throws.
            const std::unique_ptr<std::uint8_t[]> owned(converted);
            // The cast widens lineSize first, so the multiplication is done in 64 bits and a large
            // image cannot overflow a 32-bit product.
            const std::uint64_t bytes = static_cast<std::uint64_t>(convertedInfo.lineSize) * convertedInfo.height;
            m_currentFrame = std::make_shared<OwnedFrame>(std::vector<std::uint8_t>(converted, converted + bytes),
                                                          convertedInfo, m_currentFrame->getFrameId());
        }
    }
    BLOG_DEBUG << "calc live chan " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load() << ' '
               << info.channels;

    m_evaluationInput.live = true;
    // The calculator refuses what it cannot read (intervals outside the image, too few
    // target intervals, an empty image): the charts then show "not found".
    try {
        m_calculator->findBarPositions(m_currentFrame, m_evaluationInput);
        // The steps below need exactly seven bar positions. Any other count gives the markers, yet
        // the modulation is still computed afterwards.
        if (m_evaluationInput.barPositions.size() != 7) {
            notFound(position, deviation);
        } else {
            const std::vector<PixelInterval>& targets = m_intervals[4];
            // Caught by the handler below, so too few targets ends in the same "not found" result
            // as a refusal by the calculator.
            if (targets.size() < 3) throw std::invalid_argument("Fewer than three target intervals.");
            const TargetArray target{targets[0].start, targets[0].end,   targets[1].start,
                                     targets[1].end,   targets[2].start, targets[2].end};
            const std::vector<double>& bars = m_evaluationInput.barPositions;
            m_calculator->computeDeviation(bars, target, &deviation);
            // The coefficients go into m_rulerSetup because the interval computation further down
            // is given that setup and can so follow the distortion of this very frame.
            m_calculator->computeDistortionPolynomial(bars, target, &m_rulerSetup.correctionCoefficients);
            position = m_calculator->computePositionAndAngle(m_evaluationInput);
            clampResults(position, deviation);
            // Coefficients are used only while the first one is below 15.0 in size: -14.9
            // recomputes the lists, 15.0 does not. A NaN also fails the comparison and leaves the
            // lists alone.
            if (std::abs(m_rulerSetup.correctionCoefficients[0]) < 15.0) {
                for (int mode : {2, 3}) {
                    try {
                        m_calculator->computeRulerIntervals(m_rulerSetup, mode,
                                                            m_intervals[static_cast<std::size_t>(mode)]);
                    } catch (const std::invalid_argument&) {
                        // The list stays as it was.
                    }
                }
                // The recomputed list is unmerged again, and the evaluation input still holds the
                // earlier copy. Both steps must precede computeModulation, which reads that input.
                m_intervals[2] = mergeModulationIntervals(m_intervals[2]);
                m_evaluationInput.modulationIntervals = m_intervals[2];
            }
        }
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("JustageWindow::evaluateLive") << "Positions not found: " << e.what();
        // Cleared so that computeModulation below is not handed positions left from a failed or
        // partial search.
        m_evaluationInput.barPositions.clear();
        notFound(position, deviation);
    }
    // Kept in a try of its own, so failed positions do not cost the modulation, and a failed
    // modulation does not cost the positions already found.
    try {
        modulation = m_calculator->computeModulation(m_currentFrame, m_evaluationInput);
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("JustageWindow::evaluateLive") << "Modulation not found: " << e.what();
        clearModulationResults(modulation);
    }
    // Has to run before updateCharts, which sends m_maxima along with the current values.
    applyRunningMaxima(modulation);

    BLOG_DEBUG << "start update qml " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load();
    updateCharts(position, modulation, deviation);
    BLOG_DEBUG << "end update qml " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load();
    return 0;
}

// Keeps the highest value per place and colour: after 0.62, a reading of 0.58 leaves the maximum
// and 0.70 replaces it. A reset request or a changed number of places, say from 2 to 4, starts
// afresh from the current values.
void JustageWindow::applyRunningMaxima(const Modulation& modulation) {
    if (m_resetMaxima || m_maxima.size() != modulation.size()) {
        m_maxima = modulation;
        m_resetMaxima = false;
    }
    for (std::size_t i = 0; i < modulation.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (modulation[i][c] >= m_maxima[i][c]) m_maxima[i][c] = modulation[i][c];
        }
    }
}

// No frame counts as not colour, so callers need no null check of their own.
bool JustageWindow::currentFrameIsColour() const {
    return m_currentFrame && m_currentFrame->getImageInfo().channels > 1;
}

void JustageWindow::drawBand() {
    if (!m_currentFrame || !m_calculator) return;
    // The band goes into a copy: the current frame stays the camera's or the file's image.
    std::shared_ptr<VYX::Frame> copy = OwnedFrame::copyOf(*m_currentFrame);
    // If no copy could be made, the previous display frame stays in place.
    if (!copy) return;
    try {
        m_calculator->showImage(copy, m_evaluationInput);
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("JustageWindow::drawBand") << e.what();
    }
    // Reached after a drawing error too, so the new image is still shown, with whatever had been
    // drawn by then.
    m_displayFrame = copy;
}

void JustageWindow::setChartProperty(int chart, const QString& name, const QVariant& value) {
    QQmlApplicationEngine* engine = m_engines[static_cast<std::size_t>(chart)];
    if (engine == nullptr) return;
    // An invalid QVariant would read as undefined in QML, so it is passed as a null object
    // instead. The reset of the maxima relies on this. The chart index is not checked here and
    // must lie within 0 to kChartCount - 1.
    engine->rootContext()->setContextProperty(name, value.isValid() ? value : QVariant::fromValue<QObject*>(nullptr));
}

QQmlApplicationEngine* JustageWindow::chartEngine(int chart) const {
    return chart >= 0 && chart < kChartCount ? m_engines[static_cast<std::size_t>(chart)] : nullptr;
}

// Can be null while chartEngine is not: a chart whose QML failed to load keeps its engine but gets
// no container.
QWidget* JustageWindow::chartContainer(int chart) const {
    return chart >= 0 && chart < kChartCount ? m_containers[static_cast<std::size_t>(chart)] : nullptr;
}

void JustageWindow::updateCharts(const Position& position, const Modulation& modulation, const Deviation& deviation) {
    setChartProperty(kAngleChart, QStringLiteral("angleValue"), position[2]);

    Modulation values = modulation;
    if (values.empty()) clearModulationResults(values);
    // After the reset button has emptied the maxima, the current values stand in for them, so the
    // list always matches the values in length.
    if (m_maxima.empty() || m_maxima.size() != values.size()) m_maxima = values;

    const bool colourFrame = currentFrameIsColour();
    const bool bar = radioButtonDisplayBar->isChecked();
    // A pending rebuild must come before the values are sent, because reopened charts start at 0.0
    // in new engines and would lose anything sent earlier. Only here is the frame known, so this
    // is where mono or RGB bars are settled.
    if (m_rebuildCharts && m_chartsBuilt) {
        const bool colour = colourFrame && m_viewType != central::kSingleChannel;
        createModulationCharts(bar ? (colour ? kRgbBarFirst : kMonoBarFirst) : kPointerFirst);
        // Four values are what gives the middle chart something to show; with any other number it
        // is hidden.
        placeModulationCharts(values.size() == 4);
        setColourCheckBoxes(colour);
        m_rebuildCharts = false;
        setModulationChartTitles();
    }

    ModulationChartInput in;
    in.values = values;
    in.maxima = m_maxima;
    in.colourFrame = colourFrame;
    in.viewType = m_viewType;
    in.barDisplay = bar;
    in.channel = m_channel;
    in.showRed = checkBox_showRed->isChecked();
    in.showBlue = checkBox_showBlue->isChecked();
    // v.chart counts from the left modulation chart, so the modulation slots have to stay
    // consecutive from kModulationLeft on.
    for (const ChartValue& v : modulationChartValues(in)) setChartProperty(kModulationLeft + v.chart, v.name, v.value);
    if (values.size() == 4 && bar && !(colourFrame && m_viewType == central::kAllChannel)) {
        BLOG_DEBUG << "qml mono" << justage::stamp().toStdString() << ' ' << m_pendingFrame.load();
    }

    setChartProperty(kDeltaPositionChart, QStringLiteral("chartTitle"), positionChartTitle(position));
    // The indices are crossed on purpose of the data layout: position[1] feeds X and position[0]
    // feeds Y, for the ranges here and the values below alike.
    setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaX"),
                     displayRange(std::abs(position[1]), m_chartSettings.limitDeltaX));
    setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaY"),
                     displayRange(std::abs(position[0]), m_chartSettings.limitDeltaY));
    setChartProperty(kDeltaPositionChart, QStringLiteral("valueDeltaX"), position[1]);
    setChartProperty(kDeltaPositionChart, QStringLiteral("valueDeltaY"), position[0]);

    setChartProperty(kDeviationChart, QStringLiteral("displayValueDev"),
                     deviationDisplayRange(deviation, m_chartSettings.limitDeviation));
    setChartProperty(kDeviationChart, QStringLiteral("valueDevLeft"), deviation[0]);
    setChartProperty(kDeviationChart, QStringLiteral("valueDevRight"), deviation[1]);
    setChartProperty(kDeviationChart, QStringLiteral("valueDevMean"), deviation[2]);
}

// Replaces whatever the slot held. Old engine and container are deleted and their pointers nulled
// first, so pointers from chartEngine or chartContainer must not be kept across this call. Returns
// null if the window did not load.
QWidget* JustageWindow::openChart(int slot, int kind) {
    const auto i = static_cast<std::size_t>(slot);
    delete m_engines[i];
    m_engines[i] = nullptr;
    delete m_containers[i];
    m_containers[i] = nullptr;

    auto* engine = new QQmlApplicationEngine(this);
    m_engines[i] = engine;
    const AdjustmentCalculator& holder = *m_chartHolder;
    // The later branches compare by range, so their order matters: 3 to 5 open RGB bars, 6 to 8
    // mono bars, and 9 upwards the polar chart.
    if (kind == kAngleKind) {
        holder.openAnglePolarChart(m_holderSettings, engine);
    } else if (kind == kDeltaPositionKind) {
        holder.openDeltaPositionChart(m_holderSettings, engine);
    } else if (kind == kDeviationKind) {
        holder.openDeviationChart(m_holderSettings, engine);
    } else if (kind < kMonoBarFirst) {
        holder.openModulationBarChartRGB(m_holderSettings, engine);
    } else if (kind < kPointerFirst) {
        holder.openModulationBarChartMono(m_holderSettings, engine);
    } else {
        holder.openModulationPolarChart(m_holderSettings, engine);
    }
    // An empty root list means the QML failed to load, and the cast also gives null when the root
    // object is not a window.
    QQuickWindow* window =
        engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (window == nullptr) {
        BLOG_ERROR_TAG("JustageWindow::recreateChart") << "The chart window of kind " << kind << " did not load.";
        return nullptr;
    }
    // The container takes ownership of the QML window and embeds it as a widget, which is what
    // lets it go into the grids.
    QWidget* container = QWidget::createWindowContainer(window, this);
    container->setMinimumSize(60, 60);
    m_containers[i] = container;
    return container;
}

QWidget* JustageWindow::recreateChart(int slot, int kind) { return openChart(slot, kind); }

// Opens three charts without putting them into the layout, so placeModulationCharts has to follow,
// and setModulationChartTitles too. The mono group, for example, gives right 6, left 7 and middle
// 8.
void JustageWindow::createModulationCharts(int kindGroup) {
    for (int slot : {kModulationRight, kModulationLeft, kModulationMiddle})
        openChart(slot, kindGroup + kindOffset(slot));
}

void JustageWindow::placeModulationCharts(bool middle) {
    if (m_modulationGrid == nullptr) return;
    const std::array<std::pair<int, int>, 3> places{
        {{kModulationLeft, 0}, {kModulationMiddle, 1}, {kModulationRight, 2}}};
    for (const auto& [slot, column] : places) {
        QWidget* c = m_containers[static_cast<std::size_t>(slot)];
        // A chart that did not load leaves its column empty instead of stopping the others.
        if (c == nullptr) continue;
        if (slot == kModulationMiddle && !middle) {
            c->hide();
            continue;
        }
        m_modulationGrid->addWidget(c, 1, column);
        // Needed because a child created after its parent became visible stays hidden until shown.
        c->show();
    }
}

void JustageWindow::buildChartRows() {
    m_positionGroup = new QGroupBox(QStringLiteral("Camera->target position"), widgetPosition);
    m_positionGrid = new QGridLayout(m_positionGroup);
    m_positionRow = new QHBoxLayout(widgetPosition);
    m_positionRow->addWidget(m_positionGroup);
    m_modulationGroup = new QGroupBox(QStringLiteral("Camera->Modulation dZ and Rot-Y"), widgetModulation);
    m_modulationGrid = new QGridLayout(m_modulationGroup);
    m_modulationRow = new QHBoxLayout(widgetModulation);
    m_modulationRow->addWidget(m_modulationGroup);

    openChart(kAngleChart, kAngleKind);
    openChart(kDeltaPositionChart, kDeltaPositionKind);
    openChart(kDeviationChart, kDeviationKind);
    // Starts with RGB bars as no frame decides the type yet.
    createModulationCharts(kRgbBarFirst);
    const std::array<std::pair<int, int>, 3> positions{
        {{kDeltaPositionChart, 0}, {kAngleChart, 1}, {kDeviationChart, 2}}};
    for (const auto& [slot, column] : positions) {
        if (QWidget* c = m_containers[static_cast<std::size_t>(slot)]) m_positionGrid->addWidget(c, 1, column);
    }
    placeModulationCharts(true);
    // Set only once the grids and charts exist, since updateCharts and rebuildModulationCharts use
    // it to hold back a rebuild.
    m_chartsBuilt = true;
    setModulationChartTitles();
}

// All modulation charts open with the plain title "Modulation", so this must be repeated whenever
// they are recreated.
void JustageWindow::setModulationChartTitles() {
    setChartProperty(kModulationLeft, QStringLiteral("chartTitle"), QStringLiteral("Modulation Left"));
    setChartProperty(kModulationMiddle, QStringLiteral("chartTitle"), QStringLiteral("Modulation Middle"));
    setChartProperty(kModulationRight, QStringLiteral("chartTitle"), QStringLiteral("Modulation Right"));
}

// setChecked does not emit clicked, so the click slots are not run from here; updateCharts reads
// the red and blue states itself. The green box keeps its check mark and only changes its caption,
// as it also stands for grey.
void JustageWindow::setColourCheckBoxes(bool colour) {
    checkBox_showRed->setEnabled(colour);
    checkBox_showBlue->setEnabled(colour);
    checkBox_showGreen->setEnabled(colour);
    if (colour) {
        checkBox_showRed->setChecked(true);
        checkBox_showBlue->setChecked(true);
        checkBox_showGreen->setText(QStringLiteral("Show Modulation Green"));
    } else {
        checkBox_showRed->setChecked(false);
        checkBox_showBlue->setChecked(false);
        checkBox_showGreen->setText(QStringLiteral("Show Modulation Grey"));
    }
}

// Picks the chart type from the view type alone, without looking at a frame. More than two
// intervals show the middle chart. Clearing m_rebuildCharts drops a pending request, so the next
// update does not build them all again.
void JustageWindow::rebuildModulationCharts(std::uint32_t intervalCount) {
    if (!m_chartsBuilt) return;
    const bool single = m_viewType == central::kSingleChannel;
    if (radioButtonDisplayBar->isChecked()) {
        createModulationCharts(single ? kMonoBarFirst : kRgbBarFirst);
    } else {
        createModulationCharts(kPointerFirst);
    }
    placeModulationCharts(intervalCount > 2);
    setColourCheckBoxes(!single);
    m_rebuildCharts = false;
    setModulationChartTitles();
}

// --- the "View" tab ----------------------------------------------------------------

void JustageWindow::on_checkBox_showLimit_clicked() {
    const bool on = checkBox_showLimit->isChecked();
    for (int c = 0; c < kChartCount; ++c) setChartProperty(c, QStringLiteral("showLimits"), on);
    m_chartSettings.showLimits = on;
    // Charts are opened with m_holderSettings, so without this copy a recreated chart would come
    // up with the old limit setting.
    m_holderSettings = m_chartSettings;
}

void JustageWindow::on_checkBox_showRed_clicked() {
    // Covers the middle chart too, as its slot lies between left and right.
    for (int c = kModulationLeft; c <= kModulationRight; ++c) {
        setChartProperty(c, QStringLiteral("showRed"), checkBox_showRed->isChecked());
    }
}

void JustageWindow::on_checkBox_showGreen_clicked() {
    for (int c = kModulationLeft; c <= kModulationRight; ++c) {
        setChartProperty(c, QStringLiteral("showGreen"), checkBox_showGreen->isChecked());
    }
}

void JustageWindow::on_checkBox_showBlue_clicked() {
    for (int c = kModulationLeft; c <= kModulationRight; ++c) {
        setChartProperty(c, QStringLiteral("showBlue"), checkBox_showBlue->isChecked());
    }
}

void JustageWindow::on_checkBox_showValues_clicked() {
    for (int c = 0; c < kChartCount; ++c)
        setChartProperty(c, QStringLiteral("showValues"), checkBox_showValues->isChecked());
}

void JustageWindow::on_pushButton_ResetModMax_clicked() {
    // The empty list no longer matches the next result in size, which makes applyRunningMaxima
    // start again from that frame.
    m_maxima.clear();
    if (!m_currentFrame) return;
    // The names must fit the open chart type: RGB bars have one maximum per colour, mono bars a
    // single valueMax.
    const QStringList names = currentFrameIsColour() ? QStringList{QStringLiteral("blueMax"), QStringLiteral("redMax"),
                                                                   QStringLiteral("greenMax")}
                                                     : QStringList{QStringLiteral("valueMax")};
    for (int c = kModulationLeft; c <= kModulationRight; ++c) {
        for (const QString& name : names) setChartProperty(c, name, QVariant());
    }
}

void JustageWindow::on_radioButtonDisplayBar_clicked() {
    createModulationCharts(kRgbBarFirst);
    placeModulationCharts(true);
    pushButton_ResetModMax->setEnabled(true);
    setModulationChartTitles();
    // The RGB bars opened above are provisional. The next updateCharts call sees this flag and
    // opens mono bars instead if the frame or view has a single channel.
    m_rebuildCharts = true;
}

void JustageWindow::on_radioButtonDisplayPointer_clicked() {
    createModulationCharts(kPointerFirst);
    placeModulationCharts(true);
    // The polar chart is opened without maxima, so there is nothing to reset until bars are chosen
    // again.
    pushButton_ResetModMax->setEnabled(false);
    setModulationChartTitles();
    m_rebuildCharts = true;
}
