#pragma once
// Runs of selected sibling rows of an object tree and the rules that grow and
// cut them (Shift and Ctrl clicks). A run is walked from its first row along
// next-sibling links to its last. Runs hold persistent indices: a row that a
// model change removed reads as invalid and is skipped, never dereferenced.
#include <QModelIndex>
#include <QPersistentModelIndex>

#include <vector>

class QTreeView;

namespace Zyv4m8p0i23502t0 {

// What the rules need to know of the rows: siblings, display order and the
// top of each row on screen.
class TreeItemNavigator {
public:
    virtual ~TreeItemNavigator() = default;
    virtual QModelIndex nextSibling(const QModelIndex &item) const = 0;
    virtual QModelIndex nextVisible(const QModelIndex &item) const = 0;
    virtual QModelIndex previousVisible(const QModelIndex &item) const = 0;
    // Top of the row's rectangle; 0 for no row or a row inside a closed branch.
    virtual int rowTop(const QModelIndex &item) const = 0;

    bool isAbove(const QModelIndex &a, const QModelIndex &b) const { return rowTop(a) < rowTop(b); }
    bool isAtOrBelow(const QModelIndex &a, const QModelIndex &b) const { return !isAbove(a, b); }
};

// The navigator of a QTreeView (rows as the view lays them out).
class TreeViewNavigator : public TreeItemNavigator {
public:
    explicit TreeViewNavigator(const QTreeView *view) : m_view(view) {}
    QModelIndex nextSibling(const QModelIndex &item) const override;
    QModelIndex nextVisible(const QModelIndex &item) const override;
    QModelIndex previousVisible(const QModelIndex &item) const override;
    int rowTop(const QModelIndex &item) const override;

private:
    const QTreeView *m_view;
};

class SelectionRange {
public:
    SelectionRange() = default;
    SelectionRange(const QModelIndex &first, const QModelIndex &last) : m_first(first), m_last(last) {}
    virtual ~SelectionRange() = default;

    QModelIndex first() const { return m_first; }
    QModelIndex last() const { return m_last; }
    // Both ends still name rows.
    bool isValid() const { return m_first.isValid() && m_last.isValid(); }
    bool sameAs(const SelectionRange &o) const { return m_first == o.m_first && m_last == o.m_last; }

    // The row is an end, or lies between the ends along next siblings.
    bool contains(const TreeItemNavigator &nav, const QModelIndex &item) const;
    bool overlaps(const TreeItemNavigator &nav, const SelectionRange &other) const;
    // Appends what is left of this run after cutting `cut` out of it.
    void subtract(const TreeItemNavigator &nav, const SelectionRange &cut, std::vector<SelectionRange> &out) const;
    // Every row of the run, first to last along next siblings (ending early
    // when the siblings run out).
    std::vector<QModelIndex> items(const TreeItemNavigator &nav) const;

private:
    QPersistentModelIndex m_first;
    QPersistentModelIndex m_last;
};

// The run of a Shift click on `hit`, from the previous caret and the anchor run.
SelectionRange extendRange(const TreeItemNavigator &nav, const QModelIndex &hit, const QModelIndex &previousCaret,
                           const SelectionRange &anchor);

} // namespace Zyv4m8p0i23502t0
