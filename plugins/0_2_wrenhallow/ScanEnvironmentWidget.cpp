/*
 * Shows two camera features as a source box and a pair of radio buttons, and moves values both
 * ways between page and camera. An operator's choice enters through the Qt slots, which write the
 * feature through m_pageFeatures. Changes on the camera enter through updateChangedFeatures, which
 * refreshes the controls. Refreshing the direction blocks the buttons' signals so nothing is
 * written back, while refreshing the source lets its signal through so the enable rules run.
 */
#include "ScanEnvironmentWidget.h"

#include <exception>

#include <QButtonGroup>
#include <QSignalBlocker>

#include "plugin_base/FeatureWidgets.h"
#include "ui_ScanEnvironment.h"

namespace {

const QString kDirection = QStringLiteral("ImageCalibrationScanDirection");
const QString kSource = QStringLiteral("ScanDirectionSource");
const QString kForward = QStringLiteral("Forward");
const QString kBackward = QStringLiteral("Backward");

// Tells which buttons can be used while a source is selected: Line3 disables forward and enables
// backward.
struct DirectionRule {
    const char* source;
    bool forward;
    bool backward;
};
// Sources not listed leave both buttons as they are.
constexpr DirectionRule kDirectionRules[] = {
    {"Internal", true, true},
    {"Line3", false, true},
    {"Encoder0", true, false},
};

void setEnabledIfDiffers(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

}  // namespace

ScanEnvironmentWidget::ScanEnvironmentWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                             PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::ScanEnviromentUI>()),
      m_pageFeatures(features),
      m_pluginHost(&host) {
    m_ui->setupUi(this);
    m_featureNames = {kDirection, kSource};
    initControls();
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the complete
// type to delete it.
ScanEnvironmentWidget::~ScanEnvironmentWidget() = default;

void ScanEnvironmentWidget::logError(const QString& text) { m_pluginHost->Log(PlugInHostLogError, text); }

void ScanEnvironmentWidget::initControls() {
    hideWidgetsIfFeatureMissing(m_pageFeatures, kDirection, m_ui->rb_forward, {m_ui->gb_ScanDirection});
    m_ui->cb_scanDirectionSource->clear();
    try {
        // The entries go in first, since selectSource can only pick text already in the list. If
        // either call throws, the slots below are still connected.
        m_ui->cb_scanDirectionSource->addItems(m_pageFeatures.getAvailableEnumEntries(kSource));
        selectSource(m_pageFeatures.getString(kSource));
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in getting values of the ScanDirectionSource and ScanDirectionSource") +
                 QString::fromUtf8(e.what()));
    }
    // Only now: filling the list writes nothing.
    connect(m_ui->cb_scanDirectionSource, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { onScanDirectionSourceChanged(text); });
    auto* directions = new QButtonGroup(this);
    directions->addButton(m_ui->rb_forward);
    directions->addButton(m_ui->rb_backward);
    directions->setExclusive(true);
    connect(m_ui->rb_forward, &QRadioButton::toggled, this, &ScanEnvironmentWidget::onForwardToggled);
    connect(m_ui->rb_backward, &QRadioButton::toggled, this, &ScanEnvironmentWidget::onBackwardToggled);
}

void ScanEnvironmentWidget::selectSource(const QString& source) {
    // findText gives -1 for a source that is not in the list, and index -1 leaves the box with
    // nothing selected.
    m_ui->cb_scanDirectionSource->setCurrentIndex(
        m_ui->cb_scanDirectionSource->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ScanEnvironmentWidget::onScanDirectionSourceChanged(QString text) {
    // The buttons are set before the write, so they follow the text shown in the box even when the
    // write fails.
    for (const DirectionRule& rule : kDirectionRules) {
        if (text != QLatin1String(rule.source)) continue;
        setEnabledIfDiffers(m_ui->rb_forward, rule.forward);
        setEnabledIfDiffers(m_ui->rb_backward, rule.backward);
    }
    // A failed write must not leave this Qt slot as an exception.
    try {
        m_pageFeatures.setString(kSource, text);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the feature \"ScanDirectionSource\" with the value \"") + text +
                 QStringLiteral("\". Error: ") + QString::fromUtf8(e.what()));
    }
}

void ScanEnvironmentWidget::writeDirection(const QString& direction, bool checked) {
    try {
        // A click in the exclusive group toggles both buttons. Going from Forward to Backward
        // calls this with Forward and false, which stops at the first test, and with Backward and
        // true, which writes.
        if (checked && m_pageFeatures.getAvailableEnumEntries(kDirection).contains(direction)) {
            m_pageFeatures.setString(kDirection, direction);
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the feature \"Image Calibration Direction\" with the value \"") +
                 direction + QStringLiteral("\". Error: ") + QString::fromUtf8(e.what()));
    }
}

void ScanEnvironmentWidget::onForwardToggled(bool checked) { writeDirection(kForward, checked); }

void ScanEnvironmentWidget::onBackwardToggled(bool checked) { writeDirection(kBackward, checked); }

void ScanEnvironmentWidget::updateScanDirection() {
    // Without the blockers setChecked would emit toggled, and writeDirection would send the value
    // just read back to the camera.
    const QSignalBlocker backward(m_ui->rb_backward);
    const QSignalBlocker forward(m_ui->rb_forward);
    try {
        const QStringList entries = m_pageFeatures.getAvailableEnumEntries(kDirection);
        const QString value = m_pageFeatures.getString(kDirection);
        // A value the camera does not offer at the moment leaves the check marks as they were.
        if (!entries.contains(value)) return;
        if (value == kForward) m_ui->rb_forward->setChecked(true);
        if (value == kBackward) m_ui->rb_backward->setChecked(true);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the feature \"Image Calibration Direction\". Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void ScanEnvironmentWidget::updateChangedFeatures() {
    if (m_changedFeatures.contains(kDirection)) {
        // updateScanDirection catches its own errors, so this try is there for
        // updateWidgetVisibility.
        try {
            updateScanDirection();
            updateWidgetVisibility(m_pageFeatures, kDirection, m_ui->rb_forward, {m_ui->gb_ScanDirection});
        } catch (const std::exception&) {
            // The source below is refreshed all the same.
        }
    }
    // Selecting a different source runs onScanDirectionSourceChanged, as an operator's choice
    // would. An unchanged index emits nothing, so the page's own write coming back ends here.
    if (m_changedFeatures.contains(kSource)) {
        try {
            // Not blocked: the enable rules follow the source shown.
            selectSource(m_pageFeatures.getString(kSource));
        } catch (const std::exception& e) {
            logError(QStringLiteral("Error in updating the feature \"ScanDirectionSource\". Error: ") +
                     QString::fromUtf8(e.what()));
        }
    }
}
