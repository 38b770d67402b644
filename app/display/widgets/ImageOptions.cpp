/*
 * Runs an options dialog that turns widget changes into signals and into a gamma value on the
 * image view. The handlers set up in makeConnections keep m_frames and m_frameburstEnabled in step
 * with the widgets. When the dialog is opened again, reopen writes those members back into the
 * widgets first, so the members hold the lasting state.
 */
#include "display/ImageOptions.h"

#include <QPushButton>

#include "display/GLImageView.h"
#include "display/ObjectNames.h"
#include "ui_ImageOptions.h"

namespace Marlo {

namespace {

constexpr int kMaxFrames = 10;

}  // namespace

ImageOptions::ImageOptions(GLImageView* imageView)
    : QDialog(nullptr), m_ui(std::make_unique<Ui::ImageOptions>()), m_imageView(imageView) {
    m_ui->setupUi(this);
    hide();
    // The range comes before the value because a spin box clamps setValue to the range it has at
    // that moment.
    m_ui->sb_frames->setRange(1, kMaxFrames);
    m_ui->sb_frames->setValue(m_frames);
    m_ui->sb_frames->setEnabled(m_frameburstEnabled);
    // Typing does not repaint the view before the value is finished.
    m_ui->dsb_gamma->setKeyboardTracking(false);
    m_optionWidgets = {m_ui->cb_enableFrameburstMode, m_ui->sb_frames};
    // Connected last, so that filling in the spin box above does not emit framesValueChanged.
    makeConnections();
}

ImageOptions::~ImageOptions() = default;

void ImageOptions::makeConnections() {
    connect(m_ui->cb_enableFrameburstMode, &QCheckBox::stateChanged, this, [this](int state) {
        // The state is 0 unchecked, 1 partly checked or 2 checked, so a partly checked box counts
        // as on.
        m_frameburstEnabled = state != 0;
        emit frameburstOptionChanged(m_frameburstEnabled);
        m_ui->sb_frames->setEnabled(m_frameburstEnabled);
    });
    connect(m_ui->sb_frames, &QSpinBox::valueChanged, this, [this](int value) {
        if (value > kMaxFrames) return;
        m_frames = value;
        emit framesValueChanged(value);
    });
    connect(m_ui->dsb_gamma, &QDoubleSpinBox::valueChanged, this, [this](double gamma) {
        if (!m_imageView) return;
        m_imageView->setGamma(gamma);
        emit m_imageView->requestGUIUpdate();
    });
}

QPushButton* ImageOptions::connectToOptionsButton(QWidget* parent) {
    m_optionsButton = parent ? parent->findChild<QPushButton*>(brindle::display::names::kImageOptionsButton) : nullptr;
    if (!m_optionsButton) return nullptr;
    // The dialog of an earlier wiring must no longer open from this button.
    disconnect(m_optionsButton, &QPushButton::clicked, nullptr, nullptr);
    // All clicked connections were dropped just before, so wiring the same button twice still runs
    // reopen once per click.
    connect(m_optionsButton, &QPushButton::clicked, this, &ImageOptions::reopen);
    return m_optionsButton;
}

void ImageOptions::reopen() {
    // Both setters signal only on a real change, so reopening with unchanged values emits nothing.
    m_ui->sb_frames->setValue(m_frames);
    m_ui->cb_enableFrameburstMode->setChecked(m_frameburstEnabled);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

void ImageOptions::setOptionsEnabled(bool enabled) {
    for (QWidget* widget : m_optionWidgets) widget->setEnabled(enabled);
}

}  // namespace Marlo
