#pragma once
// Import of the point sets of VRML 2.0 files (.wrl, also gzip-compressed as
// .wrl.gz): every PointSet's coordinates (with its colours), placed by the
// Transform nodes around it. Other geometry is not imported; its node types
// are named in the result so the user can be told.
#include <zylib/scan/TextScanImport.h>

#include <string>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct VrmlImport {
    ImportedScan scan;
    // Geometry node types that were skipped ("IndexedFaceSet", "Sphere"), once each.
    std::vector<std::string> otherNodes;
};

// Throws FileError: BadFormat for a file that is not VRML 2.0 (or is damaged)
// or holds no point, NoMemory when it needs more memory than memoryBudget
// (0: importMemoryBound(), zylib/scan/AvailableMemory.h), which is known while
// the text is read and before any point is placed (DEF/USE places a shape
// many times over), Cancelled when the progress answers false. Progress moves
// with the bytes read, then with the points placed; it is asked every 64 KB
// of text and every 64 K points.
VrmlImport readVrmlPoints(const std::string &path, const ProgressFn &progress = {}, std::uint64_t memoryBudget = 0);
// The same for bytes in memory (gzip-compressed bytes are unpacked on the way).
VrmlImport readVrmlPointsMemory(const char *data, std::size_t size, const std::string &name,
                                const ProgressFn &progress = {}, std::uint64_t memoryBudget = 0);

} // namespace Zyv4m8p0i23502t0
