/*
 * Shows the feature tree of one device and connects view, delegate, filter and model. The
 * constructor sets up an empty view; reset() builds a source model, puts a filter model in front
 * of it and installs both. View indexes belong to the filter, so slots map them with mapToSource()
 * before calling the source model directly. The names of expanded rows go through a settings file,
 * which carries them across a rebuild or a search. Building serves events, so reset() may be
 * entered again and checks afterwards whether its result is still wanted.
 */
#include "panels/FeatureTreeWidget.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

#include <brindle/log/log.h>

#include "model/qt/FeatureManagerQt.h"
#include "model/qt/SettingsSnapshot.h"
#include "panels/DataFolder.h"
#include "panels/FeatureText.h"
#include "panels/FeatureTreeDelegate.h"
#include "panels/FeatureTreeFilterModel.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeView.h"
#include "panels/ObjectNames.h"
#include "panels/PanelsSetup.h"
#include "panels/TreeWalk.h"

namespace feature = brindle::panels::feature;
namespace names = brindle::panels::names;

namespace {

// Empty without a data folder: then no state is kept.
QString stateFilePath() {
    // The separator is added here, so the folder path is expected without one at its end.
    const QString folder = brindle::panels::dataFolderPath();
    return folder.isEmpty() ? QString() : folder + QDir::separator() + names::kStateFileName;
}

QString typeText(int type) {
    switch (type) {
        case feature::kBoolean: return QStringLiteral("Boolean");
        case feature::kInteger: return QStringLiteral("Integer");
        case feature::kFloat: return QStringLiteral("Float");
        case feature::kString: return QStringLiteral("String");
        case feature::kEnumeration: return QStringLiteral("Enumeration");
        case feature::kCategory: return QStringLiteral("Category");
        case feature::kCommand: return QStringLiteral("Command");
        case feature::kRegister: return QStringLiteral("Register");
        default: return QStringLiteral("Unknown");
    }
}

QString accessText(int access) {
    switch (access) {
        case feature::kReadOnly: return QStringLiteral("Access Mode: Read Only\n");
        case feature::kReadWrite: return QStringLiteral("Access Mode: Read/Write\n");
        case feature::kWriteOnly: return QStringLiteral("Access Mode: Write Only\n");
        case feature::kNotAvailable: return QStringLiteral("Access Mode: N/A\n");
        default: return QStringLiteral("Access Mode: Unknown\n");
    }
}

QString visibilityText(int visibility) {
    static const char* const kTexts[] = {"Unknown", "Beginner", "Expert", "Guru", "Developer", "Invisible"};
    // Values outside 0 to 5 fall back to the first text.
    return QString::fromLatin1(visibility >= 0 && visibility <= 5 ? kTexts[visibility] : kTexts[0]);
}

}  // namespace

// The tree stays empty until reset() is called; the level given here is not used, each reset
// brings its own.
FeatureTreeWidget::FeatureTreeWidget(FeatureManagerQt* manager, bool readOnly, VYX::vyxFeatureVisibility,
                                     QWidget* parent)
    : QWidget(parent), m_manager(manager), m_readOnly(readOnly) {
    brindle::panels::initialize();
    m_treeView = new FeatureTreeView(this);
    m_treeView->setObjectName(QString(names::kTreeView));
    m_treeView->setMouseTracking(false);
    // Qt starts no editor by itself; onTreeViewItemClicked() and onTreeViewItemActivated() decide
    // when a cell is edited.
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_delegate = new FeatureTreeDelegate(m_treeView);
    m_treeView->setItemDelegate(m_delegate);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);

    m_contextMenu = new QMenu(QString(names::kContextMenuTitle), this);
    m_detailAction = new QAction(QString(names::kDetailActionText), this);
    // Choosing the action toggles whether the row follows invalidation notices.
    m_detailAction->setCheckable(true);
    m_contextMenu->addAction(m_detailAction);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_treeView);
    // Focus given to the panel goes on to the tree, so the keyboard works there at once.
    setFocusProxy(m_treeView);
    connectSignals();
}

FeatureTreeWidget::~FeatureTreeWidget() {
    // A build may still be waiting further down the call stack; the abort makes it end at its next
    // check.
    if (m_building) m_building->abortBuild();
    // The saved state lasts only while a panel lives.
    if (const QString path = stateFilePath(); !path.isEmpty()) QFile::remove(path);
    // The panel disposes of the manager it was given. Deletion is deferred because the model is a
    // descendant that is destroyed after this body, and its destructor still calls the manager to
    // stop observing.
    if (m_manager) m_manager->deleteLater();
}

void FeatureTreeWidget::connectSignals() {
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &FeatureTreeWidget::onCustomContextMenu);
    connect(m_treeView, &QAbstractItemView::clicked, this, &FeatureTreeWidget::onTreeViewItemClicked);
    connect(m_treeView, &QAbstractItemView::activated, this, &FeatureTreeWidget::onTreeViewItemActivated);
    connect(m_treeView, &QAbstractItemView::doubleClicked, this, &FeatureTreeWidget::onFeatureDoubleClicked);
    connect(m_treeView, &FeatureTreeView::treeViewExpansionChanged, this, &FeatureTreeWidget::treeViewExpansionChanged);
    // Slots run in the order they were connected: the failure is passed on to the owner first, and
    // the editor is told to close after that.
    connect(m_delegate, &FeatureTreeDelegate::setDataFailed, this, &FeatureTreeWidget::setDataFailed);
    connect(m_delegate, &FeatureTreeDelegate::setDataFailed, this,
            &FeatureTreeWidget::updateAfterErrorMessageDisplayed);
    connect(this, &FeatureTreeWidget::setDelegateEditorToClose, m_delegate, &FeatureTreeDelegate::setEditorToClose);
    if (m_manager) {
        connect(m_manager, &FeatureManagerQt::userSetLoadResultSent, this, &FeatureTreeWidget::userSetLoadResultSent);
        connect(m_manager, &FeatureManagerQt::userSetSaveResultSent, this, &FeatureTreeWidget::userSetSaveResultSent);
        connect(m_manager, &FeatureManagerQt::triggerDelayLinesResultSent, this,
                &FeatureTreeWidget::triggerDelayLinesResultSent);
        connect(m_manager, &FeatureManagerQt::ledFlashEnableResultSent, this,
                &FeatureTreeWidget::ledFlashEnableResultSent);
    }
    connect(m_detailAction, &QAction::triggered, this, &FeatureTreeWidget::onEnablePollingActionTriggered);
}

// Null until the first completed reset() has installed a filter.
FeatureTreeFilterModel* FeatureTreeWidget::filterModel() const {
    return qobject_cast<FeatureTreeFilterModel*>(m_treeView->model());
}

// Null as well while a rebuild is running, as the old source model is deleted before the new one
// is installed; callers have to check.
FeatureTreeModel* FeatureTreeWidget::sourceModel() const {
    auto* filter = filterModel();
    return filter ? qobject_cast<FeatureTreeModel*>(filter->sourceModel()) : nullptr;
}

// Replaces the whole model for the given visibility level. The expansion is saved before the old
// model goes and restored once the new one is in the view.
void FeatureTreeWidget::reset(VYX::vyxFeatureVisibility level) {
    if (FeatureTreeModel* old = sourceModel()) {
        // Cut first, so that nothing the old model emits on its way out reaches this panel.
        disconnect(old, nullptr, this, nullptr);
        saveState();
        delete old;
    }
    // Stops a build started by an outer call of this function, which is waiting in its event
    // processing.
    if (m_building) m_building->abortBuild();
    m_treeView->reset();

    // Tells this call from later ones. If the outer call holds 1 and a nested reset raises the
    // counter to 2, the outer one finds 1 against 2 when it resumes and drops its model.
    const int generation = ++m_buildGeneration;
    QPointer<FeatureTreeWidget> self(this);
    // The guarded pointers turn null when their object is destroyed, which is the only way to
    // notice it after build() returns.
    QPointer<FeatureTreeModel> model = new FeatureTreeModel(m_manager, m_readOnly, level, m_treeView);
    m_building = model;
    const bool complete = model->build();
    // Events were served while building: the panel or the model may be gone, or a
    // newer reset may have taken over.
    if (!self || !model) return;
    // A newer reset may have put its own model here, which must stay reachable for an abort.
    if (m_building == model) m_building = nullptr;
    if (!complete || generation != m_buildGeneration) {
        delete model;
        return;
    }

    // Connections and filter are made only for a finished model, so signals emitted during the
    // build do not reach the panel.
    auto* filter = new FeatureTreeFilterModel(this);
    connect(model, &FeatureTreeModel::deviceResetClicked, this, &FeatureTreeWidget::deviceResetClicked);
    connect(model, &FeatureTreeModel::updateXMLClicked, this, &FeatureTreeWidget::updateXMLClicked);
    connect(model, &FeatureTreeModel::commandDone, this,
            [this](const QString& title, const QString& text) { QMessageBox::information(this, title, text); });
    connect(model, &FeatureTreeModel::dataChanged, this, &FeatureTreeWidget::onDataChangedFired);
    connect(model, &FeatureTreeModel::commandAccessModeChanged, this, &FeatureTreeWidget::onCommandAccessModeChanged);
    // Fetched before setModel(), which replaces the model without deleting it; the old filter is
    // released below.
    QAbstractItemModel* previous = m_treeView->model();
    filter->setSourceModel(model);
    m_treeView->setModel(filter);
    if (auto* oldFilter = qobject_cast<FeatureTreeFilterModel*>(previous)) oldFilter->deleteLater();
    // Editors and expansion belong to the installed model, so both steps come after setModel().
    // The column is sized last, when the expanded rows and their indentation count.
    openCommandEditors();
    restoreState();
    m_treeView->resizeColumnToContents(0);
}

void FeatureTreeWidget::onRefreshRequested(VYX::vyxFeatureVisibility level) { reset(level); }

// Keeps an editor permanently open in the value cell of each command. It has to run again after
// each setModel(), as the view drops its editors with the old model.
void FeatureTreeWidget::openCommandEditors() {
    brindle::panels::visitIndexes(m_treeView->rootIndex(), m_treeView->model(), m_treeView,
                                  [](const QModelIndex& index, QAbstractItemView* view, int) {
                                      if (index.column() != 1) return;
                                      const auto record =
                                          index.data(FeatureTreeModel::FeatureDataRole).value<vyxFeatureData>();
                                      if (record.parameter.featureType == feature::kCommand)
                                          view->openPersistentEditor(index);
                                  });
}

// Reached from the model's data() while a command cell is drawn, so it walks the whole tree for
// each such cell. It must not ask for the display text here, because that would emit the same
// signal again.
void FeatureTreeWidget::onCommandAccessModeChanged(const char* featureName, bool isAvailable) {
    const QString name = QString::fromUtf8(featureName);
    brindle::panels::visitIndexes(m_treeView->rootIndex(), m_treeView->model(), m_treeView,
                                  [&](const QModelIndex& index, QAbstractItemView* view, int) {
                                      const auto record =
                                          index.data(FeatureTreeModel::FeatureDataRole).value<vyxFeatureData>();
                                      if (feature::name(record) != name) return;
                                      // Only cells whose editor is a push button react; the name
                                      // cell of the same row has none.
                                      if (auto* button = qobject_cast<QPushButton*>(view->indexWidget(index)))
                                          button->setEnabled(isAvailable);
                                  });
}

// Stores the display names of the expanded rows, replacing the earlier list. Does nothing before a
// model is installed or without a data folder.
void FeatureTreeWidget::saveState() {
    auto* filter = filterModel();
    const QString path = stateFilePath();
    if (filter == nullptr || path.isEmpty()) return;
    QStringList expanded;
    // The expanded rows are among the persistent indexes, so no walk over the tree is needed.
    for (const QModelIndex& index : filter->persistentIndexes()) {
        if (m_treeView->isExpanded(index)) expanded << index.siblingAtColumn(0).data(Qt::DisplayRole).toString();
    }
    // A file that may not be read is not written over either.
    if (const QString refusal = brindle::settings::settingsFileRefusal(path); !refusal.isEmpty()) {
        BLOG_WARNING_TAG("FeatureTreeWidget::saveState") << "The state is not saved: " << refusal.toStdString();
        return;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QString(names::kStateGroup));
    settings.setValue(QString(names::kStateKey), expanded);
    settings.endGroup();
}

// Expands the rows named in the saved list. It needs the filter installed, since it walks the rows
// the filter lets through.
void FeatureTreeWidget::restoreState() {
    auto* filter = filterModel();
    const QString path = stateFilePath();
    if (filter == nullptr || path.isEmpty()) return;
    const brindle::settings::SettingsSnapshot file(path);
    if (!file.usable()) {
        BLOG_WARNING_TAG("FeatureTreeWidget::restoreState")
            << "The saved state is not used: " << file.refusal().toStdString();
        return;
    }
    const QStringList names =
        file.settings().value(QString(names::kStateGroup) + '/' + names::kStateKey).toStringList();
    if (names.isEmpty()) return;
    // One walk over the rows that can expand, one set lookup each: time and memory grow
    // with the tree and the list, not their product.
    std::vector<QModelIndex> expandable;
    // The invalid index stands for the top level, so the walk starts with the root rows.
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0, rows = filter->rowCount(parent); row < rows; ++row) {
            const QModelIndex child = filter->index(row, 0, parent);
            // Rows without visible children cannot expand; they are neither collected nor visited.
            if (filter->rowCount(child) == 0) continue;
            expandable.push_back(child);
            pending.push_back(child);
        }
    }
    // A list longer than the tree's categories was saved for another tree (or made by hand).
    if (static_cast<std::size_t>(names.size()) > expandable.size()) {
        BLOG_WARNING_TAG("FeatureTreeWidget::restoreState")
            << path.toStdString() << " names " << names.size() << " items, the tree has " << expandable.size()
            << " that expand; the saved state is ignored";
        return;
    }
    // Names without a matching row have no effect, and a name shared by several rows opens them
    // all.
    const QSet<QString> wanted(names.cbegin(), names.cend());
    for (const QModelIndex& index : expandable) {
        if (wanted.contains(index.data(Qt::DisplayRole).toString())) m_treeView->expand(index);
    }
}

// The signal states the result right away, true for expanded, without waiting for the view's next
// event.
void FeatureTreeWidget::collapseOrExpandAll() {
    if (m_treeView->isAllCollapsed()) {
        m_treeView->expandAll();
        emit treeViewExpansionChanged(true);
    } else {
        m_treeView->collapseAll();
        emit treeViewExpansionChanged(false);
    }
}

void FeatureTreeWidget::collapseAll() { m_treeView->collapseAll(); }

void FeatureTreeWidget::expandAll() { m_treeView->expandAll(); }

void FeatureTreeWidget::updateFeature(QString name) {
    if (FeatureTreeModel* model = sourceModel()) model->updateFeatureItem(name);
}

// A valid expression starts or continues a search, an invalid one ends it.
void FeatureTreeWidget::setSearchWordInModel(QRegularExpression searchWord) {
    // Only the first valid expression saves the expansion; later ones must not overwrite it with
    // the state seen during the search.
    if (searchWord.isValid() && !searchActive) {
        saveState();
        searchActive = true;
    }
    // Must come before restoreState(), which can expand only rows that the filter shows again.
    if (auto* filter = filterModel()) filter->setFilterRegularExpression(searchWord);
    if (!searchWord.isValid() && searchActive) {
        restoreState();
        searchActive = false;
    }
}

// Opens the editor on a single click, as the view's own edit triggers are switched off.
void FeatureTreeWidget::onTreeViewItemClicked(QModelIndex index) {
    if (index.flags() & Qt::ItemIsEditable) m_treeView->edit(index);
}

void FeatureTreeWidget::onTreeViewItemActivated(QModelIndex index) {
    if (index.column() != 1 || !(index.flags() & Qt::ItemIsEditable)) return;
    // Check boxes are toggled directly, with no editor, so activating the cell is enough to switch
    // a boolean.
    if (index.flags() & Qt::ItemIsUserCheckable) {
        auto* filter = filterModel();
        FeatureTreeModel* model = sourceModel();
        if (filter == nullptr || model == nullptr) return;
        // The model is called directly, past the filter, and therefore needs an index of its own.
        const QModelIndex source = filter->mapToSource(index);
        const bool checked = model->data(source, Qt::CheckStateRole).toInt() == Qt::Checked;
        // Refused like an edited value: the owner shows why.
        if (!model->setData(source, !checked, Qt::EditRole)) emit setDataFailed();
        return;
    }
    m_treeView->edit(index);
}

// Redraws the whole visible area at once, whichever cells changed.
void FeatureTreeWidget::onDataChangedFired(QModelIndex, QModelIndex, QList<int>) { m_treeView->viewport()->repaint(); }

// Ties the shared menu action to one row, so it must run before the menu appears or the handler is
// called.
void FeatureTreeWidget::prepareDetailAction(const QModelIndex& viewIndex) {
    auto* filter = filterModel();
    if (filter == nullptr) return;
    const QModelIndex source = filter->mapToSource(viewIndex.siblingAtColumn(1));
    // A persistent source index follows its row and turns invalid when the row goes, where a plain
    // index would be left dangling.
    m_detailAction->setData(QVariant::fromValue(QPersistentModelIndex(source)));
    m_detailAction->setChecked(source.data(FeatureTreeModel::LiveUpdateRole).toBool());
}

void FeatureTreeWidget::onCustomContextMenu(QPoint point) {
    const QModelIndex index = m_treeView->indexAt(point);
    if (!index.isValid()) return;
    prepareDetailAction(index);
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    m_contextMenu->popup(m_treeView->viewport()->mapToGlobal(point));
}

void FeatureTreeWidget::onFeatureDoubleClicked(QModelIndex index) {
    if (!index.isValid()) return;
    prepareDetailAction(index);
    // A double click always switches live update on, whereas the menu entry toggles it.
    onEnablePollingActionTriggered(true);
}

// Shows the details of the row stored in the action, then sets its live-update flag to the given
// state.
void FeatureTreeWidget::onEnablePollingActionTriggered(bool bChecked) {
    const QPersistentModelIndex stored = m_detailAction->data().value<QPersistentModelIndex>();
    FeatureTreeModel* model = sourceModel();
    // A reset since the menu was opened leaves an index that is invalid or belongs to another
    // model; the request is dropped then.
    if (!stored.isValid() || model == nullptr || stored.model() != model) return;
    const QModelIndex source = stored;
    vyxFeatureData record = model->featureData(source);
    vyxFeatureData fresh = record;
    const QByteArray name = feature::name(record).toUtf8();
    // Reads the feature again so that the box shows current values, and puts them into the row
    // too. If the read fails, the stored record is shown.
    if (m_manager && m_manager->readFeature(name.constData(), fresh)) {
        record = fresh;
        model->setData(source, QVariant::fromValue(record), FeatureTreeModel::ReplaceFeatureDataRole);
    }
    QMessageBox::information(this, QString(names::kDetailBoxTitle), detailText(record));
    // The message box runs its own event loop, in which a reset can replace the model, so the flag
    // is set only if the same one is still installed.
    if (QPersistentModelIndex(source).isValid() && sourceModel() == model) {
        model->setData(source, bChecked, FeatureTreeModel::SetLiveUpdateRole);
    }
}

QString FeatureTreeWidget::detailText(const vyxFeatureData& record) const {
    const auto& p = record.parameter;
    QString text;
    if (!feature::name(record).isEmpty()) text += "Feature Name: " + feature::name(record) + "\n";
    const QString typeLine = "Type: " + typeText(p.featureType) + "\n";
    // The type line comes before the access line for types above kBoolean and after it for the
    // others, so exactly one of the two conditions adds it.
    if (p.featureType > feature::kBoolean) text += typeLine;
    text += accessText(p.accessMode);
    if (p.featureType <= feature::kBoolean) text += typeLine;
    text += "Visibility: " + visibilityText(p.visibility) + "\n";
    if (p.featureType == feature::kInteger) {
        text += "Minimum: " + QString::number(p.intMin) + "\nMaximum: " + QString::number(p.intMax) +
                "\nIncrement :" + QString::number(p.intIncrement);
    } else if (p.featureType == feature::kFloat) {
        // Rounds inwards to four decimals, so the limits shown never lie outside the real range: a
        // minimum of 0.12345 appears as 0.1235, a maximum of 9.99999 as 9.9999.
        text += "Minimum: " + QString::number(std::ceil(p.floatMin * 1e4) / 1e4, 'f', 4) +
                "\nMaximum: " + QString::number(std::floor(p.floatMax * 1e4) / 1e4, 'f', 4) +
                "\nIncrement :" + QString::number(p.floatIncrement, 'g', 5);
    } else if (p.featureType == feature::kString) {
        // This is the length of the current text in UTF-16 units, not a limit for it.
        text += "Length: " + QString::number(record.value.toString().size());
    }
    return text;
}

// Runs after the owner has been told of the failure, and makes the delegate close the editor that
// holds the refused value.
void FeatureTreeWidget::updateAfterErrorMessageDisplayed() { emit setDelegateEditorToClose(true); }
