#pragma once
// A reference to scan points: the selection a fit or a measurement works
// on. The fits read the selected cells' points through it.
#include <zylib/model/Object.h>
#include <zylib/scan/PtSelection.h>

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtSetObject;

class PtReference : public Object {
    ZYLIB_CLASS(PtReference)
public:
    PtReference() = default;
    void setSelectionData(PtSelectionBase *selection) { m_selection = selection; }
    PtSelectionBase *getSelectionData() const { return m_selection.get(); }
    // The points as a formula (a menu's state gives its current one): the
    // selection data become its result; a formula without terms leaves them.
    void setSelectionFormula(const SmartPtr<PtSelectionFormula> &formula);
    const SmartPtr<PtSelectionFormula> &getSelectionFormula() const { return m_formula; }
    // The selection's scan points (null without a loaded scan).
    PointSet *getPointSet() const;
    // The scan object the points belong to (null when none).
    PtSetObject *getScanObject() const;
    // The selected points in the scanner's frame, with their cells.
    struct Point {
        double x, y, z;
        int col, row;
    };
    std::vector<Point> selectedPoints() const;

private:
    SmartPtr<PtSelectionBase> m_selection;
    SmartPtr<PtSelectionFormula> m_formula;
};

// The object as a point reference: a new reference to it when its class
// derives from PtReference, else null (also for null).
SmartPtr<PtReference> castToPtReference(const SmartPtr<Object> &obj);

} // namespace Zyv4m8p0i23502t0
