/*
 * Shows and edits a camera's two matrix transformations, colour to colour with sixteen gains and
 * four offsets, and colour to grey with four gains; switching one on switches the other off. A
 * matrix value is reached in two steps, first the transformation selector and then the value
 * selector, so the order of selector writes matters throughout. The constructor sets ranges and
 * connections, then reads the values and last the enable states; later changes enter through
 * updateChangedFeatures. With the white filter the set-up is put off until the filter changes.
 * Camera errors are logged through the host, apart from the constructor's filter read, which may
 * throw.
 */
#include "ColorWidget.h"

#include <cstdint>
#include <exception>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QSignalBlocker>

#include "ObjectNames.h"
#include "model/PixelFormats.h"
#include "pixel_classes/PixelClasses.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/ScopedFeatureValue.h"
#include "ui_Color.h"

namespace {

// The zero-based grid row of the fourth channel, the same in both matrices.
constexpr int kAlphaRow = 3;

}  // namespace

// With the white filter this returns early, both matrices disabled and nothing connected;
// refreshFilter does the set-up when another filter arrives.
ColorWidget::ColorWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features, PlugInHostBaseInterface& host,
                         QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::Color>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    // The order is that of the box array in cells(), row by row and then the offsets: name and box
    // are paired by position alone.
    colorCellNames = {"Gain00", "Gain01", "Gain02",  "Gain03",  "Gain10",  "Gain11", "Gain12",
                      "Gain13", "Gain20", "Gain21",  "Gain22",  "Gain23",  "Gain30", "Gain31",
                      "Gain32", "Gain33", "Offset0", "Offset1", "Offset2", "Offset3"};
    // The last entry belongs to the fourth channel, and readGreyGains reads it only where the
    // camera offers it.
    greyCellNames = {"Gain0", "Gain1", "Gain2", "Gain3"};
    m_ui->setupUi(this);
    // The same four names that updateChangedFeatures tests for. The two selectors are not among
    // them.
    m_featureNames = {color::kEnable, color::kValue, color::kPixelFormat, color::kPixelColorFilter};
    // No catch here: without a readable filter the page is not made at all.
    if (m_pageFeatures.getString(color::kPixelColorFilter) == color::kWhiteFilter) {
        m_pluginHost.Log(PlugInHostLogWarning, color::kNotSupported);
        m_ui->gb_colorCCM->setEnabled(false);
        m_ui->gb_greyCCM->setEnabled(false);
        return;
    }
    // The ranges come first because a spin box clamps what it is given to its range. The enable
    // states come last because ticking a box runs the handlers connected in the set-up.
    setupMatrix();
    readColorMatrix();
    readGreyGains();
    readEnableStates();
}

ColorWidget::~ColorWidget() = default;

// Joins each entry name with its transformation and its box, the colour cells first and the grey
// ones after them. Index 5, for example, pairs "Gain11" with dsb_gain11. The lists and the arrays
// must stay equally long.
std::vector<ColorWidget::Cell> ColorWidget::cells() const {
    const Ui::Color& ui = *m_ui;
    QDoubleSpinBox* const colorBoxes[] = {
        ui.dsb_gain00, ui.dsb_gain01,      ui.dsb_gain02,      ui.dsb_gain03,      ui.dsb_gain10,
        ui.dsb_gain11, ui.dsb_gain12,      ui.dsb_gain13,      ui.dsb_gain20,      ui.dsb_gain21,
        ui.dsb_gain22, ui.dsb_gain23,      ui.dsb_gain30,      ui.dsb_gain31,      ui.dsb_gain32,
        ui.dsb_gain33, ui.dsb_gainoffset0, ui.dsb_gainoffset1, ui.dsb_gainoffset2, ui.dsb_gainoffset3};
    QDoubleSpinBox* const greyBoxes[] = {ui.dsb_gain0, ui.dsb_gain1, ui.dsb_gain2, ui.dsb_gain3};
    std::vector<Cell> out;
    for (int i = 0; i < colorCellNames.size(); ++i) {
        out.push_back({colorCellNames[i], color::kColorToColor, colorBoxes[i]});
    }
    for (int i = 0; i < greyCellNames.size(); ++i) {
        out.push_back({greyCellNames[i], color::kColorToGrey, greyBoxes[i]});
    }
    return out;
}

void ColorWidget::logError(const QString& context, const std::exception& error) {
    m_pluginHost.Log(PlugInHostLogError, context + QString::fromUtf8(error.what()));
}

// --- set-up ---

void ColorWidget::copyRange(const QList<QDoubleSpinBox*>& boxes, double defaultStep) {
    // A throw-away box takes the camera's range through a view; the default step stands in
    // where the camera reports no increment.
    QDoubleSpinBox probe;
    DoubleSpinBox view(&probe, m_pageFeatures, color::kValue, {}, false, defaultStep, 0);
    view.initialize();
    // A spin box moves its other bound when the two would cross, so setting both leaves the
    // camera's range whatever the form had before.
    for (QDoubleSpinBox* box : boxes) box->setMaximum(probe.maximum());
    for (QDoubleSpinBox* box : boxes) box->setMinimum(probe.minimum());
    for (QDoubleSpinBox* box : boxes) box->setSingleStep(probe.singleStep());
}

void ColorWidget::setupMatrix() {
    const Ui::Color& ui = *m_ui;
    try {
        const QString savedSelector = m_pageFeatures.getString(color::kSelector);
        m_pageFeatures.setString(color::kSelector, color::kColorToColor);
        // The gain range is that of a gain entry, not of whatever entry was left selected.
        m_pageFeatures.setString(color::kValueSelector, QStringLiteral("Gain00"));
        copyRange({ui.dsb_gain00, ui.dsb_gain01, ui.dsb_gain02, ui.dsb_gain03, ui.dsb_gain10, ui.dsb_gain11,
                   ui.dsb_gain12, ui.dsb_gain13, ui.dsb_gain20, ui.dsb_gain21, ui.dsb_gain22, ui.dsb_gain23,
                   ui.dsb_gain30, ui.dsb_gain31, ui.dsb_gain32, ui.dsb_gain33},
                  0.1);
        // Offsets have a range of their own and a finer default step than the gains.
        m_pageFeatures.setString(color::kValueSelector, QStringLiteral("Offset0"));
        copyRange({ui.dsb_gainoffset0, ui.dsb_gainoffset1, ui.dsb_gainoffset2, ui.dsb_gainoffset3}, 0.05);
        m_pageFeatures.setString(color::kSelector, color::kColorToGrey);
        m_pageFeatures.setString(color::kValueSelector, QStringLiteral("Gain0"));
        copyRange({ui.dsb_gain0, ui.dsb_gain1, ui.dsb_gain2, ui.dsb_gain3}, 0.1);
        // The selections above were only needed for the ranges, so the transformation found at the
        // start is put back.
        m_pageFeatures.setString(color::kSelector, savedSelector);

        // The check box is also the context object, so the connection ends with it.
        connect(ui.chb_colorCorrectionEnable, &QCheckBox::stateChanged, ui.chb_colorCorrectionEnable,
                [this](int state) {
                    updateFourthChannel();
                    onColorTransformEnableChanged(state != 0);
                });
        connect(ui.chb_colorToGrayEnable, &QCheckBox::stateChanged, ui.chb_colorToGrayEnable, [this](int state) {
            updateFourthChannel();
            onGreyTransformEnableChanged(state != 0);
        });
        // Connected only now because a new range can clamp a box and emit valueChanged, which
        // would write the clamped number to the camera. The camera calls that can end the set-up
        // also lie before the connections, so a second attempt does not connect twice.
        connectMatrixCells();
        updateBitMultipliers();
        // The refresh works with these lists. cells() keeps the order of the names, so index i
        // means the same cell in the names and in the boxes.
        for (const Cell& cell : cells()) {
            (cell.transformation == color::kColorToColor ? colorCellBoxes : greyCellBoxes) << cell.box;
        }
        // Set last, so that after a failure refreshFilter tries the set-up again.
        matrixInitialized = true;
    } catch (const std::exception& e) {
        logError(color::kSetupFailed, e);
    }
}

void ColorWidget::connectMatrixCells() {
    for (const Cell& cell : cells()) {
        // The cell is captured by value, because the vector from cells() is gone once the loop
        // ends.
        connect(cell.box, &QDoubleSpinBox::valueChanged, this,
                [this, cell](double value) { onMatrixCellChanged(cell, value); });
    }
}

// --- reads ---

void ColorWidget::readCells(const QStringList& names, const QList<QDoubleSpinBox*>& boxes) {
    // Without the blockers each setValue would run onMatrixCellChanged and write the value just
    // read back to the camera. They hold until the function ends.
    std::vector<QSignalBlocker> blocked;
    for (QDoubleSpinBox* box : boxes) blocked.emplace_back(box);
    // Stops at the shorter list, so with no boxes set up yet nothing is read.
    for (int i = 0; i < names.size() && i < boxes.size(); ++i) {
        m_pageFeatures.setString(color::kValueSelector, names[i]);
        boxes[i]->setValue(m_pageFeatures.getValueAsDouble(color::kValue));
    }
}

void ColorWidget::readColorMatrix() {
    try {
        m_pageFeatures.setString(color::kSelector, color::kColorToColor);
        QList<QDoubleSpinBox*> boxes;
        // Takes the boxes from cells() and not from colorCellBoxes, which is still empty when the
        // set-up has failed.
        for (const Cell& cell : cells()) {
            if (cell.transformation == color::kColorToColor) boxes << cell.box;
        }
        readCells(colorCellNames, boxes);
    } catch (const std::exception& e) {
        logError(color::kColorReadFailed, e);
    }
}

void ColorWidget::readGreyGains() {
    const Ui::Color& ui = *m_ui;
    try {
        m_pageFeatures.setString(color::kSelector, color::kColorToGrey);
        QStringList names = greyCellNames.mid(0, 3);
        QList<QDoubleSpinBox*> boxes = {ui.dsb_gain0, ui.dsb_gain1, ui.dsb_gain2};
        // The A gain too, where the camera has one.
        if (m_pageFeatures.getAvailableEnumEntries(color::kValueSelector).contains(greyCellNames[3])) {
            names << greyCellNames[3];
            boxes << ui.dsb_gain3;
        }
        readCells(names, boxes);
    } catch (const std::exception& e) {
        logError(color::kGreyReadFailed, e);
    }
}

void ColorWidget::readEnableState(const QString& transformation, QCheckBox* box, QWidget* panel) {
    // The result of the write is compared with the request: if another transformation stayed
    // selected, the flag read next would belong to that one.
    if (m_pageFeatures.setString(color::kSelector, transformation) != transformation) return;
    // Signals live: a ticked box runs its toggle handler, which switches the other one off.
    const bool on = m_pageFeatures.getValueAsDouble(color::kEnable) != 0.0;
    box->setChecked(on);
    // Set here as well as in the handler, since a box that already had this state emits no signal.
    panel->setEnabled(on);
}

void ColorWidget::readEnableStates() {
    try {
        const QString saved = m_pageFeatures.getString(color::kSelector);
        // Grey goes first. If both flags are on at the first read, ticking grey runs its handler,
        // which writes 0 to the colour flag before that flag is read.
        readEnableState(color::kColorToGrey, m_ui->chb_colorToGrayEnable, m_ui->gb_greyTransform);
        readEnableState(color::kColorToColor, m_ui->chb_colorCorrectionEnable, m_ui->gb_colorTransform);
        // The reads and the handlers they set off all move the selector, so it is put back after
        // both.
        m_pageFeatures.setString(color::kSelector, saved);
    } catch (const std::exception& e) {
        logError(color::kEnableReadFailed, e);
    }
}

// Runs when the colour transformation is switched on and reads all twenty cells again. The
// selected entry is put back, the transformation stays on colour to colour.
void ColorWidget::refreshColorMatrix() {
    try {
        m_pageFeatures.setString(color::kSelector, color::kColorToColor);
        const QString savedEntry = m_pageFeatures.getString(color::kValueSelector);
        readCells(colorCellNames, colorCellBoxes);
        m_pageFeatures.setString(color::kValueSelector, savedEntry);
    } catch (const std::exception& e) {
        logError(color::kColorReadFailed, e);
    }
}

int ColorWidget::pixelFormatCode() {
    // The bytes are kept in a variable because the pointer passed on below is valid only as long
    // as they exist.
    const QByteArray name = m_pageFeatures.getString(color::kPixelFormat).toUtf8();
    return static_cast<int>(VYX::PixelFormat::pixelFormatFromName(name.constData()));
}

void ColorWidget::updateBitMultipliers() {
    try {
        // All four labels show the same number, the largest value a channel can hold: 255 for 8
        // bits, 4095 for 12 bits.
        const QString text = QString::number(
            brindle::pages::largestChannelValue(brindle::pages::bitsPerChannelOfPixelFormat(pixelFormatCode())));
        for (QLabel* label :
             {m_ui->lbl_bimultiplierR, m_ui->lbl_bitMultiplierB, m_ui->lbl_bitmultiplierG, m_ui->lbl_bitMultiplierA}) {
            label->setText(text);
        }
    } catch (const std::exception& e) {
        logError(color::kBitsFailed, e);
    }
}

// Both ends of the row and column ranges are included. Empty cells and cells that hold a nested
// layout are skipped.
void ColorWidget::showFourthChannel(QGridLayout* grid, bool shown, int firstRow, int lastRow, int firstColumn,
                                    int lastColumn) {
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (QLayoutItem* cell = grid->itemAtPosition(row, column); cell && cell->widget()) {
                cell->widget()->setVisible(shown);
            }
        }
    }
}

void ColorWidget::updateFourthChannel() {
    try {
        const bool shown = channelCountOfPixelFormat(pixelFormatCode()) == 4;
        QGridLayout* colorGrid = m_ui->gl_colorTransformLayout;
        QGridLayout* greyGrid = m_ui->gl_greyTransformLayout;
        // The fourth channel takes up columns 8 and 9 in all but the last grid row, and then the
        // whole alpha row. Where the two areas cross, the same flag is simply applied twice.
        showFourthChannel(colorGrid, shown, 0, colorGrid->rowCount() - 2, 8, 9);
        showFourthChannel(colorGrid, shown, kAlphaRow, kAlphaRow, 0, colorGrid->columnCount() - 1);
        showFourthChannel(greyGrid, shown, kAlphaRow, kAlphaRow, 0, greyGrid->columnCount() - 1);
    } catch (const std::exception& e) {
        // Runs from the refresh and from the check boxes: nothing may leave it.
        logError(color::kFourthChannelFailed, e);
    }
}

// --- edits ---

void ColorWidget::onColorTransformEnableChanged(bool on) {
    // Both boxes are silenced, so unticking the other one below does not run its handler and write
    // to the camera a second time.
    const QSignalBlocker blockColor(m_ui->chb_colorCorrectionEnable);
    const QSignalBlocker blockGrey(m_ui->chb_colorToGrayEnable);
    try {
        if (on) {
            m_ui->chb_colorToGrayEnable->setChecked(false);
            m_ui->gb_greyTransform->setEnabled(false);
            // The other transformation is switched off in the camera before this one is switched
            // on, so the two are not on together in between. Each flag is written right after its
            // own selector entry.
            m_pageFeatures.setString(color::kSelector, color::kColorToGrey);
            m_pageFeatures.setValue(color::kEnable, 0.0);
            m_pageFeatures.setString(color::kSelector, color::kColorToColor);
            m_pageFeatures.setValue(color::kEnable, 1.0);
            // Reached only when the writes went through; after a failure the panel stays as it
            // was.
            m_ui->gb_colorTransform->setEnabled(true);
            refreshColorMatrix();
        } else {
            // Switching off leaves the grey transformation alone, so both can be off.
            m_ui->gb_colorTransform->setEnabled(false);
            m_pageFeatures.setString(color::kSelector, color::kColorToColor);
            m_pageFeatures.setValue(color::kEnable, 0.0);
        }
    } catch (const std::exception& e) {
        logError(color::kColorToggleFailed, e);
    }
}

// The mirror image of the colour handler, with the colour flag cleared first. The gains are not
// read again here.
void ColorWidget::onGreyTransformEnableChanged(bool on) {
    const QSignalBlocker blockColor(m_ui->chb_colorCorrectionEnable);
    const QSignalBlocker blockGrey(m_ui->chb_colorToGrayEnable);
    try {
        if (on) {
            m_ui->chb_colorCorrectionEnable->setChecked(false);
            m_ui->gb_colorTransform->setEnabled(false);
            m_pageFeatures.setString(color::kSelector, color::kColorToColor);
            m_pageFeatures.setValue(color::kEnable, 0.0);
            m_pageFeatures.setString(color::kSelector, color::kColorToGrey);
            m_pageFeatures.setValue(color::kEnable, 1.0);
            m_ui->gb_greyTransform->setEnabled(true);
        } else {
            m_ui->gb_greyTransform->setEnabled(false);
            m_pageFeatures.setString(color::kSelector, color::kColorToGrey);
            m_pageFeatures.setValue(color::kEnable, 0.0);
        }
    } catch (const std::exception& e) {
        logError(color::kGreyToggleFailed, e);
    }
}

void ColorWidget::onMatrixCellChanged(const Cell& cell, double value) {
    // A camera may keep one table per transformation: the cell's own is selected for the
    // write and the one selected before is put back on every exit.
    const ScopedFeatureValue transformation(color::kSelector, cell.transformation, &m_pageFeatures);
    try {
        // The entry is selected after the transformation and before the value, which goes to
        // whatever the two selectors point at.
        m_pageFeatures.setString(color::kValueSelector, cell.entry);
        m_pageFeatures.setValue(color::kValue, value);
    } catch (const std::exception& e) {
        logError(color::cellWriteFailed(cell.entry), e);
    }
}

// --- refresh ---

void ColorWidget::updateMatrixCell(const QString& entry, const QStringList& names,
                                   const QList<QDoubleSpinBox*>& boxes) {
    // "Offset1", for example, gives index 17 and so dsb_gainoffset1. A name outside the list is
    // ignored.
    const int index = names.indexOf(entry);
    if (index < 0) return;
    const double value = m_pageFeatures.getValueAsDouble(color::kValue);
    if (index >= boxes.size()) return;  // not set up yet
    // The value comes from the camera, so it must not be written back as an edit.
    const QSignalBlocker blocked(boxes[index]);
    boxes[index]->setValue(value);
}

void ColorWidget::refreshFilter() {
    if (m_pageFeatures.getString(color::kPixelColorFilter) == color::kWhiteFilter) {
        m_ui->gb_colorCCM->setEnabled(false);
        m_ui->gb_greyCCM->setEnabled(false);
        return;
    }
    m_ui->gb_colorCCM->setEnabled(true);
    m_ui->gb_greyCCM->setEnabled(true);
    // After the set-up a filter change only enables or disables the matrices. A page that was
    // built with the white filter goes on to the steps its constructor left out, in the same
    // order.
    if (matrixInitialized) return;
    setupMatrix();
    readColorMatrix();
    readGreyGains();
    readEnableStates();
}

void ColorWidget::refreshChangedValue() {
    if (m_pageFeatures.getString(color::kPixelColorFilter) == color::kWhiteFilter) return;
    // The flag belongs to the selected transformation, so a value of one that is switched off is
    // not shown.
    if (m_pageFeatures.getValueAsDouble(color::kEnable) != 1.0) return;
    const QString selector = m_pageFeatures.getString(color::kSelector);
    const QString entry = m_pageFeatures.getString(color::kValueSelector);
    // Only the cell that the two selectors point at is updated; the others keep what they show.
    if (selector == color::kColorToGrey) {
        updateMatrixCell(entry, greyCellNames, greyCellBoxes);
    } else if (selector == color::kColorToColor) {
        updateMatrixCell(entry, colorCellNames, colorCellBoxes);
    }
}

void ColorWidget::updateChangedFeatures() {
    // Each branch catches its own reads, so that one failing read leaves the others running.
    if (m_changedFeatures.contains(color::kEnable)) readEnableStates();
    if (m_changedFeatures.contains(color::kPixelFormat)) {
        updateFourthChannel();
        updateBitMultipliers();
    }
    // Comes before the value branch, so a page leaving the white filter has its boxes by the time
    // a changed value is shown. Both branches need a catch here because their functions let a
    // failed read through, while the ones above log their own.
    if (m_changedFeatures.contains(color::kPixelColorFilter)) {
        try {
            refreshFilter();
        } catch (const std::exception& e) {
            logError(color::kRefreshFailed, e);
        }
    }
    if (m_changedFeatures.contains(color::kValue)) {
        try {
            refreshChangedValue();
        } catch (const std::exception& e) {
            logError(color::kRefreshFailed, e);
        }
    }
}
