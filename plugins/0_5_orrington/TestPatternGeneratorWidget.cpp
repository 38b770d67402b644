/*
 * Lets the user choose the camera's test pattern and shows a matching preview picture. A choice in
 * the box is written by the ComboBox view, and the check box writes "Off" or a ramp; the preview
 * then follows the camera's value, not the widget's. Changes from the camera arrive through
 * updateChangedFeatures(), which sets the check box with its signals blocked and then updates the
 * view. Exceptions in the handlers are logged to the host and go no further.
 */
#include "TestPatternGeneratorWidget.h"

#include <exception>

#include <QCheckBox>
#include <QMap>
#include <QPixmap>
#include <QSignalBlocker>

#include "plugin_base/ComboBox.h"
#include "ui_TestPatternGenerator.h"

namespace {

const QString kTestPattern = QStringLiteral("TestPattern");
const QString kOff = QStringLiteral("Off");
constexpr int kPreviewWidth = 400;
constexpr int kPreviewHeight = 160;

// The preview picture of a pattern; empty for "Off" and patterns without one.
QString previewResource(const QString& pattern) {
    static const QMap<QString, QString> kPreviews{
        {QStringLiteral("GreyHorizontalRamp"), QStringLiteral(":/horizontalRamp.png")},
        {QStringLiteral("GreyVerticalRamp"), QStringLiteral(":/verticalRamp.png")},
        {QStringLiteral("GreyHorizontalRampMoving"), QStringLiteral(":/horizontalRampMoving.png")},
        {QStringLiteral("GreyVerticalRampMoving"), QStringLiteral(":/verticalRampMoving.png")},
        {QStringLiteral("ColorRamps"), QStringLiteral(":/colorRamps.png")},
        {QStringLiteral("TogglingPixels"), QStringLiteral(":/togglingPixels.png")},
        {QStringLiteral("PinStripes"), QStringLiteral(":/pinStripes.png")},
    };
    // A missing key gives an empty string, which updatePreview() takes as "no picture".
    return kPreviews.value(pattern);
}

}  // namespace

TestPatternGeneratorWidget::TestPatternGeneratorWidget(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                                       PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_ui(std::make_unique<Ui::TestPatternGenerator>()),
      m_pageFeatures(features),
      m_pluginHost(&host) {
    m_ui->setupUi(this);
    m_featureNames = {kTestPattern};
    initControls();
}

TestPatternGeneratorWidget::~TestPatternGeneratorWidget() = default;

void TestPatternGeneratorWidget::logError(const QString& text) { m_pluginHost->Log(PlugInHostLogError, text); }

// The view must exist before the page connects to the box, because Qt calls slots in the order of
// connection.
void TestPatternGeneratorWidget::initControls() {
    try {
        m_testPatternView = std::make_unique<ComboBox>(m_ui->cb_testPattern, m_pageFeatures, kTestPattern,
                                                       std::vector<QWidget*>{m_ui->label, m_ui->gb_testPattern}, false);
        // After the view's own connection: the view writes before the page follows.
        connect(m_ui->cb_testPattern, &QComboBox::currentTextChanged, this,
                &TestPatternGeneratorWidget::onPatternChanged);
        connect(m_ui->chk_testPatternEnable, &QCheckBox::stateChanged, this,
                &TestPatternGeneratorWidget::onEnableChanged);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in initializing the UI elements and features of \"TestPatternGenerator\" plugin "
                                "widget. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void TestPatternGeneratorWidget::onPatternChanged(const QString& text) {
    // An empty text names no pattern, for example while the box has no selection.
    if (text.isEmpty()) return;
    try {
        m_ui->gb_testPattern->setEnabled(text != kOff);
        // Reads the pattern back from the camera, so the view must have written it by now.
        updatePreview();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in setting the changed test pattern value and updating the panel. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void TestPatternGeneratorWidget::onEnableChanged(int state) {
    try {
        // Anything but unchecked counts as on.
        const bool enabled = state != Qt::Unchecked;
        m_ui->gb_testPattern->setEnabled(enabled);
        // Switching on always starts with the horizontal ramp.
        m_pageFeatures.setString(kTestPattern, enabled ? QStringLiteral("GreyHorizontalRamp") : kOff);
        updatePreview();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in enabling/disabling the test pattern panel. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

// Brings group, check box and preview in line with the camera without writing to it.
void TestPatternGeneratorWidget::syncEnableState() {
    try {
        const QString pattern = m_pageFeatures.getString(kTestPattern);
        // Without the blocker, setChecked() would run onEnableChanged(), and a camera set to
        // "ColorRamps" would be overwritten with "GreyHorizontalRamp".
        const QSignalBlocker blocker(m_ui->chk_testPatternEnable);
        // Without a pattern the controls keep their last state.
        if (pattern.isEmpty()) return;
        const bool on = pattern != kOff;
        m_ui->gb_testPattern->setEnabled(on);
        m_ui->chk_testPatternEnable->setChecked(on);
        updatePreview();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in getting the test pattern value and enabling the panel. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void TestPatternGeneratorWidget::updatePreview() {
    try {
        const QString resource = previewResource(m_pageFeatures.getString(kTestPattern));
        if (resource.isEmpty()) {
            // Removes the previous pattern's picture, which would otherwise stay beside "Off".
            m_ui->imgLabel->clear();
            return;
        }
        // Fits the picture into 400 by 160 and keeps its proportions: a square one becomes 160 by
        // 160.
        m_ui->imgLabel->setPixmap(
            QPixmap(resource).scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::FastTransformation));
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the display image for the selected test pattern. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}

void TestPatternGeneratorWidget::updateChangedFeatures() {
    try {
        // Other features do not concern this page, so their changes cost no camera read.
        if (!m_changedFeatures.contains(kTestPattern)) return;
        syncEnableState();
        m_testPatternView->update();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Error in updating the values in the \"Test Pattern Generator\" plugin. Error: ") +
                 QString::fromUtf8(e.what()));
    }
}
