/*
 * Turns the manager's feature tree into a two-column Qt item model, with names in column 0 and
 * values in column 1. build() throws the old items away and visitNode() walks the nodes
 * depth-first, appending a row for each feature that passes the visibility checks and registering
 * non-category features with the manager. Afterwards data flows two ways: setData() writes edits
 * through the manager and reads the result back, while OnFeatureInvalidated() refreshes rows that
 * have live update switched on. Indexes carry raw item pointers, so items may only be replaced
 * inside a model reset. Building serves events, so m_abortBuild and the shared m_alive flag tell a
 * running build to stop.
 */
#include "panels/FeatureTreeModel.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFont>

#include <map>
#include <string>
#include <vector>

#include <brindle/log/log.h>

#include "model/Feature.h"
#include "model/FeatureTreeNode.h"
#include "panels/FeatureText.h"
#include "panels/FeatureTreeItem.h"
#include "panels/ObjectNames.h"

namespace feature = brindle::panels::feature;
namespace names = brindle::panels::names;

namespace {

// This record belongs to the invisible top item; parent() answers an invalid index for that item's
// children, so views never get an index for it.
vyxFeatureData rootRecord() {
    vyxFeatureData root;
    const QByteArray name = QByteArray(names::kRootName.data(), names::kRootName.size());
    std::memcpy(root.parameter.name, name.constData(), static_cast<std::size_t>(name.size()));
    return root;
}

// Counts the ancestors that are still alive: a node without a parent has depth 0, its grandchild
// depth 2.
int nodeDepth(const std::shared_ptr<VYX::FeatureTreeNode>& node) {
    int depth = 0;
    for (auto parent = node->parent.lock(); parent; parent = parent->parent.lock()) ++depth;
    return depth;
}

// Cuts the name to the field size less one byte, counted in UTF-8 bytes and not characters.
// Zeroing the field first guarantees the terminator and leaves nothing of a longer old name
// behind.
void setName(vyxFeatureParameter& p, const QString& name) {
    const QByteArray bytes = name.toUtf8();
    std::memset(p.name, 0, sizeof(p.name));
    std::memcpy(p.name, bytes.constData(), std::min<std::size_t>(bytes.size(), sizeof(p.name) - 1));
}

}  // namespace

// Carried through one whole run of visitNode(), so that the recursion can place rows by depth
// without looking at the items already built.
struct FeatureTreeModel::BuildState {
    // Stack of open parents: the root stays at the bottom, and the top receives the next row.
    std::vector<FeatureTreeItem*> parents;
    // Depth at which the last row was appended; comparing it with the current depth tells whether
    // to push or pop parents.
    int previousDepth = 0;
    // Names already handled, including those that got no row; the first occurrence of a name
    // decides.
    std::map<std::string, bool> placed;
    // Shared copy of the model's flag, which stays readable after the model itself has been
    // destroyed.
    std::shared_ptr<bool> alive;
};

FeatureTreeModel::FeatureTreeModel(FeatureManagerQt* manager, bool readOnly, VYX::vyxFeatureVisibility level,
                                   QObject* parent)
    : QAbstractItemModel(parent),
      m_manager(manager),
      m_readOnly(readOnly),
      m_level(level),
      m_root(new FeatureTreeItem(rootRecord())) {
    if (m_manager) {
        // The direct connection runs the handler in the emitting thread, before the emit returns.
        connect(m_manager, &FeatureManagerQt::featureInvalidated, this, &FeatureTreeModel::OnFeatureInvalidated,
                Qt::DirectConnection);
    }
}

// The flag is cleared first because a build() may still be waiting further down the call stack; it
// then returns without touching a member.
FeatureTreeModel::~FeatureTreeModel() {
    *m_alive = false;
    m_abortBuild = true;
    // Needs the feature names held in the items, so it has to run before the root is deleted.
    unobserveAll(m_root);
    delete m_root;
}

// Releases the descendants of the item, not the item itself. Categories are left out because
// visitNode() does not observe them either.
void FeatureTreeModel::unobserveAll(FeatureTreeItem* item) {
    for (int i = 0; i < item->childCount(); ++i) {
        FeatureTreeItem* child = item->child(i);
        if (m_manager && child->record().parameter.featureType != feature::kCategory) {
            m_manager->unobserveFeature(feature::name(child->record()));
        }
        unobserveAll(child);
    }
}

// Returns false when the build was aborted or the model was destroyed meanwhile. In the second
// case the caller may not touch the model any more.
bool FeatureTreeModel::build() {
    beginResetModel();
    unobserveAll(m_root);
    delete m_root;
    m_root = new FeatureTreeItem(rootRecord());
    m_abortBuild = false;
    BuildState state;
    state.parents.push_back(m_root);
    // Copied before the walk, as the member cannot be read once the model is gone.
    state.alive = m_alive;
    const auto tree = m_manager ? m_manager->featureTree() : nullptr;
    // No manager or no tree counts as complete and leaves an empty model.
    const bool complete = !tree || visitNode(tree, state);
    // The model may be gone: only the local copy of the flag may be read.
    if (!*state.alive) return false;
    // Also reached after an abort, because each beginResetModel() needs its counterpart; the
    // caller then has a partly filled model to discard.
    endResetModel();
    return complete;
}

// Appends the children of one node and descends into each directly after its row was added. False
// means stop, and it travels up through all levels of the recursion.
bool FeatureTreeModel::visitNode(const std::shared_ptr<VYX::FeatureTreeNode>& node, BuildState& state) {
    const int depth = nodeDepth(node);
    for (const auto& childNode : node->children) {
        if (!childNode || !childNode->feature) continue;
        std::string nameText;
        childNode->feature->getName(nameText);
        VYX::FeatureType type = 0;
        childNode->feature->getType(&type);
        // Skipping a child here also skips its whole subtree, since the descent comes at the end
        // of the loop body.
        if (type == 0 || state.placed.count(nameText) != 0) continue;

        vyxFeatureData record;
        // A failed read is only logged; the checks below then work on the record as it stands.
        if (!m_manager || !m_manager->readFeature(nameText.c_str(), record)) {
            BLOG_ERROR << QStringLiteral("[ERROR] - GEVGetFeatureParameter(%1) [%2]")
                              .arg(QString::fromStdString(nameText))
                              .arg(0)
                              .toStdString();
        }
        auto& p = record.parameter;
        // The node passed in is the enclosing one, so a feature below an unavailable category is
        // marked unavailable whatever its own record says.
        if (p.isFeature && !isFeatureNodeAvailable(node)) p.accessMode = feature::kNotAvailable;
        // Recorded before the visibility test, so a later duplicate of a hidden feature stays out
        // as well.
        state.placed[nameText] = true;
        // Visibility 4 passes at any level. With m_level at 2, for instance, 0 to 2 and 4 pass and
        // 3 does not.
        const bool visible = p.visibility == 4 || p.visibility <= static_cast<int>(m_level);
        if (p.visibility == 5 || !p.isFeature || !visible) continue;

        // Going deeper makes the last appended row the new parent. Example: category A is added to
        // the root at depth 0; its first child comes with depth 1, so A is pushed and receives it.
        // A following sibling of A has depth 0 again, so A is popped and the root is the parent
        // once more.
        if (depth > state.previousDepth) {
            FeatureTreeItem* top = state.parents.back();
            if (top->childCount() > 0) state.parents.push_back(top->child(top->childCount() - 1));
        } else {
            // Steps back one parent for each level left, but never removes the root. At equal
            // depth nothing moves and the row becomes a sibling.
            while (state.previousDepth > depth && state.parents.size() > 1) {
                state.parents.pop_back();
                --state.previousDepth;
            }
        }
        const QString name = QString::fromStdString(nameText);
        if (type != feature::kCategory) m_manager->observeFeature(name);
        // Features that cannot be accessed take their name from the node, so that the row can
        // still be looked up by name.
        if (p.isFeature && p.accessMode <= feature::kNotAvailable) setName(p, name);
        FeatureTreeItem* parentItem = state.parents.back();
        parentItem->appendChild(new FeatureTreeItem(record, parentItem));
        state.previousDepth = depth;
        // The new row is in place before its children are visited, because the push above picks
        // the last child of the current parent.
        if (!nameText.empty() && !visitNode(childNode, state)) return false;
    }
    // Large descriptions take a while; the window stays responsive. Anything may
    // happen in here, including a new build or the end of this model.
    QCoreApplication::processEvents();
    // Must come before the read of m_abortBuild, which is a member and may no longer exist after
    // the events were served.
    if (!*state.alive) return false;
    return !m_abortBuild;
}

// Climbs to the top of the tree; one ancestor that reports itself unavailable is enough for false.
// A missing node, a node without a feature and a failed query do not count against it.
bool FeatureTreeModel::isFeatureNodeAvailable(const std::shared_ptr<VYX::FeatureTreeNode>& node) {
    if (!node) return true;
    if (node->feature) {
        bool available = true;
        if (node->feature->isAvailable(&available) == 0 && !available) return false;
    }
    const auto parent = node->parent.lock();
    return parent ? isFeatureNodeAvailable(parent) : true;
}

// An invalid index stands for the root, following Qt's convention for top-level parents.
FeatureTreeItem* FeatureTreeModel::itemFor(const QModelIndex& index) const {
    return index.isValid() ? static_cast<FeatureTreeItem*>(index.internalPointer()) : m_root;
}

QModelIndex FeatureTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Rejects rows and columns out of range, so child() below is asked only for rows that exist.
    if (!hasIndex(row, column, parent)) return {};
    FeatureTreeItem* parentItem = itemFor(parent);
    FeatureTreeItem* child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex FeatureTreeModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    FeatureTreeItem* parentItem = itemFor(index)->parentItem();
    // Rows directly below the root are top-level for Qt and must report an invalid parent.
    if (parentItem == nullptr || parentItem == m_root) return {};
    // Parents are always given with column 0, matching rowCount(), which grants children to that
    // column only.
    return createIndex(parentItem->row(), 0, parentItem);
}

int FeatureTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    FeatureTreeItem* item = itemFor(parent);
    return item ? item->childCount() : 0;
}

int FeatureTreeModel::columnCount(const QModelIndex&) const { return 2; }

QVariant FeatureTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == 0) return QString(names::kPropertyHeader);
    if (section == 1) return QString(names::kValueHeader);
    return {};
}

Qt::ItemFlags FeatureTreeModel::flags(const QModelIndex& index) const {
    // Qt's model contract wants no flags here (QAbstractItemModelTester checks it).
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == 0) return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    FeatureTreeItem* item = itemFor(index);
    if (item == nullptr) {
        BLOG_ERROR << "[ERROR] Feature tree item not found!";
        return Qt::NoItemFlags;
    }
    const bool editable = feature::isWritable(item->record()) && !m_readOnly;
    if (item->record().parameter.featureType == feature::kBoolean) {
        // A boolean that cannot be written keeps its check box but is not enabled, so it shows its
        // state without being switchable.
        return editable ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                        : Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }
    return editable ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled : Qt::ItemIsSelectable;
}

// The custom roles answer alike for both columns, so callers can use either index of a row to get
// the record, name or live-update flag.
QVariant FeatureTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || m_root == nullptr) return {};
    FeatureTreeItem* item = itemFor(index);
    const vyxFeatureData& record = item->record();
    if (role == Qt::FontRole && index.column() == 0 && hasChildren(index)) {
        QFont font;
        font.setWeight(QFont::Bold);
        return font;
    }
    switch (role) {
        case LiveUpdateRole: return item->liveUpdate;
        case FeatureDataRole: return QVariant::fromValue(record);
        case FeatureNameRole: return feature::name(record);
        case Qt::ToolTipRole:
            // The length limit keeps the read within 512 bytes even if the text has no terminator.
            return record.toolTip.isEmpty()
                       ? QString::fromUtf8(record.parameter.toolTip, strnlen(record.parameter.toolTip, 512))
                       : record.toolTip;
        case Qt::CheckStateRole:
            if (record.parameter.featureType == feature::kBoolean && index.column() == 1) {
                return record.value.toBool() ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::EditRole: return {};
        default: break;
    }
    // From here on, roles other than the display text concern just the value cell of DeviceStatus.
    if (role != Qt::DisplayRole) {
        if (index.column() != 1 || feature::name(record) != QLatin1String("DeviceStatus")) return {};
        if (role == Qt::BackgroundRole) {
            const QString status = record.value.toString();
            if (status == QLatin1String("DEV_STATUS_OK")) return QBrush(QColor("#00b140"));
            // Tested before "error", so a status containing both words turns yellow.
            if (status.contains(QLatin1String("warning"), Qt::CaseInsensitive)) return QBrush(QColor("#FFFF00"));
            if (status.contains(QLatin1String("error"), Qt::CaseInsensitive)) return QBrush(QColor("#dc143c"));
            return {};
        }
        if (role == Qt::ForegroundRole) return QBrush(Qt::black);
        return {};
    }
    if (index.column() == 0) return feature::displayName(record);
    if (record.parameter.featureType == feature::kCommand) {
        // Keeps the "Execute" button's enabled state current each time the cell is drawn.
        const QByteArray name = feature::name(record).toUtf8();
        // data() is const while the signal is not, hence the cast; the items themselves are not
        // changed.
        auto* self = const_cast<FeatureTreeModel*>(this);
        // The name pointer is valid only during the emit, because it points into a local byte
        // array. Receivers must be called directly and copy the text if they keep it.
        emit self->commandAccessModeChanged(name.constData(),
                                            m_manager && m_manager->isFeatureWritable(feature::name(record)));
        return QString();
    }
    return feature::displayText(record);
}

// Handles four jobs by role: storing the live-update flag, replacing a record without writing to
// the device, and writing a value through the manager for edits and check boxes. False tells the
// caller that the value was refused.
bool FeatureTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || m_root == nullptr) return false;
    FeatureTreeItem* item = itemFor(index);
    if (role == SetLiveUpdateRole) {
        item->liveUpdate = value.toBool();
        return true;
    }
    if (role == ReplaceFeatureDataRole) {
        item->setItemData(value.value<vyxFeatureData>());
        emit dataChanged(index, index, {});
        return true;
    }
    if (role != Qt::EditRole && role != Qt::CheckStateRole && role != Qt::UserRole) return false;
    vyxFeatureData record = item->itemData();
    if (role == Qt::CheckStateRole && record.parameter.featureType != feature::kBoolean) return false;
    // An unchanged value counts as success, with no write and no signal.
    if (!feature::valueDiffers(record, value)) return true;
    if (!m_manager || m_manager->writeFeature(record, value) != 0) return false;

    vyxFeatureData fresh = record;
    const QByteArray name = feature::name(record).toUtf8();
    // Reads the feature back, so the row takes what the manager reports and not just what was
    // typed. If the read fails, the item keeps its record and the write still counts as done.
    if (m_manager->readFeature(name.constData(), fresh) && feature::valueDiffers(record, fresh.value)) {
        item->setItemData(fresh);
    }
    if (record.parameter.featureType == feature::kCommand) onCommandExecuted(feature::displayName(record));
    emit dataChanged(index, index, {});
    return true;
}

// Called only after a successful write. The first three names match in any case, UpdateXML only
// exactly; other commands raise no signal.
void FeatureTreeModel::onCommandExecuted(const QString& displayName) {
    if (displayName.compare(QLatin1String("UserSetLoad"), Qt::CaseInsensitive) == 0) {
        emit commandDone(QString(names::kUserSetBoxTitle), QString(names::kUserSetLoadText));
    } else if (displayName.compare(QLatin1String("UserSetSave"), Qt::CaseInsensitive) == 0) {
        emit commandDone(QString(names::kUserSetBoxTitle), QString(names::kUserSetSaveText));
    } else if (displayName.compare(QLatin1String("DeviceReset"), Qt::CaseInsensitive) == 0) {
        emit deviceResetClicked();
    } else if (displayName == QLatin1String("UpdateXML")) {
        emit updateXMLClicked();
    }
}

vyxFeatureData FeatureTreeModel::featureData(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return itemFor(index)->itemData();
}

// Searches the whole tree from the first row, comparing full names with case, and stops at the
// first hit. The cost grows with the number of rows, which matters for callers that loop.
QModelIndex FeatureTreeModel::findByName(const QString& name) const {
    const QModelIndex start = index(0, 0);
    if (!start.isValid()) return {};
    const auto hits =
        match(start, FeatureNameRole, name, 1, Qt::MatchFixedString | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    return hits.size() == 1 ? hits.first() : QModelIndex();
}

// Brings one row up to date after the manager reports a change. The new record is read first, and
// the row is replaced only if value, range or access mode differ.
void FeatureTreeModel::OnFeatureInvalidated(QString featureName) {
    const QModelIndex row = findByName(featureName);
    // Rows without live update ignore the notice and keep what they last showed.
    if (!row.isValid() || !data(row, LiveUpdateRole).toBool() || !m_manager) return;
    FeatureTreeItem* item = itemFor(row);
    vyxFeatureData fresh = item->itemData();
    const QByteArray name = featureName.toUtf8();
    if (!m_manager->readFeature(name.constData(), fresh)) return;

    FeatureTreeItem* parentItem = item->parentItem();
    if (parentItem == nullptr || parentItem == m_root) return;
    // Below an unavailable ancestor the row is left alone, even if the fresh read succeeded.
    for (FeatureTreeItem* ancestor = parentItem; ancestor && ancestor != m_root; ancestor = ancestor->parentItem()) {
        if (!feature::isAvailable(ancestor->record())) return;
    }

    const vyxFeatureData stored = item->itemData();
    // The range check runs only if the value is the same, since || stops at the first true. It may
    // alter fresh, so what is stored below can differ from what was read.
    bool changed = feature::valueDiffers(stored, fresh.value) || checkRangeChange(stored, fresh);
    if (!changed && stored.parameter.accessMode != fresh.parameter.accessMode) {
        markChildrenUnavailable(stored, fresh, item);
        changed = true;
    }
    if (!changed) return;
    // When access drops below read-only, the known name is kept so that later lookups still find
    // the row.
    if (stored.parameter.accessMode >= feature::kReadOnly && fresh.parameter.accessMode < feature::kReadOnly) {
        std::memcpy(fresh.parameter.name, stored.parameter.name, sizeof(fresh.parameter.name));
    }
    item->setItemData(fresh);
    // Announces the name and value cells together when the value column exists.
    const QModelIndex value = row.siblingAtColumn(1);
    emit dataChanged(row, value.isValid() ? value : row, {});
}

// Reports whether the limits moved and pulls a value outside them back to the nearest limit, both
// in fresh and on the device. With limits 0 to 50 and a value of 80, fresh gets 50 and 50 is
// written.
bool FeatureTreeModel::checkRangeChange(const vyxFeatureData& stored, vyxFeatureData& fresh) {
    auto& s = stored.parameter;
    auto& f = fresh.parameter;
    if (f.featureType != feature::kInteger && f.featureType != feature::kFloat) return false;
    bool changed = false;
    if (f.featureType == feature::kInteger) {
        changed = s.intMin != f.intMin || s.intMax != f.intMax;
        const qint64 value = fresh.value.toLongLong();
        // qBound() needs a lower limit no greater than the upper one. With a minimum of 10 and a
        // maximum of 5, qMax() makes both 10.
        const qint64 clamped = qBound(f.intMin, value, qMax(f.intMin, f.intMax));
        if (clamped != value) {
            f.intValue = clamped;
            fresh.value = QVariant(static_cast<qlonglong>(clamped));
            m_manager->writeFeature(fresh, fresh.value);
        }
    }
    // With both float limits unchanged the clamping below is skipped, so a float is corrected only
    // after one of its limits has moved. If the maximum falls from 10.0 to 4.5, a value of 7.0
    // becomes 4.5.
    if (s.floatMin == f.floatMin && s.floatMax == f.floatMax) return changed;
    const double value = fresh.value.toDouble();
    const double clamped = value < f.floatMin ? f.floatMin : value > f.floatMax ? f.floatMax : value;
    if (clamped != value) {
        f.floatValue = clamped;
        fresh.value = QVariant(clamped);
        m_manager->writeFeature(fresh, fresh.value);
    }
    return true;
}

void FeatureTreeModel::markChildrenUnavailable(const vyxFeatureData& stored, const vyxFeatureData& fresh,
                                               FeatureTreeItem* item) {
    // Acts only on the change from readable to not available; other changes of access leave the
    // children as they are.
    if (item->childCount() == 0 || stored.parameter.accessMode < feature::kReadOnly ||
        fresh.parameter.accessMode > feature::kNotAvailable) {
        return;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        // The index is looked up by name because dataChanged needs one. Only direct children are
        // marked, without reading the device.
        const QModelIndex child = findByName(feature::name(item->child(i)->record()));
        if (!child.isValid()) continue;
        FeatureTreeItem* childItem = itemFor(child);
        vyxFeatureData record = childItem->itemData();
        record.parameter.accessMode = feature::kNotAvailable;
        childItem->setItemData(record);
        emit dataChanged(child, child, {});
    }
}

// Reads the descendants of the named feature again, but not that feature's own record.
void FeatureTreeModel::updateFeatureItem(QString name) {
    const QModelIndex row = findByName(name);
    if (!row.isValid() || !m_manager) return;
    FeatureTreeItem* item = itemFor(row);
    for (int i = 0; i < item->childCount(); ++i) {
        const QString childName = feature::name(item->child(i)->record());
        const QModelIndex child = findByName(childName);
        if (!child.isValid()) continue;
        FeatureTreeItem* childItem = itemFor(child);
        vyxFeatureData record = childItem->itemData();
        const QByteArray bytes = childName.toUtf8();
        // A failed read keeps the old record; the row is announced as changed either way.
        if (m_manager->readFeature(bytes.constData(), record)) childItem->setItemData(record);
        emit dataChanged(child, child, {});
        if (childItem->childCount() > 0) updateFeatureItem(childName);
    }
}
