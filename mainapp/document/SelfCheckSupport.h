#pragma once
// What the program's self-checks ("-unittest,<name>") share. Each file with
// checks registers them itself with Zy::UnitTest; document/ is the lowest
// folder all of those files may include (docs/mainapp-layers.md), so what the
// checks share lives here: the order "all" runs them in.

// The ranks (Zy::UnitTest) of the program's checks: "all" runs them in this
// order, the one they have always run in; a check may find the workspace, the
// main window and the settings as those before it left them. The plug-ins'
// checks carry no rank (0): they run after the Flash views' and before the
// program's own, in the order the plug-ins registered them.
namespace SelfCheckRank {
enum : int {
    ScannerGuiView = -2,
    FlashViews = -1,
    Resources = 10,
    Settings = 20,
    Workspace = 30,
    View3d = 40,
    WorkspaceView = 50,
    View2dTools = 60,
    View2dCommands = 70,
    ScanView = 80,
    NewClosesViews = 90,
    ScanFilter = 100,
    SpecialFilter = 110,
    QuickView = 120,
    View3dCommands = 130,
    Forensic = 140,
    CorrespondenceView = 150,
    CorrespondenceCommands = 160,
    Look = 170,
};
}
