#include "adjust/window/JustageDlg.h"

#include <QCloseEvent>

#include <brindle/log/log.h>

#include "adjust/window/JustageWindow.h"
#include "model/qt/CameraQt.h"

bool AdjustmentFeed::deliver(const BaseImageContainerPtr& frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dialog == nullptr) return false;
    m_dialog->performAdjust(frame);
    return true;
}

void AdjustmentFeed::attach(JustageDlg* dialog) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dialog = dialog;
}

void AdjustmentFeed::detach(JustageDlg* dialog) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dialog == dialog) m_dialog = nullptr;
}

JustageDlg* AdjustmentFeed::attached() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dialog;
}

JustageDlg::JustageDlg(QWidget* parent, CameraQt* camera, std::shared_ptr<ConfigData> config, int mode)
    : QDialog(parent), m_parent(parent), m_camera(camera), m_config(std::move(config)), m_mode(mode) {
    if (m_mode != 0) return;
    // The adjustment window drives the camera through its pointer: it must not outlive it.
    if (m_camera != nullptr) connect(m_camera, &ModuleQt::onClosing, this, &QWidget::close);
    const vyxHandle handle = m_camera != nullptr ? m_camera->VYX::Camera::nativeHandle() : 0;
    auto* window = new JustageWindow(this, handle, m_camera, m_config);
    m_window = window;
    {
        std::lock_guard<std::mutex> guard(m_windowLock);
        m_liveWindow = window;
    }
    // The window closes before it is deleted; from then on no frame may reach it.
    connect(window, &JustageWindow::closedJustageWindow, this, &JustageDlg::windowClosing, Qt::DirectConnection);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_Resized);
    window->show();
    window->setWindowTitle(QStringLiteral("Adjustment Tool"));
}

JustageDlg::~JustageDlg() {
    // Before any member or the window goes: a frame thread inside performAdjust finishes first.
    if (m_feed) m_feed->detach(this);
    windowClosing();
}

JustageWindow* JustageDlg::adjustmentWindow() const { return m_window.data(); }

void JustageDlg::setFeed(std::shared_ptr<AdjustmentFeed> feed) { m_feed = std::move(feed); }

void JustageDlg::windowClosing() {
    std::lock_guard<std::mutex> guard(m_windowLock);
    m_liveWindow = nullptr;
}

void JustageDlg::performAdjust(BaseImageContainerPtr frame) {
    if (!frame) {
        BLOG_ERROR_TAG("JustageDlg::performAdjust") << "Cannot perform adjustments. The image is empty!";
        return;
    }
    std::lock_guard<std::mutex> guard(m_windowLock);
    if (m_liveWindow == nullptr) return;
    m_liveWindow->setPendingFrameNumber(static_cast<std::uint32_t>(frame->getFrameId()));
    // A busy window keeps only the newest number; the frame itself is dropped.
    if (!m_liveWindow->isProcessingFrame()) emit m_liveWindow->requestImageUpdate(frame, 0);
}

void JustageDlg::closeLive() {
    if (m_window) emit m_window->closeLive();
}

void JustageDlg::closeEvent(QCloseEvent* event) {
    // Closing the host closes the window it shows, so the window's charts go with it.
    if (m_window) m_window->close();
    QDialog::closeEvent(event);
}
