/*
 * Is one node of the feature tree: it holds a copy of its feature record, owns its children and
 * deletes them with itself.
 */
#include "panels/FeatureTreeItem.h"

#include <algorithm>

FeatureTreeItem::FeatureTreeItem(const vyxFeatureData& data, FeatureTreeItem* parent)
    : m_data(data), m_parent(parent) {}

FeatureTreeItem::~FeatureTreeItem() {
    for (FeatureTreeItem* child : m_children) delete child;
}

// Does not set the child's parent; the child must have been constructed with this item, as row()
// searches the parent's list.
void FeatureTreeItem::appendChild(FeatureTreeItem* child) { m_children.push_back(child); }

FeatureTreeItem* FeatureTreeItem::child(int row) const {
    if (row < 0 || row >= childCount()) return nullptr;
    return m_children[static_cast<std::size_t>(row)];
}

int FeatureTreeItem::row() const {
    if (m_parent == nullptr) return 0;
    const auto& siblings = m_parent->m_children;
    const auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

void FeatureTreeItem::removeChild(int row) {
    if (row < 0 || row >= childCount()) return;
    // Only the pointer is taken out. The item is not deleted, and this destructor no longer
    // reaches it.
    m_children.erase(m_children.begin() + row);
}
