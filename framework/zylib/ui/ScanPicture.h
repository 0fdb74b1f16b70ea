#pragma once
// The picture of a 2-D scan view (the view's bitmap): one image column per
// scan column, one image row per grid row, grey from each point's
// reflectance or the point's colour (AutoContrastBitmapPainter paints a
// whole scan), with the point selections shown over it. Its column
// operations (draw, blank, move), centring and rectangle redraws may be
// called from any thread (a recording draws from the scanner channel's
// thread); they run under the picture's lock, and the repaints they ask for
// are handed to the repaint callback, which the view queues to the
// user-interface thread.
#include <zylib/scan/PtSelection.h>
#include <zylib/scan/ScanRecords.h>

#include <zybase/BaseNode.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QPainter;

namespace Zyv4m8p0i23502t0 {

class PointSet;
class PtSelectionBase;
class View2dGeometry;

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
    // drawColumn of `count` columns from `first` (the same pixels), row by
    // row: a live view catching up draws what arrived since its last update.
    void drawColumns(const PointSet &set, int first, int count, const MapColor &map);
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
    // Replaces the image (its size becomes the picture's); repaints all.
    // A grey image (Grayscale8) is kept as it is, any other becomes RGB32.
    void setImage(const QImage &image);
    // Moves the image out (the picture is empty until setImage), so it can
    // be painted anew without a copy. User-interface thread.
    QImage takeImage();

    // ---- the selection overlay: point selections drawn over the picture
    // (the view adds the 2-D selections of its scan).
    void addSelection(const SmartPtr<PtSelectionBase> &selection);
    // False when it was not shown.
    bool removeSelection(const PtSelectionBase *selection);
    std::vector<SmartPtr<PtSelectionBase>> selections() const;
    // The colour selected cells are tinted with.
    static constexpr QRgb SelectionTint = 0x80FF2020;

    // Paints the part of the picture (with the selections) that falls into
    // `clientRect` of a window showing it with `geometry`. Reads only the
    // pixels that land on the window: the cost follows the window, not the
    // picture.
    // With a valid `background`, the pixels of `clientRect` the picture
    // does not cover are filled with it (each pixel written once).
    void draw(QPainter &painter, const View2dGeometry &geometry, const QRect &clientRect,
              const QColor &background = QColor()) const;
    // The same for the whole picture fitted into `target` (its width /
    // columns is the scale both ways; not turned): each pixel shows the cell
    // under its middle, with the selections. `smooth` filters the picture
    // instead (a photo), without the selections. Either reads only what
    // lands in `clientRect`.
    void drawFitted(QPainter &painter, const QRect &target, const QRect &clientRect, bool smooth = false,
                    const QColor &background = QColor()) const;
    // Called (on the caller's thread, outside the lock) with the rectangle
    // to repaint in picture coordinates.
    void setRepaintCallback(std::function<void(const QRect &)> cb);

private:
    void requestRepaint(const QRect &r);
    // draw under the lock; answers the window pixels the picture covered.
    QRect drawLocked(QPainter &painter, const View2dGeometry &geometry, const QRect &clientRect) const;
    // The selected cells (one bit a cell over the selections' extents),
    // worked out again when a selection, the set of selections or the
    // picture's size changed since. Under the lock.
    void updateSelectionMask() const;
    // The cells the window pixels of `area` show: along a window row the
    // picture column (turned: row) of each pixel, down the window the row
    // (turned: column); -1 or past the picture where none is.
    struct CellMap {
        QRect area;
        bool turned = false;
        std::vector<int> alongX, alongY;
    };
    CellMap cellMap(const View2dGeometry &geometry, const QRect &clientRect) const;
    // Unturned, scaled by `factor` from `topLeft`.
    CellMap cellMap(const QPoint &topLeft, double factor, const QRect &clientRect) const;
    // Composes the pixels of the map's area that show the picture (with the
    // selection tint) and hands them on a band of rows at a time: sink(the
    // band's client position, the band, its rows). Under the lock.
    using BandSink = std::function<void(const QPoint &, const QImage &, int)>;
    void compose(const CellMap &map, const BandSink &sink) const;
    // Column operations write colours: a grey picture becomes RGB32 first.
    void makeColoured();

    friend class AutoContrastBitmapPainter;
    mutable std::mutex m_mutex;
    QImage m_image;
    // The reflectance histogram of the set (at its revision) the picture
    // was last painted from.
    std::vector<std::uint64_t> m_histogram;
    const PointSet *m_histogramSet = nullptr;
    std::uint64_t m_histogramRevision = 0;
    bool m_hasCentre = false;
    int m_liveFront = 0;
    double m_centreCol = 0, m_centreRow = 0;
    std::function<void(const QRect &)> m_repaint;
    std::vector<SmartPtr<PtSelectionBase>> m_selections;

    // What draw keeps between frames, under the lock: the selection mask
    // with what it was made from, and a band of window rows.
    mutable std::vector<std::uint64_t> m_mask;
    mutable QRect m_maskCells;
    mutable int m_maskWords = 0; // 64-bit words a mask row
    mutable bool m_maskStale = true;
    mutable std::uint64_t m_maskRevision = 0;
    mutable QSize m_maskGrid;
    mutable QImage m_band;
    // Changes of the pixels and of the overlay, for what is kept of them.
    std::uint64_t m_contentRevision = 0;
    mutable std::uint64_t m_overlayRevision = 0;
    // The whole picture at a zoom below 100 % as a window shows it, kept
    // while it has at most this many pixels.
    static constexpr std::int64_t CanvasPixelsKept = std::int64_t(4) << 20;
    struct CanvasKey {
        int percent = 0, orientation = 0;
        QSize image;
        std::uint64_t content = 0, overlay = 0;
        bool operator==(const CanvasKey &) const = default;
    };
    mutable QImage m_canvas;
    mutable QRect m_canvasShown;
    mutable CanvasKey m_canvasKey;
};

// The names the views and tools use for their picture.
using BitmapBase = ScanPicture;
using BitmapPS = ScanPicture;

// Paints a scan's whole picture: colours when the scan has them, else its
// reflectance in grey, stretched between two levels that the contrast
// level picks from the scan's reflectance histogram (0: lowest to highest
// value; 1..6 leave out ever more of the darkest and brightest points:
// 0.5, 1, 2, 5, 10, 20 % at each end). Cells without a point are black.
// Uses every core.
class AutoContrastBitmapPainter {
public:
    static constexpr int MaxContrastLevel = 6;
    // The picture of `set`; a null image for an empty grid.
    static QImage paintImage(const PointSet &set, int contrastLevel = 0);
    // Paints into `bitmap` (resized to the grid; the same size is painted in
    // place); 0, or 26 for an empty grid.
    static int paintBitmap(ScanPicture &bitmap, const PointSet &set, int contrastLevel = 0);
    // Paints into `image` (made anew unless it has the grid's size and the
    // picture's format). `histogram`, when given, is the set's reflectance
    // histogram of its measured points (65536 bins), which spares a pass
    // over the points; when it is empty it is counted and handed back.
    static void paintInto(QImage &image, const PointSet &set, int contrastLevel = 0,
                          std::vector<std::uint64_t> *histogram = nullptr);
    // A scan's picture: RGB32 with colours, else one grey byte a cell.
    static QImage::Format pictureFormat(const PointSet &set);
    // The reflectance range the level keeps of a histogram (65536 bins).
    static void contrastRange(const std::vector<std::uint64_t> &histogram, int level, std::uint16_t &lo,
                              std::uint16_t &hi);

private:
    static void paintGrey(QImage &image, const PointSet &set, const std::vector<std::uint64_t> &histogram,
                          int contrastLevel);
};

} // namespace Zyv4m8p0i23502t0
