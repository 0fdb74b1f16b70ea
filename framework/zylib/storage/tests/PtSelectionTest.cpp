// Point selections on a scan's grid and the mirror state of a scan's grid.
#include <zylib/scan/CellSetSelection.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/ScanDataInterf.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <string>
#include <vector>

using namespace Zyv4m8p0i23502t0;

TEST(RectSelection, KeepsItsBoundsAndSelectsTheCellsOfTheRectangle)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    RectSelection sel(data.get(), 2, 1, 5, 3);
    EXPECT_EQ(sel.getScanDataInterf(), data.get());
    EXPECT_EQ((std::array{sel.left(), sel.top(), sel.right(), sel.bottom()}), (std::array{2, 1, 5, 3}));
    // Nothing cached yet.
    EXPECT_EQ(sel.cachedExtent().minCol, INT_MAX);
    EXPECT_EQ(sel.cachedExtent().minRow, INT_MAX);
    EXPECT_EQ(sel.cachedExtent().maxCol, INT_MIN);
    EXPECT_EQ(sel.cachedExtent().maxRow, INT_MIN);

    struct Cell {
        int col, row;
        bool inside;
    };
    for (Cell c : {Cell{2, 1, true}, Cell{4, 2, true}, Cell{5, 2, false}, Cell{3, 3, false}, Cell{1, 1, false},
                   Cell{2, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        EXPECT_EQ(sel.isInside(c.col, c.row), c.inside);
    }

    // The extent in a grid: clipped to it, cached; an empty rectangle selects nothing.
    struct Case {
        int l, t, r, b, cols, rows;
        bool empty;
        int minCol, minRow, maxCol, maxRow;
    };
    for (Case c : {Case{2, 1, 5, 3, 10, 10, false, 2, 1, 4, 2}, Case{0, 0, 10, 8, 4, 3, false, 0, 0, 3, 2},
                   Case{-5, -5, 2, 2, 10, 10, false, 0, 0, 1, 1}, Case{5, 5, 5, 9, 10, 10, true, 0, 0, 0, 0},
                   Case{20, 0, 30, 5, 10, 10, true, 0, 0, 0, 0},
                   Case{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3, 2, false, 0, 0, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
        sel.setRect(c.l, c.t, c.r, c.b);
        EXPECT_TRUE(sel.cachedExtent().isEmpty()); // changed: the cache is gone
        const GridExtent e = sel.extentIn(c.cols, c.rows);
        EXPECT_EQ(e.isEmpty(), c.empty);
        if (!c.empty) {
            EXPECT_EQ((std::array{e.minCol, e.minRow, e.maxCol, e.maxRow}),
                      (std::array{c.minCol, c.minRow, c.maxCol, c.maxRow}));
            EXPECT_EQ(sel.cachedExtent().maxRow, e.maxRow);
        }
    }
}

TEST(PointSet, MirrorStateFollowsEachAxis)
{
    PointSet set;
    set.allocate(2, 1, FieldXYZ);
    set.xyz(1)[0] = 7.f;
    EXPECT_FALSE(set.isMirroredAboutX());
    EXPECT_FALSE(set.isMirroredAboutY());
    struct Step {
        bool aboutX;
        bool x, y;
    };
    for (Step s : {Step{true, true, false}, Step{false, true, true}, Step{true, false, true}, Step{false, false, false}}) {
        s.aboutX ? set.mirrorX() : set.mirrorY();
        EXPECT_EQ(set.isMirroredAboutX(), s.x);
        EXPECT_EQ(set.isMirroredAboutY(), s.y);
        // The grid goes with the state: the point is in column 0 while mirrored about X.
        EXPECT_EQ(set.xyz(s.x ? 0 : 1)[0], 7.f);
    }
}

// Ellipses select the cells whose centres lie inside; flat ones the cells
// their axis passes through; the extent is exact.
TEST(EllipseSelection, SelectsTheCellsWhoseCentresLieInside)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    struct Case {
        double x, y, a, b, angle;
        int cols, rows;
        int count, minCol, minRow, maxCol, maxRow;
    } cases[] = {
        // a circle of radius 5 about a pixel centre: 81 cells
        {10.5, 10.5, 5, 5, 0, 40, 40, 81, 5, 5, 15, 15},
        // cut by the grid's edge
        {0.5, 0.5, 5, 5, 0, 40, 40, 26, 0, 0, 5, 5},
        // a horizontal flat ellipse: one row of 11 cells
        {10.5, 3.5, 5, 0, 0, 40, 40, 11, 5, 3, 15, 3},
        // the same turned a quarter: one column, cut at the top
        {10.5, 3.5, 5, 0, 1.5707963267948966, 40, 40, 9, 10, 0, 10, 8},
        // turned 30 and 120 degrees from the column axis towards the row axis,
        // cut by two edges of the grid: turned the other way, the count and
        // the extent differ
        {3.5, 2.5, 8, 2, 0.5235987755982988, 40, 40, 37, 0, 0, 9, 6},
        {3.5, 2.5, 8, 2, 2.0943951023931953, 40, 40, 33, 0, 0, 6, 8},
        {3.5, 2.5, 8, 0, 0.5235987755982988, 40, 40, 13, 0, 0, 9, 6},
        {3.5, 2.5, 8, 0, 2.0943951023931953, 40, 40, 11, 0, 0, 4, 8},
        // a point
        {7.5, 7.5, 0, 0, 0, 40, 40, 1, 7, 7, 7, 7},
        // wholly outside
        {-50, -50, 3, 3, 0, 40, 40, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.a << "x" << c.b << " @" << c.angle);
        EllipseSelection sel(data.get(), 0, 0, 1, 1, 0);
        sel.setCenter(c.x, c.y);
        sel.setSemiAxes(c.a, c.b);
        sel.setAngle(c.angle);
        int count = 0;
        for (int col = 0; col < c.cols; ++col)
            for (int row = 0; row < c.rows; ++row)
                count += sel.isInside(col, row);
        EXPECT_EQ(count, c.count);
        const GridExtent e = sel.extentIn(c.cols, c.rows);
        EXPECT_EQ((std::array{e.minCol, e.minRow, e.maxCol, e.maxRow}),
                  (std::array{c.minCol, c.minRow, c.maxCol, c.maxRow}));
    }
}

// The selection modes: new, unite, subtract, intersect; another scan's
// selection always starts anew.
TEST(CombinedSelection, ModesCombineTheCellsOfOneScan)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf), other(new ScanDataInterf);
    SmartPtr<PtSelectionBase> a(new RectSelection(data.get(), 0, 0, 4, 4));
    SmartPtr<PtSelectionBase> b(new RectSelection(data.get(), 2, 2, 6, 6));
    struct Case {
        int mode;
        int count;
        std::array<int, 4> extent;
    } cases[] = {{0, 16, {2, 2, 5, 5}}, {1, 28, {0, 0, 5, 5}}, {2, 12, {0, 0, 3, 3}}, {3, 4, {2, 2, 3, 3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        SmartPtr<PtSelectionBase> s = combineSelections(a, b, c.mode);
        EXPECT_EQ(s->getScanDataInterf(), data.get());
        int count = 0;
        for (int col = 0; col < 10; ++col)
            for (int row = 0; row < 10; ++row)
                count += s->isInside(col, row);
        EXPECT_EQ(count, c.count);
        const GridExtent e = s->extentIn(10, 10);
        EXPECT_EQ((std::array{e.minCol, e.minRow, e.maxCol, e.maxRow}), c.extent);
    }
    SmartPtr<PtSelectionBase> elsewhere(new RectSelection(other.get(), 0, 0, 1, 1));
    EXPECT_EQ(combineSelections(a, elsewhere, 1).get(), elsewhere.get());
    EXPECT_EQ(combineSelections(nullptr, b, 2).get(), b.get());
}

// A formula applies its terms in order: (a unite b) without c; a term of
// another scan starts anew; no terms make no selection.
TEST(PtSelectionFormula, TermsApplyInOrder)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf), other(new ScanDataInterf);
    SmartPtr<PtSelectionFormula> formula(new PtSelectionFormula);
    EXPECT_EQ(formula->result(), nullptr);
    formula->addTerm(SmartPtr<PtSelectionBase>(new RectSelection(data.get(), 0, 0, 4, 4)), 3);
    formula->addTerm(SmartPtr<PtSelectionBase>(new RectSelection(data.get(), 2, 2, 6, 6)), 1);
    formula->addTerm(SmartPtr<PtSelectionBase>(new RectSelection(data.get(), 0, 0, 3, 10)), 2);
    formula->addTerm(nullptr, 1);
    EXPECT_EQ(formula->numTerms(), 3);
    auto cells = [](const PtSelectionBase &s) {
        int count = 0;
        for (int col = 0; col < 10; ++col)
            for (int row = 0; row < 10; ++row)
                count += s.isInside(col, row);
        return count;
    };
    SmartPtr<PtSelectionBase> made = formula->result();
    ASSERT_TRUE(made);
    EXPECT_EQ(cells(*made), 14);
    EXPECT_FALSE(made->isInside(1, 1));
    EXPECT_TRUE(made->isInside(3, 1));
    formula->addTerm(SmartPtr<PtSelectionBase>(new RectSelection(other.get(), 0, 0, 1, 1)), 1);
    made = formula->result();
    EXPECT_EQ(made->getScanDataInterf(), other.get());
    EXPECT_EQ(cells(*made), 1);
}

namespace {

Point2dSet pts(std::initializer_list<std::pair<int, int>> list)
{
    Point2dSet s;
    for (auto [x, y] : list)
        s.push_back({std::uint16_t(x), std::uint16_t(y)});
    return s;
}

} // namespace

// What simplification drops: repeats, points inside a straight run, the
// closing repeat of a closed outline; spikes and corners stay.
TEST(Point2dIntersections, SimplifyDropsOnlyWhatAddsNothing)
{
    struct Case {
        const char *name;
        Point2dSet in;
        bool closed;
        Point2dSet out;
    } cases[] = {
        {"empty", {}, false, {}},
        {"one point", pts({{3, 4}}), true, pts({{3, 4}})},
        {"repeats", pts({{1, 1}, {1, 1}, {5, 1}, {5, 1}}), false, pts({{1, 1}, {5, 1}})},
        {"straight run", pts({{0, 0}, {2, 0}, {4, 0}, {4, 3}}), false, pts({{0, 0}, {4, 0}, {4, 3}})},
        {"diagonal run", pts({{0, 0}, {1, 1}, {2, 2}, {2, 5}}), false, pts({{0, 0}, {2, 2}, {2, 5}})},
        {"spike kept", pts({{0, 0}, {4, 0}, {2, 0}}), false, pts({{0, 0}, {4, 0}, {2, 0}})},
        {"closing repeat", pts({{0, 0}, {4, 0}, {4, 4}, {0, 0}}), true, pts({{0, 0}, {4, 0}, {4, 4}})},
        {"closed run through the start", pts({{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}), true,
         pts({{4, 0}, {4, 4}, {0, 4}, {0, 0}})},
        {"open ends kept", pts({{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}), false,
         pts({{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Point2dIntersectionsInterf::simplifyPolygon(&c.in, c.closed), int(c.out.size()));
        EXPECT_EQ(c.in, c.out);
    }
    EXPECT_EQ(Point2dIntersectionsInterf::simplifyPolygon(nullptr, true), 0);
}

// A line selects the cells its segments pass (no gaps, also steep and
// backwards); one point selects its cell.
TEST(LineSelection, SelectsTheCellsAlongItsSegments)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    LineSelection line(data.get());
    line.setPolygon(pts({{7, 3}}), false);
    EXPECT_TRUE(line.isInside(7, 3));
    EXPECT_FALSE(line.isInside(7, 4));
    EXPECT_FALSE(line.isFinal());

    line.setPolygon(pts({{0, 0}, {6, 3}, {6, 0}}), false);
    line.selectionDataChanged();
    EXPECT_TRUE(line.isFinal());
    // every column of the first segment has a cell, each row of the second
    for (int c = 0; c <= 6; ++c) {
        int n = 0;
        for (int r = 0; r <= 3; ++r)
            n += line.isInside(c, r);
        EXPECT_GE(n, 1) << c;
    }
    for (int r = 0; r <= 3; ++r)
        EXPECT_TRUE(line.isInside(6, r)) << r;
    EXPECT_FALSE(line.isInside(0, 3));
    EXPECT_FALSE(line.isInside(-1, 0));
    // an open line does not join its ends
    EXPECT_FALSE(line.isInside(3, 0));
    const GridExtent e = line.extentIn(5, 10);
    EXPECT_EQ((std::array{e.minCol, e.minRow, e.maxCol, e.maxRow}), (std::array{0, 0, 4, 3}));
}

// A polygon selects the cells whose centres lie inside and its outline, in
// any winding, concave too.
TEST(PolySelection, SelectsTheInsideAndTheOutline)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    PolySelection poly(data.get());
    // an L: a 10 x 10 square without its upper right 5 x 5 quarter
    poly.setPolygon(pts({{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {0, 10}}), true);
    struct Cell {
        int c, r;
        bool inside;
    } cells[] = {{0, 0, true},   {3, 3, true},  {7, 2, false}, {7, 7, true},   {10, 10, true},
                 {5, 2, true},   {11, 7, false}, {0, 11, false}, {-1, 5, false}, {2, 10, true}};
    for (const Cell &c : cells)
        EXPECT_EQ(poly.isInside(c.c, c.r), c.inside) << c.c << "," << c.r;
    // the same outline wound the other way
    PolySelection back(data.get());
    back.setPolygon(pts({{0, 10}, {10, 10}, {10, 5}, {5, 5}, {5, 0}, {0, 0}}), true);
    int n = 0;
    for (int c = -1; c <= 11; ++c)
        for (int r = -1; r <= 11; ++r) {
            EXPECT_EQ(back.isInside(c, r), poly.isInside(c, r)) << c << "," << r;
            n += poly.isInside(c, r);
        }
    EXPECT_EQ(n, 121 - 25); // the 11 x 11 cells of the square less the cut-out quarter
    // Two points: just the segment.
    PolySelection two(data.get());
    two.setPolygon(pts({{1, 1}, {4, 1}}), true);
    EXPECT_TRUE(two.isInside(2, 1));
    EXPECT_FALSE(two.isInside(2, 2));
}

// A row's selected ranges say what isInside says, cell by cell, for the
// polygon's own ranges and for the default of other selections.
TEST(PtSelection, RowRangesAgreeWithIsInside)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    SmartPtr<PolySelection> poly(new PolySelection(data.get()));
    poly->setPolygon(pts({{2, 1}, {30, 4}, {12, 9}, {20, 20}, {0, 14}}), true);
    SmartPtr<EllipseSelection> ellipse(new EllipseSelection(data.get(), 15, 10, 8, 3, 0.5));
    for (PtSelectionBase *s : {static_cast<PtSelectionBase *>(poly.get()), static_cast<PtSelectionBase *>(ellipse.get())})
        for (int row = -1; row <= 22; ++row) {
            std::vector<std::pair<int, int>> ranges;
            s->rowRanges(row, 3, 25, ranges);
            std::vector<bool> fromRanges(40, false);
            for (auto [a, b] : ranges) {
                ASSERT_LE(a, b);
                for (int c = a; c <= b; ++c)
                    fromRanges[std::size_t(c)] = true;
            }
            for (int c = 0; c < 40; ++c)
                EXPECT_EQ(fromRanges[std::size_t(c)], c >= 3 && c <= 25 && s->isInside(c, row)) << c << "," << row;
        }
}

// The column by column query holds exactly the cells isInside selects
// within the grid: polygons and lines of every awkward shape, clipped at the
// grid's edges, the selections that answer cell by cell and combinations
// (which combine their operands' row ranges).
TEST(PtSelection, SelectedColumnsHoldExactlyTheCellsInside)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    const int cols = 24, rows = 18;
    struct Outline {
        const char *name;
        Point2dSet points;
    } outlines[] = {
        {"convex", pts({{3, 2}, {18, 4}, {15, 14}, {4, 12}})},
        {"concave comb", pts({{1, 1}, {20, 1}, {20, 15}, {15, 15}, {15, 5}, {11, 5}, {11, 15}, {6, 15}, {6, 5}, {1, 5}})},
        {"self-touching", pts({{2, 2}, {10, 8}, {18, 2}, {18, 14}, {10, 8}, {2, 14}})},
        {"self-crossing", pts({{1, 1}, {20, 16}, {20, 1}, {1, 16}})},
        {"past the right and bottom", pts({{10, 10}, {40, 8}, {35, 30}, {12, 25}})},
        {"along the edges", pts({{0, 0}, {23, 0}, {23, 17}, {0, 17}})},
        {"outside", pts({{30, 30}, {40, 30}, {35, 40}})},
        {"a spike", pts({{5, 5}, {15, 5}, {5, 5}, {5, 12}})},
        {"one point", pts({{7, 9}})},
        {"empty", Point2dSet()},
    };
    std::vector<SmartPtr<PtSelectionBase>> selections;
    std::vector<std::string> names;
    for (const Outline &o : outlines) {
        SmartPtr<PolySelection> poly(new PolySelection(data.get()));
        poly->setPolygon(o.points, true);
        SmartPtr<LineSelection> line(new LineSelection(data.get()));
        line->setPolygon(o.points, true);
        selections.push_back(poly);
        names.push_back(std::string("polygon ") + o.name);
        selections.push_back(line);
        names.push_back(std::string("line ") + o.name);
    }
    selections.emplace_back(new RectSelection(data.get(), -3, 4, 9, 40));
    names.push_back("rectangle clipped");
    selections.emplace_back(new EllipseSelection(data.get(), 20, 9, 9, 4, 0.6));
    names.push_back("ellipse clipped");
    // The comb with the convex polygon and with the ellipse, in each mode.
    const SmartPtr<PtSelectionBase> comb = selections[2], convex = selections[0], ellipse = selections.back();
    for (int mode = 1; mode <= 3; ++mode) {
        selections.push_back(combineSelections(comb, convex, mode));
        names.push_back("comb and convex, mode " + std::to_string(mode));
        selections.push_back(combineSelections(ellipse, comb, mode));
        names.push_back("ellipse and comb, mode " + std::to_string(mode));
    }
    for (std::size_t i = 0; i < selections.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const SelectedColumns sel = selections[i]->selectedColumns(cols, rows);
        std::vector<int> fromColumns(std::size_t(cols * rows), 0);
        std::size_t cells = 0;
        for (int c = sel.firstColumn(); c <= sel.lastColumn(); ++c) {
            int lastRow = -2;
            for (auto [a, b] : sel.ranges(c)) {
                ASSERT_TRUE(c >= 0 && c < cols && a >= 0 && b < rows) << c << ": " << a << ".." << b;
                ASSERT_GT(a, lastRow + 1) << "sorted, apart"; // sorted, neither touching nor overlapping
                lastRow = b;
                for (int r = a; r <= b; ++r)
                    ++fromColumns[std::size_t(c * rows + r)];
                cells += std::size_t(b - a + 1);
            }
        }
        EXPECT_EQ(sel.cellCount(), cells);
        std::size_t inside = 0;
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r) {
                const bool in = selections[i]->isInside(c, r);
                inside += in;
                EXPECT_EQ(fromColumns[std::size_t(c * rows + r)], int(in)) << c << "," << r;
            }
        EXPECT_EQ(cells, inside);
        EXPECT_EQ(sel.isEmpty(), inside == 0);
        EXPECT_TRUE(sel.ranges(-1).empty());
        EXPECT_TRUE(sel.ranges(cols).empty());
    }
}

// The same outline as an open line and as a polygon: the line keeps to its
// segments, the polygon adds its closing edge and what lies inside.
TEST(LineAndPolySelection, SelectTheCellsUnderTheOutlineAndInsideThePolygon)
{
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    // A right triangle through the cells (1,1) (9,1) (1,9).
    const Point2dSet tri = pts({{1, 1}, {9, 1}, {1, 9}});
    LineSelection open(data.get());
    open.setPolygon(tri, true);
    PolySelection poly(data.get());
    poly.setPolygon(tri, true);
    struct Cell {
        int col, row;
        bool open, poly;
    };
    for (Cell c : {Cell{4, 1, true, true},   // on the top edge
                   Cell{4, 0, false, false}, // just above it
                   Cell{5, 5, true, true},   // on the hypotenuse
                   Cell{1, 4, false, true},  // on the closing edge only
                   Cell{3, 3, false, true},  // inside, off every edge
                   Cell{7, 7, false, false}, // outside
                   Cell{9, 9, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        EXPECT_EQ(open.isInside(c.col, c.row), c.open);
        EXPECT_EQ(poly.isInside(c.col, c.row), c.poly);
    }
    // Extents follow the cells, clipped to the grid.
    const GridExtent e = poly.extentIn(6, 20);
    EXPECT_EQ((std::array{e.minCol, e.minRow, e.maxCol, e.maxRow}), (std::array{1, 1, 5, 9}));
    // No points select nothing.
    LineSelection none(data.get());
    EXPECT_FALSE(none.isInside(0, 0));
    EXPECT_TRUE(none.extentIn(10, 10).isEmpty());
    PolySelection nothing(data.get());
    EXPECT_FALSE(nothing.isInside(0, 0));
    EXPECT_TRUE(nothing.extentIn(10, 10).isEmpty());
}

// A cell set made from bits laid out as it keeps them holds exactly those
// cells of its grid (bits past the grid dropped), and its extent, read word
// by word, is the one a look at every cell gives.
TEST(CellSetSelection, TakesBitsOverAndFindsTheExtentOfAnyCells)
{
    struct Case {
        int cols, rows;
        std::vector<std::pair<int, int>> cells; // col, row; empty: random
        int askCols, askRows;                   // extentIn's grid
    };
    const std::vector<Case> cases = {
        {7, 9, {}, 7, 9},
        {5, 64, {{0, 63}, {4, 0}}, 5, 64},
        {3, 65, {{1, 64}, {2, 0}, {2, 64}}, 3, 65},
        {6, 10, {{5, 9}, {0, 3}}, 4, 8},       // a smaller grid cuts the cells off
        {4, 4, {}, 4, 4},
        {1, 1, {{0, 0}}, 1, 1},
        {10, 13, {}, 10, 13},
    };
    std::mt19937 rng(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        std::vector<std::pair<int, int>> cells = c.cells;
        if (cells.empty() && c.cols * c.rows > 16)
            for (int k = 0; k < 12; ++k)
                cells.push_back({int(rng() % unsigned(c.cols)), int(rng() % unsigned(c.rows))});
        const size_t n = size_t(c.cols) * size_t(c.rows);
        // One word more than the grid needs, all of it set past the grid.
        CellSetSelection::Bits bits((n + 63) / 64 + 1, 0);
        for (size_t i = n; i < bits.size() * 64; ++i)
            bits[i / 64] |= std::uint64_t(1) << (i % 64);
        for (auto [col, row] : cells) {
            const size_t i = size_t(col) * size_t(c.rows) + size_t(row);
            bits[i / 64] |= std::uint64_t(1) << (i % 64);
        }
        SmartPtr<ScanDataInterf> data(new ScanDataInterf);
        SmartPtr<CellSetSelection> sel(new CellSetSelection(data.get(), c.cols, c.rows, std::move(bits)));
        SmartPtr<CellSetSelection> added(new CellSetSelection(data.get(), c.cols, c.rows));
        for (auto [col, row] : cells)
            added->add(col, row);
        EXPECT_EQ(sel->count(), added->count());
        GridExtent want;
        for (int col = 0; col < c.cols; ++col)
            for (int row = 0; row < c.rows; ++row) {
                ASSERT_EQ(sel->isInside(col, row), added->isInside(col, row)) << col << "," << row;
                if (sel->isInside(col, row) && col < c.askCols && row < c.askRows) {
                    want.minCol = std::min(want.minCol, col);
                    want.maxCol = std::max(want.maxCol, col);
                    want.minRow = std::min(want.minRow, row);
                    want.maxRow = std::max(want.maxRow, row);
                }
            }
        const GridExtent got = sel->extentIn(c.askCols, c.askRows);
        EXPECT_EQ(got.minCol, want.minCol);
        EXPECT_EQ(got.maxCol, want.maxCol);
        EXPECT_EQ(got.minRow, want.minRow);
        EXPECT_EQ(got.maxRow, want.maxRow);
    }
}
