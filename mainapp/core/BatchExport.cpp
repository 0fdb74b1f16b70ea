/*
 * Answers batch export requests with a logged refusal and derives an export path that lies beside
 * the workspace file.
 */
#include "BatchExport.h"

#include <core/AppDoc.h>

#include <zybase/Log.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>

#include <QDir>
#include <QFileInfo>

using namespace Zy;

int runBatchExport(CAppDoc &doc, const String &path)
{
    (void)doc;
    // The scan-point export is not in this build: refused, nothing written.
    Log::write(Log::Error, "App", __LINE__,
               QStringLiteral("Batch export to %1 refused: the scan-point export is not available")
                   .arg(path.toQString()));
    return RC_REFUSED;
}

String batchExportPath(const String &workspacePath)
{
    const QFileInfo info(workspacePath.toQString());
    // completeBaseName cuts at the last dot only, so "site.v2.kvw" keeps "site.v2" before the new
    // extension is added.
    return String(info.dir().filePath(info.completeBaseName() + QLatin1Char('.')
                                      + Models::defXYZImExtension().toQString()));
}
