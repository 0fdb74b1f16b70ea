// The "FrontEnd" entry of a workspace file: the open 2-D scan views with
// their frames' placement, written while the workspace is saved and
// reopened after it was loaded. The format is in docs/kvw-format.md.
#include "App.h"

#include <document/AppDoc.h>
#include <document/FrontEndEntry.h>
#include <frame/ChildFrm.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>

#include <zybase/Version.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelFormat.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/SelectionList.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ZipExtStream.h>
#include <zylib/ui/BaseFrame.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/ui/VisibilityManager.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

using namespace Zy;

namespace {

void setInt(ViewParam &p, int number, int value)
{
    // An attribute the record does not have is skipped silently.
    if (auto *a = p.attr<IntAttr>(number))
        a->setValue(value);
}

// The record of one 2-D scan view. While the active child is maximised
// every child counts as maximised (`maximisedArea`): the toolkit shows the
// others normal, at a size nobody chose, behind the maximised one.
SmartPtr<ViewParam> viewParamOf(CAppView &view, const QMdiSubWindow *activeChild, bool maximisedArea)
{
    SmartPtr<ViewParam> p(new ViewParam);
    p->init();
    String name;
    // A view without points, or whose points have no container, is recorded under an empty name.
    if (PointSet *points = view.shownPointSet(); points && points->getContainer())
        name = points->getContainer()->getName();
    p->setName(name);
    // The scan name is stored a second time as an attribute, because writeFrontEnd adds the record
    // with MakeNameUnique, which may alter the object's own name when two views show the same
    // scan.
    if (auto *a = p->attr<StringAttr>(ViewParam::AttrScanName))
        a->setValue(name);
    QWidget *frameWnd = nullptr;
    if (QWidget *w = view.getWindow())
        if (BaseFrame *f = BaseFrame::getFrameOf(w))
            frameWnd = f->getFrameWindow();
    if (auto *child = qobject_cast<CChildFrame *>(frameWnd)) {
        // The normal rectangle is saved even for a maximised or minimised frame, so that
        // restoreView2d can set this size first and apply the show state afterwards.
        const QRect r = child->normalRect();
        setInt(*p, ViewParam::AttrWidth, r.width());
        setInt(*p, ViewParam::AttrHeight, r.height());
        setInt(*p, ViewParam::AttrLeft, r.left());
        setInt(*p, ViewParam::AttrTop, r.top());
        const Qt::WindowStates state = child->windowState();
        // Minimised is tested first and wins over maximisedArea. With a maximised active child, a
        // sibling without state flags is saved as ShowMaximized, while a minimised sibling stays
        // ShowMinimized.
        setInt(*p, ViewParam::AttrShowCommand,
               state & Qt::WindowMinimized                     ? ViewParam::ShowMinimized
               : state & Qt::WindowMaximized || maximisedArea ? ViewParam::ShowMaximized
                                                               : ViewParam::ShowNormal);
        setInt(*p, ViewParam::AttrActive, child == activeChild ? 1 : 0);
    } else {
        // Outside a CChildFrame only the size is recorded. Without a window QSize() gives -1 by
        // -1, which restoreView2d raises to at least 1 by 1.
        const QSize size = view.getWindow() ? view.getWindow()->size() : QSize();
        setInt(*p, ViewParam::AttrWidth, size.width());
        setInt(*p, ViewParam::AttrHeight, size.height());
    }
    if (VisibilityManager *vis = view.getVisibilityManager()) {
        if (auto *old = dynamic_cast<VisibilityManager *>(p->getField(ViewParam::FieldVisibility)))
            old->rmHost();
        // The record gets its own copy of the settings instead of sharing the live view's manager.
        SmartPtr<VisibilityManager> copy(new VisibilityManager);
        copy->copyAttributes(*vis);
        p->setField(ViewParam::FieldVisibility, copy.get());
    }
    return p;
}

} // namespace

int CAppDoc::writeFrontEnd(const StorageRecord &record)
{
    // Held until the return, so the viewers, the selection and the active scan are gathered and
    // written under one lock.
    AllocMain lock(true, Models::instance()->context());
    SmartPtr<Object> views = FrontEndEntry::newViews();
    const CMainFrame *frame = qobject_cast<CMainFrame *>(theApp().getMainWnd());
    const QMdiSubWindow *active = frame && frame->mdiArea() ? frame->mdiArea()->activeSubWindow() : nullptr;
    const bool maximisedArea = active && active->isMaximized();
    for (BaseViewer *v : BaseViewer::viewerList())
        if (auto *view = classCast<CAppView>(v))
            views->addChild(viewParamOf(*view, active, maximisedArea).get(), Object::MakeNameUnique);

    FrontEndEntry::Kept kept;
    if (SmartPtr<ModelContext> ctx = Models::instance()->context(); ctx && ctx->getRoot()) {
        const RootObject &root = *ctx->getRoot();
        // Objects are kept as paths from the root, which readFrontEnd resolves against the newly
        // loaded tree. An object with an empty path is left out.
        for (const SmartPtr<Object> &o : ctx->getRoot()->getCurrentSelection().objects())
            if (FrontEndEntry::ObjectPath p = FrontEndEntry::pathOf(*o, root); !p.empty())
                kept.selection.push_back(std::move(p));
        if (const Object *active = ctx->getActiveScan())
            kept.activeScan = FrontEndEntry::pathOf(*active, root);
    }

    ZipExtOStream out(String::NIL, String::NIL, 1);
    if (!out.open(record.archivePath, String(FrontEndEntry::kEntryName), 0, false))
        return 14;
    const int r = FrontEndEntry::write(out, *views, kept);
    // close() has to stay the first operand: it then runs even after a failed write. Its own
    // failure is reported only if r passes the filter as no error; otherwise the earlier code in r
    // is returned.
    if (!out.close() && filterErrorCode(r) == 0)
        return RC_WRITE_FAILED;
    return r;
}

int CAppDoc::readFrontEnd(const StorageRecord &record, RootObject *root, bool ignoreModelVersion,
                          std::vector<String> *scanNames)
{
    AllocMain lock(true, Models::instance()->context());
    ZipExtIStream in(String::NIL, String::NIL);
    // An archive without the entry and an entry that cannot be opened both answer 0, so the load
    // itself still counts as successful. In the second case the reason is added to the root's
    // exceptions.
    if (!in.open(record.archivePath, String(FrontEndEntry::kEntryName))) {
        if (in.entryFound() && root) {
            // the workspace is read; only its views are left out, and the user learns why
            SmartPtr<FileReadException> e(new FileReadException(FrontEndEntry::RC_HEADER, record.displayName));
            e->setInfo(record.displayName);
            e->setInfo2(String::fromUtf8(in.error() + "; its views are not restored"));
            root->addException(e.get());
        }
        return 0; // older files have no views to restore
    }
    FrontEndEntry::Kept kept;
    const int r = FrontEndEntry::read(in, root, record.displayName, ignoreModelVersion, &kept);
    in.close();
    // These two codes end the restore before the kept selection or the requested scans are
    // touched. Any other code lets the steps below run and is returned at the end.
    if (r == FrontEndEntry::RC_HEADER || r == FrontEndEntry::RC_NEWER)
        return r;

    // The tree's selection comes back as it was saved; the scan that was
    // active waits for an export that names none (a batch export). Only
    // for the workspace this document opens, not one imported into it.
    if (root && s_loading == this) {
        // Paths that no longer resolve are dropped, and two paths leading to the same object
        // select it once.
        std::vector<SmartPtr<Object>> selected;
        for (const FrontEndEntry::ObjectPath &p : kept.selection)
            if (Object *o = FrontEndEntry::resolve(*root, p);
                o && std::none_of(selected.begin(), selected.end(), [o](const auto &s) { return s.get() == o; }))
                selected.emplace_back(o);
        // With nothing resolved, the selection the root already has is left alone.
        if (!selected.empty())
            root->getCurrentSelection().set(selected);
        m_savedActiveScan = SmartPtr<Object>(classCast<PtSetObject>(FrontEndEntry::resolve(*root, kept.activeScan)));
    }

    // The early returns above leave scanNames filled, so the requested names then stay pending for
    // a later load.
    if (root && scanNames && !scanNames->empty()) {
        CollectingVisitorTemplate<PtSetObject> scans;
        root->classTypeVisitor(PtSetObject::Class(), scans);
        for (const String &name : *scanNames) {
            const auto &all = scans.collected();
            // The comparison ignores case and the first match is opened. A name without a match is
            // passed over silently and is lost when the list is cleared.
            auto hit = std::find_if(all.begin(), all.end(),
                                    [&](PtSetObject *s) { return s->getName().compareIgnoreCase(name) == 0; });
            if (hit == all.end())
                continue;
            HandleExceptions scope(root, true);
            (*hit)->runAction(AttrStrings::OpenScan, nullptr, *hit);
        }
        scanNames->clear(); // only the first load after start-up
    }
    return r;
}

int CAppApp::writeFrontEnd(const StorageRecord &record)
{
    // Having no workspace document is no error: nothing is written and the answer is 0.
    CAppDoc *doc = findWorkspaceDocument();
    return doc ? doc->writeFrontEnd(record) : 0;
}

int CAppApp::readFrontEnd(const StorageRecord &record, RootObject *root)
{
    m_restoredActiveFrame = nullptr; // each load activates its own
    // The document being loaded takes precedence, since readFrontEnd restores selection and active
    // scan only for that one.
    CAppDoc *doc = CAppDoc::documentBeingLoaded();
    if (!doc)
        doc = findWorkspaceDocument();
    // The start options' own list is passed by pointer, so clearing it there uses up the command
    // line's names.
    return doc ? doc->readFrontEnd(record, root, getIgnoreModelVersion(), &m_startOptions.extraTexts) : 0;
}

BaseViewer *CAppApp::restoreView2d(const SmartPtr<PtSetObject> &scan, ViewParam *param)
{
    // A failed open answers null; without a param the view stays as it was opened.
    BaseViewer *view = openView2d(scan);
    if (!view || !param)
        return view;
    if (auto *vis = dynamic_cast<VisibilityManager *>(param->getField(ViewParam::FieldVisibility)))
        if (auto *canvas = dynamic_cast<CanvasViewer *>(view); canvas && canvas->getVisibilityManager()) {
            AllocMain lock(true, Models::instance()->context());
            canvas->getVisibilityManager()->copyAttributes(*vis);
        }
    CMainFrame *frame = mainFrame();
    BaseFrame *base = view->getWindow() ? BaseFrame::getFrameOf(view->getWindow()) : nullptr;
    auto *child = base ? qobject_cast<QMdiSubWindow *>(base->getFrameWindow()) : nullptr;
    if (!frame || !frame->mdiArea() || !child)
        return view;

    // The placement comes from a file: keep the frame inside the workspace
    // area, whatever the numbers say.
    const QSize area = frame->mdiArea()->viewport()->size();
    // std::clamp requires its lower bound not to exceed the upper one. Bounding the minimum to the
    // area, together with the max(1, ...) on both sides, keeps that true even for a tiny or empty
    // area.
    const QSize minimum = child->minimumSizeHint().boundedTo(area);
    const int w = std::clamp(param->intValue(ViewParam::AttrWidth), std::max(1, minimum.width()),
                             std::max(1, area.width()));
    const int h = std::clamp(param->intValue(ViewParam::AttrHeight), std::max(1, minimum.height()),
                             std::max(1, area.height()));
    // The clamped width is used here, so it must be computed first. In an area 1000 wide, a saved
    // width of 400 and left of 900 give x = 600; a saved width of 3000 becomes 1000 and forces x
    // to 0.
    const int x = std::clamp(param->intValue(ViewParam::AttrLeft), 0, std::max(0, area.width() - w));
    const int y = std::clamp(param->intValue(ViewParam::AttrTop), 0, std::max(0, area.height() - h));
    // The frame is made normal before the geometry is set, so the rectangle applies to its normal
    // state; minimising or maximising follows.
    child->showNormal();
    child->setGeometry(x, y, w, h);
    switch (param->intValue(ViewParam::AttrShowCommand)) {
    case ViewParam::ShowMinimized: child->showMinimized(); break;
    case ViewParam::ShowMaximized: child->showMaximized(); break;
    default: break;
    }
    if (param->intValue(ViewParam::AttrActive) != 0)
        m_restoredActiveFrame = child;
    // Repeated after each restored view, because opening another one can take the activation. If
    // the second of three was active, it is activated again after the third has opened.
    if (auto *active = qobject_cast<QMdiSubWindow *>(m_restoredActiveFrame.data()))
        frame->mdiArea()->setActiveSubWindow(active);
    return view;
}
