/*
 * Carries out the commands of the 2-D views: zooming, turning, mirroring, selection modes, input
 * tools, the jump filter and work on the selected points. evaluate() decides whether a command is
 * offered and how it is marked; execute() looks up its view, scan or selection again, since these
 * may have changed in between. Shared model state is read under AllocMain, which is given up while
 * mirroring, the jump filter and the plane fit run. The zoom box has a path of its own: its text
 * waits in m_requested while the main frame sends the command that execute() answers. Static
 * objects at the end create the commands by name.
 */
#include "view2d/View2dCommands.h"

#include "view2d/EdgeTool2d.h"
#include "view2d/MeasureTools2d.h"
#include "view2d/Tools2d.h"

#include <document/AppServices.h>
#include <document/AppDoc.h>
#include <frame/MainFrm.h>
#include <frame/MenuObject.h>

#include <zylib/algo/FilterJumps.h>
#include <zylib/algo/PlaneFit.h>
#include <zylib/scan/PtReference.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Exception.h>
#include <zylib/model/PtDataAccessLock.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/ModelContext.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/DlgCalibDistance.h>
#include <zylib/ui/MeasureObjectHandler.h>
#include <zylib/ui/ShotdirectionHandler.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/ScanPicture.h>

#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace Commands {

using Zy::SmartPtr;

namespace ZoomText {

// Right-aligns the number in four places, so 50 gives two spaces and "50%". parse() skips that
// padding, and evaluate() compares the box's text with exactly this form.
QString format(int percent)
{
    return QStringLiteral("%1%").arg(percent, 4);
}

QStringList presets()
{
    QStringList out;
    for (int p : {800, 400, 200, 100, 50, 25})
        out << format(p);
    return out;
}

// Reads the leading whole number and ignores what follows it: " 150%" gives 150 and "12.5" gives
// 12. Text without a leading digit, 0 and anything above 50000 give `current`, so an unusable
// entry leaves the zoom as it is.
int parse(const QString &text, int current)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const int start = i;
    // Nine digits always fit the conversion below. A longer number is cut to its first nine, which
    // without leading zeros is still far above 50000 and so refused.
    while (i < text.size() && text[i].isDigit() && i - start < 9)
        ++i;
    if (i == start)
        return current;
    const long long v = text.mid(start, i - start).toLongLong();
    return v < 1 || v > 50000 ? current : int(v);
}

} // namespace ZoomText

// Takes the smaller of the two ratios so that the whole content fits: a client of 800 x 600 and a
// content of 1600 x 600 give min(0.5, 1.0) = 0.5. The answer 0 means that no fit exists, and
// callers must test for it before zooming.
double fitFactor(QSize client, QSizeF content)
{
    // Written as !(x > 0) rather than x <= 0 so that a NaN size is refused as well.
    if (client.isEmpty() || !(content.width() > 0) || !(content.height() > 0))
        return 0.0;
    return std::min(client.width() / content.width(), client.height() / content.height());
}

bool isApp2dView(const Zy::BaseViewer *viewer)
{
    // Asks the library's own class information. activeView2d() relies on this answer for its
    // static_cast, so the test must not become looser than "derived from CApp2dView".
    return viewer && viewer->getClassType() && viewer->getClassType()->isDerivedFrom(CApp2dView::Class());
}

// Null when no viewer is active or the active one is of another kind; the commands test for that
// even after evaluate() has enabled them.
CApp2dView *activeView2d(Zy::StateContext *state)
{
    Zy::BaseViewer *v = InputMode::activeViewer(state);
    return isApp2dView(v) ? static_cast<CApp2dView *>(v) : nullptr;
}

// ---- View2dCommand

View2dCommand::View2dCommand(const Zy::String &name) : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(38);
}

void View2dCommand::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    // A NotAvailable from the base class stands; only otherwise does the active view decide
    // between Enabled and Disabled.
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true);
    accessibility = activeView2d(state) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View2dCommand_ZoomOut::execute(Zy::StateContext *state)
{
    // The view is touched only past this test. When it answers false, the command ends here
    // without changing anything itself.
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    if (CApp2dView *view = activeView2d(state))
        view->zoomOut();
    return nullptr;
}

SmartPtr<Zy::BaseNode> View2dCommand_Zoom100::execute(Zy::StateContext *state)
{
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    if (CApp2dView *view = activeView2d(state))
        view->setZoomPercent(100);
    return nullptr;
}

// ---- rotation

void View2dCommand_RotateLeft::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    // A view without a picture has nothing to turn, so it is ruled out before the common test. The
    // early return skips the base evaluation, which is why both results are set here.
    Zy::BaseViewer *v = InputMode::activeViewer(state);
    auto *v2 = dynamic_cast<Zy::Base2dViewer *>(v);
    if (!v2 || !v2->getBitmap()) {
        accessibility = Zy::Disabled;
        switchability = Zy::NoMark;
        return;
    }
    View2dCommand::evaluate(state, accessibility, switchability);
}

SmartPtr<Zy::BaseNode> View2dCommand_RotateLeft::execute(Zy::StateContext *state)
{
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    // The new orientation is worked out from the present one, so repeated commands go on from
    // where the view stands.
    if (CApp2dView *view = activeView2d(state))
        view->setOrientation(turned(view->getOrientation()));
    return nullptr;
}

// ---- the zoom combo box

QStringList View2dCommand_Zoom::extraEntries()
{
    // The entries' order matters: applyText() takes the first as "frame the selection" and the
    // second as "show the whole picture", whatever their wording. The built-in text stands in when
    // the resource string is missing or empty.
    Zy::Module *m = Zy::getResourceModule();
    const QString text = m ? m->loadString(6532).value_or(QString()) : QString();
    std::vector<Zy::String> parts;
    Zy::splitString(Zy::String(text.isEmpty() ? QStringLiteral("Selection|View All") : text), parts, u'|');
    QStringList out;
    for (const Zy::String &p : parts)
        out << p.toQString();
    return out;
}

// Null when the toolbar's command or the main frame does not exist, so callers must be ready to
// work without a box. The function passed to toolBarComboBox() builds the box and ties it to this
// command.
QComboBox *View2dCommand_Zoom::findZoomCombo()
{
    if (!Zy::UIDispatcher::the().getCommand(Zy::String(u"Plova:ToolBar2d")))
        return nullptr;
    auto *frame = qobject_cast<CMainFrame *>(Zy::frameworkMainWindow());
    if (!frame)
        return nullptr;
    return frame->toolBarComboBox(QStringLiteral("ToolBar2d"), getID(), [this, frame](int id) {
        auto *box = new QComboBox;
        box->setEditable(true);
        // Typed text must not become an entry: the Enter handler below tells typed text from
        // entries by looking it up in the list.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumContentsLength(6);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The text chosen or typed is kept for the execution, and the
        // evaluation before it leaves the box alone: were the view's zoom
        // written back there, the box would take it for an entry and zoom
        // back to it once the typing is finished.
        auto request = [this, frame, id](const QString &text) {
            // A null m_requested means that no request is under way. It is set before the message
            // goes out because evaluate() and execute() both look at it while OnCmdMsg() runs.
            m_requested = text;
            frame->OnCmdMsg(id);
            // execute() clears the text too, but a command that is not executed would leave it
            // behind, and evaluate() would then stop showing the view's zoom.
            m_requested = QString();
        };
        // Qt sends `activated` for a user's choice only, even of the entry that is already
        // current. Picking "View All" twice therefore fits the picture twice, and text set by the
        // program starts no zoom.
        QObject::connect(box, QOverload<int>::of(&QComboBox::activated), frame,
                         [box, request](int index) { request(box->itemText(index)); });
        // Enter on a typed text that is no entry (entries come as activated).
        QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, frame, [box, request] {
            if (box->findText(box->currentText()) < 0)
                request(box->currentText());
        });
        return box;
    });
}

void View2dCommand_Zoom::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    View2dCommand::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    QComboBox *box = findZoomCombo();
    if (!box) {
        accessibility = Zy::Disabled;
        return;
    }
    // Filled on the first evaluation that finds the box empty. This comes before the test for
    // Enabled, so the list is there even while no 2-D view is active.
    if (box->count() == 0) {
        box->addItems(ZoomText::presets());
        box->addItems(extraEntries());
    }
    if (accessibility != Zy::Enabled)
        return;
    // The user's typing is left alone, and so is a text on its way to the
    // execution.
    QWidget *focus = QApplication::focusWidget();
    // Typing puts the focus on the box's line edit, a child widget, so comparing with the box
    // alone would miss it.
    if (!m_requested.isNull() || (focus && (focus == box || box->isAncestorOf(focus))))
        return;
    if (CApp2dView *view = activeView2d(state)) {
        const QString text = ZoomText::format(view->getZoomPercent());
        if (box->currentText() != text) {
            // Keeps the box from announcing this text, so that nothing connected to its signals
            // takes the update for an entry by the user.
            const QSignalBlocker block(box);
            box->setEditText(text);
        }
    }
}

// Handles three kinds of text: the first extra entry, the second one, and a percentage. Framing
// the selection falls back to the whole picture by calling itself with the second entry. If that
// cannot be fitted either, or the entry is missing, the text reaches parse(), which finds no
// number and keeps the present zoom.
void View2dCommand_Zoom::applyText(CApp2dView *view, const QString &text, Zy::StateContext *state)
{
    const QStringList extra = extraEntries();
    const QSize client(view->getClientWidth(), view->getClientHeight());
    if (!extra.isEmpty() && text == extra[0]) {
        // The current point selection when it lies on the view's scan.
        auto *scan = Zy::classCast<Zy::PtSetObject>(view->getObject());
        SmartPtr<Zy::PtSelectionBase> sel =
            Zy::AppInterface::currentPointSelection(state ? state->getModel() : nullptr);
        Zy::ScanPicture *bitmap = view->getBitmap();
        // The selection's cells mean something only in the grid of its own scan, so a selection
        // made on another scan is not framed here.
        if (scan && sel && bitmap && sel->getScanDataInterf() == scan->getScanDataInterf()) {
            const Zy::GridExtent e = sel->extentIn(bitmap->columns(), bitmap->rows());
            if (!e.isEmpty()) {
                // The extent's last column and row belong to it, hence the + 1. Columns 10 to 19
                // give a rectangle from 10 to 20, ten cells wide with its centre at 15, and a
                // single selected cell still has a width of 1.
                const QRectF r(QPointF(e.minCol, e.minRow), QPointF(e.maxCol + 1, e.maxRow + 1));
                const double f = fitFactor(client, r.size());
                if (f > 0) {
                    view->zoomAt(r.center(), f);
                    return;
                }
            }
        }
        // Nothing selected (or nothing to frame): the whole picture.
        applyText(view, extra.value(1), state);
        return;
    }
    if (extra.size() > 1 && text == extra[1]) {
        if (Zy::ScanPicture *bitmap = view->getBitmap()) {
            const QSizeF size(bitmap->columns(), bitmap->rows());
            const double f = fitFactor(client, size);
            if (f > 0) {
                view->zoomAt(QPointF(bitmap->columns() / 2, bitmap->rows() / 2), f);
                return;
            }
        }
    }
    view->setZoomPercent(ZoomText::parse(text, view->getZoomPercent()));
}

SmartPtr<Zy::BaseNode> View2dCommand_Zoom::execute(Zy::StateContext *state)
{
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    CApp2dView *view = activeView2d(state);
    QComboBox *box = findZoomCombo();
    if (!box)
        return Command::execute(state);
    if (!view)
        return nullptr;
    // A pending request comes first; without one, for instance when the command is started from
    // elsewhere, the box's present text is used. The copy lets the request be cleared before the
    // zoom, so it serves only once.
    const QString text = m_requested.isNull() ? box->currentText() : m_requested;
    m_requested = QString();
    applyText(view, text, state);
    return SmartPtr<Zy::BaseNode>(view->getObject());
}

// ---- selection modes

View2dCommand_SelectionModeBase::View2dCommand_SelectionModeBase(const Zy::String &name, int mode)
    : Zy::Command(name, Zy::getResourceModule()), m_mode(mode)
{
    m_input.addInputKind(44);
}

void View2dCommand_SelectionModeBase::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true);
    Zy::ModelContext *ctx = state ? state->getModel() : nullptr;
    if (!ctx) {
        accessibility = Zy::Disabled;
        return;
    }
    accessibility = Zy::Enabled;
    // The mark comes from the context's mode and not from a flag in the command. Setting a mode
    // through one command therefore moves the radio mark of the others at their next evaluation.
    switchability = ctx->getSelectionMode() == m_mode ? Zy::RadioOn : Zy::RadioOff;
}

SmartPtr<Zy::BaseNode> View2dCommand_SelectionModeBase::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true);
    Zy::ModelContext *ctx = state ? state->getModel() : nullptr;
    if (!ctx)
        return Command::execute(state);
    ctx->setSelectionMode(m_mode, Zy::ModelContext::NoSavedMode, Zy::ModelContext::NoSavedMode);
    return nullptr;
}

// ---- mirroring

View2dCommand_Mirror::View2dCommand_Mirror(const Zy::String &name) : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(42);
}

// The axis is read from the last letter of the command's name: "View2d:Mirror#Y" is Y, anything
// else counts as X. The test for an empty name must come first, since back() needs at least one
// character.
bool View2dCommand_Mirror::isMirrorX() const
{
    const Zy::String name = getName();
    return name.isEmpty() || name.toQString().back() != QLatin1Char('Y');
}

// One rule for evaluate() and execute(): the active viewer is a scan view, it shows a point set,
// and a workspace document exists.
CAppView *View2dCommand_Mirror::targetView(Zy::StateContext *state)
{
    auto *view = dynamic_cast<CAppView *>(InputMode::activeViewer(state));
    return view && view->shownPointSet() && appServices().findWorkspaceDocument() ? view : nullptr;
}

void View2dCommand_Mirror::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true);
    CAppView *view = targetView(state);
    if (!view) {
        accessibility = Zy::Disabled;
        return;
    }
    accessibility = Zy::Enabled;
    Zy::PointSet *points = view->shownPointSet();
    const bool mirrored = isMirrorX() ? points->isMirroredAboutX() : points->isMirroredAboutY();
    switchability = mirrored ? Zy::CheckOn : Zy::CheckOff;
}

SmartPtr<Zy::BaseNode> View2dCommand_Mirror::execute(Zy::StateContext *state)
{
    if (!InputMode::onUIThread(this, state))
        return nullptr;
    CAppView *view;
    CAppDoc *doc;
    {
        // The lock covers only the lookup and ends with this block, so mirrorScan() below is
        // called without it.
        Zy::AllocMain lock(true);
        view = targetView(state);
        doc = appServices().findWorkspaceDocument();
    }
    if (!view || !doc)
        return Command::execute(state);
    // Qt stacks override cursors, so this call needs exactly one restore. A return added between
    // the two would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    doc->mirrorScan(view, isMirrorX());
    QGuiApplication::restoreOverrideCursor();
    return nullptr;
}

// ---- the jump filter

View2dCommand_VisualizeLambda::View2dCommand_VisualizeLambda(const Zy::String &name)
    : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(6);
    m_input.addInputKind(33);
    m_input.addInputKind(46);
}

// Works in three steps: collect scan, points and region under the model lock, run the filter under
// the points' own lock, then hand the result to the workspace with both locks gone. Returns the
// scan when the filter ran to its end, even if it marked nothing, and null when it was cancelled
// or could not start.
SmartPtr<Zy::BaseNode> View2dCommand_VisualizeLambda::execute(Zy::StateContext *state)
{
    SmartPtr<Zy::PtSetObject> scan;
    SmartPtr<Zy::PointSet> points;
    SmartPtr<Zy::PtSelectionBase> region;
    QString name;
    const auto tell = [](const QString &text) {
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->setStatusText(Zy::String(QStringLiteral("Visualize Lambda: ") + text));
    };
    {
        Zy::AllocMain lock(true);
        // The menu's scan: a 3-D view's menu is opened on the scan under the
        // mouse, which need not be selected.
        scan = Zy::classCast<Zy::PtSetObject>(menuObject(state));
        points = scan ? scan->getPointSet() : nullptr;
        // Copied while the lock is held, because the messages below are written after it is gone.
        if (scan)
            name = scan->getName().toQString();
        if (scan && (!points || !scan->isLoaded())) {
            // Given up early so that the status text is not set with the model lock held.
            lock.release();
            tell(QStringLiteral("the points of \"%1\" are not loaded; nothing was marked.").arg(name));
            return nullptr;
        }
        if (!scan || !points || !scan->getScanDataInterf())
            return Command::execute(state);
        SmartPtr<Zy::PtSelectionBase> sel = Zy::AppInterface::currentPointSelection(state->getModel());
        // A selection on another scan is ignored; `region` then stays null and the filter is
        // started without one.
        if (sel && sel->getScanDataInterf() == scan->getScanDataInterf())
            region = sel;
    }
    Zy::Module *m = Zy::getResourceModule();
    Zy::ProgressBar bar(Zy::String(m ? m->loadString(6611).value_or(QStringLiteral("Scan Data Filter"))
                                     : QStringLiteral("Scan Data Filter")),
                        nullptr, 0, -1, true);
    // Declared outside the block so that the result outlives the point lock, which ends before the
    // selection is passed on.
    SmartPtr<Zy::CellSetSelection> marked;
    {
        Zy::PtDataAccessLock dataLock(points.get(), Zy::PtDataAccessLock::TryWithTimeout, 5.0);
        // The wait for the points is limited. If they stay locked, the failure is recorded at the
        // root object and the selection is left as it was.
        if (!dataLock.isLocked()) {
            if (Zy::RootObject *root = state->getRoot())
                root->addException(new Zy::Exception(Zy::RC_POINT_LOCK_FAILED));
            return nullptr;
        }
        Zy::FilterJumps filter;
        marked = filter.run(*points, scan->getScanDataInterf(), region.get(), [&bar](int done, int total) {
            bar.setTotalNum(total);
            bar.setCurNum(done);
            // Answers false once the user has skipped the operation; a null result is then
            // reported as cancelled.
            return !bar.isOperationSkipped();
        });
    }
    if (!marked) {
        tell(QStringLiteral("cancelled; nothing was marked."));
        return nullptr;
    }
    const std::size_t count = marked->count();
    // An empty result is not passed on, so the user's present selection survives.
    if (count == 0) {
        tell(QStringLiteral("no jump in \"%1\" was marked.").arg(name));
        return scan;
    }
    // The workspace combines this with the current selection by the selection mode. The count in
    // the message is that of the marked points, which can differ from the size of the resulting
    // selection.
    Zy::AppInterface::the()->select(marked);
    tell(QStringLiteral("%1 scan points of \"%2\" at jumps marked and selected.").arg(count).arg(name));
    return scan;
}

// ---- distances of the selected points

View2dCommand_AnalyseDistance::View2dCommand_AnalyseDistance(const Zy::String &name)
    : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(34);
}

void View2dCommand_AnalyseDistance::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility != Zy::Enabled)
        return;
    Zy::AllocMain lock(true);
    SmartPtr<Zy::PtSelectionBase> sel = Zy::AppInterface::currentPointSelection(state ? state->getModel() : nullptr);
    Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
    Zy::PointSet *points = data ? data->getPointSet() : nullptr;
    // Having a selection is not enough: its scan data must hold a point set that this thread may
    // use now. Any missing link in that chain disables the command.
    accessibility = points && points->isAvailableToThread() ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> View2dCommand_AnalyseDistance::execute(Zy::StateContext *state)
{
    SmartPtr<Zy::PtSelectionBase> sel;
    QWidget *parent;
    {
        Zy::AllocMain lock(true);
        Zy::BaseViewer *viewer = InputMode::activeViewer(state);
        // Falls back to the main window when there is no active viewer or it has no window.
        parent = viewer && viewer->getWindow() ? viewer->getWindow() : Zy::frameworkMainWindow();
        sel = Zy::AppInterface::currentPointSelection(state ? state->getModel() : nullptr);
    }
    auto *dlg = new Zy::DlgCalibDistance(parent, Zy::DlgTemplate{Zy::DlgCalibDistance::Class()->getName(), 0},
                                         Zy::DlgCalibDistance::Class()->getModule());
    // This reference keeps the dialog alive while it is set up and shown, and goes when the
    // function returns.
    SmartPtr<Zy::DlgCalibDistance> keep(dlg);
    dlg->setSelection(sel.get());
    // The framework keeps the dialog while it is open.
    dlg->showWindow(Zy::DlgBase::SW_SHOW);
    return nullptr;
}

// ---- a plane from the point selection

SmartPtr<Zy::BaseNode> View2dCommand_MatchPlane::execute(Zy::StateContext *state)
{
    // Fits a plane to the selected points and stores it as a child of their scan. Without a
    // selection, or when its data belongs to no scan, it ends quietly.
    Zy::AllocMain lock(true);
    SmartPtr<Zy::PtSelectionBase> sel = Zy::AppInterface::currentPointSelection(state ? state->getModel() : nullptr);
    Zy::ScanDataInterf *data = sel ? sel->getScanDataInterf() : nullptr;
    SmartPtr<Zy::PtSetObject> scan(data ? data->getContainer() : nullptr);
    Zy::RootObject *root = scan ? scan->getRootObject() : nullptr;
    if (!scan)
        return nullptr;
    SmartPtr<Zy::PtReference> ref(new Zy::PtReference);
    ref->setSelectionData(sel.get());
    // Drops what earlier work left behind, so that the report at the end concerns this run only.
    if (root)
        root->clearExceptions();
    SmartPtr<Zy::Plane> plane;
    {
        // The fit runs with the model lock given up. Selection, scan and point reference are held
        // by smart pointers, so they stay alive through that gap.
        Zy::ReleaseAllocMain released(lock);
        plane = Zy::PlaneFit::createFitTo(ref.get());
    }
    // Despite its name this leads from the scan to the root at first; only invert() below turns it
    // into the way from the root to the scan. It is read after the fit, once the lock is held
    // again.
    Zy::Mat4d<double> toScan = scan->calcTrafoToRoot();
    bool placed = false;
    if (plane) {
        try {
            // A transformation that cannot be inverted throws. `placed` then stays false, and the
            // plane is dropped instead of being stored in the wrong place.
            toScan.invert();
            placed = true;
        } catch (const std::exception &) {
        }
    }
    if (placed) {
        // The parameters are brought into the scan's coordinates before addChild(), which notifies
        // the parent, so the plane never appears in the model with unadjusted values.
        plane->adjustGlobalParamsToTrafo(toScan);
        scan->addChild(plane.get(), Zy::Object::MakeNameUnique | Zy::Object::NotifyParent);
        if (Zy::ModelContext *model = state ? state->getModel() : nullptr)
            model->setModified(true);
    } else if (root) {
        // Reached both when no plane could be fitted and when the transformation had no inverse;
        // the two cases give the same result code.
        root->addException(new Zy::Exception(Zy::RC_MISSING_ARGUMENT));
    }
    if (root) {
        // Runs after a success as well, so exceptions recorded at the root during the fit are
        // reported too. The lock is given up again for the report.
        Zy::ReleaseAllocMain released(lock);
        root->reportExceptions();
    }
    return nullptr;
}

// ---- the shot-direction tool

ViewCommand_InteractiveShotdirection::ViewCommand_InteractiveShotdirection(const Zy::String &name)
    : Zy::Command(name, Zy::getResourceModule())
{
    m_input.addInputKind(44);
    m_input.addInputKind(36);
}

void ViewCommand_InteractiveShotdirection::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true);
    Zy::ModelContext *model = state ? state->getModel() : nullptr;
    std::shared_ptr<Zy::EventHandlerStack> stack = model ? model->getEventHandlerStack() : nullptr;
    accessibility = stack && InputMode::activeViewer(state) ? Zy::Enabled : Zy::Disabled;
    std::shared_ptr<Zy::EventHandler> top = stack ? stack->top() : nullptr;
    // Only the top handler counts: with another tool pushed above it, the shot-direction tool is
    // no longer shown as checked.
    switchability = top && top->getId() == Zy::ShotdirectionHandler::Mode ? Zy::CheckOn : Zy::CheckOff;
}

SmartPtr<Zy::BaseNode> ViewCommand_InteractiveShotdirection::execute(Zy::StateContext *state)
{
    // On another thread the command wraps itself and its state in a functor and queues it as a
    // delayed operation. The caller gets null at once, before the tool is on.
    if (!Zy::MainThreadIdContainer::isMainThread()) {
        SmartPtr<Zy::GenericFunctor> f(new Zy::CommandFunctor(this, state));
        Zy::getDelayedOperations().delayOperation(f, true, "AppView", __LINE__);
        return nullptr;
    }
    std::shared_ptr<Zy::EventHandlerStack> stack;
    Zy::BaseViewer *viewer;
    {
        Zy::AllocMain lock(true);
        Zy::ModelContext *model = state ? state->getModel() : nullptr;
        stack = model ? model->getEventHandlerStack() : nullptr;
        viewer = InputMode::activeViewer(state);
    }
    if (!stack)
        return Command::execute(state);
    // Every other tool goes, navigation included; the bottom handler stays.
    stack->popAndUnrefAll();
    // Running the command while the tool is already on replaces it with a fresh handler; it does
    // not switch the tool off.
    stack->push(std::make_shared<Zy::ShotdirectionHandler>(Zy::ShotdirectionHandler::Mode, viewer));
    return nullptr;
}

namespace {

// "Planar View" of a scan's menu: the scan's 2-D view, the one open already
// or a new one.
class View2dCommand_Create : public Zy::Command {
public:
    explicit View2dCommand_Create(const Zy::String &name) : Command(name, Zy::getResourceModule()) {}
    // Sets both results itself without asking the base class, so the selected scan alone decides.
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        switchability = Zy::NoMark;
        Zy::AllocMain lock(true);
        accessibility = selectedScan(state) ? Zy::Enabled : Zy::Disabled;
    }
    SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        if (!InputMode::onUIThread(this, state))
            return nullptr;
        // The smart pointer keeps the scan alive after the lock ends, since openView2d() is called
        // without it.
        SmartPtr<Zy::PtSetObject> scan;
        {
            Zy::AllocMain lock(true);
            scan = selectedScan(state);
        }
        return scan ? SmartPtr<Zy::BaseNode>(appServices().openView2d(scan)) : nullptr;
    }

private:
    static Zy::PtSetObject *selectedScan(Zy::StateContext *state)
    {
        // Only the first selected object is looked at; null when there is none or it is not a
        // scan.
        return Zy::classCast<Zy::PtSetObject>(state ? state->getFirstSelectionObject() : nullptr);
    }
};

// Built at load time, before the application starts; gone at exit.
View2dCommand_Create s_create(Zy::String(u"View2d:Create"));
// The names are the keys by which getCommand() finds the commands. The self-checks look up
// "View2d:Zoom" and "View2d:RotateRight", for example, so a renamed command must be renamed there
// too.
View2dInputModeCommand<Move2dHandler, 2> s_move(Zy::String(u"View2d:Move"));
View2dInputModeCommand<SelectPolyEdgeHandler, 8> s_polyEdge(Zy::String(u"View2d:SelectPolygonEdge"));
View2dCommand_SelectionMode<0> s_selNormal(Zy::String(u"View2d:SelectionMode#Normal"));
View2dCommand_SelectionMode<1> s_selUnite(Zy::String(u"View2d:SelectionMode#Unite"));
View2dCommand_SelectionMode<2> s_selSubtract(Zy::String(u"View2d:SelectionMode#Substract"));
View2dCommand_SelectionMode<3> s_selIntersect(Zy::String(u"View2d:SelectionMode#Intersect"));
View2dInputModeCommand<MeasureLineOrthoHandler, 10> s_measureOrtho(Zy::String(u"View2d:MeasureLineOrthogonal"));
View2dCommand_ZoomOut s_zoomOut(Zy::String(u"View2d:ZoomOut"));
View2dCommand_Zoom100 s_zoom100(Zy::String(u"View2d:Zoom100%"));
View2dInputModeCommand<ZoomInHandler, 0> s_zoomIn(Zy::String(u"View2d:ZoomIn"));
View2dCommand_Zoom s_zoom(Zy::String(u"View2d:Zoom"));
View2dCommand_RotateLeft s_rotateLeft(Zy::String(u"View2d:RotateLeft"));
View2dCommand_RotateRight s_rotateRight(Zy::String(u"View2d:RotateRight"));
// Both mirror commands are the same class; the last letter of the name alone picks the axis, so it
// must stay at the end.
View2dCommand_Mirror s_mirrorX(Zy::String(u"View2d:Mirror#X"));
View2dCommand_Mirror s_mirrorY(Zy::String(u"View2d:Mirror#Y"));
View2dCommand_VisualizeLambda s_visualizeLambda(Zy::String(u"View2d:VisualizeLambda"));
View2dInputModeCommand<Zy::MeasureObjectHandler, Zy::MeasureObjectHandler::Mode> s_measureObjects(
    Zy::String(u"View2d:MeasureObjects"));
View2dCommand_AnalyseDistance s_analyseDistance(Zy::String(u"View2d:AnalyseDistance"));
View2dCommand_MatchPlane s_matchPlane(Zy::String(u"View2d:MatchPlane"));
ViewCommand_InteractiveShotdirection s_shotDirection(Zy::String(u"View:InteractiveShotdirection"));

} // namespace

} // namespace Commands
