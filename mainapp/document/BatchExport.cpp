#include "BatchExport.h"

#include <document/AppDoc.h>

#include <zybase/Log.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>

#include <QDir>
#include <QFileInfo>

using namespace Zy;

int runBatchExport(CAppDoc &doc, const String &path, String *why)
{
    // Nothing to export (no active, selected or only scan) or a failed
    // write (reported on the workspace root): the old file stays.
    return doc.exportXYZTo(path, why) ? RC_OK : RC_NO_POINT_DATA;
}

String batchExportPath(const String &workspacePath)
{
    const QFileInfo info(workspacePath.toQString());
    return String(info.dir().filePath(info.completeBaseName() + QLatin1Char('.')
                                      + Models::defXYZImExtension().toQString()));
}
