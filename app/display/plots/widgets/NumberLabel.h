// A one-line label for a number: it asks the layout for the room its whole text needs, and
// where it gets less (down to the minimum width it is given) it shows the text elided, never
// cut, with the whole text in its tool tip.
#pragma once

#include <QLabel>

namespace brindle::plots {

class NumberLabel : public QLabel {
public:
    explicit NumberLabel(QWidget* parent = nullptr);

    // The text as drawn at the present width: the whole text, or its elided form.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brindle::plots
