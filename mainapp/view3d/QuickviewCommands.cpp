/*
 * Runs the commands on the scan that the active 2-D scan view or 3-D quick view shows. In evaluate
 * a command reads the active viewer under the main lock and reports whether it can run and whether
 * it is switched on; execute looks the viewer up again, since it may have changed in between.
 * Selection commands replace the workspace's selection through selectAsNew, view commands change a
 * copy of the viewer's settings and hand it back with a text for the step. The lock is given up
 * before the application or the viewer is asked to act on the change. The last two commands wrap
 * another command and push a mouse handler for a selected plane.
 */
#include "view3d/QuickviewCommands.h"

#include <zy3d/adapters/QuickviewSelectionHandlers.h>
#include <zybase/Module.h>
#include <zylib/algo/SphereFit.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Plane.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/CommandFunctor.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/storage/PtSetObject.h>

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <optional>

namespace Commands {

using Zy::SmartPtr;

namespace {

// Gives null without a state; the helpers below accept a null viewer, so callers pass the result
// on untested.
Zy::BaseViewer *activeViewerOf(Zy::StateContext *state)
{
    return state ? Zy::classCast<Zy::BaseViewer>(state->getActiveViewer()) : nullptr;
}

// The scan a viewer shows, when it is addressable by row and column.
Zy::PtSetObject *viewedScan(Zy::BaseViewer *viewer)
{
    auto *scan = viewer ? Zy::classCast<Zy::PtSetObject>(viewer->getObject()) : nullptr;
    return scan && scan->getScanDataInterf() ? scan : nullptr;
}

// Goes by the viewer's type and role alone and does not ask whether a scan is there. Callers that
// go on to use the scan must test viewedScan as well, or use isQuickviewTarget, which does both.
bool isScanViewer(Zy::BaseViewer *viewer)
{
    return viewer && (viewer->getViewerType() == Zy::BaseWindowDef::Type2d ||
                      (viewer->getViewerType() == Zy::BaseWindowDef::Type3d &&
                       viewer->getViewerRole() == Zy::BaseWindowDef::RoleQuickView));
}

// The fallback is used when there is no resource module, the id is negative, or the text is
// missing or empty. The sign test has to come before the cast, because -1 as unsigned would be a
// huge id.
QString programText(int id, const char *fallback)
{
    const Zy::Module *m = Zy::getResourceModule();
    std::optional<QString> s = m && id >= 0 ? m->loadString(unsigned(id)) : std::nullopt;
    return s && !s->isEmpty() ? *s : QString::fromUtf8(fallback);
}

// Runs `select` with the context's selection mode set to "new", then puts
// the mode back.
void selectAsNew(Zy::ModelContext *ctx, Zy::AllocMain &lock, const SmartPtr<Zy::PtSelectionBase> &selection)
{
    // The mode belongs to the workspace and outlasts this call, so the old one is kept here;
    // without the restore at the end, the user's next selection would also replace instead of
    // following the chosen mode.
    const int mode = ctx->getSelectionMode();
    ctx->setSelectionMode(0, -1, -1);
    {
        // The caller's lock is given up just for the select call and is held again when this block
        // ends, so both mode changes happen under it. Other threads may change the model
        // meanwhile: callers must hold what they use afterwards by smart pointer.
        Zy::ReleaseAllocMain released(lock);
        if (Zy::AppInterface *app = Zy::AppInterface::the())
            app->select(selection);
    }
    ctx->setSelectionMode(mode, -1, -1);
}

// Shared by the four view commands so that they accept the same viewers. The pairs have to agree
// with isScanViewer, which evaluate applies afterwards.
void describeQuickview(Zy::CommandInputDescription &d)
{
    d.allowViewer({6, 0});
    d.allowViewer({8, 6});
}

} // namespace

bool isQuickviewTarget(Zy::BaseViewer *viewer)
{
    // When this is true, viewedScan gives a non-null scan for the same viewer, which callers rely
    // on when they use it without another test under the same lock.
    return isScanViewer(viewer) && viewedScan(viewer);
}

bool hasSelectionOnViewedScan(Zy::StateContext *state)
{
    Zy::BaseViewer *viewer = activeViewerOf(state);
    Zy::PtSetObject *scan = isScanViewer(viewer) ? viewedScan(viewer) : nullptr;
    if (!scan || !state->getModel())
        return false;
    SmartPtr<Zy::PtSelectionBase> current = Zy::AppInterface::currentPointSelection(state->getModel());
    // Compares the scan data, not just the presence of a selection: one made on another scan of
    // the workspace gives false.
    return current && current->getScanDataInterf() == scan->getScanDataInterf();
}

double fitZoomFactor(int clientWidth, int clientHeight, int cols, int rows)
{
    // An empty grid would divide by zero, so it gets the neutral factor 1.
    if (cols <= 0 || rows <= 0)
        return 1.0;
    // The smaller ratio makes both directions fit: 800 x 600 pixels for 4000 x 2000 cells gives
    // min(0.2, 0.3) = 0.2, a picture of 800 x 400. Without the casts the integer division would
    // yield 0.
    return std::min(double(clientWidth) / cols, double(clientHeight) / rows);
}

// ---- select all

QuickviewCommand_SelectAll::QuickviewCommand_SelectAll(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(36);
    describeQuickview(m_input);
}

void QuickviewCommand_SelectAll::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    // The base class decides first and its NotAvailable stands; its other answers are replaced by
    // the viewer test below.
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    accessibility = isQuickviewTarget(activeViewerOf(state)) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> QuickviewCommand_SelectAll::execute(Zy::StateContext *state)
{
    if (!Zy::MainThreadIdContainer::isMainThread()) {
        // The viewers belong to the user-interface thread: run there later.
        SmartPtr<Zy::GenericFunctor> f(new Zy::CommandFunctor(this, state));
        Zy::getDelayedOperations().delayOperation(f, true, "App3dView", __LINE__);
        // Null here means that nothing is selected yet, not that the command failed.
        return nullptr;
    }
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseViewer *viewer = activeViewerOf(state);
    if (!isQuickviewTarget(viewer))
        return nullptr;
    // Held by smart pointer because selectAsNew gives up the lock for a while and the scan is
    // still returned at the end.
    SmartPtr<Zy::PtSetObject> scan(viewedScan(viewer));
    Zy::PointSet *points = scan->getPointSet();
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->theContext(scan.get());
    if (!points || !ctx)
        return nullptr;
    const int cols = points->sizeCols(), rows = points->sizeRows();
    SmartPtr<Zy::PtSelectionBase> all(new Zy::RectSelection(scan->getScanDataInterf(), 0, 0, cols, rows));
    selectAsNew(ctx.get(), lock, all);
    lock.release();
    // Only a 2-D view is centred and zoomed; the 3-D quick view keeps its camera. The centre is a
    // whole cell, as cols / 2 is an integer division: 4001 columns give 2000.
    if (auto *view2d = dynamic_cast<Zy::Base2dViewer *>(viewer); view2d && cols > 0 && rows > 0)
        view2d->zoomAt(QPointF(cols / 2, rows / 2),
                       fitZoomFactor(view2d->getClientWidth(), view2d->getClientHeight(), cols, rows));
    return SmartPtr<Zy::BaseNode>(scan.get());
}

// ---- clear the selection

QuickviewCommand_ClearSelection::QuickviewCommand_ClearSelection(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(36);
    m_input.addInputKind(34);
    describeQuickview(m_input);
}

void QuickviewCommand_ClearSelection::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    accessibility = hasSelectionOnViewedScan(state) ? Zy::Enabled : Zy::Disabled;
}

SmartPtr<Zy::BaseNode> QuickviewCommand_ClearSelection::execute(Zy::StateContext *state)
{
    Zy::ModelContext *ctx = state ? state->getModel() : nullptr;
    if (!ctx)
        return nullptr;
    Zy::AllocMain lock(true, ctx);
    // Takes the workspace's current selection without asking the viewer; that it lies on the
    // viewed scan is tested in evaluate only.
    SmartPtr<Zy::PtSelectionBase> current = Zy::AppInterface::currentPointSelection(ctx);
    if (!current)
        return nullptr;
    // An empty selection on the same scan, taken as new, leaves nothing.
    SmartPtr<Zy::PtSelectionBase> none(new Zy::RectSelection(current->getScanDataInterf(), 0, 0, 0, 0));
    selectAsNew(ctx, lock, none);
    return nullptr;
}

// ---- the marked distance range

QuickviewCommand_ToggleMarkDistanceRange::QuickviewCommand_ToggleMarkDistanceRange(const Zy::String &name,
                                                                                   Zy::Module *module)
    : Command(name, module)
{
    describeQuickview(m_input);
}

QString QuickviewCommand_ToggleMarkDistanceRange::description(const QString &prompt, bool nowOn)
{
    // Without a line break lastIndexOf gives -1, so mid(0) keeps the whole prompt. "Switch
    // marking\nMark Distance Range" with nowOn true becomes "Mark Distance Range: On".
    const QString last = prompt.mid(prompt.lastIndexOf(u'\n') + 1);
    return last + QStringLiteral(": ") + (nowOn ? QStringLiteral("On") : QStringLiteral("Off"));
}

void QuickviewCommand_ToggleMarkDistanceRange::evaluate(Zy::StateContext *state, int &accessibility,
                                                        int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseViewer *viewer = activeViewerOf(state);
    // The wrong kind of viewer makes the command not available, while the right kind without a
    // loaded scan only disables it.
    if (!isScanViewer(viewer)) {
        accessibility = Zy::NotAvailable;
        return;
    }
    Zy::PtSetObject *scan = viewedScan(viewer);
    if (!scan || !scan->isLoaded()) {
        accessibility = Zy::Disabled;
        return;
    }
    accessibility = Zy::Enabled;
    switchability = viewer->getViewSettings().markDistanceRange ? Zy::CheckOn : Zy::CheckOff;
}

SmartPtr<Zy::BaseNode> QuickviewCommand_ToggleMarkDistanceRange::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseViewer *viewer = activeViewerOf(state);
    if (!isScanViewer(viewer))
        return nullptr;
    Zy::BaseViewer::ViewSettings settings = viewer->getViewSettings();
    if (Zy::AppInterface *app = Zy::AppInterface::the()) {
        // The range is copied at every switch, off as well as on, so the marking starts from the
        // application's limits of that moment and not from those the viewer had stored.
        settings.rangeFrom = app->getViewPropSettings().minDistance;
        settings.rangeTo = app->getViewPropSettings().maxDistance;
    }
    settings.markDistanceRange = !settings.markDistanceRange;
    // Qt stacks override cursors, so this needs exactly one restore; a return added before the
    // restore below would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int global = getID();
    // Texts are looked up by the dispatcher's local id. Without an id or a dispatcher, -1 makes
    // programText take the fallback.
    const int local = global >= 0 && getDispatcher() ? getDispatcher()->getLocalID(global) : -1;
    const QString text = description(programText(local, "Mark Distance Range"), settings.markDistanceRange);
    // Fetched while the lock is still held; the smart pointer keeps the object for the return
    // after the viewer has changed.
    SmartPtr<Zy::BaseNode> shown(viewer->getObject());
    lock.release();
    viewer->changeViewSettings(settings, Zy::String(text));
    QGuiApplication::restoreOverrideCursor();
    return shown;
}

// ---- auto-contrast levels

QuickviewCommand_AutoContrast::QuickviewCommand_AutoContrast(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    describeQuickview(m_input);
}

int QuickviewCommand_AutoContrast::variantNumber() const
{
    const QString name = getName().toQString();
    // "ViewQuick:AutoContrast#3" leaves "3". Without a '#' the whole name is left, which starts
    // with a letter and so reads as 0.
    const QString tail = name.mid(name.lastIndexOf(u'#') + 1);
    // The leading digits, as the framework reads an integer from a text.
    qsizetype n = 0;
    while (n < tail.size() && tail[n].isDigit())
        ++n;
    // Stops at the first non-digit, so "12b" gives 12; a number too large for int gives 0, as
    // toInt does on failure.
    return n ? tail.left(n).toInt() : 0;
}

QString QuickviewCommand_AutoContrast::description(int level)
{
    return QStringLiteral("%1 level %2.").arg(programText(45067, "Contrast Adjustment")).arg(level);
}

void QuickviewCommand_AutoContrast::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    if (accessibility == Zy::NotAvailable)
        return;
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseViewer *viewer = activeViewerOf(state);
    // Here a scan viewer without a usable scan is not available, where the distance range command
    // is only disabled. The test also makes the dereference of viewedScan below valid.
    if (!isQuickviewTarget(viewer)) {
        accessibility = Zy::NotAvailable;
        return;
    }
    if (!viewedScan(viewer)->isLoaded()) {
        accessibility = Zy::Disabled;
        return;
    }
    accessibility = Zy::Enabled;
    // The commands of this class act as a radio group without knowing each other: the one whose
    // number equals the viewer's level is lit.
    switchability = viewer->getViewSettings().autoContrast == variantNumber() ? Zy::RadioOn : Zy::RadioOff;
}

SmartPtr<Zy::BaseNode> QuickviewCommand_AutoContrast::execute(Zy::StateContext *state)
{
    Zy::AllocMain lock(true, state ? state->getModel() : nullptr);
    Zy::BaseViewer *viewer = activeViewerOf(state);
    if (!isQuickviewTarget(viewer))
        return Command::execute(state);
    Zy::BaseViewer::ViewSettings settings = viewer->getViewSettings();
    const int level = variantNumber();
    // Choosing the current level again returns early, so the viewer is not asked to change its
    // settings for nothing.
    if (settings.autoContrast == level)
        return nullptr;
    settings.autoContrast = level;
    SmartPtr<Zy::BaseNode> shown(viewer->getObject());
    lock.release();
    viewer->changeViewSettings(settings, Zy::String(description(level)));
    return shown;
}

// ---- identifying objects of a kind

namespace {
Zy::String identifyName(const Zy::Command *identify, int index)
{
    return identify->getName() + Zy::String(u"#") + Zy::ClassNames::key(index);
}
} // namespace

// The wrapped command is kept as a plain pointer and used by evaluate, execute and
// getCommandInputDescription, so it must outlive this one.
InputViewHandler_IdentifyObjects::InputViewHandler_IdentifyObjects(Zy::Command *identify, int index,
                                                                   Zy::Module *module)
    : Command(identifyName(identify, index), module), m_name(getName()), m_identify(identify), m_index(index)
{
}

Zy::String InputViewHandler_IdentifyObjects::parametersOf(int index)
{
    if (index != Zy::ClassNames::Sphere)
        return Zy::String::EMPTY;
    Zy::String text(u"radius=");
    text += Zy::String(u"{");
    // Each radius brings its own leading space, so an empty list still gives a closed pair of
    // braces, "radius={ } ".
    for (double r : Zy::SphereFit::getDefaultRadius())
        text += Zy::String(u" ") + Zy::String::number(r);
    text += Zy::String(u" } ");
    return text;
}

void InputViewHandler_IdentifyObjects::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    m_identify->evaluate(state, accessibility, switchability);
    // While the wrapped command is not switched on, its answer stands for every kind. Once it is
    // on, only the entry whose kind is stored in attribute 119 stays lit.
    if (switchability != Zy::CheckOn && switchability != Zy::RadioOn)
        return;
    Zy::AllocMain lock(true);
    Zy::AppInterface *app = Zy::AppInterface::the();
    const Zy::String kind = app ? app->textAttr(119) : Zy::String();
    switchability = Zy::ClassNames::token(kind) == m_index ? Zy::RadioOn : Zy::RadioOff;
}

SmartPtr<Zy::BaseNode> InputViewHandler_IdentifyObjects::execute(Zy::StateContext *state)
{
    {
        // Kind and parameters are stored before the wrapped command runs, so it starts with this
        // choice. The block ends the lock first, leaving the wrapped command to do its own
        // locking.
        Zy::AllocMain lock(true);
        if (Zy::AppInterface *app = Zy::AppInterface::the()) {
            app->setAttrValue(119, Zy::ClassNames::key(m_index));
            app->setAttrValue(120, parametersOf(m_index));
        }
    }
    return m_identify->execute(state);
}

Zy::CommandInputDescription *InputViewHandler_IdentifyObjects::getCommandInputDescription()
{
    return m_identify->getCommandInputDescription();
}

bool isScanToolViewer(Zy::BaseViewer *viewer)
{
    // Asks only about the viewer, not about a scan in it, unlike isQuickviewTarget.
    return viewer && (isApp2dView(viewer) ||
                      Zy3dv4m8p0i23502t0::Quickview3dSelectionLineHandler::staticIsViewerSupported(viewer));
}

} // namespace Commands

namespace Zy = ::Zyv4m8p0i23502t0;

// ---- the intersection point of a plane

PlaneCommand_IntersectionPoint::PlaneCommand_IntersectionPoint(const Zy::String &name, Zy::Module *module)
    : Command(name, module)
{
    m_input.addInputKind(16);
    m_input.addInputKind(44);
    m_input.addInputKind(36);
}

void PlaneCommand_IntersectionPoint::evaluate(Zy::StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    // Only an Enabled from the base class is looked at further, so the tests below can take
    // availability away but never grant it.
    if (accessibility != Zy::Enabled)
        return;
    Zy::AllocMain lock(true);
    if (!state || !state->getModel() || !Zy::classCast<Zy::Plane>(state->getFirstSelectionObject()))
        accessibility = Zy::NotAvailable;
    else if (!state->getActiveViewer())
        accessibility = Zy::Disabled;
}

Zy::SmartPtr<Zy::BaseNode> PlaneCommand_IntersectionPoint::execute(Zy::StateContext *state)
{
    // Declared outside the locked block because both are used after it: the smart pointers keep
    // plane and handler stack alive once the lock is gone.
    Zy::SmartPtr<Zy::Plane> plane;
    std::shared_ptr<Zy::EventHandlerStack> stack;
    {
        Zy::AllocMain lock(true);
        plane = state ? Zy::classCast<Zy::Plane>(state->getFirstSelectionObject()) : nullptr;
        stack = state && state->getModel() ? state->getModel()->getEventHandlerStack() : nullptr;
        if (!plane || !stack || !state->getActiveViewer())
            return Command::execute(state);
    }
    // Pushed after the lock has ended. The command is finished with this; the handler on the stack
    // takes the input that follows, and the plane is returned at once.
    stack->push(std::make_shared<Zy3dv4m8p0i23502t0::QuickviewIntersectionPtHandler>(plane.get(), 19));
    return Zy::SmartPtr<Zy::BaseNode>(plane.get());
}
