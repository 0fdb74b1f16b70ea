/*
 * Builds the named commands for the 3-D view, the quick view, the camera and the overview map, and
 * hands them out as one list. build() fills a Table whose two vectors run in step, one owning the
 * commands and the other holding the plain pointers that callers get. createView3dCommands() lets
 * build() run once behind a flag, and a static initialiser at the end of the unnamed namespace
 * calls it at start-up. Order matters inside build(): a command that another one holds must be
 * made first, and since the table is emptied from the back, the holder is also the first to go at
 * exit.
 */
#include "view3d/View3dCommandTable.h"

#include "view2d/LineTools2d.h"
#include "view2d/Tools2d.h"
#include "view3d/App3dView.h"
#include "view3d/Camera3dCommands.h"
#include "view3d/Mesh3Command_Merge.h"
#include "view3d/OverviewCommands.h"
#include "view3d/PlovaCommand_View3d.h"
#include "view3d/QuickviewCommands.h"
#include "view3d/View3dCommand_Display.h"
#include "view3d/View3dCommand_Viewpoint.h"
#include "view3d/View3dInputModeCommands.h"

#include <zy3d/CameraHandlers.h>
#include <zy3d/adapters/ObjectHandlers.h>
#include <zy3d/adapters/PickHandlers.h>
#include <zy3d/adapters/QuickviewSelectionHandlers.h>
#include <zy3d/adapters/Select3dHandlers.h>
#include <zybase/Module.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/ManipulatorObserver.h>

#include <memory>
#include <mutex>
#include <tuple>

namespace Commands {

namespace {

namespace Z3 = ::Zy3dv4m8p0i23502t0;
using Zy::String;
using Mode = Zy::BaseWindowDef;

// The objects in the order made; destroyed in the reverse order at exit.
struct Table {
    // Owns the commands. Entry n here and entry n of list are the same object, so both vectors
    // must grow together.
    std::vector<std::unique_ptr<Zy::Command>> owned;
    // Plain pointers to the objects in owned, which is what callers of createView3dCommands() see.
    // They are valid for as long as the table itself.
    std::vector<Zy::Command *> list;
    ~Table()
    {
        // A vector does not promise the order in which it destroys its elements, so they are
        // popped from the back by hand. A toggle made after the commands it points to is therefore
        // gone before them.
        while (!owned.empty())
            owned.pop_back();
    }
    // Makes a C from the given arguments and returns it with its concrete type, so that build()
    // can pass it on to a later command. The pointer is only lent: the table keeps the ownership
    // and the caller must not delete it.
    template <class C, class... Args>
    C *add(Args &&...args)
    {
        auto *c = new C(std::forward<Args>(args)...);
        owned.emplace_back(c);
        list.push_back(c);
        return c;
    }
    // Takes over a command that a factory function has already made, for classes that are not
    // constructed by name in this file.
    void take(std::unique_ptr<Zy::Command> c)
    {
        // The plain pointer has to be read before the move on the next line, which leaves c empty;
        // the other way round a null would enter the list.
        list.push_back(c.get());
        owned.push_back(std::move(c));
    }
};

// Fills an empty table from top to bottom. The handler templates are given just a name, with their
// handler class and window mode fixed as template arguments, while the plain command classes also
// receive the resource module.
void build(Table &t)
{
    CApp3dView::Class(); // the run-time class record, unless it exists
    Zy::Module *m = Zy::getResourceModule();

    for (const char16_t *name : {u"Plova:View3d", u"Plova:Preview3d", u"Plova:Tomograph3d", u"Plova:Layout3d"})
        t.add<PlovaCommand_View3d>(String(name), m);

    // Kept in a variable because the navigation toggle further down needs the object itself, not
    // its name. The same holds for walk and fly.
    Zy::Command *examine =
        t.add<View3dCommand_NavigationHandler<Z3::CameraExaminingHandler, Mode::ModeExamine, 0>>(String(u"View3d:Examine"));
    t.add<View3dCommand_NavigationHandler<Z3::CameraZrollingHandler, Mode::ModeRoll, 0>>(String(u"View3d:Roll"));
    Zy::Command *walk =
        t.add<View3dCommand_NavigationHandler<Z3::CameraWalkingHandler, Mode::ModeWalk, 0>>(String(u"View3d:Walk"));
    t.add<View3dCommand_NavigationHandler<Z3::ObjectManipulationHandler, Mode::ModeManipulateObject, 1>>(
        String(u"View3d:ManipulateObject"));

    t.add<View3dCommand_ObjectHandler<Z3::ObjectTranslatingHandler, Mode::ModeTranslateObject, 0>>(
        String(u"Object3d:Translate"));
    t.add<View3dCommand_ObjectHandler<Z3::ObjectRollingHandler, Mode::ModeRollObject, 0>>(String(u"Object3d:Roll"));
    t.add<View3dCommand_ObjectHandler<Z3::ObjectRotatingHandler, Mode::ModeRotateObject, 0>>(String(u"Object3d:Rotate"));
    t.add<View3dCommand_ObjectHandler<Z3::ObjectRotatingXHandler, Mode::ModeRotateObjectX, 0>>(
        String(u"Object3d:RotateX"));
    t.add<View3dCommand_ObjectHandler<Z3::ObjectRotatingYHandler, Mode::ModeRotateObjectY, 0>>(
        String(u"Object3d:RotateY"));
    t.add<View3dCommand_ObjectHandler<Z3::ObjectRotatingZHandler, Mode::ModeRotateObjectZ, 0>>(
        String(u"Object3d:RotateZ"));

    t.add<SetReferencePointCommand<Z3::SetReferencePointHandler, Mode::ModeSetReferencePoint>>(
        String(u"View3d:SetReferencePoint"));
    // Has to be made before the two toggles below, since both of them take this pointer.
    Zy::Command *fly =
        t.add<View3dCommand_NavigationOutsideQuickView<Z3::CameraFlyingHandler, Mode::ModeFly>>(String(u"View3d:Fly"));
    t.add<View3dCommand_NavigationOutsideQuickView<Z3::CameraTranslatingHandler, Mode::ModeTranslateCamera>>(
        String(u"View3d:Move"));
    t.add<View3dCommand_set_rotation_point<Z3::SetRotationPointHandler, Mode::ModeSetRotationPoint>>(
        String(u"View3d:SetRotationPoint"));

    t.add<View3dCommand_define_cam_alignment_triangle_point<Z3::DefineCamAlignmentTrianglePointHandler,
                                                             Mode::ModeAlignTrianglePoint>>(
        String(u"View3d:AlignToTriangleNormal"));
    t.add<View3dCommand_ExamineSnapZ>(String(u"View3d:ExamineSnapZ"), m);
    // Switches between commands through the pointers given here, so no lookup by name is involved.
    // Both targets were made earlier and are destroyed later, which keeps the pointers valid for
    // the life of the toggle.
    t.add<View3dCommand_ToggleNavigationModes>(String(u"View3d:ToggleNavigationMode"), m, examine, fly);
    t.add<View3dCommand_ToggleWalk>(String(u"View3d:ToggleWalkMode"), m, walk, fly);
    // One class serves both directions, and the sign of the last argument tells them apart: 1 for
    // right, -1 for left.
    t.add<Camera3dCommand_RotateNinety>(String(u"Camera3d:RotateNinetyRight"), m, 1);
    t.add<Camera3dCommand_RotateNinety>(String(u"Camera3d:RotateNinetyLeft"), m, -1);

    t.add<View3dCommand_SelectPoints<Z3::SelectPoly3dHandler, Mode::ModeSelectPolygon, 0>>(
        String(u"View3d:SelectPolygon"));
    t.add<View3dCommand_SelectPoints<Z3::SelectPoly3dHandlerNew, Mode::ModeSelectPolygon3dNew, 0>>(
        String(u"View3d:SelectPolygon3dNew"));
    t.add<View3dCommand_SelectPoints<Z3::SelectBrush3dHandler, Mode::ModeSelectBrush3d, 1>>(
        String(u"View3d:SelectBrush3d"));
    t.add<View3dCommand_MeasureObjects<Z3::MeasureObject3dHandler, Mode::ModeMeasureObject, 1>>(
        String(u"View3d:MeasureObjects"));

    t.add<View3dCommand_AddSelectedPoints>(String(u"View3d:AddSelectedPoints"), m);
    t.add<View3dCommand_TooglePointSizeAdjustment>(String(u"View3d:TogglePointSizeAdjustment"), m);
    t.add<View3dCommand_ToggleTomograph>(String(u"View3d:ToggleTomograph"), m);
    t.add<View3dCommand_ToggleViewPartOptimization>(String(u"View3d:ToggleViewPartOptimization"), m);
    t.add<View3dCommand_ZoomToObject>(String(u"View3d:ZoomToObject"), m);
    t.add<View3dCommand_VisibleAll>(String(u"View3d:VisibleAll"), m);
    t.add<View3dCommand_DeleteSelected>(String(u"Selected3d:Delete"), m);
    t.add<Object3Command_Texture>(String(u"Object3d:Texture"), m);
    t.add<Mesh3Command_Merge>(String(u"_3Mesh:Merge2"), m);
    t.add<View3dCommand_ExportObjects>(String(u"View3d:ExportObjects"), m);
    t.add<View3dCommand_ExportScans>(String(u"View3d:ExportScans"), m);
    // The two viewpoint factories return an owning pointer, so the result goes through take() and
    // not add().
    t.take(makeCreateViewpointCommand(String(u"View3d:CreateViewpoint"), m));
    t.take(makeManageViewpointsCommand(String(u"View3d:ManageViewpoints"), m));
    // Makes twenty commands, "View3d:SetViewpoint#0" to "View3d:SetViewpoint#19". The number is
    // part of the name, so a menu entry for #20 would find no command from this table.
    for (int i = 0; i < 20; ++i)
        t.add<View3dCommand_SetViewpoint>(String(u"View3d:SetViewpoint#") + String::number(int64_t(i)), m);
    t.add<View3dCommand_NextViewpoint>(String(u"View3d:NextViewpoint"), m);
    t.add<View3dCommand_PrevViewpoint>(String(u"View3d:PrevViewpoint"), m);
    t.add<View3dCommand_Viewpoints>(String(u"View3d:Viewpoints"), m);

    // Must come before the loop over the kinds, which hands this command to each of its variants.
    Zy::Command *identify = t.add<ScanBasedHandlerCommand<Z3::QuickviewIdentifyObjectsHandler, Mode::ModeIdentifyObjects, 0>>(
        String(u"ViewQuick:IdentifyObjects"));
    t.add<DocumentationObjectHandlerCommand<Z3::CreateDocumentationObjectHandler, Mode::ModeDocumentationObject, 1>>(
        String(u"View3d:CreatePointDocumentationObject"));
    // Named after the command above: "ViewQuick:IdentifyObjects#<kind>".
    for (int kind = 0; kind < Zy::ClassNames::Count; ++kind)
        t.add<InputViewHandler_IdentifyObjects>(identify, kind, m);
    t.add<MeasureLineHandlerCommand<Z3::QuickviewMeasureLineHandler, Mode::ModeMeasureLine, 0>>(
        String(u"ViewQuick:MeasureLine"));
    t.add<InteractivePipeHandlerCommand<Z3::QuickviewSelectPipeHandler, Mode::ModeSelectPipe, 0>>(
        String(u"ViewQuick:InteractivePipe"));

    // Each of these five pairs a quick view handler with a 2-D handler under a single name, and
    // each handler brings its own window mode. The 2-D mode of the polygon pair,
    // ModeSelectPolygon, is also the mode of "View3d:SelectPolygon" above, so a change to it
    // touches both commands.
    t.add<Quick2dViewComboHandlerCommand<Z3::Quickview3dPolygonSelectionHandler, Mode::ModeQuickSelectPolygon,
                                         SelectPolyHandler, Mode::ModeSelectPolygon>>(String(u"View2d:SelectPolygon"));
    t.add<Quick2dViewComboHandlerCommand<Z3::QuickviewLineSelectionHandler, Mode::ModeQuickSelectLine,
                                         SelectLineHandler, Mode::ModeSelectLine2d>>(String(u"View2d:SelectLine"));
    t.add<Quick2dViewComboHandlerCommand<Z3::Quickview3dEllipseSelectionHandler, Mode::ModeQuickSelectEllipse,
                                         SelectEllipseHandler, Mode::ModeSelectEllipse2d>>(
        String(u"View2d:SelectEllipse"));
    t.add<Quick2dViewComboHandlerCommand<Z3::Quickview3dCircleSelectionHandler, Mode::ModeQuickSelectCircle,
                                         SelectCircleHandler, Mode::ModeSelectCircle2d>>(
        String(u"View2d:SelectCircle"));
    t.add<Quick2dViewComboHandlerCommand<Z3::Quickview3dRectSelectionHandler, Mode::ModeQuickSelectRect,
                                         SelectRectHandler, Mode::ModeSelectRect2d>>(
        String(u"View2d:SelectRectangle"));

    t.add<QuickviewCommand_ToggleMarkDistanceRange>(String(u"ViewQuick:ToggleMarkDistanceRange"), m);
    t.add<QuickviewCommand_SelectAll>(String(u"ViewQuick:SelectAll"), m);
    t.add<QuickviewCommand_ClearSelection>(String(u"ViewQuick:ClearSelection"), m);
    // The upper bound is included, so this makes seven commands, from "#0" to "#6".
    for (int level = 0; level <= 6; ++level)
        t.add<QuickviewCommand_AutoContrast>(String(u"ViewQuick:AutoContrast#") + String::number(int64_t(level)), m);
    t.add<PlaneCommand_IntersectionPoint>(String(u"Plane:IntersectionPoint"), m);

    t.add<Camera3dCommand_Properties>(String(u"Camera3d:Properties"), m);
    // Both projections are kept by pointer for the toggle two lines down, so they have to be made
    // before it.
    auto *ortho = t.add<Camera3dCommand_Orthographic>(String(u"Camera3d:Orthographic"), m);
    auto *persp = t.add<Camera3dCommand_Perspective>(String(u"Camera3d:Perspective"), m);
    t.add<Camera3dCommand_TogglePerspOrtho>(String(u"Camera3d:ToggleCameraPerspOrtho"), m, ortho, persp);
    t.add<Camera3dCommand_ViewAll>(String(u"Camera3d:ViewAll"), m);
    // The two families use opposite codes for the same name.
    const std::pair<const char16_t *, int> views[] = {{u"Camera3d:View#+X", -1}, {u"Camera3d:View#+Y", -2},
                                                      {u"Camera3d:View#+Z", -3}, {u"Camera3d:View#-X", 0},
                                                      {u"Camera3d:View#-Y", 1},  {u"Camera3d:View#-Z", 2}};
    // The code here is the bitwise complement of the one the ViewAll family uses for the same
    // axis. For "+Y" this table has -2 and the other has 1, and ~1 is -2; copying a row from one
    // table to the other would turn the view round.
    for (const auto &[name, code] : views)
        t.add<Camera3dCommand_ViewXYZ>(String(name), m, code);
    const std::pair<const char16_t *, int> viewAlls[] = {{u"Camera3d:ViewAll#+X", 0},  {u"Camera3d:ViewAll#+Y", 1},
                                                         {u"Camera3d:ViewAll#+Z", 2},  {u"Camera3d:ViewAll#-X", -1},
                                                         {u"Camera3d:ViewAll#-Y", -2}, {u"Camera3d:ViewAll#-Z", -3}};
    for (const auto &[name, code] : viewAlls)
        t.add<Camera3dCommand_ViewAllXYZ>(String(name), m, code);
    t.add<Camera3dCommand_ViewAllISO>(String(u"Camera3d:ViewISO_TOP_R"), m, -1.f, 0.f, -1.f);
    t.add<Camera3dCommand_ViewAllISO>(String(u"Camera3d:ViewISO_TOP_L"), m, 0.f, -1.f, -1.f);
    t.add<Camera3dCommand_ViewAllISO>(String(u"Camera3d:ViewISO_BOT_R"), m, 1.f, 0.f, -1.f);
    t.add<Camera3dCommand_ViewAllISO>(String(u"Camera3d:ViewISO_BOT_L"), m, 0.f, 1.f, -1.f);
    // The flag picks the direction of the step: true for the next viewing direction, false for the
    // previous one.
    t.add<Camera3dCommand_ViewNext>(String(u"Camera3d:ActivateNextViewingDirection"), m, true);
    t.add<Camera3dCommand_ViewNext>(String(u"Camera3d:ActivatePrevViewingDirection"), m, false);
    t.add<Camera3dCommand_ViewSnap>(String(u"Camera3d:ViewSnap"), m);

    // The manipulation handles' history (the active ManipulatorObserver).
    using Manip = Zy::ManipulatorObserver;
    // Each row holds a name, the test that enables the command and the action it runs. Undo and
    // UndoAll share canUndo, because both need at least one step to take back.
    const std::tuple<const char16_t *, bool (Manip::*)() const, bool (Manip::*)()> manipulator[] = {
        {u"Object3D:ManipulatorUndo", &Manip::canUndo, &Manip::undo},
        {u"Object3D:ManipulatorRedo", &Manip::canRedo, &Manip::redo},
        {u"Object3D:ManipulatorUndoAll", &Manip::canUndo, &Manip::undoAll}};
    // The lambdas copy the member pointers by naming them in the capture. The commands outlive
    // this local array, so a reference into it would dangle, and C++17 does not let a structured
    // binding be captured directly.
    for (const auto &[name, can, run] : manipulator)
        t.add<Zy::FunctionCommand>(
            String(name),
            [run = run](Zy::StateContext *) {
                // The observer is looked up at each run and not when the command is made, as the
                // active one can change. With none active the command does nothing and returns an
                // empty pointer.
                if (Zy::SmartPtr<Manip> obs = Manip::active())
                    ((*obs).*run)();
                return Zy::SmartPtr<Zy::BaseNode>();
            },
            [can = can](Zy::StateContext *) {
                Zy::SmartPtr<Manip> obs = Manip::active();
                // The null test comes first, so the member call is skipped when no observer is
                // active and the command shows as disabled.
                return Zy::Evaluation{obs && ((*obs).*can)() ? Zy::Enabled : Zy::Disabled, Zy::NoMark};
            },
            m);

    // The overview map and the grid it shows.
    t.add<CreateCommand_OverView>(String(u"OverView:CreateOverView"), m);
    t.add<OverViewCommand_SetNavigationMode>(String(u"Overview:SetNavigationMode#FollowMe"), m, 0);
    t.add<OverViewCommand_SetNavigationMode>(String(u"Overview:SetNavigationMode#Navigate"), m, 1);
    const char16_t *const directions[] = {u"Overview:SetCamDirMode#Top", u"Overview:SetCamDirMode#Left",
                                          u"Overview:SetCamDirMode#Right", u"Overview:SetCamDirMode#Back",
                                          u"Overview:SetCamDirMode#Front"};
    // The index into directions is also the mode that is passed on, so "#Top" gets 0 and "#Front"
    // gets 4. Reordering the array changes what the names do, and the bound of 5 has to follow its
    // length.
    for (int mode = 0; mode < 5; ++mode)
        t.add<OverviewCommand_SetCamDirMode>(String(directions[mode]), m, mode);
    t.add<OverviewCommand_SwitchGrid>(String(u"Overview:ShowGrid"), m, true);
    t.add<OverviewCommand_SwitchGrid>(String(u"Overview:HideGrid"), m, false);
    t.add<OverviewCommand_ViewAll>(String(u"Overview:ViewAll"), m);
    t.add<Grid3dCommand_AttachToCamera>(String(u"Grid3d:AttachToCamera"), m);
}

// Made before the application object starts.
[[maybe_unused]] const bool s_made = !createView3dCommands().empty();

} // namespace

// Answers the finished list by reference. Nothing is added after the first call, so callers may
// keep the reference and the pointers until the table is destroyed at exit.
const std::vector<Zy::Command *> &createView3dCommands()
{
    // The dispatcher the commands register with outlives them.
    Zy::UIDispatcher::the();
    // Has to stay below the dispatcher call: static objects are destroyed in the reverse order of
    // their construction, and the commands need the dispatcher to the last.
    static Table table;
    static std::once_flag once;
    // Threads arriving during the first call wait here until the table is full. build() must not
    // call createView3dCommands() itself, since entering the same flag again from inside would
    // deadlock.
    std::call_once(once, [] { build(table); });
    return table.list;
}

} // namespace Commands
