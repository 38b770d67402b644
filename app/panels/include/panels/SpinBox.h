// An integer spin box that lets out-of-range numbers be typed, corrects them to the
// nearer bound when editing finishes and explains the correction in a balloon.
#pragma once

#include <QSpinBox>

namespace brindle::panels {

class SpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit SpinBox(QWidget* parent = nullptr);

    bool invalidEntry() const { return m_invalidEntry; }
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& input) const override;

private slots:
    void _onEditingFinished();

private:
    mutable bool m_invalidEntry = false;
};

}  // namespace brindle::panels
