#pragma once
// The scan-point export of a "-exportXYZ" start: the one place the start-up
// file actions call to write the open workspace's points to `path` (XYZ
// text, export format 12). Answers a framework result code: 0 when the file
// was written; with nothing to export, the reason is in `why`.

#include <zybase/String.h>

class CAppDoc;

// The export format number of XYZ text.
inline constexpr int kBatchExportFormat = 12;

int runBatchExport(CAppDoc &doc, const Zy::String &path, Zy::String *why = nullptr);

// Where a batch export of the workspace at `workspacePath` writes: beside it,
// named after it, with the framework's XYZ extension ("/d/site.kvw" gives
// "/d/site.xyz"). Split at the platform's separator only.
Zy::String batchExportPath(const Zy::String &workspacePath);
