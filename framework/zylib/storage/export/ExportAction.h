#pragma once
// The framework's export action (AttrStrings::ExportScanPoints, key 63): the
// program attaches an InfoStringMap with the export record
// (ExportSettings::toStringMap) to a scan, a scan folder or another object
// and sets its attribute 1 to the key. The action writes the file named in
// the record with its format (PointExport.h). Failures are added to the
// workspace root as FileWriteException (info: the path, info2: why), the
// target file keeping its old content.
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/export/PointExport.h>

#include <map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class Object;

namespace ActionExport {
// Key of the export mode; the values say what the source's points are.
inline constexpr char16_t ExportMode[] = u"ExportMode";
inline constexpr char16_t ExportScan[] = u"ExportScan";       // the scan (or every scan of a scan folder)
inline constexpr char16_t ExportObjects[] = u"ExportObjects"; // the named points below the object
inline constexpr char16_t ExportMarkerPoints[] = u"ExportMarkerPoints";
// The format number the start-up batch export asks for: XYZ text.
inline constexpr int BatchXyzFormat = 12;
} // namespace ActionExport

// What the action does, callable directly: 0, or the failure code (then
// `error` says why). Does not touch the root's exceptions. When the record
// asks for the selection, each scan goes with the cells of the point
// selection made on its scan data (`selections`); a scan none of them was
// made on goes whole.
int runPointExport(Object &source, const std::map<String, String> &infos, String *error = nullptr,
                   ExportResult *result = nullptr, const std::vector<SmartPtr<PtSelectionBase>> &selections = {});
// The same for several sources written into one export (their scans, each
// once, or their named points), as a view exports what it shows.
int runPointExport(const std::vector<Object *> &sources, const std::map<String, String> &infos,
                   String *error = nullptr, ExportResult *result = nullptr,
                   const std::vector<SmartPtr<PtSelectionBase>> &selections = {});

// What a finished export says, as an import says what it wrote where:
// "Exported <n> points of <what>: wrote <file>[, <file>...]".
String exportedText(const ExportResult &result, const String &what);

} // namespace Zyv4m8p0i23502t0
