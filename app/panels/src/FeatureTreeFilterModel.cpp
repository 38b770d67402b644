/*
 * Lets through the features that are available and whose display name matches the filter
 * expression; without a FeatureTreeModel as source, no row is accepted.
 */
#include "panels/FeatureTreeFilterModel.h"

#include "panels/FeatureText.h"
#include "panels/FeatureTreeModel.h"

FeatureTreeFilterModel::FeatureTreeFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // A parent that fails the filter itself stays visible while one of its descendants passes.
    setRecursiveFilteringEnabled(true);
}

bool FeatureTreeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    auto* model = qobject_cast<FeatureTreeModel*>(sourceModel());
    if (model == nullptr) return false;
    const vyxFeatureData record = model->featureData(model->index(sourceRow, 0, sourceParent));
    if (!brindle::panels::feature::isAvailable(record)) return false;
    return brindle::panels::feature::displayName(record).contains(filterRegularExpression());
}
