#pragma once
// What the program's self-checks ("-unittest,<name>") share. Each file with
// checks registers them itself with Zy::UnitTest; document/ is the lowest
// folder all of those files may include (docs/mainapp-layers.md), so what the
// checks share lives here: the order "all" runs them in, and the scans and
// input they work with.

#include <zylib/app/SelfCheckMenus.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBaseBlockLift.h>

#include <QEvent>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;

namespace Zyv4m8p0i23502t0 {
class ModelContext;
class RootObject;
}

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
    StatusPanes = 95,
    CellReadout = 96,
    ScanMirror = 97,
    ScanMirrorReopened = 98,
    ScanFilter = 100,
    SpecialFilter = 110,
    PlaneAlignment = 115,
    LayerManager = 117,
    QuickView = 120,
    View3dCommands = 130,
    TomographView = 135,
    Forensic = 140,
    CorrespondenceView = 150,
    CorrespondenceCommands = 160,
    Look = 170,
};
}

// A scan `cols` x `rows` under the workspace root (the caller holds the model
// lock) whose colour names its cell: red = column % 256, green = row % 256,
// blue = 20 + 40 x (column / 256) + 8 x (row / 256).
Zy::SmartPtr<Zy::PtSetObject> makeCellScan(Zy::RootObject *root, const char16_t *name, int cols, int rows);
// The cell a colour of makeCellScan's names.
QPoint cellOfColour(QRgb c);

// The workspace's first scan in tree order, or none.
Zy::SmartPtr<Zy::PtSetObject> firstScanOf(Zy::ModelContext *ctx, Zy::RootObject *root);

// Runs a check on a workspace with a scan: the 2-D checks work on the
// workspace's first scan; a workspace without one gets a grid for the check's
// time.
QString onAScan(QString (*check)());

// A mouse event sent to `w` at `pos` (window coordinates).
void sendMouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons);

// While it lives, the question box the program shows next is shown (an
// unattended start blocks boxes) and answered as the user does, with its
// "Yes" button; `asked` tells whether one came.
class YesToTheNextBox
{
public:
    YesToTheNextBox();
    ~YesToTheNextBox();
    YesToTheNextBox(const YesToTheNextBox &) = delete;
    YesToTheNextBox &operator=(const YesToTheNextBox &) = delete;
    bool asked() const { return m_asked; }

private:
    std::unique_ptr<Zy::DlgBaseBlockLift> m_shown;
    std::unique_ptr<QTimer> m_timer;
    bool m_asked = false;
};

// The menu bar walked as a user does (chooseFromMenuBar, menuBarItem).
using Zy::chooseFromMenuBar;
using Zy::menuBarItem;
using Zy::MenuItemSeen;
