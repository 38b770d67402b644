// Between the feature tree model and its view: hides features that are not
// available and, while searching, rows whose display name does not match; the
// parents of shown rows stay visible.
#pragma once

#include <QModelIndexList>
#include <QSortFilterProxyModel>

class FeatureTreeFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit FeatureTreeFilterModel(QObject* parent = nullptr);

    QModelIndexList persistentIndexes() const { return persistentIndexList(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
