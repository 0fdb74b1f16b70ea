#pragma once
// The picture of a 2-D scan view: one image column per scan column, one
// image row per grid row, grey from each point's reflectance. Its column
// operations (draw, blank, move), centring and rectangle redraws may be
// called from any thread (a recording draws from the scanner channel's
// thread); they run under the picture's lock, and the repaints they ask for
// are handed to the repaint callback, which the view queues to the
// user-interface thread.
#include <zylib/scan/ScanRecords.h>

#include <zybase/BaseNode.h>

#include <QImage>
#include <QRect>

#include <functional>
#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class PointSet;

class ScanPicture : public BaseNode {
public:
    // The colour of blank columns (no data yet).
    static constexpr QRgb BlankColour = 0xFF202040;

    ScanPicture(int columns, int rows);

    int columns() const;
    int rows() const;
    // A new size; the picture is blank afterwards.
    void resize(int columns, int rows);

    // Draws grid column `col` of the set (reflectance through the map; no
    // measurement: black) into picture column `col`. Columns outside the
    // picture are ignored.
    void drawColumn(const PointSet &set, int col, const MapColor &map);
    // Blanks `count` columns from `first`, clamped to the picture.
    void blankColumns(int first, int count);
    // Moves `count` columns from `from` to `to` (clamped; overlaps allowed).
    void moveColumns(int from, int count, int to);
    // The view should show (col, row) in its middle; repaints everything.
    void centreOn(double col, double row);
    bool centre(double &col, double &row) const;
    // Asks for columns col0..col1 and rows row0..row1 to be repainted.
    void redrawRect(int col0, int row0, int col1, int row1);
    void redraw();

    // The pictures of the 2-D views that show a point set; views attach
    // their picture while they show the set.
    static void attach(const PointSet *set, ScanPicture *picture);
    static void detach(const PointSet *set, ScanPicture *picture);
    static std::vector<SmartPtr<ScanPicture>> picturesOf(const PointSet *set);

    // The columns a recording has drawn so far (0 .. front - 1): a view that
    // joins a recording late gets the earlier columns drawn first.
    int liveFront() const;
    void setLiveFront(int column);

    // A copy of the image (any thread).
    QImage snapshot() const;
    // Called (on the caller's thread, outside the lock) with the rectangle
    // to repaint in picture coordinates.
    void setRepaintCallback(std::function<void(const QRect &)> cb);

private:
    void requestRepaint(const QRect &r);

    mutable std::mutex m_mutex;
    QImage m_image;
    bool m_hasCentre = false;
    int m_liveFront = 0;
    double m_centreCol = 0, m_centreRow = 0;
    std::function<void(const QRect &)> m_repaint;
};

} // namespace Zyv4m8p0i23502t0
