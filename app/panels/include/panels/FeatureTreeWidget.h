// The feature tree panel of one module of an opened camera: a tree view over the
// filtered feature model, its editors, the expansion state kept across rebuilds and
// searches, the feature detail box and the boxes its model asks for. A refused write
// is the signal setDataFailed; the owner shows why. The main window builds four per camera.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "model/qt/FeatureManagerQt.h"
#include "vyx/vyxTypes.h"

class FeatureManagerQt;
class FeatureTreeDelegate;
class FeatureTreeFilterModel;
class FeatureTreeModel;
class FeatureTreeView;
class QAction;
class QMenu;

class FeatureTreeWidget : public QWidget {
    Q_OBJECT

public:
    // `level` is not used here: the owner calls reset(level) right after.
    FeatureTreeWidget(FeatureManagerQt* manager, bool readOnly, VYX::vyxFeatureVisibility level,
                      QWidget* parent = nullptr);
    // Removes the expansion-state file and schedules the feature manager for deletion.
    ~FeatureTreeWidget() override;

    // Builds a new model at the level; the old one is deleted, the expansion kept.
    void reset(VYX::vyxFeatureVisibility level);
    void onRefreshRequested(VYX::vyxFeatureVisibility level);
    void collapseOrExpandAll();
    // Re-reads the children of the named row.
    void updateFeature(QString name);

    FeatureTreeView* treeView() const { return m_treeView; }
    FeatureTreeModel* sourceModel() const;
    FeatureTreeFilterModel* filterModel() const;
    QAction* detailAction() const { return m_detailAction; }
    bool isSearchActive() const { return searchActive; }

signals:
    void deviceResetClicked();
    void updateXMLClicked();
    void setDataFailed();
    void treeViewExpansionChanged(bool expanded);
    void setDelegateEditorToClose(bool close);
    void userSetLoadResultSent(VYX::vyxErr error);
    void userSetSaveResultSent(VYX::vyxErr error);
    void triggerDelayLinesResultSent(VYX::vyxErr error, QString msg);
    void ledFlashEnableResultSent(VYX::vyxErr error, QString msg);

public slots:
    void onCustomContextMenu(QPoint point);
    void onEnablePollingActionTriggered(bool bChecked);
    void onFeatureDoubleClicked(QModelIndex index);
    void setSearchWordInModel(QRegularExpression searchWord);
    void collapseAll();
    void expandAll();
    void updateAfterErrorMessageDisplayed();

private slots:
    void onDataChangedFired(QModelIndex topLeft, QModelIndex bottomRight, QList<int> roles);
    void onTreeViewItemClicked(QModelIndex index);
    void onTreeViewItemActivated(QModelIndex index);

private:
    void connectSignals();
    void prepareDetailAction(const QModelIndex& viewIndex);
    void onCommandAccessModeChanged(const char* featureName, bool isAvailable);
    void openCommandEditors();
    void saveState();
    void restoreState();
    QString detailText(const vyxFeatureData& record) const;

    QPointer<FeatureManagerQt> m_manager;
    bool m_readOnly;
    FeatureTreeView* m_treeView = nullptr;
    FeatureTreeDelegate* m_delegate = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_detailAction = nullptr;
    bool searchActive = false;
    // The model being built, and a count of builds: a build that returns after a
    // newer one started (events are served while building) gives way to it.
    QPointer<FeatureTreeModel> m_building;
    int m_buildGeneration = 0;
};
