// One point cloud in memory: its octree, range, grip, scan parameters,
// precision and check-code data. Built from a writer's points and written to
// a pkx file, or read from one.
#pragma once

#include "base/HSubject.h"
#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"
#include "format/OctreeBuilder.h"
#include "format/PkxBlockLeser.h"

namespace HarvoIO {

// Build parameters handed from the writer to the store.
struct PunktspeicherInfo
{
    Range range;          // the writer's bounding box
    MathPunkt3d grip;
    Text text;            // stays empty
    double noise = 0.01;
    double averageDistance = 0.02;
};

class Punktspeicher : public HarvoBase::HSubject
{
public:
    explicit Punktspeicher(const Text &name);
    ~Punktspeicher() override;

    // Sorts the points into a tree. The points stay in `points`, which must
    // outlive the store; false when the user-break hook asks to stop.
    bool build(PunktPuffer &points, const PunktspeicherInfo &info, StatusAnzeige &status, UserBreak &userBreak);

    // The whole file, version 3. False without a root, with a leaf capacity
    // or point count of 2^31 or more, an over-long info text, or a failing stream.
    bool write(DateiBinaerOut &out);

    // 3 done, 4 version newer than 3, 0 invalid, 1 stopped by the user-break
    // hook. Malformed info texts throw the notation's errors. The points are
    // kept as read (doubles), so tolerance only matters for the offset rule.
    int read(DateiBinaerIn &in, double tolerance = 0, bool headerOnly = false);
    // Reads the file with the same checks but hands its points to sink in file
    // order instead of keeping them: afterwards the store has the header's
    // values, the point count and the check-code result, and no tree.
    int read(DateiBinaerIn &in, PunktSenke &sink);

    // Applies f to every point of the region, leaf by leaf in tree order.
    void visit(PunktFunktion &f, const Bereich &region);
    // Every point of a read store in file order.
    const PunktEintrag *points() const { return m_points; }
    const uint8_t *attributePool() const { return m_pool.data(); }

    const Text &name() const { return m_name; }
    const Range &range() const { return m_range; }
    uint64_t pointCount() const { return m_count; }
    bool hasGrip() const { return m_hasGrip; }
    const MathPunkt3d &grip() const { return m_grip; }
    bool hasScanParameters() const { return m_hasScanParameters; }
    double noise() const { return m_noise; }
    double averageDistance() const { return m_averageDistance; }
    double precision() const { return m_precision; }
    const Text &codeText() const { return m_codeText; }
    bool codeMatched() const { return m_codeMatched; }
    uint32_t idTotal() const { return m_idTotal; }
    // Origin of the points handed out: always (0, 0, 0), the points are kept absolute.
    const MathPunkt3d &offset() const { return m_offset; }
    const BoundingBox *root() const { return m_root.get(); }
    const std::vector<BoundingBoxPunkt *> &leaves() const { return m_leaves; }
    uint64_t memorySize() const { return m_root ? m_root->memorySize() : 0; }

    // The 12-digit check code of an ID total.
    static Text codierung(uint32_t idTotal);

private:
    void clearTree();
    int readTree(DateiBinaerIn &in, int32_t version, uint64_t expected, PunktSenke *sink);
    int readFile(DateiBinaerIn &in, bool headerOnly, PunktSenke *sink);

    Text m_name;
    MathPunkt3d m_grip;
    bool m_hasGrip = false;
    bool m_codeMatched = false;
    double m_noise = 0.01;
    double m_averageDistance = 0.02;
    bool m_hasScanParameters = false;
    MathPunkt3d m_offset;
    std::unique_ptr<BoundingBox> m_root;
    std::vector<BoundingBoxPunkt *> m_leaves;
    Range m_range;
    uint64_t m_count = 0;
    double m_precision = 0;
    uint32_t m_idTotal = 0;
    Text m_codeText;

    LargeArray<uint32_t> m_index; // a built store: its points, leaf by leaf
    LargeArray<PunktEintrag> m_read; // a read store: its points in file order
    PunktEintrag *m_points = nullptr;
    std::vector<uint8_t> m_pool;
};

} // namespace HarvoIO
