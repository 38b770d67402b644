/*
 * Shows and writes brightness, contrast and gamma of a camera, with a row for each colour channel
 * where the camera has a channel selector and one template row where it has none. User changes go
 * from a box through its handler straight to the camera; camera changes come in through
 * updateChangedFeatures, which refills the boxes with their signals blocked so that nothing is
 * written back. Channel and table settings sit behind selectors shared with other users of the
 * camera, so each access saves the selector, selects, reads or writes, and restores it. Handlers
 * are connected only after the first reading.
 */
#include "IntensityWidget.h"

#include <cmath>
#include <cstdint>
#include <exception>

#include <QButtonGroup>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSvgRenderer>

#include "ObjectNames.h"
#include "model/PixelFormats.h"
#include "pixel_classes/PixelClasses.h"
#include "plugin_base/SvgView.h"
#include "ui_IntensityUI.h"

namespace {

QString textOf(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

IntensityWidget::IntensityWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                 PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::IntensityUI>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    m_ui->setupUi(this);
    // The order has to match the constants Red to White, which index this list and also serve as
    // row numbers of the grid in updateChannelRowVisibility. The "A" controls belong to infrared
    // and the "M" controls to white.
    m_channels = {{{QStringLiteral("Red"), m_ui->dsb_brightR, m_ui->le_DN_R, m_ui->dsb_contrastR},
                   {QStringLiteral("Green"), m_ui->dsb_brightG, m_ui->le_DN_G, m_ui->dsb_contrastG},
                   {QStringLiteral("Blue"), m_ui->dsb_brightB, m_ui->le_DN_B, m_ui->dsb_contrastB},
                   {QStringLiteral("Infrared"), m_ui->dsb_brightA, m_ui->le_DN_A, m_ui->dsb_contrastA},
                   {QStringLiteral("White"), m_ui->dsb_brightM, m_ui->le_DN_M, m_ui->dsb_contrastM}}};
    // updateChangedFeatures has a branch for each of these names; a feature added here needs one
    // there too.
    m_featureNames = {intensity::kGamma, intensity::kEnable, intensity::kGain, intensity::kOffset,
                      intensity::kPixelFormat};
    createFeatureViews();
    // Last, so that nothing the construction sets reaches a handler or the camera.
    connectControls();
}

// Defined here, where ui_IntensityUI.h makes the form's type complete, because deleting it through
// the unique_ptr needs that.
IntensityWidget::~IntensityWidget() = default;

void IntensityWidget::createFeatureViews() {
    gammaModeGroup = new QButtonGroup(this);
    gammaModeGroup->addButton(m_ui->rb_enableSrgbGamma);
    gammaModeGroup->addButton(m_ui->rb_enableCustomGamma);
    // Exclusive, so checking one radio unchecks the other; followGammaValue therefore only ever
    // checks one.
    gammaModeGroup->setExclusive(true);

    enableView = std::make_unique<CheckBox>(m_ui->chb_enableBrightnessContrast, m_pageFeatures, intensity::kEnable,
                                            std::vector<QWidget*>{m_ui->gb_brightnessContrast}, false,
                                            QStringLiteral("Enable"), true);
    gammaView = std::make_unique<DoubleSpinBox>(
        m_ui->dsb_gammaVal, m_pageFeatures, intensity::kGamma,
        std::vector<QWidget*>{m_ui->rb_enableCustomGamma, m_ui->rb_enableSrgbGamma}, false, 0.1, 0);
    gainTemplateView = std::make_unique<DoubleSpinBox>(
        m_ui->dsb_contrast, m_pageFeatures, intensity::kGain,
        std::vector<QWidget*>{m_ui->dsb_contrastR, m_ui->dsb_contrastB, m_ui->dsb_contrastG, m_ui->le_DN_B,
                              m_ui->le_DN_G, m_ui->le_DN_R},
        false, 0.1, 0);
    offsetTemplateView =
        std::make_unique<DoubleSpinBox>(m_ui->dsb_bright, m_pageFeatures, intensity::kOffset,
                                        std::vector<QWidget*>{m_ui->dsb_brightR, m_ui->dsb_brightB, m_ui->dsb_brightG,
                                                              m_ui->le_DN_B, m_ui->le_DN_G, m_ui->le_DN_R},
                                        false, 0.05, 0);
    // Without a channel selector there is nothing to select a row's channel with.
    // channelSelectorView stays null on this path, so it must not be used when m_perChannel is
    // false.
    if (!m_pageFeatures.hasFeature(intensity::kChannelSelector)) {
        showSingleRow();
        return;
    }
    channelSelectorView = std::make_unique<ComboBox>(m_ui->cb_channel, m_pageFeatures, intensity::kChannelSelector,
                                                     std::vector<QWidget*>{}, false);
    try {
        // The order matters: the template boxes get their ranges from the camera here,
        // copyTemplateRanges hands them to the rows, and only then are the rows filled, since a
        // spin box clamps any value outside its range.
        gainTemplateView->initialize();
        offsetTemplateView->initialize();
        channelSelectorView->initialize();
        copyTemplateRanges();
        // Each of these calls reports its own errors, so one unreadable channel does not end the
        // set-up of the others.
        for (int index : {Blue, Green, Red, Infrared, White}) refreshOffsetRow(m_channels[index]);
        for (int index : {Blue, Green, Red, Infrared, White}) refreshGainRow(m_channels[index]);
        readGammaState();
        updateChannelRowVisibility();
        m_ui->dsb_bright->hide();
        m_ui->dsb_contrast->hide();
        m_ui->gb_comboCh->hide();
    } catch (const std::exception&) {
        // The rest of the set-up stays undone (the template row visible, say); the page
        // still comes up with what it could read.
    }
}

void IntensityWidget::showSingleRow() {
    // Sends later changes in updateChangedFeatures to the template views instead of the channel
    // rows.
    m_perChannel = false;
    m_pluginHost.Log(PlugInHostLogInfo, intensity::kNoChannelSelector);
    gainTemplateView->initialize();
    offsetTemplateView->initialize();
    QGridLayout* grid = m_ui->gridLayout;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            QLayoutItem* cell = grid->itemAtPosition(row, column);
            // itemAtPosition gives null for an empty cell, and a spacer or nested layout has no
            // widget to hide.
            if (cell && cell->widget()) cell->widget()->hide();
        }
    }
    m_ui->cb_channel->hide();
    readGammaState();
}

// Needs the template views initialized, as their boxes are the source of the ranges.
void IntensityWidget::copyTemplateRanges() {
    const double brightMax = m_ui->dsb_bright->maximum();
    const double brightMin = m_ui->dsb_bright->minimum();
    const double brightStep = m_ui->dsb_bright->singleStep();
    const double contrastMax = m_ui->dsb_contrast->maximum();
    const double contrastMin = m_ui->dsb_contrast->minimum();
    const double contrastStep = m_ui->dsb_contrast->singleStep();
    for (Channel& channel : m_channels) {
        // Rows show brightness in percent while the camera takes a fraction: a template maximum of
        // 0.25 becomes 25.
        channel.bright->setMaximum(brightMax * 100);
        channel.bright->setMinimum(brightMin * 100);
        channel.bright->setSingleStep(brightStep * 100);
        // Whole percents only, so a camera offset of 0.254 is shown as 25.
        channel.bright->setDecimals(0);
    }
    for (Channel& channel : m_channels) {
        // Contrast is the camera's gain unscaled, so range and step are taken over as they are.
        channel.contrast->setMaximum(contrastMax);
        channel.contrast->setMinimum(contrastMin);
        channel.contrast->setSingleStep(contrastStep);
    }
}

void IntensityWidget::connectControls() {
    connect(static_cast<QCheckBox*>(enableView->editor()), &QCheckBox::stateChanged, this,
            [this](int state) { onBrightnessContrastEnableChanged(state); });
    connect(m_ui->chk_enableGamma, &QCheckBox::stateChanged, this, [this](int state) { onGammaEnableChanged(state); });
    // Changing the choice toggles two radios, one off and one on, so applyGammaSettings runs twice
    // for each change.
    connect(gammaModeGroup, &QButtonGroup::buttonToggled, this, [this] { applyGammaSettings(); });
    for (Channel& channel : m_channels) {
        // The lambda refers to the element of m_channels itself, not to the loop variable's scope,
        // so these elements must stay where they are as long as the widget lives.
        connect(channel.bright, &QDoubleSpinBox::valueChanged, this,
                [this, &channel](double value) { onBrightnessChanged(channel, value); });
    }
    for (Channel& channel : m_channels) {
        connect(channel.contrast, &QDoubleSpinBox::valueChanged, this,
                [this, &channel](double value) { onContrastChanged(channel, value); });
    }
}

// The table holds the address of each view member, which lets one loop create both diagrams and
// store them.
void IntensityWidget::createDiagrams() {
    const struct {
        SvgView** view;
        QWidget* holder;
        const QString& file;
        int width;
    } diagrams[] = {{&brightnessDiagram, m_ui->svgViewHolder, intensity::kBrightnessDiagram, brightnessDiagramWidth},
                    {&gammaDiagram, m_ui->svgViewHolder_2, intensity::kGammaDiagram, gammaDiagramWidth}};
    for (const auto& diagram : diagrams) {
        auto* view = new SvgView(this);
        *diagram.view = view;
        diagram.holder->layout()->addWidget(view);
        view->loadSvg(diagram.file, diagram.width);
        // The view is sized to the drawing below; scroll bars would take part of that space.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QSize drawn = QSvgRenderer(diagram.file).defaultSize();
        // A drawing that fails to load has no positive width; this keeps it out of the division
        // and leaves the view unsized.
        if (drawn.width() > 0) {
            // Keeps the proportions: a 400 by 300 drawing shown 200 wide gets a height of 300 *
            // 200 / 400 = 150.
            view->setFixedSize(diagram.width, drawn.height() * diagram.width / drawn.width());
        }
    }
}

// --- per-channel access ---

void IntensityWidget::refreshOffsetRow(Channel& channel) {
    // Without this, setValue would reach onBrightnessChanged and write the value just read back to
    // the camera, rounded to whole percents.
    const QSignalBlocker blocked(channel.bright);
    try {
        saveChannelSelector();
        m_pageFeatures.setString(intensity::kChannelSelector, channel.entry);
        const double offset = m_pageFeatures.getValueAsDouble(intensity::kOffset);
        channel.bright->setValue(offset * 100);
        // The cast cuts off the fraction: an offset of 0.1 gives 25.5 and shows 25.
        channel.dn->setText(QString::number(static_cast<std::int32_t>(offset * 255)));
        restoreChannelSelector();
    } catch (const std::exception& e) {
        notify(intensity::kReadBrightnessFailed + channel.entry, e);
    }
}

void IntensityWidget::refreshGainRow(Channel& channel) {
    // Keeps the gain just read from going back to the camera through onContrastChanged.
    const QSignalBlocker blocked(channel.contrast);
    try {
        saveChannelSelector();
        m_pageFeatures.setString(intensity::kChannelSelector, channel.entry);
        channel.contrast->setValue(m_pageFeatures.getValueAsDouble(intensity::kGain));
        restoreChannelSelector();
    } catch (const std::exception& e) {
        notify(intensity::kReadContrastFailed + channel.entry, e);
    }
}

void IntensityWidget::onBrightnessChanged(Channel& channel, double value) {
    // The same scale as in refreshOffsetRow, starting from percent: 10 gives 0.1 * 255 = 25.5,
    // shown as 25.
    channel.dn->setText(QString::number(static_cast<std::int32_t>(value / 100 * 255)));
    writeOffset(channel);
}

void IntensityWidget::writeOffset(Channel& channel) {
    try {
        saveChannelSelector();
        // Taken from the box, which already holds the new value when valueChanged is emitted.
        const double value = channel.bright->value();
        m_pageFeatures.setString(intensity::kChannelSelector, channel.entry);
        // Back from percent to the camera's fraction: 25 is written as 0.25.
        m_pageFeatures.setValue(intensity::kOffset, value / 100);
        restoreChannelSelector();
    } catch (const std::exception& e) {
        notify(intensity::kSetBrightnessFailed + channel.entry, e);
    }
}

void IntensityWidget::onContrastChanged(Channel& channel, double value) {
    try {
        saveChannelSelector();
        m_pageFeatures.setString(intensity::kChannelSelector, channel.entry);
        // Written as shown, without the factor of 100 that brightness has.
        m_pageFeatures.setValue(intensity::kGain, value);
        restoreChannelSelector();
    } catch (const std::exception& e) {
        notify(intensity::kSetContrastFailed + channel.entry, e);
    }
}

void IntensityWidget::notify(const QString& title, const std::exception& error) {
    m_pluginHost.sendNotification(NotificationMessage{PlugInHostLogError, title, textOf(error)});
}

// --- selectors ---

void IntensityWidget::saveChannelSelector() {
    try {
        // There is one saved value for the whole widget, so a save and its restore must not
        // enclose another pair. A failure is logged and not thrown, and the caller goes on.
        savedChannelSelector = m_pageFeatures.getString(intensity::kChannelSelector);
    } catch (const std::exception& e) {
        m_pluginHost.logMessage(PlugInHostLogError, intensity::kSaveChannelSelectorFailed + textOf(e));
    }
}

void IntensityWidget::restoreChannelSelector() {
    try {
        // Catches its own errors, so a failed restore is logged separately and not reported as a
        // failed read or write of the channel.
        m_pageFeatures.setString(intensity::kChannelSelector, savedChannelSelector);
    } catch (const std::exception& e) {
        m_pluginHost.logMessage(PlugInHostLogError, intensity::kRestoreChannelSelectorFailed + textOf(e));
    }
}

void IntensityWidget::saveLutSelector() {
    try {
        // Kept apart from the channel selector's saved value, so the two kinds of save can
        // overlap.
        savedLutSelector = m_pageFeatures.getString(intensity::kLutSelector);
    } catch (const std::exception& e) {
        m_pluginHost.Log(PlugInHostLogError, intensity::kSaveLutSelectorFailed + textOf(e));
    }
}

void IntensityWidget::restoreLutSelector() {
    try {
        m_pageFeatures.setString(intensity::kLutSelector, savedLutSelector);
    } catch (const std::exception& e) {
        m_pluginHost.Log(PlugInHostLogError, intensity::kRestoreLutSelectorFailed + textOf(e));
    }
}

// --- gamma ---

void IntensityWidget::readGammaState() {
    saveLutSelector();
    try {
        // LUTEnable belongs to the selected table, so the gamma table has to be selected before it
        // is read.
        m_pageFeatures.setString(intensity::kLutSelector, intensity::kGammaTable);
        if (m_pageFeatures.getValueAsDouble(intensity::kLutEnable) == 0.0) {
            m_ui->gb_enableGamma->setEnabled(false);
        } else {
            m_ui->chk_enableGamma->setChecked(true);
            m_ui->gb_enableGamma->setEnabled(true);
        }
    } catch (const std::exception&) {
        // Unreported: the controls keep what the form gave them.
    }
    // Outside the try block, so the selector goes back after an error as well.
    restoreLutSelector();
}

void IntensityWidget::applyGammaSettings() {
    saveLutSelector();
    try {
        m_pageFeatures.setString(intensity::kLutSelector, intensity::kGammaTable);
        // Read first so that LUTEnable is written only when it has to change.
        const bool lutOn = m_pageFeatures.getValueAsDouble(intensity::kLutEnable) != 0.0;
        if (m_ui->chk_enableGamma->isChecked()) {
            if (!lutOn) m_pageFeatures.setValue(intensity::kLutEnable, 1.0);
            // The sRGB curve is stored as the gamma value 0.1. With the custom radio checked, no
            // gamma is written here and the camera keeps the value it has.
            if (m_ui->rb_enableSrgbGamma->isChecked()) {
                m_pageFeatures.setValue(intensity::kGamma, 0.1);
                m_ui->dsb_gammaVal->setValue(0.1);
            }
        } else {
            if (lutOn) m_pageFeatures.setValue(intensity::kLutEnable, 0.0);
            // Switching off also resets the value to 1.0, in the camera and in the box, even if
            // the table was off already.
            m_pageFeatures.setValue(intensity::kGamma, 1.0);
            m_ui->dsb_gammaVal->setValue(1.0);
        }
    } catch (const std::exception&) {
        // Unreported; the selector goes back all the same.
    }
    restoreLutSelector();
}

void IntensityWidget::onBrightnessContrastEnableChanged(int state) {
    // Only the full check mark enables the channel rows.
    m_ui->gb_brightnessContrastRGB->setEnabled(state == Qt::Checked);
}

void IntensityWidget::onGammaEnableChanged(int state) {
    m_ui->gb_enableGamma->setEnabled(state != Qt::Unchecked);
    // Needed in both directions, because switching off also has writes to make: LUTEnable to 0 and
    // gamma to 1.0.
    applyGammaSettings();
}

void IntensityWidget::followGammaValue() {
    // Blocks the group and not the radios: they still switch each other, but applyGammaSettings
    // does not run and a value read from the camera is not answered with a write.
    const QSignalBlocker blocked(gammaModeGroup);
    // While gamma is off the radios keep the last choice; otherwise the 1.0 written on switching
    // off would move them to custom.
    if (!m_ui->chk_enableGamma->isChecked()) return;
    // As the box shows it, with two decimals: 0.104 counts as the sRGB curve.
    const double shown = m_ui->dsb_gammaVal->value();
    // A tolerance because these are doubles; the next value the box can show, 0.11, is 0.01 away
    // and counts as custom.
    if (std::abs(shown - 0.1) < 1e-9) {
        m_ui->rb_enableSrgbGamma->setChecked(true);
    } else {
        m_ui->rb_enableCustomGamma->setChecked(true);
    }
}

// --- rows ---

int IntensityWidget::channelCount() {
    // Held in a named variable so that the pointer from constData() stays valid during the call
    // below.
    const QByteArray name = m_pageFeatures.getString(intensity::kPixelFormat).toUtf8();
    return channelCountOfPixelFormat(
        static_cast<std::int32_t>(VYX::PixelFormat::pixelFormatFromName(name.constData())));
}

void IntensityWidget::updateChannelRowVisibility() {
    // Asked for before any widget is touched, so if the format cannot be read the exception leaves
    // all rows as they are.
    const int n = channelCount();
    auto shown = [n](int row) {
        // One channel shows only the white row; four show rows 0 to 3, infrared included; any
        // other count shows the three colour rows.
        if (n == 1) return row == White;
        return row < (n == 4 ? 4 : 3);
    };
    QGridLayout* grid = m_ui->gridLayout;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            QLayoutItem* cell = grid->itemAtPosition(row, column);
            if (cell && cell->widget()) cell->widget()->setVisible(shown(row));
        }
    }
}

// Leaves the selector on this channel and lets errors through. The caller has to save and restore
// the selector and block the signals of both boxes, or setValue would write to the camera.
void IntensityWidget::readChannelRow(Channel& channel) {
    m_pageFeatures.setString(intensity::kChannelSelector, channel.entry);
    channel.contrast->setValue(m_pageFeatures.getValueAsDouble(intensity::kGain));
    const double offset = m_pageFeatures.getValueAsDouble(intensity::kOffset);
    channel.bright->setValue(offset * 100);
    // Up to six significant digits, with the fraction kept: an offset of 0.1 shows 25.5.
    channel.dn->setText(QString::number(offset * 255, 'g', 6));
}

void IntensityWidget::refreshChannelRows() {
    // Each blocker puts its box's earlier state back, also after an error.
    std::vector<QSignalBlocker> blocked;
    // All boxes are blocked before the first one is filled. The vector may move its blockers as it
    // grows, which does not unblock anything.
    for (Channel& channel : m_channels) blocked.emplace_back(channel.bright);
    for (Channel& channel : m_channels) blocked.emplace_back(channel.contrast);
    try {
        // Before the selector is saved or moved, so an unreadable pixel format leaves it alone.
        const int n = channelCount();
        saveChannelSelector();
        if (n != 1) {
            for (int index : {Red, Green, Blue}) readChannelRow(m_channels[index]);
            for (int index : {Red, Green, Blue}) setEnabledIfWritable(m_channels[index].contrast, intensity::kGain);
            for (int index : {Red, Green, Blue}) setEnabledIfWritable(m_channels[index].bright, intensity::kOffset);
            // Infrared is read only for four-channel formats, the same condition that makes its
            // row visible.
            if (n == 4) {
                readChannelRow(m_channels[Infrared]);
                setEnabledIfWritable(m_channels[Infrared].contrast, intensity::kGain);
                setEnabledIfWritable(m_channels[Infrared].bright, intensity::kOffset);
            }
        } else {
            readChannelRow(m_channels[White]);
        }
        restoreChannelSelector();
    } catch (const std::exception& e) {
        // One message for the whole refresh: the first error ends it, and the rows after it keep
        // their old values.
        notify(intensity::kRefreshRowsFailed, e);
    }
}

void IntensityWidget::updateChangedFeatures() {
    // Feature names are compared without regard to case.
    auto changed = [this](const QString& name) { return m_changedFeatures.contains(name, Qt::CaseInsensitive); };
    if (changed(intensity::kEnable)) {
        enableView->update();
        // stateChanged comes only when the box really changes, so the group is set here for the
        // case that it does not.
        m_ui->gb_brightnessContrastRGB->setEnabled(m_ui->chb_enableBrightnessContrast->checkState() == Qt::Checked);
        // The diagrams wait for the first report of this feature and are created only once; later
        // reports only update the controls.
        if (!diagramsCreated) {
            createDiagrams();
            diagramsCreated = true;
        }
    }
    if (changed(intensity::kGamma)) {
        // The box has to be updated first, since followGammaValue picks the radio from what it
        // shows.
        gammaView->update();
        followGammaValue();
    }
    if (!m_perChannel) {
        if (changed(intensity::kOffset)) offsetTemplateView->update();
        if (changed(intensity::kGain)) gainTemplateView->update();
        // Returning here also skips the pixel format branch, which would make channel rows visible
        // again that showSingleRow has hidden.
        return;
    }
    if (changed(intensity::kPixelFormat)) {
        try {
            updateChannelRowVisibility();
        } catch (const std::exception& e) {
            // The rows stay as they are; the other branches still run.
            m_pluginHost.Log(PlugInHostLogError, intensity::kRowVisibilityFailed + textOf(e));
        }
    }
    // One call for both features, because it reads gain and offset of each channel together.
    if (changed(intensity::kOffset) || changed(intensity::kGain)) refreshChannelRows();
}
