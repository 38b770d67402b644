/*
 * Ties radio buttons, name fields and push buttons to camera features that exist once per LUT but
 * are reached through one shared selector. A user action selects the table's entry, writes the
 * enable flag or name, and lets a guard put the selector back. In the other direction,
 * updateChangedFeatures reads camera values into the controls with their signals blocked, so that
 * a refresh is not written back as if the user had made it. DSNU and PRNU run through the same
 * code, told apart by a Correction built on demand. Errors from camera access mostly end in the
 * host's log.
 */
#include "DSNUPRNUWidget.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

#include "DsnuPrnuTexts.h"
#include "LutMap.h"
#include "plugin_base/FeatureWidgets.h"
#include "ui_DSNUPRNU.h"

using namespace dsnuprnu;

namespace {

// Reads what() as UTF-8, which matches the toStdString() text that readLutStates throws.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The value of "LUTEnable": non-zero, and a value that is no number, count as on.
bool isOn(double value) { return std::isnan(value) || value != 0.0; }

}  // namespace

// The order of the last three calls matters. connectControls creates the button groups that
// loadLutStates blocks, and buildLutMaps fills the entry list that loadLutStates walks. As the
// signals are already connected by then, loading has to block them.
DSNUPRNUWidget::DSNUPRNUWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                               PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::DSNUPRNU>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    m_ui->setupUi(this);
    // These are the same four names that updateChangedFeatures tests; a new branch there needs its
    // feature listed here too.
    m_featureNames = QStringList{kDsnuSelector, kPrnuSelector, kDatasetName, kLutEnable};
    connectControls();
    buildLutMaps();
    loadLutStates();
}

// Defined here because the header only forward-declares Ui::DSNUPRNU, and unique_ptr needs the
// complete type to delete it.
DSNUPRNUWidget::~DSNUPRNUWidget() = default;

// Builds a fresh bundle on each call. The button group pointer is copied, so a bundle made before
// connectControls has created the groups would hold null; the map is held by reference, so it
// shows whatever buildLutMaps has filled in. The bundle must not outlive the widget.
DSNUPRNUWidget::Correction DSNUPRNUWidget::dsnu() {
    return {QStringLiteral("DSNU"),
            kDsnu,
            dsnuButtons,
            m_ui->rb_deactivateDSNU,
            m_ui->rb_DSNUDataset1,
            m_ui->rb_DSNUDataset2,
            m_ui->le_DSNUDataset1Name,
            m_ui->le_DSNUDataset2Name,
            dsnuLutMap,
            kDsnuNameError,
            kDsnuNameRefreshError};
}

DSNUPRNUWidget::Correction DSNUPRNUWidget::prnu() {
    return {QStringLiteral("PRNU"),
            kPrnu,
            prnuButtons,
            m_ui->rb_deactivatePRNU,
            m_ui->rb_PRNUDataset1,
            m_ui->rb_PRNUDataset2,
            m_ui->le_PRNUDataset1Name,
            m_ui->le_PRNUDataset2Name,
            prnuLutMap,
            kPrnuNameError,
            kPrnuNameRefreshError};
}

void DSNUPRNUWidget::log(PlugInHostLogLevel level, const QString& text) { m_pluginHost.Log(level, text); }

void DSNUPRNUWidget::connectControls() {
    try {
        dsnuButtons = new QButtonGroup(this);
        prnuButtons = new QButtonGroup(this);
        for (const Correction& c : {dsnu(), prnu()}) {
            c.buttons->addButton(c.off);
            c.buttons->addButton(c.table1);
            c.buttons->addButton(c.table2);
            c.buttons->setExclusive(true);
        }
        // Switching tables toggles two buttons, the one going off and the one coming on, so the
        // slot runs for both. It ignores the signal's arguments and reads the radio buttons
        // instead, which makes the second run repeat the same writes.
        connect(dsnuButtons, &QButtonGroup::buttonToggled, this, &DSNUPRNUWidget::onDsnuLutSelected);
        connect(prnuButtons, &QButtonGroup::buttonToggled, this, &DSNUPRNUWidget::onPrnuLutSelected);
        const struct {
            QLineEdit* edit;
            bool isDsnu;
            QString table;
        } edits[] = {{m_ui->le_DSNUDataset1Name, true, kTable1},
                     {m_ui->le_DSNUDataset2Name, true, kTable2},
                     {m_ui->le_PRNUDataset1Name, false, kTable1},
                     {m_ui->le_PRNUDataset2Name, false, kTable2}};
        for (const auto& e : edits) {
            // The row is captured by value because the array is gone when the signal fires.
            // textChanged also fires on setText, not just on typing, hence the blockers wherever a
            // name is filled in from the camera.
            connect(e.edit, &QLineEdit::textChanged, this,
                    [this, e] { onDatasetNameEdited(e.isDsnu ? dsnu() : prnu(), e.table, e.edit); });
        }
        connect(m_ui->pb_GenerateDSNUreference, &QPushButton::clicked, this, &DSNUPRNUWidget::generateDsnuReference);
        connect(m_ui->pb_GeneratePRNUreference, &QPushButton::clicked, this, &DSNUPRNUWidget::generatePrnuReference);
        const struct {
            QPushButton* button;
            const char* target;
            // The member pointer picks the file filter, while the target string tells the host,
            // and later showUploadedDatasetName, which table is meant.
            void (DSNUPRNUWidget::*upload)(const QString&);
        } uploads[] = {{m_ui->pb_uploadDSNUdataset1, "DSNULUT1", &DSNUPRNUWidget::uploadDsnuFile},
                       {m_ui->pb_uploadDSNUdataset2, "DSNULUT2", &DSNUPRNUWidget::uploadDsnuFile},
                       {m_ui->pb_uploadPRNUdataset1, "PRNULUT1", &DSNUPRNUWidget::uploadPrnuFile},
                       {m_ui->pb_uploadPRNUdataset2, "PRNULUT2", &DSNUPRNUWidget::uploadPrnuFile}};
        for (const auto& u : uploads) {
            connect(u.button, &QPushButton::clicked, this,
                    [this, u] { (this->*u.upload)(QString::fromLatin1(u.target)); });
        }
    } catch (const std::exception& e) {
        log(PlugInHostLogError, kConnectError + errorText(e));
    }
}

// The caller must hold the result in a named variable for as long as it moves the selector; a
// discarded temporary would put the old entry back at once.
ScopedFeatureValue DSNUPRNUWidget::keepLutSelector() {
    return ScopedFeatureValue(
        kLutSelector, m_pageFeatures,
        {.onReadError = [this](const std::exception& e) { log(PlugInHostLogError, kReadSelectorError + errorText(e)); },
         .onPutBackError =
             [this](const std::exception& e) { log(PlugInHostLogError, kRestoreSelectorError + errorText(e)); }});
}

bool DSNUPRNUWidget::selectLut(const QString& entry) {
    // No entry known for the table: writing an empty one would leave another LUT selected.
    if (entry.isEmpty()) return false;
    // setString returns the value in force after the write. Comparing it with the request keeps
    // callers from writing an enable flag or a name to whichever LUT stayed selected instead.
    const QString kept = m_pageFeatures.setString(kLutSelector, entry);
    if (kept == entry) return true;
    log(PlugInHostLogError, kRefusedEntry.arg(entry, kept));
    return false;
}

// Turns an exception into a result, so that a failed write does not end the caller's sequence. The
// flag is separate from the text, so an exception with an empty message still counts as a failure.
DSNUPRNUWidget::SetValueResult DSNUPRNUWidget::trySetValue(FeatureManager& manager, const QString& name, double value) {
    SetValueResult result;
    try {
        manager.setValue(name, value);
        result.ok = true;
    } catch (const std::exception& e) {
        result.message = e.what();
    }
    return result;
}

// The three lists are read in order, and the first failure leaves the later ones empty. The maps
// are built either way from what was read; a table missing from them looks up as an empty string,
// which selectLut turns down without a write.
void DSNUPRNUWidget::buildLutMaps() {
    try {
        lutSelectorEntries = m_pageFeatures.getAvailableEnumEntries(kLutSelector);
        dsnuSelectorEntries = m_pageFeatures.getAvailableEnumEntries(kDsnuSelector);
        prnuSelectorEntries = m_pageFeatures.getAvailableEnumEntries(kPrnuSelector);
    } catch (const std::exception& e) {
        log(PlugInHostLogError, kMapsError + errorText(e));
    }
    dsnuLutMap = lutMap(lutSelectorEntries, dsnuSelectorEntries, kDsnu);
    prnuLutMap = lutMap(lutSelectorEntries, prnuSelectorEntries, kPrnu);
}

// Initial fill of names and radio buttons. It steps the selector through every entry, since the
// enable flag and the name read back belong to the LUT selected at that moment.
void DSNUPRNUWidget::loadLutStates() {
    try {
        // Back before an error is logged: the guard goes as the exception leaves the block.
        const ScopedFeatureValue selector = keepLutSelector();
        for (const QString& entry : lutSelectorEntries) {
            // Sorting goes by the entry the camera reports back, not the one requested, so the
            // values read next are credited to the LUT they came from.
            const QString selected = m_pageFeatures.setString(kLutSelector, entry);
            const bool on = isOn(m_pageFeatures.getValueAsDouble(kLutEnable));
            const bool isDsnu = selected.contains(kDsnu);
            if (!isDsnu && !selected.contains(kPrnu)) continue;
            const Correction c = isDsnu ? dsnu() : prnu();
            // Blocks only the group's buttonToggled, which would otherwise start onLutSelected and
            // write to the camera during loading. The radio buttons still exclude each other.
            const QSignalBlocker blocker(c.buttons);
            const QString name = m_pageFeatures.getString(kDatasetName);
            // The digit in the entry picks the table, with '1' tested first. An entry with neither
            // digit gives a null field and is skipped below, before the radio button chosen for it
            // is used.
            QLineEdit* edit = selected.contains('1') ? c.name1 : selected.contains('2') ? c.name2 : nullptr;
            QRadioButton* radio = selected.contains('1') ? c.table1 : c.table2;
            if (!edit) continue;
            {
                // Without this, setText would fire textChanged and onDatasetNameEdited would write
                // the name straight back.
                const QSignalBlocker editBlocker(edit);
                edit->setText(name);
            }
            // A table that is off changes nothing here, so if none is on, the choice set up by the
            // form stands.
            if (on) radio->setChecked(true);
        }
    } catch (const std::exception& e) {
        log(PlugInHostLogError, kLoadStatesError + errorText(e));
    }
}

// Gathers the flags of all tables first and sets the radio buttons afterwards, because "off" can
// only be known once both tables of a correction have been read. For example, DSNU table 1 off and
// table 2 on gives dsnu1 = false and dsnu2 = true, and table2 is checked.
void DSNUPRNUWidget::readLutStates() {
    bool dsnu1 = false, dsnu2 = false, prnu1 = false, prnu2 = false;
    try {
        const ScopedFeatureValue selector = keepLutSelector();
        for (const QString& entry : lutSelectorEntries) {
            const QString selected = m_pageFeatures.setString(kLutSelector, entry);
            const bool on = isOn(m_pageFeatures.getValueAsDouble(kLutEnable));
            bool* first = selected.contains(kDsnu) ? &dsnu1 : selected.contains(kPrnu) ? &prnu1 : nullptr;
            // Points at prnu2 even for an entry of neither correction; the null check on first
            // drops such an entry before second is used.
            bool* second = selected.contains(kDsnu) ? &dsnu2 : &prnu2;
            if (!first) continue;
            if (selected.contains('1')) {
                *first = on;
            } else if (selected.contains('2')) {
                *second = on;
            }
        }
        for (const auto& [c, one, two] : {std::tuple{dsnu(), dsnu1, dsnu2}, std::tuple{prnu(), prnu1, prnu2}}) {
            const QSignalBlocker blocker(c.buttons);
            // The radio buttons cannot show two active tables, so this state is logged through the
            // catch below and the buttons stay as they were. The throw also ends the loop: a clash
            // in DSNU leaves the PRNU buttons untouched as well.
            if (one && two) throw std::runtime_error(kInconsistent.toStdString());
            (one ? c.table1 : two ? c.table2 : c.off)->setChecked(true);
        }
    } catch (const std::exception& e) {
        log(PlugInHostLogError, kReadStatesError + errorText(e));
    }
}

// Must run under a caller's selector guard, as it leaves the selector on the table it wrote to. If
// the table cannot be selected nothing is written, since the flag would land on another LUT. A
// refused flag is logged as a warning and the caller carries on with its next write.
void DSNUPRNUWidget::writeLutEnable(const Correction& c, const QString& table, bool on) {
    if (!selectLut(c.lutMap.value(table))) return;
    const SetValueResult result = trySetValue(m_pageFeatures, kLutEnable, on ? 1.0 : 0.0);
    if (result.ok) return;
    const QString context = QStringLiteral("Warning in %1 the %2 %3. Warning:")
                                .arg(on ? QStringLiteral("enabling") : QStringLiteral("disabling"), c.name, table);
    log(PlugInHostLogWarning, context + QString::fromStdString(result.message));
}

// Brings the camera in line with the radio buttons. Choosing table 2, for instance, writes 0.0 to
// the flag of table 1, then 1.0 to that of table 2, and the guard then returns the selector to its
// earlier entry.
void DSNUPRNUWidget::onLutSelected(const Correction& c) {
    try {
        const ScopedFeatureValue selector = keepLutSelector();
        // The off-write comes first, so both tables are never on at once.
        if (c.off->isChecked()) {
            writeLutEnable(c, kTable1, false);
            writeLutEnable(c, kTable2, false);
        } else if (c.table1->isChecked()) {
            writeLutEnable(c, kTable2, false);
            writeLutEnable(c, kTable1, true);
        } else if (c.table2->isChecked()) {
            writeLutEnable(c, kTable1, false);
            writeLutEnable(c, kTable2, true);
        }
    } catch (const std::exception& e) {
        if (c.buttons == prnuButtons) log(PlugInHostLogError, kPrnuSelectError + errorText(e));
    }
}

// Runs on each change of the text, so every keystroke selects the table, writes the whole name and
// puts the selector back.
void DSNUPRNUWidget::onDatasetNameEdited(const Correction& c, const QString& table, QLineEdit* edit) {
    try {
        const ScopedFeatureValue selector = keepLutSelector();
        if (selectLut(c.lutMap.value(table))) m_pageFeatures.setString(kDatasetName, edit->text());
    } catch (const std::exception& e) {
        log(PlugInHostLogError, c.nameError + errorText(e));
    }
}

// Covers the fields of both corrections, so typing a PRNU name also holds back the refresh of the
// DSNU names.
bool DSNUPRNUWidget::isDatasetNameEditFocused() {
    for (QLineEdit* edit :
         {m_ui->le_DSNUDataset1Name, m_ui->le_DSNUDataset2Name, m_ui->le_PRNUDataset1Name, m_ui->le_PRNUDataset2Name}) {
        if (edit->hasFocus()) return true;
    }
    return false;
}

void DSNUPRNUWidget::onDsnuLutSelected() { onLutSelected(dsnu()); }
void DSNUPRNUWidget::onPrnuLutSelected() { onLutSelected(prnu()); }
void DSNUPRNUWidget::refreshDsnuDatasetNames() { refreshDatasetNames(dsnu()); }
void DSNUPRNUWidget::refreshPrnuDatasetNames() { refreshDatasetNames(prnu()); }
void DSNUPRNUWidget::uploadDsnuFile(const QString& target) { uploadFile(target, tr("dsnu File (*.dsnu)")); }
void DSNUPRNUWidget::uploadPrnuFile(const QString& target) { uploadFile(target, tr("prnu File (*.prnu)")); }
// The host tells the two references apart by number: 1 for DSNU, 2 for PRNU.
void DSNUPRNUWidget::generateDsnuReference() { generateReference(1, kDsnuReferenceError); }
void DSNUPRNUWidget::generatePrnuReference() { generateReference(2, kPrnuReferenceError); }

// Leaves the selector where it is and so can update only the table selected right now; the other
// name field keeps its text. If the selector stands on an entry that is neither of this
// correction's tables, nothing changes.
void DSNUPRNUWidget::refreshDatasetNames(const Correction& c) {
    // The operator is typing a name: the camera's would overwrite it.
    if (isDatasetNameEditFocused()) return;
    const QSignalBlocker block1(c.name1);
    const QSignalBlocker block2(c.name2);
    try {
        const QString selected = m_pageFeatures.getString(kLutSelector);
        const QString table1 = c.lutMap.value(kTable1);
        const QString table2 = c.lutMap.value(kTable2);
        // The empty check keeps a table without a known entry from matching an empty selector
        // value.
        if (!table1.isEmpty() && selected == table1) {
            c.name1->setText(m_pageFeatures.getString(kDatasetName));
        } else if (!table2.isEmpty() && selected == table2) {
            c.name2->setText(m_pageFeatures.getString(kDatasetName));
        }
    } catch (const std::exception& e) {
        log(PlugInHostLogError, c.nameRefreshError + errorText(e));
    }
}

void DSNUPRNUWidget::uploadFile(const QString& target, const QString& filter) {
    try {
        const QString path = QFileDialog::getOpenFileName(this, tr("Select Update File"), QString(), filter);
        // A cancelled dialog returns an empty path and nothing is sent. The name is read again in
        // either case, but not when the upload throws.
        if (!path.isEmpty()) m_pluginHost.uploadFile(path, target);
        showUploadedDatasetName(target);
    } catch (const std::exception&) {
        // The host reports the transfer's outcome itself.
    }
}

// Works out table and field from the upload target: "PRNULUT2" has no '1', so it leads to the
// second PRNU table and le_PRNUDataset2Name. A target naming neither correction is ignored.
void DSNUPRNUWidget::showUploadedDatasetName(const QString& target) {
    const bool isDsnu = target.contains(QStringLiteral("DSNU"));
    const bool first = target.contains('1');
    if (!isDsnu && !target.contains(QStringLiteral("PRNU"))) return;
    const QString entry = (isDsnu ? kDsnu : kPrnu) + (first ? kTable1 : kTable2);
    QLineEdit* edit = isDsnu ? (first ? m_ui->le_DSNUDataset1Name : m_ui->le_DSNUDataset2Name)
                             : (first ? m_ui->le_PRNUDataset1Name : m_ui->le_PRNUDataset2Name);
    const ScopedFeatureValue selector = keepLutSelector();
    try {
        if (selectLut(entry)) {
            // The name comes from the camera, so showing it must not trigger a write back through
            // onDatasetNameEdited.
            const QSignalBlocker blocker(edit);
            edit->setText(m_pageFeatures.getString(kDatasetName));
        }
    } catch (const std::exception&) {
        // The name stays as shown; the selector goes back with the guard.
    }
}

void DSNUPRNUWidget::generateReference(int type, const QString& errorContext) {
    try {
        m_pluginHost.generateReference(type);
    } catch (const std::exception& e) {
        log(PlugInHostLogError, errorContext + errorText(e));
    }
}

// Each branch handles one changed feature. A changed name is refreshed for both corrections
// because the feature name does not say which table it belongs to; the refresh finds that out from
// the selector. A changed enable flag makes readLutStates go through all LUTs again.
void DSNUPRNUWidget::updateChangedFeatures() {
    if (m_changedFeatures.contains(kDatasetName)) {
        refreshDsnuDatasetNames();
        refreshPrnuDatasetNames();
    }
    if (m_changedFeatures.contains(kLutEnable)) readLutStates();
    if (m_changedFeatures.contains(kDsnuSelector)) {
        updateWidgetVisibility(m_pageFeatures, kDsnuSelector, m_ui->groupBox_2, {});
    }
    if (m_changedFeatures.contains(kPrnuSelector)) {
        updateWidgetVisibility(m_pageFeatures, kPrnuSelector, m_ui->groupBox_4, {});
    }
}
