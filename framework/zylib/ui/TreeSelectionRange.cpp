/*
 * Tests, cuts and grows runs of selected rows. TreeViewNavigator answers questions about rows from
 * the view, and SelectionRange and extendRange reach the view only through that interface. Above
 * and below are decided by rowTop, so overlaps, subtract and extendRange depend on the current
 * layout, while contains and items follow sibling links. Rows without a place on screen share top
 * 0 and compare as level.
 */
#include "TreeSelectionRange.h"

#include <QTreeView>

namespace Zyv4m8p0i23502t0 {

QModelIndex TreeViewNavigator::nextSibling(const QModelIndex &item) const
{
    return item.isValid() ? item.sibling(item.row() + 1, 0) : QModelIndex();
}

QModelIndex TreeViewNavigator::nextVisible(const QModelIndex &item) const
{
    return item.isValid() ? m_view->indexBelow(item) : QModelIndex();
}

QModelIndex TreeViewNavigator::previousVisible(const QModelIndex &item) const
{
    return item.isValid() ? m_view->indexAbove(item) : QModelIndex();
}

int TreeViewNavigator::rowTop(const QModelIndex &item) const
{
    if (!item.isValid())
        return 0;
    // A row inside a closed branch has no place on screen.
    for (QModelIndex p = item.parent(); p.isValid(); p = p.parent())
        if (!m_view->isExpanded(p))
            return 0;
    // Viewport coordinates: rows scrolled out of sight lie outside it but keep their order.
    return m_view->visualRect(item).top();
}

bool SelectionRange::contains(const TreeItemNavigator &nav, const QModelIndex &item) const
{
    if (!isValid() || !item.isValid())
        return false;
    if (item == m_first || item == m_last)
        return true;
    // The walk starts after m_first, so in a one-row run it would miss m_last and visit all later
    // siblings.
    if (m_first == m_last)
        return false;
    for (QModelIndex i = nav.nextSibling(m_first); i.isValid(); i = nav.nextSibling(i)) {
        if (i == item)
            return true;
        if (i == m_last)
            return false;
    }
    return false;
}

bool SelectionRange::overlaps(const TreeItemNavigator &nav, const SelectionRange &other) const
{
    // Ends belong to the run: rows 2 to 4 and 4 to 6 overlap, since row 4 is not above itself.
    return nav.isAtOrBelow(other.m_last, m_first) && nav.isAtOrBelow(m_last, other.m_first);
}

void SelectionRange::subtract(const TreeItemNavigator &nav, const SelectionRange &cut,
                              std::vector<SelectionRange> &out) const
{
    if (!isValid() || !cut.isValid())
        return;
    const QModelIndex a1 = m_first, a2 = m_last, c1 = cut.m_first, c2 = cut.m_last;
    if (!overlaps(nav, cut) || (nav.isAbove(c1, a1) && nav.isAbove(a2, c2)) || sameAs(cut))
        return;
    auto add = [&out](const QModelIndex &f, const QModelIndex &l) {
        // A piece whose end fell off the list of rows is no run.
        if (f.isValid() && l.isValid())
            out.emplace_back(f, l);
    };
    // From a run of rows 2 to 8, cutting 1 to 4 leaves 5 to 8, cutting 4 to 5 leaves 2 to 3 and 6
    // to 8, and cutting 6 to 9 leaves 2 to 5.
    if (nav.isAtOrBelow(a1, c1)) {
        add(nav.nextVisible(c2), a2);
    } else if (nav.isAbove(c2, a2)) {
        add(a1, nav.previousVisible(c1));
        add(nav.nextVisible(c2), a2);
    } else {
        add(a1, nav.previousVisible(c1));
    }
}

std::vector<QModelIndex> SelectionRange::items(const TreeItemNavigator &nav) const
{
    std::vector<QModelIndex> result;
    if (!isValid())
        return result;
    for (QModelIndex i = m_first; i.isValid(); i = nav.nextSibling(i)) {
        result.push_back(i);
        if (i == m_last)
            break;
    }
    return result;
}

SelectionRange extendRange(const TreeItemNavigator &nav, const QModelIndex &hit, const QModelIndex &p,
                           const SelectionRange &anchor)
{
    const QModelIndex f = anchor.first(), l = anchor.last();
    QModelIndex first, last;
    // With an anchor of rows 3 to 5, a hit on 1 gives 1 to 5 if the caret was on 3, but 1 to 3 if
    // it was on 5.
    if (nav.isAbove(hit, f)) {
        first = hit;
        last = nav.isAbove(p, l) ? l : f;
    } else if (nav.isAbove(l, hit)) {
        last = hit;
        first = nav.isAbove(f, p) ? f : l;
    } else if (nav.isAbove(hit, p)) {
        first = f;
        last = hit;
    } else {
        first = hit;
        last = l;
    }
    // An anchor stored bottom to top can leave the ends reversed, and contains and items walk only
    // downwards from the first row.
    if (nav.isAbove(last, first))
        std::swap(first, last);
    return SelectionRange(first, last);
}

} // namespace Zyv4m8p0i23502t0
