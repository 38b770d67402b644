/*
 * Keeps a check box, a combo and a group box in step with one camera feature. A click on the check
 * box writes the feature here, while a choice in the combo is written by modeView and only
 * switches the group here. Changes from the camera arrive in updateChangedFeatures, which sets the
 * check box and the combo with their signals blocked so that nothing is written back.
 */
#include "InfoblockWidget.h"

#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

#include "ObjectNames.h"
#include "ui_Infoblock.h"

InfoblockWidget::InfoblockWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                 PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::Infoblock>()),
      m_pageFeatures(features),
      m_pluginHost(host) {
    m_ui->setupUi(this);
    m_featureNames = {infoblock::kMode};
    setUpInfoblockControls();
}

// Defined here because unique_ptr needs the complete Ui::Infoblock to delete it, and the header
// only declares that class.
InfoblockWidget::~InfoblockWidget() = default;

void InfoblockWidget::logError(const QString& context, const std::exception& error) {
    m_pluginHost.Log(PlugInHostLogError, context + QString::fromUtf8(error.what()));
}

void InfoblockWidget::setUpInfoblockControls() {
    try {
        // The view connects first: it has written the chosen entry when the page's handler runs.
        modeView = std::make_unique<ComboBox>(m_ui->cb_infoBlockMode, m_pageFeatures, infoblock::kMode,
                                              std::vector<QWidget*>{m_ui->label, m_ui->gb_infoblockMode}, false);
        connect(m_ui->cb_infoBlockMode, &QComboBox::currentTextChanged, this,
                [this](const QString& text) { onInfoBlockModeTextChanged(text); });
        connect(m_ui->chk_enableInfoblock, &QCheckBox::stateChanged, this,
                [this](int state) { onInfoBlockEnableChanged(state); });
    } catch (const std::exception& e) {
        logError(infoblock::kSetupFailed, e);
    }
}

void InfoblockWidget::onInfoBlockModeTextChanged(const QString& text) {
    // An empty text differs from "Off" and would otherwise enable the group.
    if (text.isEmpty()) return;
    m_ui->gb_infoblockMode->setEnabled(text != infoblock::kOff);
}

void InfoblockWidget::onInfoBlockEnableChanged(int state) {
    try {
        m_ui->gb_infoblockMode->setEnabled(state != 0);
        // Switching on does not restore an earlier type: from "Everyline", off and on again ends
        // at "Firstline".
        m_pageFeatures.setString(infoblock::kMode, state != 0 ? infoblock::kFirstLine : infoblock::kOff);
    } catch (const std::exception& e) {
        logError(infoblock::kEnableFailed, e);
    }
}

void InfoblockWidget::showInfoBlockMode() {
    try {
        const QString mode = m_pageFeatures.getString(infoblock::kMode);
        // Without this, showing "Everyline" on an unchecked box would run onInfoBlockEnableChanged
        // and overwrite the camera's entry with "Firstline".
        const QSignalBlocker blocked(m_ui->chk_enableInfoblock);
        if (mode.isEmpty()) return;
        m_ui->chk_enableInfoblock->setChecked(mode != infoblock::kOff);
        // The blocked check box does not run its handler, so the group is set here.
        m_ui->gb_infoblockMode->setEnabled(mode != infoblock::kOff);
    } catch (const std::exception& e) {
        logError(infoblock::kModeFailed, e);
    }
}

void InfoblockWidget::updateChangedFeatures() {
    if (!m_changedFeatures.contains(infoblock::kMode)) return;
    try {
        showInfoBlockMode();
        // Null if the setup threw before the view was made.
        if (modeView) {
            // The view selects the camera's entry with the combo's signals live, and its own
            // handler would write that entry back: a camera change must write nothing.
            const QSignalBlocker blocked(m_ui->cb_infoBlockMode);
            modeView->update();
        }
    } catch (const std::exception& e) {
        logError(infoblock::kRefreshFailed, e);
    }
}
