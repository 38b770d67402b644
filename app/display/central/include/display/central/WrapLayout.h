// A row layout that continues on a new line when its width runs out, so a status bar
// narrower than its contents shows every value instead of needing horizontal scrolling.
// A label stays on the line of the item after it; hidden widgets and spacers take no room.
#pragma once

#include <QLayout>
#include <QList>

namespace brindle::display::central {

class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr);
    ~WrapLayout() override;

    // Moves every item of `row` into a new wrap layout on row's widget, keeping its margins,
    // spacing and object name; `row` is deleted.
    static WrapLayout* replace(QLayout* row);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Unit {
        int first = 0;
        int last = 0;
        int width = 0;
        int height = 0;
    };
    QList<Unit> units() const;
    int horizontalSpacing() const;
    // Lays the items out in `rect` (or only measures) and gives the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};

}  // namespace brindle::display::central
