// An empty frame kept for developer tools; nothing in the application shows it yet.
#pragma once

#include <memory>

#include <QFrame>

namespace Ui {
class DeveloperWindow;
}

class DeveloperWindow : public QFrame {
    Q_OBJECT

public:
    explicit DeveloperWindow(QWidget* parent = nullptr);
    ~DeveloperWindow() override;

private:
    std::unique_ptr<Ui::DeveloperWindow> m_ui;
};
