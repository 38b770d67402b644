#include "panels/FeatureTreeFilterModel.h"

#include "panels/FeatureText.h"
#include "panels/FeatureTreeModel.h"

FeatureTreeFilterModel::FeatureTreeFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setRecursiveFilteringEnabled(true);
}

bool FeatureTreeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    auto* model = qobject_cast<FeatureTreeModel*>(sourceModel());
    if (model == nullptr) return false;
    const vyxFeatureData record = model->featureData(model->index(sourceRow, 0, sourceParent));
    if (!brindle::panels::feature::isAvailable(record)) return false;
    // An expression still being typed (invalid) hides nothing, so that the panel's
    // restored expansion has rows to act on.
    const QRegularExpression& expression = filterRegularExpression();
    return !expression.isValid() || brindle::panels::feature::displayName(record).contains(expression);
}
