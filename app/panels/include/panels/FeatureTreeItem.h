// One row of the feature tree: a feature's record, whether it follows invalidation
// notices, and its child rows (owned).
#pragma once

#include <vector>

#include "model/qt/FeatureManagerQt.h"

class FeatureTreeItem {
public:
    explicit FeatureTreeItem(const vyxFeatureData& data, FeatureTreeItem* parent = nullptr);
    ~FeatureTreeItem();
    FeatureTreeItem(const FeatureTreeItem&) = delete;
    FeatureTreeItem& operator=(const FeatureTreeItem&) = delete;

    void appendChild(FeatureTreeItem* child);
    // Null for a row outside 0 .. childCount() - 1.
    FeatureTreeItem* child(int row) const;
    int childCount() const { return static_cast<int>(m_children.size()); }
    // Index in the parent's list: 0 without parent, -1 when not found.
    int row() const;
    vyxFeatureData itemData() const { return m_data; }
    const vyxFeatureData& record() const { return m_data; }
    FeatureTreeItem* parentItem() const { return m_parent; }
    // Drops the pointer without deleting the child.
    void removeChild(int row);
    void setItemData(const vyxFeatureData& data) { m_data = data; }

    bool liveUpdate = true;

private:
    vyxFeatureData m_data;
    FeatureTreeItem* m_parent;
    std::vector<FeatureTreeItem*> m_children;
};
