/*
 * Walks an item model depth first, calling the visitor on a parent before its children.
 */
#include "panels/TreeWalk.h"

#include <QAbstractItemModel>

namespace brindle::panels {

void visitIndexes(const QModelIndex& index, const QAbstractItemModel* model, QAbstractItemView* view,
                  const IndexVisitor& function, int depth) {
    // An invalid index is the root: it is not visited, but its children are, at depth + 1.
    if (index.isValid()) function(index, view, depth);
    if (!model->hasChildren(index) || (model->flags(index) & Qt::ItemNeverHasChildren)) return;
    for (int row = 0; row < model->rowCount(index); ++row) {
        for (int column = 0; column < model->columnCount(index); ++column) {
            visitIndexes(model->index(row, column, index), model, view, function, depth + 1);
        }
    }
}

}  // namespace brindle::panels
