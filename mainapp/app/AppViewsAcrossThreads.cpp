// Closing the views of a scan or picture that goes away, repainting 2-D
// views, the title and the status text, asked from any thread. Windows are
// touched on the user-interface thread only: from elsewhere the request is
// queued there and the queued work asks again. Frames are never destroyed
// while an outer scope of the same thread holds the model lock.
#include "App.h"

#include <document/AppDoc.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/StatusText.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/Block2dUpdates.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QMdiSubWindow>
#include <QThread>
#include <zybase/QueuedCall.h>

using namespace Zy;

namespace {

// Queues `work` for the user-interface thread; false (nothing queued) when no
// application interface is installed.
bool queueForUIThread(std::function<void(AppInterface &)> work, bool sync, int line)
{
    if (!Models::instance()->getAppInterface())
        return false;
    getDelayedOperations().delayOperation(makeFunctor([work = std::move(work)] {
                                              if (AppInterface *app = Models::instance()->getAppInterface())
                                                  work(*app);
                                          }),
                                          sync, "App", line);
    return true;
}

// The frame window holding the viewer's window, or null.
QWidget *parentFrameOf(BaseViewer *v)
{
    BaseFrame *frame = v->getWindow() ? BaseFrame::getFrameOf(v->getWindow()) : nullptr;
    return frame ? frame->getFrameWindow() : nullptr;
}

void addFrameOnce(std::vector<QPointer<QWidget>> &frames, QWidget *frame)
{
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
        frames.emplace_back(frame);
}

// The registered viewers, the count read again before each step.
template <typename F>
void forEachViewer(F f)
{
    for (int i = 0; i < BaseViewer::getNumViewers(); ++i)
        if (BaseViewer *v = BaseViewer::getViewer(i))
            f(v);
}

bool showsScan(BaseViewer *v, const PtSetObject *scan)
{
    if (v->getViewerType() != BaseWindowDef::Type2d)
        return false;
    if (!scan)
        return true;
    auto *view = classCast<CApp2dView>(v);
    // the object shown counts too: an unloaded scan has no points left
    return view && (view->getObject() == scan ||
                    (scan->getPointSet() && view->shownPointSet() == scan->getPointSet()));
}

bool showsPicture(BaseViewer *v, const Picture *picture)
{
    if (v->getViewerType() != BaseWindowDef::Type2d || v->getViewerRole() != BaseWindowDef::RolePicture)
        return false;
    if (!picture)
        return true;
    auto *view = classCast<CAppImageView>(v);
    return view && view->getPicture() == picture;
}

} // namespace

int CAppApp::removeViews2d(const SmartPtr<PtSetObject> &scan)
{
    if (!MainThreadIdContainer::isMainThread()) {
        queueForUIThread([scan](AppInterface &app) { app.removeViews2d(scan); }, false, __LINE__);
        return 0;
    }
    return removeViewsWhere([&scan](BaseViewer *v) { return showsScan(v, scan.get()); });
}

int CAppApp::removeViewsImg(const SmartPtr<Picture> &picture)
{
    if (!MainThreadIdContainer::isMainThread()) {
        queueForUIThread([picture](AppInterface &app) { app.removeViewsImg(picture); }, false, __LINE__);
        return 0;
    }
    return removeViewsWhere([&picture](BaseViewer *v) { return showsPicture(v, picture.get()); });
}

int CAppApp::removeViewsWhere(const std::function<bool(BaseViewer *)> &shows)
{
    std::vector<QPointer<QWidget>> frames;
    {
        // Let go before removing: under the lock the removal is only queued.
        AllocMain lock(true, Models::instance()->context());
        if (!findWorkspaceDocument())
            return RC_MISSING_ARGUMENT;
        forEachViewer([&](BaseViewer *v) {
            if (shows(v))
                addFrameOnce(frames, parentFrameOf(v));
        });
    }
    if (!frames.empty())
        doRemoveViews(frames);
    return 0;
}

void CAppApp::doRemoveViews(std::vector<QPointer<QWidget>> &frames)
{
    if (!MainThreadIdContainer::isMainThread() || isNestedLock()) {
        queueForUIThread(
            [copy = frames](AppInterface &) mutable { doRemoveViews(copy); }, false, __LINE__);
        return;
    }
    while (!frames.empty()) {
        QPointer<QWidget> frame = frames.back();
        frames.pop_back();
        if (!frame)
            continue; // closed meanwhile
        frame->close();
        delete frame.data();
    }
}

int CAppApp::invalidateSelected2d(const std::function<bool(BaseViewer *)> &pick)
{
    std::vector<QPointer<QWidget>> windows;
    {
        AllocMain lock(true, Models::instance()->context());
        if (Block2dUpdates::blockAll2dCnt != 0) {
            ++Block2dUpdates::markAll2dDirtyCnt;
            return 0;
        }
        forEachViewer([&](BaseViewer *v) {
            if (pick(v) && v->getWindow())
                windows.emplace_back(v->getWindow());
        });
    }
    // Repainted on the window's own thread; the lock is not held meanwhile.
    for (const QPointer<QWidget> &w : windows) {
        if (!w)
            continue;
        if (w->thread() == QThread::currentThread())
            w->update();
        else
            Zy::invokeQueued(w.data(), [w] {
                if (w)
                    w->update();
            });
    }
    return 0;
}

int CAppApp::invalidateViews2d(const SmartPtr<PtSetObject> &scan)
{
    return invalidateSelected2d([&](BaseViewer *v) { return showsScan(v, scan.get()); });
}

int CAppApp::invalidateViewsImg(const SmartPtr<Picture> &picture)
{
    return invalidateSelected2d([&](BaseViewer *v) { return showsPicture(v, picture.get()); });
}

int CAppApp::invalidateViewers(const std::vector<BaseViewer *> &viewers)
{
    // Only entries still registered are looked at: a viewer that went away
    // meanwhile is skipped without being touched.
    return invalidateSelected2d([&](BaseViewer *v) {
        return v->getViewerType() == BaseWindowDef::Type2d &&
               std::find(viewers.begin(), viewers.end(), v) != viewers.end();
    });
}

int CAppApp::updateTitle()
{
    if (CMainFrame *frame = mainFrame())
        frame->OnUpdateFrameTitle(false);
    return 0;
}

int CAppApp::setStatusText(const String &text)
{
    if (!MainThreadIdContainer::isMainThread()) {
        queueForUIThread([text](AppInterface &app) { app.setStatusText(text); }, true, __LINE__);
        return 0;
    }
    CMainFrame *frame = mainFrame();
    if (!frame || !frame->statusBarZY())
        return 0;
    // The message pane, whatever the focused view's indicators: with the
    // plug-ins' controls in front of it, logical indicator 0 of a kind
    // without indicators of its own is a control, which shows no text. It
    // shows at once; the program's status text (which the bar follows
    // through its queue) is the same.
    const String shown = text.isNil() ? String() : text;
    StatusText::show(shown);
    frame->statusBar()->showMessage(shown.toQString());
    return 0;
}
