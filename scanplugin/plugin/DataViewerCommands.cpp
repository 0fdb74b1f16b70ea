/*
 * Implements the About command and the data-viewer commands and builds the list of them. Each
 * evaluate here runs the framework's evaluation first and stops if that made the command
 * unavailable; otherwise it sets access and mark from the active view or the viewer's document.
 * Execution looks its target up again, so nothing is carried over from the evaluation. View, motor
 * and filter modes are bit masks whose commands each flip one bit, while the bar display is a
 * single value that is replaced.
 */
#include "DataViewerCommands.h"

#include "PlugAppInterf.h"
#include "../dialogs/ScannerDialogs.h"
#include "../viewer/PlugView.h"

#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>

namespace Zyv4m8p0i23502t0 {
namespace Commands {

namespace {
// The view mode and bar display commands add this kind to their input when constructed.
constexpr int InputKindDataView = 43;

// Null when there is no application interface or it is not a PlugAppInterf, so callers test the
// result.
PlugAppInterf *plugApp()
{
    return dynamic_cast<PlugAppInterf *>(ScanAppInterf::the());
}

int check(bool on)
{
    return on ? CheckOn : CheckOff;
}

int radio(bool on)
{
    return on ? RadioOn : RadioOff;
}
} // namespace

ScanPluginCommand_About::ScanPluginCommand_About(Module *module) : Command(String(u"ScanPlugin:About"), module) {}

SmartPtr<BaseNode> ScanPluginCommand_About::execute(StateContext *)
{
    PlugAppInterf *app = plugApp();
    if (!app)
        return nullptr;
    // The box is modal: no model lock while it runs.
    app->dialogs().runAbout(app->getSafeMainWnd());
    return nullptr;
}

// The state's viewer takes precedence, and the global active viewer is asked only when the state
// is null or names none. A state viewer of another kind therefore gives null, even if a data view
// is active elsewhere.
CPlugView *DataViewerCommand::activeView(StateContext *state)
{
    BaseNode *viewer = state ? state->getActiveViewer() : nullptr;
    if (!viewer)
        viewer = BaseViewer::getActiveViewer();
    return dynamic_cast<CPlugView *>(viewer);
}

// The shared pointer keeps the document alive for as long as the calling command holds it.
std::shared_ptr<CPlugDoc> DataViewerCommand::document()
{
    PlugAppInterf *app = plugApp();
    return app ? app->getDataViewDocument() : nullptr;
}

bool DataViewerCommand::baseEvaluate(StateContext *state, int &accessibility, int &switchability)
{
    Command::evaluate(state, accessibility, switchability);
    return accessibility != NotAvailable;
}

// ---- view modes

DataViewerCommand_ViewMode::DataViewerCommand_ViewMode(const String &name, Module *module, int value)
    : DataViewerCommand(name, module, value)
{
    m_input.addInputKind(InputKindDataView);
}

void DataViewerCommand_ViewMode::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!baseEvaluate(state, accessibility, switchability))
        return;
    // Taken before the lookup and held to the end, so the view is found and read under one lock.
    AllocMain lock(true);
    CPlugView *view = activeView(state);
    if (!view) {
        accessibility = Disabled;
        return;
    }
    // These two modes need a view with exactly 5 phases. The test uses the view's constants, so
    // the numbers given in makeDataViewerCommands must agree with them.
    const bool fivePhasesOnly = value() == CPlugView::Dist4 || value() == CPlugView::Dist5;
    accessibility = fivePhasesOnly && view->getPhases() != 5 ? Disabled : Enabled;
    // The mark is set even when the command was just disabled. With mode 6, the commands of value
    // 2 and 4 are checked and the one of value 128 is not.
    switchability = check(view->getViewMode() & value());
}

SmartPtr<BaseNode> DataViewerCommand_ViewMode::execute(StateContext *state)
{
    // Handing over comes before the lock, so this call does not take the lock on a thread that
    // only passes the command on.
    if (!MainThreadIdContainer::isMainThread())
        return executeOnUIThread(state, "ZyScanPlugin", 489);
    AllocMain lock(true);
    CPlugView *view = activeView(state);
    if (!view)
        return Command::execute(state);
    view->toggleViewMode(value());
    return nullptr;
}

// ---- scanner modes through the document

void DataViewerCommand_MotorMode::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!baseEvaluate(state, accessibility, switchability))
        return;
    auto doc = document();
    accessibility = doc ? Enabled : Disabled;
    // Without a document the mark stays as the base evaluation left it. Mode 3 checks both motor
    // commands, mode 2 only the one with value 2.
    if (doc)
        switchability = check((doc->getMotorMode() & value()) == value());
}

SmartPtr<BaseNode> DataViewerCommand_MotorMode::execute(StateContext *state)
{
    auto doc = document();
    if (!doc)
        return Command::execute(state);
    // Exclusive or flips this command's bit and keeps the other: mode 3 with value 1 gives 2, and
    // executing again gives 3.
    doc->setMotorMode(doc->getMotorMode() ^ value());
    return nullptr;
}

void DataViewerCommand_FilterMode::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!baseEvaluate(state, accessibility, switchability))
        return;
    auto doc = document();
    accessibility = doc ? Enabled : Disabled;
    if (doc)
        switchability = check((doc->getFilterMode() & value()) == value());
}

SmartPtr<BaseNode> DataViewerCommand_FilterMode::execute(StateContext *state)
{
    auto doc = document();
    if (!doc)
        return Command::execute(state);
    // The other filters keep their state: mode 5 with value 4 gives 1, with value 16 it gives 21.
    doc->setFilterMode(doc->getFilterMode() ^ value());
    return nullptr;
}

// ---- value bar, sample, logs

DataViewerCommand_BarDisplayMode::DataViewerCommand_BarDisplayMode(const String &name, Module *module, int value)
    : DataViewerCommand(name, module, value)
{
    m_input.addInputKind(InputKindDataView);
}

void DataViewerCommand_BarDisplayMode::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!baseEvaluate(state, accessibility, switchability))
        return;
    AllocMain lock(true);
    CPlugView *view = activeView(state);
    accessibility = view ? Enabled : Disabled;
    // Compared as a whole value, not as a bit, so at most one of the bar display commands is
    // selected.
    if (view)
        switchability = radio(view->getBarDisplayMode() == value());
}

SmartPtr<BaseNode> DataViewerCommand_BarDisplayMode::execute(StateContext *state)
{
    // Without a data view this does nothing and does not fall back to Command::execute as the mode
    // commands do.
    if (CPlugView *view = activeView(state))
        view->setBarDisplayMode(value());
    return nullptr;
}

void DataViewerCommand_StartSample::evaluate(StateContext *state, int &accessibility, int &switchability)
{
    if (!baseEvaluate(state, accessibility, switchability))
        return;
    // Enabled even without a data view; executing then has no effect. The log commands inherit
    // this evaluation.
    accessibility = Enabled;
    switchability = CheckOff;
}

SmartPtr<BaseNode> DataViewerCommand_StartSample::execute(StateContext *state)
{
    if (CPlugView *view = activeView(state))
        view->resetSample();
    return nullptr;
}

SmartPtr<BaseNode> DataViewerCommand_Log::execute(StateContext *state)
{
    CPlugView *view = activeView(state);
    PlugAppInterf *app = plugApp();
    // The command's value picks the log dialog. Whether it opened is not reported to the caller.
    if (view && app)
        app->dialogs().openDataViewerLog(value(), view->getWindow());
    return nullptr;
}

std::vector<std::unique_ptr<Command>> makeDataViewerCommands(Module *m)
{
    std::vector<std::unique_ptr<Command>> out;
    out.push_back(std::make_unique<ScanPluginCommand_About>(m));
    // Takes ownership of the raw pointer; being generic, it accepts every command class used
    // below.
    auto add = [&](auto *c) { out.emplace_back(c); };
    // Each value is a separate bit, because the view combines them in one mode. The rows set the
    // order in the list, which is not numeric.
    const struct {
        const char16_t *name;
        int value;
    } views[] = {{u"DataViewer:ViewMode#Intersect", 1}, {u"DataViewer:ViewMode#Distance", 2},
                 {u"DataViewer:ViewMode#Grey", 128},    {u"DataViewer:ViewMode#Dist1", 4},
                 {u"DataViewer:ViewMode#Dist2", 8},     {u"DataViewer:ViewMode#Dist3", 16},
                 {u"DataViewer:ViewMode#Dist4", 32},    {u"DataViewer:ViewMode#Dist5", 64}};
    for (const auto &v : views)
        add(new DataViewerCommand_ViewMode(String(v.name), m, v.value));
    add(new DataViewerCommand_MotorMode(String(u"DataViewer:Motor#Mirror"), m, 1));
    add(new DataViewerCommand_MotorMode(String(u"DataViewer:Motor#Turn"), m, 2));
    // Line-sync and reference values are whole choices compared for equality, so 0 is a valid one
    // here but would flip nothing in a motor or filter command.
    add(new DataViewerCommand_LineSyncMode(String(u"DataViewer:LineSync#Each"), m, 0));
    add(new DataViewerCommand_LineSyncMode(String(u"DataViewer:LineSync#Once"), m, 1));
    add(new DataViewerCommand_LineSyncMode(String(u"DataViewer:LineSync#None"), m, 2));
    add(new DataViewerCommand_ReferenceMode(String(u"DataViewer:Reference#Each"), m, 0));
    add(new DataViewerCommand_ReferenceMode(String(u"DataViewer:Reference#Once"), m, 1));
    add(new DataViewerCommand_ReferenceMode(String(u"DataViewer:Reference#Update"), m, 2));
    add(new DataViewerCommand_ReferenceMode(String(u"DataViewer:Reference#None"), m, 3));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#Jumps"), m, 1));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#DistGrayDelay"), m, 2));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#Wrap96"), m, 4));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#Reflection"), m, 8));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#Noise"), m, 16));
    add(new DataViewerCommand_FilterMode(String(u"DataViewer:Filter#Jumps2"), m, 32));
    add(new DataViewerCommand_BarDisplayMode(String(u"DataViewer:BarDisplay#CurrentValues"), m, 1));
    add(new DataViewerCommand_BarDisplayMode(String(u"DataViewer:BarDisplay#SampleValues"), m, 2));
    add(new DataViewerCommand_StartSample(String(u"DataViewer:StartSample"), m));
    // These values are passed on as the `which` argument of openDataViewerLog.
    add(new DataViewerCommand_Log(String(u"DataViewer:Log#Measurement"), m, 0));
    add(new DataViewerCommand_Log(String(u"DataViewer:Log#Scanline"), m, 1));
    add(new DataViewerCommand_Log(String(u"DataViewer:Log#Sample"), m, 2));
    return out;
}

} // namespace Commands
} // namespace Zyv4m8p0i23502t0
