// Visits every index below a start index of a model, depth first.
#pragma once

#include <QModelIndex>

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;

namespace brindle::panels {

using IndexVisitor = std::function<void(const QModelIndex&, QAbstractItemView*, int depth)>;

void visitIndexes(const QModelIndex& index, const QAbstractItemModel* model, QAbstractItemView* view,
                  const IndexVisitor& function, int depth = 0);

}  // namespace brindle::panels
