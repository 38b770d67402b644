/*
 * A tree view that tells its owner whether any category is visibly open.
 */
#include "panels/FeatureTreeView.h"

#include <QMouseEvent>

#include "panels/FeatureTreeFilterModel.h"

FeatureTreeView::FeatureTreeView(QWidget* parent) : QTreeView(parent) {}

bool FeatureTreeView::isAllCollapsed() const {
    auto* filter = qobject_cast<FeatureTreeFilterModel*>(model());
    if (filter == nullptr) return false;
    // QTreeView keeps its expanded rows as persistent indexes, so this list covers them. A row
    // left open inside a closed parent does not count.
    for (const QModelIndex& index : filter->persistentIndexes()) {
        if (!isExpanded(index)) continue;
        const QModelIndex parent = index.parent();
        if (!parent.isValid() || isExpanded(parent)) return false;
    }
    return true;
}

bool FeatureTreeView::event(QEvent* e) {
    // Emitted for each event, so connected slots should be cheap.
    emit treeViewExpansionChanged(!isAllCollapsed());
    return QTreeView::event(e);
}

void FeatureTreeView::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (index.isValid()) {
        // Catches a press in the indentation, where the branch arrow sits.
        const int indentEdge = visualRect(index).left() - visualRect(rootIndex()).left();
        if (e->position().x() < indentEdge && !isExpanded(index)) emit treeViewExpansionChanged(true);
    }
    QTreeView::mousePressEvent(e);
}
