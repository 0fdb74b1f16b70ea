#pragma once
// The scan-point filters of the object and point menus ("Filter" >
// "Stray", "Distance Based", "Dark Scan Points", "Smooth", and the special
// ones: "Outlier", "Fast Stray", "Sky", "White Noise", "Streak", "Distance
// Grey Distortion", "Lambda 30/120/960"), on the grid of one scan. All but
// Smooth only mark points: the caller makes the marks the workspace's point
// selection, which the user may look at and then delete. Smooth writes its
// ranges into a copy of the points, never into the scan it reads.
#include <zylib/scan/CellSetSelection.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class PointSet;

class ScanPointFilter {
public:
    enum Kind {
        Stray,
        DistanceZone,
        Dark,
        Smooth,
        // A point whose mean range difference to the measured cells of its
        // gridSize x gridSize neighbourhood lies more than outlierFactor
        // standard deviations above the mean of that value over the points
        // filtered; a point without any measured neighbour is one too.
        Outlier,
        // Stray on the 3 x 3 neighbourhood (its eight neighbours) alone.
        FastStray,
        // A point more than skyElevation degrees above the scanner's horizon
        // and farther than skyDistance metres: a return from the open sky.
        Sky,
        // A single return: at most maxNeighbours measured cells in its
        // gridSize x gridSize neighbourhood, whatever their ranges.
        WhiteNoise,
        // A mixed measurement between two surfaces: its two neighbours along
        // its column or its row differ by more than minJump metres and the
        // point lies between them, more than maxRangeDifference from each.
        Streak,
        // A dark point (as Dark, darkPercent) whose range differs by more
        // than maxRangeDifference from the mean range of the bright measured
        // points of its gridSize x gridSize neighbourhood: the range error of
        // weak returns.
        GreyDistortion,
        // The jump filter (FilterJumps) at a range jump of more than 30, 120
        // or 960 mm between row or column neighbours; no parameters.
        Lambda30,
        Lambda120,
        Lambda960,
    };

    struct Params {
        // Stray and Smooth: the neighbourhood of a point, gridSize x gridSize
        // cells around it (odd, 3 .. 15).
        int gridSize = 3;
        // Stray: a neighbour agrees with a point when their ranges differ by
        // at most this many metres. Smooth: only such neighbours are averaged
        // (an edge between two objects stays sharp).
        double maxRangeDifference = 0.02;
        // Stray: a point is stray when fewer than this share (per cent) of
        // its neighbour cells inside the grid agree with it.
        double minAgreeingShare = 50.0;
        // Distance Based: points nearer to the scanner than minDistance or
        // farther than maxDistance (metres) are marked.
        double minDistance = 1.0;
        double maxDistance = 100.0;
        // Dark: points whose reflectance lies below this share (per cent) of
        // the scan's reflectance range, from its lowest to its highest value
        // (the grey of the planar view at contrast level 0); a scan with
        // colours only: the grey of the colour out of 255.
        double darkPercent = 5.0;
        // Outlier: standard deviations above the mean (0.5 .. 10).
        double outlierFactor = 2.0;
        // Sky: degrees above the horizon (-90 .. 90) and metres.
        double skyElevation = 15.0;
        double skyDistance = 60.0;
        // White Noise: measured neighbours a single return may have (0 .. 8).
        int maxNeighbours = 0;
        // Streak: the range jump (metres) between the neighbours around a
        // mixed point.
        double minJump = 0.1;
    };
    // Told the columns done so far and their number; false cancels.
    using Progress = std::function<bool(int done, int total)>;

    // The parameters brought into their ranges (an even grid size becomes
    // the next odd one; a minimum above the maximum distance swaps them).
    static Params sane(Params p);

    // Whether the points carry what the kind reads: ranges (distances or
    // coordinates); for Dark a reflectance or a colour, for Distance Grey
    // Distortion both; for Sky coordinates or the rows' angles.
    static bool canFilter(Kind kind, const PointSet &points);

    // Whether the kind asks for parameters (the Lambda kinds do not).
    static bool hasParams(Kind kind) { return kind < Lambda30; }

    // Every kind but Smooth: the marked cells of `points` inside
    // `region` (null: the whole scan) as a selection on `data`; null when
    // cancelled. The caller holds the point data's read lock.
    template <typename Data>
    static SmartPtr<CellSetSelection> mark(Kind kind, const Params &params, const PointSet &points, Data *data,
                                           const PtSelectionBase *region, const Progress &progress = nullptr)
    {
        SmartPtr<CellSetSelection> out(new CellSetSelection(data, columnsOf(points), rowsOf(points)));
        return markInto(kind, sane(params), points, *out, region, progress) ? out : nullptr;
    }

    // Smooth: `out` becomes a copy of `points` (every field, the line
    // records, the scan's angles and parameters) whose ranges inside
    // `region` (null: the whole scan) are the mean of the agreeing ranges
    // around them, each point kept on its ray from the scanner; false when
    // cancelled. Answers how many points moved through `moved` when given.
    // Throws FileError(NoMemory) when the copy does not fit. The caller
    // holds the read lock of `points`.
    static bool smooth(const Params &params, const PointSet &points, PointSet &out, const PtSelectionBase *region,
                       const Progress &progress = nullptr, std::size_t *moved = nullptr);

    // "Create Scan" of the selected points: `out` becomes a copy of
    // `points` (as Smooth copies) in which the cells outside `region` hold
    // no point; false when cancelled. Answers how many points were kept
    // through `kept` when given. Throws FileError(NoMemory) when the copy
    // does not fit. The caller holds the read lock of `points`.
    static bool extract(const PointSet &points, PointSet &out, const PtSelectionBase &region,
                        const Progress &progress = nullptr, std::size_t *kept = nullptr);

private:
    static int columnsOf(const PointSet &points);
    static int rowsOf(const PointSet &points);
    static bool markInto(Kind kind, const Params &params, const PointSet &points, CellSetSelection &out,
                         const PtSelectionBase *region, const Progress &progress);
};

} // namespace Zyv4m8p0i23502t0
