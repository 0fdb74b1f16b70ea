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
// or holds no point, NoMemory when it does not fit.
VrmlImport readVrmlPoints(const std::string &path, const ProgressFn &progress = {});
// The same for bytes in memory (gzip-compressed bytes are unpacked first).
VrmlImport readVrmlPointsMemory(const char *data, std::size_t size, const std::string &name);

} // namespace Zyv4m8p0i23502t0
