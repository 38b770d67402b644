// A combo box that leaves the mouse wheel to its parent unless it has the focus,
// so that scrolling a page or tree does not change the selection.
#pragma once

#include <QComboBox>

namespace brindle::panels {

class ComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace brindle::panels
