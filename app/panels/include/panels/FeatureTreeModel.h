// The item model of one module's feature tree: categories and features up to a
// visibility level in two columns ("Property", "Value"). It writes edited values
// through the Qt feature manager, follows up some commands and keeps rows current
// when the manager reports invalidated features. It shows nothing itself: a refused
// write is a false setData, and what the user is to be told goes out as a signal.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>

#include <memory>

#include "model/qt/FeatureManagerQt.h"
#include "vyx/vyxTypes.h"

class FeatureTreeItem;

class FeatureTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Roles {
        FeatureDataRole = Qt::UserRole + 1,
        FeatureNameRole = Qt::UserRole + 2,
        SetLiveUpdateRole = Qt::UserRole + 3,
        LiveUpdateRole = Qt::UserRole + 4,
        ReplaceFeatureDataRole = Qt::UserRole + 5,
    };

    // Holds the root row only; build() reads the tree.
    FeatureTreeModel(FeatureManagerQt* manager, bool readOnly, VYX::vyxFeatureVisibility level,
                     QObject* parent = nullptr);
    ~FeatureTreeModel() override;

    // Reads the whole tree; GUI events are served between nodes. False when the
    // build was cut short: abortBuild() was called or the model was deleted meanwhile
    // (then the caller must not touch the model).
    bool build();
    void abortBuild() { m_abortBuild = true; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    vyxFeatureData featureData(const QModelIndex& index) const;
    // Re-reads the children of the named row (recursively); the row itself stays.
    void updateFeatureItem(QString name);

    static bool isFeatureNodeAvailable(const std::shared_ptr<VYX::FeatureTreeNode>& node);

signals:
    void deviceResetClicked();
    void updateXMLClicked();
    // A command that went through and whose success the user is told of (loading or
    // saving a user set): the box's title and text.
    void commandDone(const QString& title, const QString& text);
    void commandAccessModeChanged(const char* featureName, bool isAvailable);

public slots:
    void OnFeatureInvalidated(QString featureName);

private:
    struct BuildState;
    bool visitNode(const std::shared_ptr<VYX::FeatureTreeNode>& node, BuildState& state);
    FeatureTreeItem* itemFor(const QModelIndex& index) const;
    QModelIndex findByName(const QString& name) const;
    bool checkRangeChange(const vyxFeatureData& stored, vyxFeatureData& fresh);
    void markChildrenUnavailable(const vyxFeatureData& stored, const vyxFeatureData& fresh, FeatureTreeItem* item);
    void onCommandExecuted(const QString& displayName);
    void unobserveAll(FeatureTreeItem* item);

    QPointer<FeatureManagerQt> m_manager;
    bool m_readOnly;
    VYX::vyxFeatureVisibility m_level;
    FeatureTreeItem* m_root = nullptr;
    // Cleared by the destructor; a build that served events checks its copy.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_abortBuild = false;
};
