// The feature tree's view: reports whether the tree is expanded after every event
// and when a collapsed row's branch arrow is pressed.
#pragma once

#include <QTreeView>

class FeatureTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit FeatureTreeView(QWidget* parent = nullptr);

    // False without a filter model; otherwise true when no shown row is expanded.
    bool isAllCollapsed() const;

signals:
    void treeViewExpansionChanged(bool expanded);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};
