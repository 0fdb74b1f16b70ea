#pragma once
// How a line or polygon selection under construction is drawn over a 2-D
// view: its outline through the centres of its cells, in the tools' yellow
// over black, and the selection's own label (a measurement's values) at its
// last point. The outline is kept in image coordinates until reset, so a
// repaint at another zoom or scroll does not rebuild it.
//
// User-interface thread only.
#include <zybase/BaseNode.h>

#include <QPolygonF>
#include <QString>

class QPainter;
class QTransform;

namespace Zyv4m8p0i23502t0 {

class LineSelection;

class SelectionDraw : public BaseNode {
public:
    explicit SelectionDraw(LineSelection *selection);
    ~SelectionDraw() override;
    LineSelection *getSelection() const { return m_selection.get(); }
    // Drops the cached outline (the selection's points changed).
    void reset() { m_valid = false; }
    // Draws with `imageToWindow`; `outline`: also the closing side of a
    // polygon.
    void draw(QPainter &painter, const QTransform &imageToWindow, bool outline = true);
    // The outline in image coordinates (cell centres).
    const QPolygonF &outline();

private:
    SmartPtr<LineSelection> m_selection;
    QPolygonF m_outline;
    bool m_valid = false;
};

} // namespace Zyv4m8p0i23502t0
