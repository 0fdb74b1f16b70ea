// Web publishing seen from the application: downloads the framework asks
// for, and opening a web-publishing project.
#include "app/App.h"
#include "document/AppDoc.h"
#include "document/ScanFolderPaths.h"
#include "document/WebViewLoad.h"

#include <flash/web/OrbiloInterf.h>

#include <zybase/Log.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/web/WebModel.h>

#include <QDir>
#include <QFileInfo>

#include <utility>

using namespace Zy;

namespace {
bool s_nextLoadForWebView = false; // user-interface thread only
} // namespace

// Marks the next load as made for the web view. The mark stays until takeWebViewLoadMark collects
// it or a call with false withdraws it.
void markNextLoadForWebView(bool on)
{
    s_nextLoadForWebView = on;
}

bool takeWebViewLoadMark()
{
    // Reading and clearing are one step, so a mark serves one load: a second call returns false
    // until the mark is set again.
    return std::exchange(s_nextLoadForWebView, false);
}

void CAppApp::startFlexDownload(const SmartPtr<ModelContext> &ctx, const SmartPtr<FlexDownload> &request)
{
    Plova_OrbiloInterf::instance()->startFlexDownload(ctx, request);
}

void CAppDoc::openWebProject(const String &path)
{
    const QString text = path.toQString();
    // Both separators count, and the later one wins. "a/b\c.x" gives the folder "a/b"; "c.x" gives
    // -1 and "/c.x" gives 0, so both leave the folder empty and skip the repository check.
    const qsizetype cut = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    const String folder(cut < 0 ? QString() : text.left(cut));
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    // A scan repository: a folder with its scans beside the project file.
    const bool repository =
        !folder.isEmpty() && QFileInfo(ScanFolderPaths(folder).getScansFolder().toQString()).isDir();
    if (repository) {
        if (AppInterface *app = AppInterface::the()) {
            AllocMainAll all(true);
            app->setFlexPath(ctx ? ctx->getFilePath() : String::EMPTY);
        }
        Plova_OrbiloInterf::openWebView();
        return;
    }
    QString why;
    const QString downloads = Plova_OrbiloInterf::downloadFolder(&why);
    // An empty folder name is the failure signal, with the reason in `why`. It is logged, and no
    // request is made.
    if (downloads.isEmpty()) {
        Log::write(Log::Error, "AppDoc", __LINE__,
                   QStringLiteral("The web project of %1 cannot be fetched: %2").arg(text, why));
        return;
    }
    // The file asked for is ScanProject.dat whatever `path` names; `path` serves only to find the
    // folder and to word the log entry.
    SmartPtr<FlexDownload> request = FlexDownload::createFrom(ctx.get(), String(u"ScanProject.dat"), String(downloads));
    Plova_OrbiloInterf::instance()->startFlexDownload(ctx, request);
}
