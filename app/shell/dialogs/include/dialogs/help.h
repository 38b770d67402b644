// A help window on the colour transformation, shown parentless and not kept by anyone.
#pragma once

#include <memory>

#include <QFrame>

namespace Ui {
class help;
}

class help : public QFrame {
    Q_OBJECT

public:
    explicit help(QWidget* parent = nullptr);
    ~help() override;

private:
    std::unique_ptr<Ui::help> m_ui;
};
