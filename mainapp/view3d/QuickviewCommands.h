#pragma once
// Commands on the one scan a scan view (2-D) or the scan quick view (3-D,
// role 6) shows: select all its points or none, choose an auto-contrast
// level ("ViewQuick:AutoContrast#n", n read from the name) and switch the
// marking of the application's distance range. Selections go through
// AppInterface::select with the workspace's selection mode set to "new" for
// the call and restored afterwards. The tools both kinds of view take (line
// measurement, pipe fit, the selection tools) pick the 2-D tool or the
// quick-view handler by the active viewer.
#include "input/InputModeCommands.h"
#include "view2d/MeasureTools2d.h"
#include "view2d/PipeTool2d.h"
#include "view2d/View2dCommands.h"

#include <zylib/command/Command.h>
#include <zylib/ui/CanvasViewer.h>

#include <type_traits>

namespace Commands {

namespace Zy = ::Zyv4m8p0i23502t0;

// A viewer that shows a scan addressable by row and column: a 2-D viewer, or
// a 3-D viewer in the quick-view role.
bool isQuickviewTarget(Zy::BaseViewer *viewer);
// The state's 2-D point selection belongs to the scan the active viewer
// shows (and that viewer is a quick-view target).
bool hasSelectionOnViewedScan(Zy::StateContext *state);
// The factor that fits a picture of cols x rows into a client area.
double fitZoomFactor(int clientWidth, int clientHeight, int cols, int rows);

class QuickviewCommand_SelectAll : public Zy::Command {
public:
    QuickviewCommand_SelectAll(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class QuickviewCommand_ClearSelection : public Zy::Command {
public:
    QuickviewCommand_ClearSelection(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
};

class QuickviewCommand_ToggleMarkDistanceRange : public Zy::Command {
public:
    QuickviewCommand_ToggleMarkDistanceRange(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // "<prompt>: On" or "<prompt>: Off" (the prompt after its last line
    // break) for the state after the switch.
    static QString description(const QString &prompt, bool nowOn);
};

class QuickviewCommand_AutoContrast : public Zy::Command {
public:
    QuickviewCommand_AutoContrast(const Zy::String &name, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    // The level after the last '#' of the name (0 when none can be read).
    int variantNumber() const;
    // "Contrast Adjustment level <n>."
    static QString description(int level);
};

// "ViewQuick:IdentifyObjects#<kind>": chooses the kind of object (index
// of ClassNames) and its parameters in the application settings
// (attributes 119 and 120), then runs "ViewQuick:IdentifyObjects". The
// name is that command's name, "#" and the kind's key.
class InputViewHandler_IdentifyObjects : public Zy::Command {
public:
    InputViewHandler_IdentifyObjects(Zy::Command *identify, int index, Zy::Module *module);
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override;
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override;
    Zy::CommandInputDescription *getCommandInputDescription() override;
    int index() const { return m_index; }
    // The parameter text of a kind: for spheres "radius={ r1 r2 ... } " with
    // the default radii, else empty.
    static Zy::String parametersOf(int index);

private:
    Zy::String m_name;
    Zy::Command *m_identify;
    int m_index;
};

// The 2-D tools on a scan view, the quick-view handlers on the quick view.
bool isScanToolViewer(Zy::BaseViewer *viewer);

// "ViewQuick:MeasureLine": the line measurement of a scan view, or of the
// quick view.
template <class Handler, int modeId, int temporaryArg>
class MeasureLineHandlerCommand : public ScanBasedHandlerCommand<Handler, modeId, temporaryArg> {
public:
    using ScanBasedHandlerCommand<Handler, modeId, temporaryArg>::ScanBasedHandlerCommand;
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        if (auto *view = dynamic_cast<CApp2dView *>(InputMode::activeViewer(state)))
            return std::make_shared<MeasureLineHandler>(view);
        return std::make_shared<Handler>(modeId);
    }
    bool isViewerSupported(Zy::BaseViewer *viewer) const override { return isScanToolViewer(viewer); }
};

// "ViewQuick:InteractivePipe": the pipe fit of a scan view, or of the quick
// view.
template <class Handler, int modeId, int temporaryArg>
class InteractivePipeHandlerCommand : public ScanBasedHandlerCommand<Handler, modeId, temporaryArg> {
public:
    using ScanBasedHandlerCommand<Handler, modeId, temporaryArg>::ScanBasedHandlerCommand;
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        if (auto *view = dynamic_cast<CApp2dView *>(InputMode::activeViewer(state)))
            return std::make_shared<SelectPipeHandler>(modeId, view);
        return std::make_shared<Handler>(modeId);
    }
    bool isViewerSupported(Zy::BaseViewer *viewer) const override { return isScanToolViewer(viewer); }
};

// The 2-D selection tools: the 2-D tool on a 2-D view, the quick-view
// handler on the quick view.
template <class Handler3d, int modeId3d, class Handler2d, int modeId2d>
class Quick2dViewComboHandlerCommand : public GeneralHandlerCommand<Handler3d, modeId3d, 0> {
public:
    using GeneralHandlerCommand<Handler3d, modeId3d, 0>::GeneralHandlerCommand;
    void evaluate(Zy::StateContext *state, int &accessibility, int &switchability) override
    {
        GeneralHandlerCommand<Handler3d, modeId3d, 0>::evaluate(state, accessibility, switchability);
        if (accessibility == Zy::Enabled && switchability == Zy::CheckOff) {
            Zy::AllocMain lock(true);
            if (InputMode::isTopMode(InputMode::activeViewer(state), modeId2d))
                switchability = Zy::CheckOn;
        }
    }
    InputMode::HandlerPtr createHandler(Zy::StateContext *state) override
    {
        if (auto *view = dynamic_cast<CApp2dView *>(InputMode::activeViewer(state))) {
            if constexpr (std::is_constructible_v<Handler2d, int, Zy::Base2dViewer *>)
                return std::make_shared<Handler2d>(modeId2d, view);
            else
                return std::make_shared<Handler2d>(view);
        }
        return std::make_shared<Handler3d>(modeId3d);
    }
    bool isViewerSupported(Zy::BaseViewer *viewer) const override
    {
        return isApp2dView(viewer) ? toolTakes<Handler2d>(viewer) : isScanToolViewer(viewer);
    }
};

} // namespace Commands

// "Plane:IntersectionPoint": the selected plane's intersection points,
// clicked in the quick view.
class PlaneCommand_IntersectionPoint : public ::Zyv4m8p0i23502t0::Command {
public:
    PlaneCommand_IntersectionPoint(const ::Zyv4m8p0i23502t0::String &name, ::Zyv4m8p0i23502t0::Module *module);
    void evaluate(::Zyv4m8p0i23502t0::StateContext *state, int &accessibility, int &switchability) override;
    ::Zyv4m8p0i23502t0::SmartPtr<::Zyv4m8p0i23502t0::BaseNode> execute(::Zyv4m8p0i23502t0::StateContext *state) override;
};
