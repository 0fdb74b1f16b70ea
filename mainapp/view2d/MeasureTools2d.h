#pragma once
// Measuring in a scan view. The line measurement takes valid scan points
// clicked one after the other (cells without a point are declined with a
// beep); a double click or Enter stores the measure object under the scan.
// The orthogonal measurement takes two clicks: a plane is fitted around the
// second, the first point is dropped onto it, and the perpendicular
// distance is stored as a measure object named "Distance".
//
// User-interface thread only.
#include "view2d/LineTools2d.h"

#include <zylib/algo/MeasureObject.h>

class MeasureLineHandler : public SelectLineHandler {
public:
    explicit MeasureLineHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    void informActivated(bool active) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> createSelection() override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnLButtonDblClk(unsigned flags, QPoint point) override;
    bool OnKeyDown(int key, unsigned flags) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;

    // The object stored by the last finished measurement (null: none).
    Zyv4m8p0i23502t0::MeasureObject *lastMeasureObject() const { return m_last.get(); }

private:
    void finishMeasurement();
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::MeasureObject> m_last;
};

class MeasureLineOrthoHandler : public SelectLineHandler {
public:
    explicit MeasureLineOrthoHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    void informActivated(bool active) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> createSelection() override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnLButtonDblClk(unsigned flags, QPoint point) override;

    // Above 0 while a measurement runs (clicks meanwhile are swallowed).
    static int reentryCount();
    // The object stored by the last measurement (null: none).
    Zyv4m8p0i23502t0::MeasureObject *lastMeasureObject() const { return m_last.get(); }

private:
    // The perpendicular from the first point to the plane at the second;
    // false when there is none (no plane, no point, foot outside the view).
    bool measure(Zyv4m8p0i23502t0::MeasureLine *line, bool &dataBusy);
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::MeasureObject> m_last;
};
