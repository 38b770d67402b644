// The parameter panel: the two JSON files, their import, and the widgets that act on
// the ruler intervals, the evaluation and the chart limits.
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

#include <brindle/log/log.h>

#include "JustageShared.h"
#include "adjust/window/JustageWindow.h"
#include "adjust/window/WindowMath.h"
#include "display/central/CentralDisplay.h"
#include "model/qt/ConfigData.h"

using namespace brindle::adjust;
using namespace brindle::adjust::window;

// Outside every namespace: the resource's initialiser is declared where it is used.
static void provideDefaultParameterFiles() {
    // Registers the built-in resource files, which Qt does not do by itself when they are linked
    // from a static library; the ":/adjust/defaults/" paths below depend on it.
    Q_INIT_RESOURCE(adjust_defaults);
    for (const char* name : {"AdjustParameterDescription.json", "AdjustRulerDescription.json"}) {
        // The target folder and file names must stay the same as those initParameterFilePaths puts
        // together, or the defaults land where nobody reads them.
        ConfigData::provideDefaultFile(QStringLiteral(":/adjust/defaults/") + QLatin1String(name),
                                       QStringLiteral("ZovozudeziRovo/") + QLatin1String(name));
    }
}

namespace {

// The position in each of these three tables is the bit number in the matching flag word, so
// entries must not be reordered or inserted without changing the flags too.
const char* const kCalcNames[] = {"safetyN, ",      "safetyModulation, ", "safetyMargin, ",
                                  "safetyMiddle, ", "lastResolution, ",   "threshold"};
const char* const kLimitNames[] = {"limitDeltaX, ", "limitDeltaY, ", "limitAngle, ", "limitModulation, ",
                                   "limitDeviation, "};
const char* const kRulerNames[] = {"RulerData, ",
                                   "DistanceCenterToFirstPatternModulation, ",
                                   "DistanceCenterToFirstPatternN, ",
                                   "DistancePatternToPatternModulation, ",
                                   "DistancePatternToPatternN, ",
                                   "PatternWidthModulation, ",
                                   "PatternWidthN, ",
                                   "PatternHeight, ",
                                   "OffsetRulerCenter"};

// Joins the names whose bits are set, lowest bit first. With kCalcNames, flags of 5 have bits 0
// and 2 set and give "safetyN, safetyMargin, ". The count must not exceed the length of the table.
QString namesOfBits(std::int32_t flags, const char* const* names, int count) {
    QString text;
    for (int bit = 0; bit < count; ++bit) {
        if ((flags & (1 << bit)) != 0) text += QString::fromLatin1(names[bit]);
    }
    return text;
}

// The box is modal: the caller goes on only after the user has closed it, so several problems in
// one read appear one after another.
void warn(QWidget* parent, const QString& title, const QString& text) {
    BLOG_WARNING << text.toStdString();
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString unusableFile(const QString& path) {
    return QStringLiteral("error ReadJson file ") + path + QStringLiteral("\nall parameters are set to default");
}

QString someDefaults(const QString& path, const QString& names, const QString& advice) {
    return QStringLiteral("error Parameter in file ") + path +
           QStringLiteral("\nnot all Parameter valid/available --> ") + names + QStringLiteral(" set to default \n ") +
           advice;
}

}  // namespace

// Kind 1 names calculation values and kind 2 limits, both from the first flag word alone. Any
// other kind is treated as ruler data with one flag word per record. An empty result means there
// is nothing to report.
QString JustageWindow::listMissingParameters(int kind, const std::vector<std::int32_t>& flags) {
    if (flags.empty()) return {};
    if (kind == 1) return namesOfBits(flags.front(), kCalcNames, 6);
    if (kind == 2) return namesOfBits(flags.front(), kLimitNames, 5);
    // A box lists a few records; the rest are counted, so a broken file never makes a box
    // taller than the screen.
    constexpr int kListedRecords = 5;
    QString text;
    int incomplete = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        // The mask covers twelve bits but the table names nine, so a record with only bits 9 to 11
        // set is listed without names.
        if ((flags[i] & 0xFFF) == 0) continue;
        // Counts before it compares, so records beyond the limit still enter the total. With 8
        // incomplete records, 5 are listed and the last line reports 3 more.
        if (++incomplete > kListedRecords) continue;
        text += QStringLiteral("camera ") + QString::number(i) + QStringLiteral(" :  ") +
                namesOfBits(flags[i], kRulerNames, 9) + QStringLiteral("\n");
    }
    if (incomplete > kListedRecords)
        text += QStringLiteral("... and %1 more incomplete records\n").arg(incomplete - kListedRecords);
    return text;
}

// Sets the paths that every later read and write uses, and returns how many of the two files are
// missing, 0 to 2. It must therefore run before readParameterFiles.
std::int32_t JustageWindow::initParameterFilePaths() {
    // Beside the program's other data; no data folder leaves the paths empty (files missing).
    const QString data = ConfigData::getDataFolderPath();
    if (!data.isEmpty()) {
        m_parameterFolder = data + QStringLiteral("/ZovozudeziRovo");
        m_parameterFile = m_parameterFolder + QStringLiteral("/AdjustParameterDescription.json");
        m_rulerFile = m_parameterFolder + QStringLiteral("/AdjustRulerDescription.json");
        // A fresh data folder gets the default files; the user's own are never replaced.
        provideDefaultParameterFiles();
    }
    std::int32_t missing = 0;
    QString message;
    // Tested after the defaults were offered, so a fresh data folder does not lead to a warning if
    // they could be provided.
    if (m_parameterFile.isEmpty() || !QFileInfo::exists(m_parameterFile)) {
        message = QStringLiteral("Json-Ini-File \n") + m_parameterFile;
        ++missing;
    }
    if (m_rulerFile.isEmpty() || !QFileInfo::exists(m_rulerFile)) {
        message += QStringLiteral("\nand \n") + m_rulerFile;
        ++missing;
    }
    if (!message.isEmpty()) {
        message += QStringLiteral("\nnot available\nplease import File");
        QMessageBox::warning(this, QStringLiteral("Warning"), message, QMessageBox::Yes);
    }
    return missing;
}

// Reads limits, ruler records and calculation values in turn and replaces what cannot be read by
// defaults, so the window can go on working. The result counts failed reads, not files: an
// unusable parameter file counts twice, for limits and for calculation values, which makes 3 the
// maximum. Without a calculator nothing is read and the result is 0.
std::int32_t JustageWindow::readParameterFiles() {
    if (!m_calculator) return 0;
    std::int32_t failures = 0;

    // A negative result means the file was unusable and a positive one is a bit set of the values
    // that fell back to defaults; 0 needs no message. readCalcData below follows the same scheme.
    const std::int32_t limits = m_calculator->readLimits(m_parameterFile, m_chartSettings);
    if (limits < 0) {
        m_chartSettings.limitDeltaX = m_chartSettings.limitDeltaY = 0.0;
        m_chartSettings.limitAngle = m_chartSettings.limitDeviation = 0.0;
        m_chartSettings.limitModulation = 100.0;
        warn(this, QStringLiteral("Read limits in Json-File"), unusableFile(m_parameterFile));
        ++failures;
    } else if (limits > 0) {
        warn(this, QStringLiteral("Read calculation Parameter in Json-File"),
             someDefaults(m_parameterFile, QStringLiteral("\nparameter:  ") + listMissingParameters(2, {limits}),
                          QStringLiteral("\ncheck Parameter and save to file")));
    }

    const std::optional<std::vector<std::int32_t>> rulerFlags =
        m_calculator->readRulerData(m_rulerFile, m_rulerSetup.rulerRecords, m_rulerSetup.rulerCount);
    // No value at all stands for an unusable file, whereas a list of flags may still report single
    // incomplete records.
    if (!rulerFlags) {
        // front() needs at least one record. Only the first record receives the defaults; any
        // others keep what they hold.
        if (m_rulerSetup.rulerRecords.empty()) m_rulerSetup.rulerRecords.emplace_back();
        RulerRecord& first = m_rulerSetup.rulerRecords.front();
        first.PatternWidthN = first.PatternWidthModulation = 10.0;
        first.DistanceCenterToFirstPatternN = first.DistanceCenterToFirstPatternModulation = 10.0;
        first.DistancePatternToPatternN = first.DistancePatternToPatternModulation = 10.0;
        first.PatternHeight = 10.0;
        first.OffsetRulerCenter = 0.0;
        warn(this, QStringLiteral("Read Json-File"), unusableFile(m_rulerFile));
        ++failures;
    } else {
        const QString names = listMissingParameters(3, *rulerFlags);
        if (!names.isEmpty()) {
            warn(this, QStringLiteral("Read Json-File"),
                 someDefaults(m_rulerFile, QStringLiteral("\n") + names, QStringLiteral("\ncheck RulerParameter")));
        }
        enableCameraButtons();
    }

    m_calculator->readOpticsDefaults(m_parameterFile, m_rulerSetup);

    const std::int32_t calc = m_calculator->readCalcData(m_parameterFile, m_rulerSetup.calcData);
    // A reference, so the defaults assigned below go straight into the ruler setup.
    CalcData& cd = m_rulerSetup.calcData;
    if (calc < 0) {
        cd.safetyN = 1.0;
        cd.safetyModulation = 1.0;
        cd.safetyMargin = 0.0;
        cd.safetyMiddle = 1.0;
        cd.threshold = 0.5;
        cd.lastResolution = 0.1;
        warn(this, QStringLiteral("Read Json-File"), unusableFile(m_parameterFile));
        ++failures;
    } else {
        if (calc > 0) {
            warn(this, QStringLiteral("Read calculation Parameter in Json-File"),
                 someDefaults(m_parameterFile, QStringLiteral("\nparameter:  ") + listMissingParameters(1, {calc}),
                              QStringLiteral("\ncheck Parameter and save to File")));
        }
        // A file may be readable and still contain a zero threshold, which the flags do not report
        // here, so the value is checked separately.
        if (cd.threshold == 0.0) {
            cd.threshold = 0.5;
            warn(this, QStringLiteral("Read Json-File"),
                 QStringLiteral(
                     "warning threshold is 0.0 in json-File--> set to 0.5 \nPlease save correct value to file"));
        }
    }

    // An import may leave fewer records than the camera button that was chosen.
    clampSelectedRuler();
    // Has to follow the clamp: before it, the chosen index may lie past the end of the records
    // just read.
    updateCenterPatternWidth();
    // A starting width until there is an image; loading a file or evaluating a frame replaces it
    // with the image's own width.
    m_rulerSetup.numberOfUsedPixels = 4096;
    // The last resolution is kept in millimetres, like pixelSize, so it is taken over without
    // conversion. Its default of 0.1 shows as 254 dpi.
    m_rulerSetup.pixelSize = cd.lastResolution;
    m_rulerSetup.scaleFactor = 1.0;
    showResolution();

    // Copies: each spin box's slot writes its value back into the records.
    const ChartSettings limitsRead = m_chartSettings;
    const CalcData calcRead = cd;
    // setValue calls the valueChanged slot before it returns, but only if the value really
    // changes. A box that already shows the number triggers nothing, so the charts cannot rely on
    // these calls and applyLimitsToCharts sets them as a whole.
    doubleSpinBoxLimitDeltaX->setValue(limitsRead.limitDeltaX);
    doubleSpinBoxLimitDeltaY->setValue(limitsRead.limitDeltaY);
    doubleSpinBoxLimitAngle->setValue(limitsRead.limitAngle);
    doubleSpinBoxLimitDeviation->setValue(limitsRead.limitDeviation);
    doubleSpinBoxLimitModulation->setValue(limitsRead.limitModulation);
    doubleSpinBoxSafetyMargin->setValue(calcRead.safetyMargin);
    doubleSpinBoxSafetyMod->setValue(calcRead.safetyModulation);
    doubleSpinBoxSafetyMiddle->setValue(calcRead.safetyMiddle);
    doubleSpinBoxSafetyN->setValue(calcRead.safetyN);
    doubleSpinBoxSchwelle->setValue(calcRead.threshold);
    return failures;
}

// pixelSize is in millimetres and must not be 0. For 0.1 the label shows 25.4 / 0.1 = 254 dpi and
// the edit field 0.1 * 1000 = 100 micrometres. setText does not emit editingFinished, so the slot
// of that field can call this without calling itself again.
void JustageWindow::showResolution() {
    label_ResolutionDpi->setText(QString::number(25.4 / m_rulerSetup.pixelSize, 'g', 6));
    lineEditScaleFactor->setText(QString::number(m_rulerSetup.pixelSize * 1000.0, 'g', 6));
}

// Gives the charts their limits and ranges without needing an image. The range reaches beyond the
// limit to keep the limit visible: a Delta X limit of 0.5 gives 0.6, and an angle limit of 2 gives
// a range of 4. The Delta X and Delta Y slots later fit their ranges to measured values.
void JustageWindow::applyLimitsToCharts() {
    m_holderSettings = m_chartSettings;
    const ChartSettings& s = m_chartSettings;
    setChartProperty(kDeltaPositionChart, QStringLiteral("limitValueDeltaX"), s.limitDeltaX);
    setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaX"), 1.2 * s.limitDeltaX);
    setChartProperty(kDeltaPositionChart, QStringLiteral("limitValueDeltaY"), s.limitDeltaY);
    setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaY"), 1.2 * s.limitDeltaY);
    setChartProperty(kDeviationChart, QStringLiteral("limitValue"), s.limitDeviation);
    setChartProperty(kDeviationChart, QStringLiteral("displayValueDev"), 1.2 * s.limitDeviation);
    setChartProperty(kAngleChart, QStringLiteral("rangeValue"), 2.0 * s.limitAngle);
    setChartProperty(kAngleChart, QStringLiteral("limitValue"), s.limitAngle);
    // Relies on the modulation charts having consecutive numbers from left to right.
    for (int c = kModulationLeft; c <= kModulationRight; ++c) {
        setChartProperty(c, QStringLiteral("limitValue"), s.limitModulation);
    }
}

// 16 * 1048576 = 16777216 bytes; a file of exactly this size is still accepted.
constexpr qint64 kLargestImport = qint64{16} << 20;

// The chosen file replaces the destination whole, or not at all; choosing the
// destination itself leaves it alone.
void JustageWindow::importFile(const QString& title, const QString& destination) {
    const QString chosen = QFileDialog::getOpenFileName(this, title, QString(), QStringLiteral("Json Files (*.json)"));
    if (chosen.isEmpty()) return;
    // Canonical paths resolve links and relative parts, so the same file is recognised under
    // another name. They are empty for a file that does not exist, hence the test for the
    // destination first.
    if (!destination.isEmpty() && QFileInfo::exists(destination) &&
        QFileInfo(chosen).canonicalFilePath() == QFileInfo(destination).canonicalFilePath()) {
        return;
    }
    // Parameter and ruler files are a few kilobytes; a FIFO would hold the window for ever and
    // a huge file would be read whole on the GUI thread.
    const QFileInfo chosenInfo(chosen);
    // Tested before the file is opened, because opening a FIFO can already block.
    const QString refused = !chosenInfo.isFile()                 ? QStringLiteral("is not a regular file")
                            : chosenInfo.size() > kLargestImport ? QStringLiteral("is larger than 16 MiB")
                                                                 : QString();
    if (!refused.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             chosen + QStringLiteral("\n") + refused + QStringLiteral("; nothing was imported"),
                             QMessageBox::Yes);
        return;
    }
    bool written = false;
    QFile source(chosen);
    // The steps depend on each other from left to right: the folder must exist before the target
    // can be opened in it. An empty destination fails here and ends in the warning below.
    if (!destination.isEmpty() && QDir().mkpath(QFileInfo(destination).absolutePath()) &&
        source.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = source.readAll();
        QSaveFile target(destination);
        // readAll returns an empty array on an error as well as for an empty file, so the error
        // state is asked separately. QSaveFile writes to a temporary file that replaces the
        // destination only in commit; if an earlier step fails, the old file stays untouched.
        written = source.error() == QFileDevice::NoError && target.open(QIODevice::WriteOnly) &&
                  target.write(bytes) == bytes.size() && target.commit();
    }
    if (!written) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             destination + QStringLiteral("\nnot could not be written"), QMessageBox::Yes);
    }
}

// The order matters: readParameterFiles fills m_chartSettings, partly through the spin box slots,
// and only then are the limits handed to the charts.
void JustageWindow::afterRulerChange() {
    readParameterFiles();
    applyLimitsToCharts();
    // Loading and saving are enabled even after a failed read, since defaults have been filled in
    // by then. Scanning also needs an open camera, shown by a handle other than 0.
    pushButtonLoadImage->setEnabled(true);
    pushButtonSaveImage->setEnabled(true);
    pushButtonStartScan->setEnabled(m_cameraHandle != 0);
    pushButtonStartSingleScan->setEnabled(m_cameraHandle != 0);
}

// The two dialogs are independent: cancelling one keeps that file and still offers the other. Both
// files are read again in any case.
void JustageWindow::on_pushButtonLoadRuler_clicked() {
    importFile(QStringLiteral("Select AdjustParameter Description"), m_parameterFile);
    importFile(QStringLiteral("Select Ruler Description"), m_rulerFile);
    afterRulerChange();
}

// Reads the files again without importing, so limits and calculation values changed in the panel
// but not saved are replaced by those in the files.
void JustageWindow::on_pushButtonReadRuler_clicked() { afterRulerChange(); }

void JustageWindow::on_pushButtonSaveCalcPar_clicked() {
    if (m_calculator) m_calculator->writeSafetyValues(m_parameterFile, m_rulerSetup.calcData);
}

void JustageWindow::on_pushButtonSaveLimits_clicked() {
    if (m_calculator) m_calculator->writeLimits(m_parameterFile, m_chartSettings);
}

void JustageWindow::on_lineEditScaleFactor_editingFinished() {
    bool ok = false;
    const double micrometres = lineEditScaleFactor->text().toDouble(&ok);
    // A resolution of 0 or no number would make every ruler interval fail: keep the old one.
    if (!ok || !std::isfinite(micrometres) || micrometres <= 0.0) {
        showResolution();
        return;
    }
    // The field is in micrometres and the setup in millimetres: 62.5 becomes 0.0625, shown as 25.4
    // / 0.0625 = 406.4 dpi.
    m_rulerSetup.pixelSize = micrometres / 1000.0;
    showResolution();
    // Written at once, without a save button, because readParameterFiles takes pixelSize from the
    // stored last resolution and would otherwise bring back the old one.
    if (m_calculator) m_calculator->writeLastResolution(m_parameterFile, m_rulerSetup.pixelSize);
}

// --- limits ---------------------------------------------------------------------------

void JustageWindow::on_doubleSpinBoxLimitAngle_valueChanged(double value) {
    // Stored before the chart is looked for, so a limit set while there is no chart is kept and
    // reaches it later through applyLimitsToCharts. The Delta X, Delta Y and deviation slots do
    // the same.
    m_chartSettings.limitAngle = value;
    if (chartEngine(kAngleChart) == nullptr) return;
    Position p{};
    Modulation m;
    Deviation d{};
    // evaluateLive returns 0 on success. Without a result the chart gets the angle 0, while its
    // range and limit still follow the new value.
    const bool evaluated = evaluateLive(p, m, d) == 0;
    setChartProperty(kAngleChart, QStringLiteral("rangeValue"), 2.0 * value);
    setChartProperty(kAngleChart, QStringLiteral("limitValue"), value);
    setChartProperty(kAngleChart, QStringLiteral("angleValue"), evaluated ? p[2] : 0.0);
}

void JustageWindow::on_doubleSpinBoxLimitDeltaX_valueChanged(double value) {
    m_chartSettings.limitDeltaX = value;
    if (chartEngine(kDeltaPositionChart) == nullptr) return;
    setChartProperty(kDeltaPositionChart, QStringLiteral("limitValueDeltaX"), value);
    Position p{};
    Modulation m;
    Deviation d{};
    // With no measured position the range depends on the limit alone, so a limit of 0.5 gives 0.6.
    if (evaluateLive(p, m, d) != 0) {
        setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaX"), 1.2 * value);
    } else {
        // Delta X is element 1 of the position and Delta Y element 0, so the index must not be
        // taken from the order of the names. The sign is dropped because the range needs only the
        // distance.
        setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaX"),
                         displayRange(std::abs(p[1]), m_chartSettings.limitDeltaX));
    }
}

void JustageWindow::on_doubleSpinBoxLimitDeltaY_valueChanged(double value) {
    m_chartSettings.limitDeltaY = value;
    if (chartEngine(kDeltaPositionChart) == nullptr) return;
    setChartProperty(kDeltaPositionChart, QStringLiteral("limitValueDeltaY"), value);
    Position p{};
    Modulation m;
    Deviation d{};
    // Without an image the range follows the limit, as for Delta X.
    if (evaluateLive(p, m, d) != 0) {
        setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaY"), 1.2 * value);
    } else {
        setChartProperty(kDeltaPositionChart, QStringLiteral("displayValueDeltaY"),
                         displayRange(std::abs(p[0]), m_chartSettings.limitDeltaY));
    }
}

void JustageWindow::on_doubleSpinBoxLimitDeviation_valueChanged(double value) {
    m_chartSettings.limitDeviation = value;
    if (chartEngine(kDeviationChart) == nullptr) return;
    Position p{};
    Modulation m;
    Deviation d{};
    if (evaluateLive(p, m, d) != 0) return;
    setChartProperty(kDeviationChart, QStringLiteral("limitValue"), value);
    // The deviation array holds left, right and mean, in this order.
    setChartProperty(kDeviationChart, QStringLiteral("valueDevLeft"), d[0]);
    setChartProperty(kDeviationChart, QStringLiteral("valueDevRight"), d[1]);
    setChartProperty(kDeviationChart, QStringLiteral("valueDevMean"), d[2]);
}

// Only the limit in the charts changes, so no evaluation is run. The copy in m_holderSettings is
// renewed here too, so that it agrees with the charts.
void JustageWindow::on_doubleSpinBoxLimitModulation_valueChanged(double value) {
    m_chartSettings.limitModulation = value;
    m_holderSettings = m_chartSettings;
    for (int c = kModulationLeft; c <= kModulationRight; ++c) setChartProperty(c, QStringLiteral("limitValue"), value);
}

// --- calculation values ------------------------------------------------------------

void JustageWindow::on_doubleSpinBoxSafetyMargin_valueChanged(double value) {
    m_rulerSetup.calcData.safetyMargin = value;
    // Comes before the rebuild, which takes its number of charts from the new m_intervals[2]. As
    // long as no charts have been built, there is nothing to rebuild.
    updateRulerIntervals();
    if (m_chartsBuilt) rebuildModulationCharts(static_cast<std::uint32_t>(m_intervals[2].size()));
}

// readParameterFiles also gets here through setValue. By then calcData already holds the complete
// set from the file, so the intervals are not computed from a mixture of old and new values.
void JustageWindow::on_doubleSpinBoxSafetyMod_valueChanged(double value) {
    m_rulerSetup.calcData.safetyModulation = value;
    updateRulerIntervals();
}

void JustageWindow::on_doubleSpinBoxSafetyN_valueChanged(double value) {
    m_rulerSetup.calcData.safetyN = value;
    updateRulerIntervals();
}

void JustageWindow::on_doubleSpinBoxSafetyMiddle_valueChanged(double value) {
    m_rulerSetup.calcData.safetyMiddle = value;
    updateRulerIntervals();
}

// The threshold is kept twice: calcData is what gets saved, and m_evaluationInput is what the
// evaluation is given. Both must change together. No evaluation is started here.
void JustageWindow::on_doubleSpinBoxSchwelle_valueChanged(double value) {
    m_rulerSetup.calcData.threshold = value;
    m_evaluationInput.barThreshold = value;
}

// --- camera selection ----------------------------------------------------------------

void JustageWindow::on_radioButton_SelectCam1_clicked() { selectRuler(0); }
// The buttons count from 1 and the records from 0, so camera 2 selects record 1.
void JustageWindow::on_radioButton_SelectCam2_clicked() { selectRuler(1); }
void JustageWindow::on_radioButton_SelectCam3_clicked() { selectRuler(2); }
void JustageWindow::on_radioButton_SelectCam4_clicked() { selectRuler(3); }
void JustageWindow::on_radioButton_SelectCam5_clicked() { selectRuler(4); }
void JustageWindow::on_radioButton_SelectCam6_clicked() { selectRuler(5); }

// Chooses the record, shows the current frame on the scan display and goes back to the all-channel
// view. With a frame present, applyViewType then computes intervals, evaluation and charts anew
// for this ruler.
void JustageWindow::selectRuler(int index) {
    m_rulerSetup.selectedRuler = index;
    if (m_scanDisplay != nullptr && m_currentFrame) {
        m_scanDisplay->displayStaticImage(m_currentFrame);
        fitScanView();
    }
    // Because this is assigned before the call, applyViewType finds an image view as the old type
    // and does not rearrange the layout.
    m_viewType = brindle::display::central::kAllChannel;
    applyViewType(m_viewType);
}
