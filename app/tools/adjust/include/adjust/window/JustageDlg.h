// The host of the optical adjustment window. The main window keeps it hidden and hands it
// every live frame of the adjusted camera while it exists; closing it closes the window.
#pragma once

#include <memory>
#include <mutex>

#include <QDialog>
#include <QPointer>

#include "model/BaseImageContainer.h"

class CameraQt;
class ConfigData;
class JustageDlg;
class JustageWindow;

// The way live frames reach the adjustment dialog from stream threads. The dialog leaves
// it at the start of its destructor, under the lock, so no frame reaches a dialog that is
// being destroyed; the main window and the dialog share it, whichever goes first.
class AdjustmentFeed {
public:
    // False when no dialog takes frames (the frame goes to the displays then).
    bool deliver(const BaseImageContainerPtr& frame);
    void attach(JustageDlg* dialog);
    // Only the dialog that is attached leaves; a newer one stays.
    void detach(JustageDlg* dialog);
    JustageDlg* attached() const;

private:
    mutable std::mutex m_lock;
    JustageDlg* m_dialog = nullptr;
};

class JustageDlg : public QDialog {
    Q_OBJECT

public:
    // Mode 0 creates the adjustment window; other modes leave the dialog empty.
    JustageDlg(QWidget* parent, CameraQt* camera, std::shared_ptr<ConfigData> config, int mode);
    ~JustageDlg() override;

    // Any thread: records the frame's number and offers the frame when the window is idle.
    void performAdjust(BaseImageContainerPtr frame);
    // A viewer tab of the main window was closed: the window leaves its live view.
    void closeLive();

    // The feed this dialog takes frames from; it leaves the feed when it is destroyed.
    void setFeed(std::shared_ptr<AdjustmentFeed> feed);
    JustageWindow* adjustmentWindow() const;
    int mode() const { return m_mode; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowClosing();

    QWidget* m_parent;
    CameraQt* m_camera;
    QPointer<JustageWindow> m_window;
    std::shared_ptr<ConfigData> m_config;
    int m_mode;
    std::shared_ptr<AdjustmentFeed> m_feed;
    // Frame threads reach the window only while it is open; its closing clears the flag.
    std::mutex m_windowLock;
    JustageWindow* m_liveWindow = nullptr;
};
