#pragma once
// The line and polygon selection tools of the scan views: a polyline (or
// closed polygon) clicked cell by cell, or drawn freehand with the button
// held, with a dotted rubber band from the last point to the cursor. A
// double click or Enter hands the selection to the workspace; Esc, a right
// click or switching to another scan's view abandons it. The line tool is
// the base of the measuring, pipe and polygon-edge tools: it owns the point
// list, the selection under construction and its drawing.
//
// User-interface thread only.
#include "view2d/Tools2d.h"

#include <zylib/model/AllocMain.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/SelectionDraw.h>

#include <functional>
#include <vector>

class SelectLineHandler : public SelectTool2d {
public:
    SelectLineHandler(int id, Zyv4m8p0i23502t0::Base2dViewer *view);
    ~SelectLineHandler() override;

    void informActivated(bool active) override;
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    // Adds the cell under the point.
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    // Finishes the selection.
    bool OnLButtonDblClk(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    // Esc abandons, Enter finishes (keys as virtual-key numbers).
    bool OnKeyDown(int key, unsigned flags) override;
    bool OnRButtonUp(unsigned flags, QPoint point) override;
    bool OnActiveViewChanged() override;
    bool OnInputViewChanged() override;
    void resetInput() override;
    void draw(QPainter &painter, Zyv4m8p0i23502t0::Base2dViewer &viewer) override;

    // A new selection for the view's scan (null without one).
    virtual Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> createSelection();
    // Drops the selection under construction, its points and drawing.
    virtual void clearSelection();

    const Zyv4m8p0i23502t0::Point2dSet &getPoints() const { return points; }
    Zyv4m8p0i23502t0::LineSelection *getSelection() const { return selection.get(); }
    const std::vector<QPointF> &getRubberBand() const { return rubberBand; }
    bool isSuspended() const { return suspended; }
    bool wasPointDeclined() const { return pointDeclined; }

    // The sound of a declined click; tests replace it to count.
    static std::function<void()> &beeper();
    static void beep();
    // A text of the program's string table (empty when missing).
    static QString resourceText(unsigned id);

protected:
    // The cell under a window point of the view, not yet limited to the grid.
    static QPoint cellUnder(const Zyv4m8p0i23502t0::Base2dViewer &view, QPoint point);
    // The line tool's click: the cell is added unless declined, a duplicate
    // of the last point or the data is busy. Subclasses call it from their
    // own OnLButtonUp.
    bool addPoint(unsigned flags, QPoint point);
    // A new selection of class Sel on the bound view's scan (null without one).
    template <class Sel>
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> newSelectionOfView() const
    {
        Zyv4m8p0i23502t0::AllocMain lock(true);
        Zyv4m8p0i23502t0::ScanDataInterf *data = view() ? view()->getScanDataInterf() : nullptr;
        return data ? Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection>(new Sel(data)) : nullptr;
    }
    // The tool's cursor on every 2-D view, when it became active with a view
    // in a workspace; answers whether it did.
    bool showCursorWhenActive(bool active, int cursorId);
    // Shows text `id` of the string table in the status bar as the tool's
    // prompt: it goes with the tool (deactivated or gone) unless another
    // text was shown meanwhile.
    void showPrompt(unsigned id);
    // Creates the selection (and its drawing) for the scan's first point.
    bool startSelection(Zyv4m8p0i23502t0::PointSet *scan);
    // Hands the selection to the workspace (simplified as `closedOutline`).
    void finish(bool closedOutline);
    // Repaints the rubber band's area in every view of the scan; `reset`
    // empties the band first and forgets the area afterwards.
    void repaintTrack(bool reset);
    // Removes the track and the selection's outline from the views.
    void erase();
    // The band from the last point to an image point.
    void setRubberBandTo(QPointF imagePoint);
    // The views showing the tool's scan.
    std::vector<Zyv4m8p0i23502t0::Base2dViewer *> viewsOfScan() const;

    Zyv4m8p0i23502t0::Point2dSet points;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> selection;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::SelectionDraw> selectionDraw;
    // Image coordinates: the last point's cell centre and the cursor.
    std::vector<QPointF> rubberBand;
    // Image area the band last covered.
    QRectF dirtyRect;
    bool closed = false;
    bool validPointsOnly = false;
    bool pointDeclined = false;
    bool ignoreNextUp = false;
    bool suspended = false;

private:
    void abandon();
    void withdrawPrompt();
    Zyv4m8p0i23502t0::PointSet *m_scan = nullptr; // the scan the points belong to (not owned)
    unsigned long long m_promptShownAs = 0;         // StatusText::count() of the prompt, 0: none
};

class SelectPolyHandler : public SelectLineHandler {
public:
    explicit SelectPolyHandler(Zyv4m8p0i23502t0::Base2dViewer *view);
    void informActivated(bool active) override;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::LineSelection> createSelection() override;

protected:
    // A closed-outline tool of another number (the polygon-edge tool).
    SelectPolyHandler(int id, Zyv4m8p0i23502t0::Base2dViewer *view);
};
