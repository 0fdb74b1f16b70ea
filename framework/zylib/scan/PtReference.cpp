/*
 * Resolves a selection to the scan behind it and copies out the points of the selected cells. The
 * scan is looked up through the current selection at each call, so replacing the selection,
 * directly or by a formula's result, redirects later queries. Without a selection or its scan
 * data, the lookups give null and the point list is empty.
 */
#include "PtReference.h"

#include <zylib/scan/PointSet.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(PtReference, Object, u"PtReference")

SmartPtr<PtReference> castToPtReference(const SmartPtr<Object> &obj)
{
    return SmartPtr<PtReference>(classCast<PtReference>(obj.get()));
}

void PtReference::setSelectionFormula(const SmartPtr<PtSelectionFormula> &formula)
{
    m_formula = formula;
    // A null formula is stored too, but the previous selection stays in force.
    if (SmartPtr<PtSelectionBase> result = formula ? formula->result() : nullptr)
        m_selection = result;
}

PointSet *PtReference::getPointSet() const
{
    ScanDataInterf *data = m_selection ? m_selection->getScanDataInterf() : nullptr;
    return data ? data->getPointSet() : nullptr;
}

PtSetObject *PtReference::getScanObject() const
{
    ScanDataInterf *data = m_selection ? m_selection->getScanDataInterf() : nullptr;
    return data ? data->getContainer() : nullptr;
}

std::vector<PtReference::Point> PtReference::selectedPoints() const
{
    std::vector<Point> out;
    PointSet *points = getPointSet();
    if (!points || !m_selection)
        return out;
    // Column by column, as the points are stored, over the selected rows only.
    const SelectedColumns selected = m_selection->selectedColumns(points->sizeCols(), points->sizeRows());
    out.reserve(selected.cellCount());
    // Columns and row ranges include both ends: a range of 3 to 5 visits rows 3, 4 and 5.
    for (int c = selected.firstColumn(); c <= selected.lastColumn(); ++c)
        for (const auto &[first, last] : selected.ranges(c))
            for (int r = first; r <= last; ++r)
                if (points->isPoint(c, r)) {
                    const ScanPt p = points->getScanPt(c, r);
                    out.push_back({p.x, p.y, p.z, c, r});
                }
    return out;
}

} // namespace Zyv4m8p0i23502t0
