#pragma once
// Commands on the one scan a scan view (2-D) or the scan quick view (3-D,
// role 6) shows: select all its points or none, choose an auto-contrast
// level ("ViewQuick:AutoContrast#n", n read from the name) and switch the
// marking of the application's distance range. Selections go through
// AppInterface::select with the workspace's selection mode set to "new" for
// the call and restored afterwards.
#include <zylib/command/Command.h>
#include <zylib/ui/CanvasViewer.h>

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

} // namespace Commands
