// Without OpenGL (Qt's offscreen platform) a 3-D view is not created: the
// creation answers -1, the code is on the workspace root, nothing crashes.
#include <app/App.h>
#include <view3d/App3dView.h>

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/model/Exception.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/scan/PolarConverter.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <gtest/gtest.h>

using namespace Zy;

TEST(App3dViewNoGl, CreationAnswersMinusOneAndRecordsTheCode)
{
    // The environment must be set before the QApplication is constructed, because Qt chooses its
    // platform plugin there. Setting it later would leave the test on the desktop's real display,
    // where OpenGL may work and the creation would not answer -1.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // QApplication keeps references to argc and argv, so both are locals that outlive it instead
    // of temporaries.
    int argc = 1;
    char name[] = "mainapp_view3d_nogl_tests";
    char *argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    {
        // The program object, the parent widget and the view all live in this inner block. They
        // are destroyed at its end while the QApplication still exists, which widgets require.
        CAppApp app;
        ASSERT_TRUE(app.AppObject::InitInstance());
        app.createDocTemplates();
        app.OnFileNew();
        SmartPtr<ModelContext> ctx = Models::instance()->context();
        ASSERT_TRUE(ctx);
        RootObject *root = ctx->getRoot();
        // Start-up may already have left records on the root, so the test compares with this count
        // and not with zero. The count is also the index of the next record: with 2 records
        // before, the new one is number 2.
        const int before = root->getNumExceptions();

        QWidget parent;
        SmartPtr<CApp3dView> view;
        EXPECT_EQ(createApp3dView(&parent, nullptr, BaseWindowDef::Role3d, &view), -1);
        // A failed creation still hands out a view object through the last argument. Callers
        // therefore can't take a non-null view as success; the answer of -1 and the null viewer
        // tell them.
        ASSERT_TRUE(view);
        EXPECT_EQ(view->getOglViewer(), nullptr);
        EXPECT_EQ(view->getWindow(), nullptr);
        // This must stop the test on a mismatch, since the next line reads the record at index
        // `before`, which exists only if one was added.
        ASSERT_EQ(root->getNumExceptions(), before + 1);
        EXPECT_EQ(root->getException(before)->getCode(), 1);
        // Every operation goes on without a viewer.
        view->redraw();
        // These calls stand for the events a window may still deliver to such a view: resizing,
        // cursor movement and focus changes. Each one has to cope with the null viewer by itself.
        view->onSize(10, 10);
        view->updateState(QPoint());
        view->onFocusIn();
        view->onFocusOut();
        EXPECT_TRUE(view->getBaseViewParam());
        view->destroyWindow();

        // The factories that need OpenGL: no offscreen view (99 "OpenGL"
        // reported), no photographer.
        {
            ExceptionHandler caught;
            SmartPtr<Object> obj(new Object);
            EXPECT_EQ(app.createView3dOffscreen(32, 24, obj, nullptr), nullptr);
            // Counted before the photographer is tried, so the single report belongs to the
            // offscreen view alone. The assertion also guards the two reads of element 0 below.
            ASSERT_EQ(caught.getExceptions().size(), 1u);
            EXPECT_EQ(caught.getExceptions()[0]->getCode(), 99);
            EXPECT_TRUE(caught.getExceptions()[0]->getInfo() == String(u"OpenGL"));
            caught.takeExceptions();
            EXPECT_FALSE(app.createPhotographer3D(obj, 32, 24));
        }
        app.closeDocuments();
    }
}

// The texts of the camera status from their values, the count abbreviation
// and the angle normalisation, with the display units set by a stand-in for
// the application's settings.
TEST(App3dViewStatusTexts, TablesOfTheCameraStatus)
{
    // Counts are rounded to whole units with halves going up: 1500 is 1.5 K and becomes 2 K,
    // 2500000 is 2.5 M and becomes 3 M. Exactly 1000 stays as it is, and 999999 becomes 1000 K
    // without being carried over to 1 M. G is the last unit, so 7e15 gives 7000000 G and not a
    // larger prefix.
    struct Count {
        double in, out;
        const char *suffix;
    } counts[] = {{1000, 1000, ""}, {1500, 2, "K"},       {999999, 1000, "K"}, {1000001, 1000, "K"},
                  {2500000, 3, "M"}, {2.5e9, 3, "G"},     {7e15, 7000000, "G"}, {0, 0, ""}};
    for (const Count &c : counts) {
        double n = c.in;
        // The function changes both arguments in place. The suffix starts as "x" so that a small
        // count passes only if the function really clears it; starting empty would hide a suffix
        // left untouched.
        QString suffix = QStringLiteral("x");
        CApp3dView::abbreviateCount(n, suffix);
        EXPECT_EQ(n, c.out) << c.in;
        EXPECT_EQ(suffix, QString::fromLatin1(c.suffix)) << c.in;
    }
    // The result lies from 0 up to but not including a full turn. -0.5 gains 2 pi and gives
    // 5.783..., 7.0 loses 2 pi and gives 0.716..., and exactly 2 pi comes back as 0.
    struct Angle {
        double in, out;
    } angles[] = {{-0.5, 5.783185307179586}, {7.0, 0.7168146928204138}, {6.283185307179586, 0}, {1.25, 1.25}};
    for (const Angle &a : angles)
        EXPECT_DOUBLE_EQ(normalizeAngle2Pi(a.in), a.out) << a.in;

    // The percentage is 100 divided by the factor, so 3 gives 33. Both numbers are padded to three
    // characters, which keeps the status text from jumping as the factor changes.
    EXPECT_EQ(CApp3dView::detailText(3), QStringLiteral("Detail:  33%  Subsample:   3"));
    EXPECT_EQ(CApp3dView::detailText(1), QStringLiteral("Detail: 100%  Subsample:   1"));
    // A factor of 0 or below has no detail: an empty text, never a division by zero.
    EXPECT_EQ(CApp3dView::detailText(0), QString());
    EXPECT_EQ(CApp3dView::detailText(-2), QString());
    // 1000 is the largest count shown in full. 2500000 goes through the abbreviation first, giving
    // 3 and "M", and the 3 is then padded to three characters.
    EXPECT_EQ(CApp3dView::renderedPointsText(1000), QStringLiteral("Pts: 1000"));
    EXPECT_EQ(CApp3dView::renderedPointsText(2500000), QStringLiteral("Pts:   3M"));
    // Each coordinate has two decimals and is padded to at least six characters; a longer number
    // widens its field and isn't cut. 1000000.125 is exact in binary, so the expected .13 fixes
    // that this tie is rounded up.
    EXPECT_EQ(CApp3dView::positionText(1.006, -2.0, 1e6 + 0.125), QStringLiteral("Pos:   1.01  -2.00 1000000.13"));

    // The position in this list is the load state, 0 to 6, so a new state needs an entry here and
    // a larger loop bound below. Only states 1 and 2 use the percentage, and the space after "42%"
    // in state 1 belongs to the expected text.
    const char *loads[] = {"", "Loading Vis: 42% ", "Loading Inv: 42%", "Completing...", "Retrying...",
                           "Loading Done", ""};
    for (int state = 0; state <= 6; ++state)
        EXPECT_EQ(CApp3dView::loadStateText(state, 42.0), QString::fromLatin1(loads[state])) << state;

    // Degrees and metres unless the settings say otherwise.
    const QString deg = QString::fromUtf8("\u00b0");
    // The second angle is shown as -90 minus the value passed: -90 gives 0.00 here, and -120 gives
    // 30.00 in the next check. The flag decides how the last value is read: when true it is an
    // angle in radians, so 1.047... becomes 60 degrees; when false it is a length in metres.
    EXPECT_EQ(CApp3dView::viewAnglesText(30, -90, true, 1.0471975511965976),
              QStringLiteral("View: 30.00%1 0.00%1 w: 60.00%1").arg(deg));
    EXPECT_EQ(CApp3dView::viewAnglesText(-45, -120, false, 12.5), QStringLiteral("View: -45.00%1 30.00%1 w: 12.50m").arg(deg));
    // Gon and millimetres from the settings.
    auto old = LengthConverterOnUsage::setUnitSource([](int attribute) { return attribute == 113 ? 2 : attribute == 115 ? 2 : 0; });
    // A right angle is 100 gon, and the second angle again comes out as 0 before it is converted.
    // The flag is false, so 0.25 is a length and the millimetre setting turns it into 250.
    EXPECT_EQ(CApp3dView::viewAnglesText(90, -90, false, 0.25), QStringLiteral("View: 100.00gon 0.00gon w: 250.00mm"));
    // The unit source is set by a static call and outlives this test, so the former one is put
    // back. The check above is an EXPECT and not an ASSERT, so this line is reached even when the
    // texts differ.
    LengthConverterOnUsage::setUnitSource(old);
}

// ---- the camera rules and the command table

#include <view3d/Camera3dCommands.h>
#include <view3d/QuickviewCommands.h>
#include <view3d/View3dCommandTable.h>
#include <zylib/command/MenuResource.h>
#include <zylib/command/UIDispatcher.h>
#include <zybase/Module.h>
#include <zybase/Log.h>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
using V3 = Zy3dv4m8p0i23502t0::Vec3d;

// The tolerance applies to the length of the difference, so one check covers all three components.
// It compares lengths as well as directions: a vector pointing the right way but scaled
// differently fails. `what` names the table row in the message.
void expectVec(const V3 &got, const V3 &want, const std::string &what)
{
    EXPECT_NEAR((got - want).norm(), 0.0, 1e-12) << what << ": got " << got.transpose() << ", want " << want.transpose();
}
} // namespace

// The twelve axis commands, with and without Shift: the View# and ViewAll#
// families carry opposite codes for one name; up is +Z except along Z.
TEST(Camera3dRules, AxisCommandsLookAlongTheirAxisAndShiftReverses)
{
    // A row holds the expected direction and up vector twice, without and with Shift. Shift
    // negates the direction; the up vector changes only for the views along Z.
    struct Case {
        const char16_t *name;
        V3 dir, up, shiftedDir, shiftedUp;
    };
    // Along Z the up vector can't be Z too, as it would be parallel to the line of sight and leave
    // the picture's rotation open. Looking down uses +Y as up and looking up uses -Y, so the two
    // are opposite in up as well as in direction.
    const V3 z(0, 0, 1), y(0, 1, 0), my(0, -1, 0);
    const Case cases[] = {
        {u"Camera3d:View#+X", {-1, 0, 0}, z, {1, 0, 0}, z},     {u"Camera3d:View#+Y", {0, -1, 0}, z, {0, 1, 0}, z},
        {u"Camera3d:View#+Z", {0, 0, -1}, y, {0, 0, 1}, my},    {u"Camera3d:View#-X", {1, 0, 0}, z, {-1, 0, 0}, z},
        {u"Camera3d:View#-Y", {0, 1, 0}, z, {0, -1, 0}, z},     {u"Camera3d:View#-Z", {0, 0, 1}, my, {0, 0, -1}, y},
        {u"Camera3d:ViewAll#+X", {1, 0, 0}, z, {-1, 0, 0}, z}, {u"Camera3d:ViewAll#+Y", {0, 1, 0}, z, {0, -1, 0}, z},
        {u"Camera3d:ViewAll#+Z", {0, 0, 1}, my, {0, 0, -1}, y}, {u"Camera3d:ViewAll#-X", {-1, 0, 0}, z, {1, 0, 0}, z},
        {u"Camera3d:ViewAll#-Y", {0, -1, 0}, z, {0, 1, 0}, z}, {u"Camera3d:ViewAll#-Z", {0, 0, -1}, y, {0, 0, 1}, my},
    };
    for (const Case &c : cases) {
        const std::string name = String(c.name).toQString().toStdString();
        // The cast gives null both for an unknown name and for a command of another class, so the
        // assertion below covers both cases before the pointer is used.
        auto *cmd = dynamic_cast<Commands::Camera3dCommand_ViewXYZ *>(UIDispatcher::the().getCommand(String(c.name)));
        ASSERT_NE(cmd, nullptr) << name;
        V3 dir, up;
        // The axis code is taken from the registered command and not from the table. The check
        // thus covers the whole path from name to code to vectors: a wrong code on a command fails
        // here even if the direction rule is right.
        Commands::axisViewDirection(cmd->axisCode(), false, dir, up);
        expectVec(dir, c.dir, name);
        expectVec(up, c.up, name);
        Commands::axisViewDirection(cmd->axisCode(), true, dir, up);
        expectVec(dir, c.shiftedDir, name + " with Shift");
        expectVec(up, c.shiftedUp, name + " with Shift");
    }
    // The oblique views: x and y turn round with Shift, z stays.
    auto *iso = dynamic_cast<Commands::Camera3dCommand_ViewAllISO *>(
        UIDispatcher::the().getCommand(String(u"Camera3d:ViewISO_TOP_R")));
    ASSERT_NE(iso, nullptr);
    // The expected directions are not unit vectors: (-1, 0, -1) has length 1.41. Normalising them
    // inside the rule would break these two checks.
    expectVec(Commands::isoViewDirection(iso->direction(), false), V3(-1, 0, -1), "ISO");
    expectVec(Commands::isoViewDirection(iso->direction(), true), V3(1, 0, -1), "ISO with Shift");
}

TEST(Camera3dRules, SteppingWrapsBothWaysAndSnappingGoesToTheNearestQuarterTurn)
{
    // The arguments are the current index, the number of entries and the step. With 3 entries, 2 +
    // 1 runs past the end and gives 0, and 0 - 1 runs below the start and gives 2. With no entries
    // there is no valid index, so the answer is -1 in both directions.
    EXPECT_EQ(Commands::steppedIndex(2, 3, 1), 0);
    EXPECT_EQ(Commands::steppedIndex(0, 3, -1), 2);
    EXPECT_EQ(Commands::steppedIndex(1, 3, 1), 2);
    EXPECT_EQ(Commands::steppedIndex(0, 0, 1), -1); // nothing to step to
    EXPECT_EQ(Commands::steppedIndex(0, 0, -1), -1);
    struct Snap {
        double rotX, rotZ, wantX, wantZ;
    };
    // rotX is measured from -180; X snaps after adding 180.
    const Snap snaps[] = {{10, 0, 0, 0},       {-170, 135, -180, 90}, {-90, 136, -90, 180},
                          {-100, 340, -90, 360}, {-135, 45, -180, 0},  {-44, 225, 0, 180}};
    // Traced for the row (-135, 45): -135 + 180 is 45, halfway between 0 and 90, and a tie goes to
    // the lower quarter, so X is 0 - 180 = -180; Z is a tie as well and gives 0. One degree more
    // tips it over: Z of 135 gives 90 but 136 gives 180. Z isn't reduced to a single turn, so 340
    // snaps to 360 and not to 0.
    for (const Snap &s : snaps) {
        const auto [x, z] = Commands::snappedCameraAngles(s.rotX, s.rotZ);
        EXPECT_DOUBLE_EQ(x, s.wantX) << s.rotX;
        EXPECT_DOUBLE_EQ(z, s.wantZ) << s.rotZ;
    }
}

// Which menu the 3-D view opens: by role, objects under the cursor, Ctrl,
// the selection and whether the point lies in the shown point selection.
TEST(App3dViewContextMenu, ChoiceFollowsRoleHitCtrlAndSelection)
{
    using Facts = CApp3dView::ContextMenuFacts;
    using Choice = CApp3dView::ContextMenuChoice;
    struct Case {
        const char *what;
        Facts facts;
        QString name;
        bool select;
        Choice::Context context;
    };
    // Short names for the two roles, which follow different rules. In the 3-D view an object hit
    // or Ctrl leaves the menu name empty. In the quick view a point inside the shown selection
    // gives "Points2dMenu" whatever was hit and whether or not Ctrl is held.
    const int q = BaseWindowDef::RoleQuickView, v = BaseWindowDef::Role3d;
    const Case cases[] = {
        {"nothing under the cursor", {v, false, false, 0, false, true, false}, "View3dMenu", true, Choice::Listed},
        {"something else selected", {v, false, false, 2, false, true, false}, "View3dMenu", false, Choice::Listed},
        {"an object under the cursor", {v, true, false, 0, false, true, false}, "", false, Choice::Listed},
        {"Ctrl held", {v, false, true, 0, false, true, false}, "", false, Choice::Listed},
        {"quick view", {q, false, false, 0, false, true, false}, "Scan3dMenu", true, Choice::ShownObject},
        {"quick view in the points", {q, false, false, 3, false, true, true}, "Points2dMenu", true,
         Choice::PointReference},
        {"quick view, object hit", {q, true, false, 0, false, true, false}, "", false, Choice::Listed},
        {"quick view, object hit, scan selected", {q, true, false, 1, true, true, false}, "", false,
         Choice::ShownObject},
        {"quick view, object hit, in the points", {q, true, false, 1, true, true, true}, "Points2dMenu", false,
         Choice::PointReference},
        {"quick view, Ctrl in the points", {q, false, true, 1, true, true, true}, "Points2dMenu", false,
         Choice::PointReference},
    };
    for (const Case &c : cases) {
        // The choice depends only on the plain facts handed in, so the rules can be tested without
        // a window, a viewer or a document. In the 3-D view rows an existing selection stops the
        // shown object from being selected; in the quick view it doesn't, as the row with 3
        // selected objects shows.
        const Choice got = CApp3dView::chooseContextMenu(c.facts);
        EXPECT_EQ(got.name, c.name) << c.what;
        EXPECT_EQ(got.selectShownObject, c.select) << c.what;
        EXPECT_EQ(got.context, c.context) << c.what;
    }
}

// One start-up table makes the commands in a fixed order with their
// parameters; each is found by its name, bound or not.
TEST(View3dCommandTable, MadeOnceInOrderWithTheirParameters)
{
    // Held by reference because the next line compares addresses: a second call has to return the
    // same table and must not make the commands again.
    const std::vector<Command *> &table = Commands::createView3dCommands();
    EXPECT_EQ(&table, &Commands::createView3dCommands());
    // In the order made: all 113 objects.
    const char16_t *order[] = {
        u"Plova:View3d", u"Plova:Preview3d", u"Plova:Tomograph3d", u"Plova:Layout3d", u"View3d:Examine",
        u"View3d:Roll", u"View3d:Walk", u"View3d:ManipulateObject", u"Object3d:Translate", u"Object3d:Roll",
        u"Object3d:Rotate", u"Object3d:RotateX", u"Object3d:RotateY", u"Object3d:RotateZ",
        u"View3d:SetReferencePoint", u"View3d:Fly", u"View3d:Move", u"View3d:SetRotationPoint",
        u"View3d:AlignToTriangleNormal", u"View3d:ExamineSnapZ", u"View3d:ToggleNavigationMode",
        u"View3d:ToggleWalkMode", u"Camera3d:RotateNinetyRight", u"Camera3d:RotateNinetyLeft",
        u"View3d:SelectPolygon", u"View3d:SelectPolygon3dNew", u"View3d:SelectBrush3d", u"View3d:MeasureObjects",
        u"View3d:AddSelectedPoints", u"View3d:TogglePointSizeAdjustment", u"View3d:ToggleTomograph",
        u"View3d:ToggleViewPartOptimization", u"View3d:ZoomToObject", u"View3d:VisibleAll", u"Selected3d:Delete", u"Object3d:Texture",
        u"_3Mesh:Merge2",
        u"View3d:ExportObjects", u"View3d:ExportScans", u"View3d:CreateViewpoint", u"View3d:ManageViewpoints",
        u"View3d:SetViewpoint#0", u"View3d:SetViewpoint#1", u"View3d:SetViewpoint#2", u"View3d:SetViewpoint#3",
        u"View3d:SetViewpoint#4", u"View3d:SetViewpoint#5", u"View3d:SetViewpoint#6", u"View3d:SetViewpoint#7",
        u"View3d:SetViewpoint#8", u"View3d:SetViewpoint#9", u"View3d:SetViewpoint#10", u"View3d:SetViewpoint#11",
        u"View3d:SetViewpoint#12", u"View3d:SetViewpoint#13", u"View3d:SetViewpoint#14", u"View3d:SetViewpoint#15",
        u"View3d:SetViewpoint#16", u"View3d:SetViewpoint#17", u"View3d:SetViewpoint#18", u"View3d:SetViewpoint#19",
        u"View3d:NextViewpoint", u"View3d:PrevViewpoint", u"View3d:Viewpoints", u"ViewQuick:IdentifyObjects",
        u"View3d:CreatePointDocumentationObject", u"ViewQuick:IdentifyObjects#Sphere",
        u"ViewQuick:IdentifyObjects#CircularFlatTarget", u"ViewQuick:IdentifyObjects#Plane",
        u"ViewQuick:IdentifyObjects#CheckerboardTarget", u"ViewQuick:IdentifyObjects#Slab", u"ViewQuick:MeasureLine",
        u"ViewQuick:InteractivePipe", u"View2d:SelectPolygon",
        u"View2d:SelectLine", u"View2d:SelectEllipse", u"View2d:SelectCircle", u"View2d:SelectRectangle",
        u"ViewQuick:ToggleMarkDistanceRange", u"ViewQuick:SelectAll", u"ViewQuick:ClearSelection",
        u"ViewQuick:AutoContrast#0", u"ViewQuick:AutoContrast#1", u"ViewQuick:AutoContrast#2",
        u"ViewQuick:AutoContrast#3", u"ViewQuick:AutoContrast#4", u"ViewQuick:AutoContrast#5",
        u"ViewQuick:AutoContrast#6", u"Plane:IntersectionPoint", u"Camera3d:Properties", u"Camera3d:Orthographic", u"Camera3d:Perspective",
        u"Camera3d:ToggleCameraPerspOrtho", u"Camera3d:ViewAll", u"Camera3d:View#+X", u"Camera3d:View#+Y",
        u"Camera3d:View#+Z", u"Camera3d:View#-X", u"Camera3d:View#-Y", u"Camera3d:View#-Z", u"Camera3d:ViewAll#+X",
        u"Camera3d:ViewAll#+Y", u"Camera3d:ViewAll#+Z", u"Camera3d:ViewAll#-X", u"Camera3d:ViewAll#-Y",
        u"Camera3d:ViewAll#-Z", u"Camera3d:ViewISO_TOP_R", u"Camera3d:ViewISO_TOP_L", u"Camera3d:ViewISO_BOT_R",
        u"Camera3d:ViewISO_BOT_L", u"Camera3d:ActivateNextViewingDirection",
        u"Camera3d:ActivatePrevViewingDirection", u"Camera3d:ViewSnap",
    };
    // Ties the typed list to the intended number of commands. The offsets used below are computed
    // from the size of this list, so a name dropped by accident would shift the history and
    // overview checks onto the wrong entries.
    static_assert(std::size(order) == 113);
    // After them, the manipulation handles' history.
    const char16_t *history[] = {u"Object3D:ManipulatorUndo", u"Object3D:ManipulatorRedo",
                                 u"Object3D:ManipulatorUndoAll"};
    // Finds a command by name for the checks below. They use the result at once, so the name has
    // to be a registered one.
    auto param = [](const char16_t *name) { return UIDispatcher::the().getCommand(String(name)); };
    // Then the overview map's commands and the grid's.
    const char16_t *overview[] = {
        u"OverView:CreateOverView", u"Overview:SetNavigationMode#FollowMe", u"Overview:SetNavigationMode#Navigate",
        u"Overview:SetCamDirMode#Top", u"Overview:SetCamDirMode#Left", u"Overview:SetCamDirMode#Right",
        u"Overview:SetCamDirMode#Back", u"Overview:SetCamDirMode#Front", u"Overview:ShowGrid", u"Overview:HideGrid",
        u"Overview:ViewAll", u"Grid3d:AttachToCamera"};
    // The sum is 113 + 3 + 12 = 128. It must hold before the loops below index the table, since
    // operator[] on a vector does no range check.
    ASSERT_EQ(table.size(), std::size(order) + std::size(history) + std::size(overview));
    for (size_t i = 0; i < std::size(history); ++i)
        EXPECT_EQ(table[std::size(order) + i]->getName(), String(history[i])) << i;
    for (size_t i = 0; i < std::size(overview); ++i) {
        // The overview block starts after the first two lists, at index 113 + 3 = 116.
        Command *c = table[std::size(order) + std::size(history) + i];
        EXPECT_EQ(c->getName(), String(overview[i])) << i;
        // Compares pointers, not names: the dispatcher has to hand out the very object in the
        // table, not a second one registered under the same name.
        EXPECT_EQ(UIDispatcher::the().getCommand(String(overview[i])), c) << i;
    }
    // Their input descriptions: the creation is not offered on an overview
    // (type 9 role any disallowed); the grid switches allow it, view-all the
    // correspondence role 9 of type 8.
    struct Input {
        // `kind` is the single input kind expected. The two flags are the expected answers for two
        // sample viewers: `overview` for type 9 with role 4, `correspondence` for type 8 with role
        // 9.
        const char16_t *name;
        int kind;
        bool overview, correspondence;
    };
    const Input inputs[] = {{u"OverView:CreateOverView", 39, false, true},
                            {u"Overview:SetNavigationMode#Navigate", 40, true, true},
                            {u"Overview:SetCamDirMode#Front", 40, true, true},
                            {u"Overview:ShowGrid", 40, true, false},
                            {u"Overview:ViewAll", 40, false, true}};
    for (const Input &in : inputs) {
        CommandInputDescription *d = param(in.name)->getCommandInputDescription();
        // The whole list is compared, so a command that accepts a further input kind fails as
        // well.
        EXPECT_EQ(d->getInputKinds(), std::vector<int>{in.kind}) << String(in.name).toUtf8();
        EXPECT_EQ(d->isViewerAllowed(9, 4), in.overview) << String(in.name).toUtf8();
        EXPECT_EQ(d->isViewerAllowed(8, 9), in.correspondence) << String(in.name).toUtf8();
    }
    // The main list is checked for place and for lookup together. Inserting a command in the
    // middle makes every later row fail by one place, so the first failing index shows where the
    // order changed.
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(table[i]->getName(), String(order[i])) << i;
        EXPECT_EQ(UIDispatcher::the().getCommand(String(order[i])), table[i]) << i;
    }
    // The identification variants know their kind by their place.
    const char16_t *kinds[] = {u"ViewQuick:IdentifyObjects#Sphere", u"ViewQuick:IdentifyObjects#CircularFlatTarget",
                               u"ViewQuick:IdentifyObjects#Plane", u"ViewQuick:IdentifyObjects#CheckerboardTarget",
                               u"ViewQuick:IdentifyObjects#Slab"};
    // The kind is the position in the list above, from 0 for Sphere to 4 for Slab. Inserting a
    // kind between them renumbers those that follow.
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(dynamic_cast<Commands::InputViewHandler_IdentifyObjects *>(param(kinds[kind]))->index(), kind);
    // Right and left are one class with a sign as its parameter, so a swapped sign would pass the
    // order check above and show up only here.
    EXPECT_EQ(dynamic_cast<Commands::Camera3dCommand_RotateNinety *>(param(u"Camera3d:RotateNinetyRight"))->direction(), 1);
    EXPECT_EQ(dynamic_cast<Commands::Camera3dCommand_RotateNinety *>(param(u"Camera3d:RotateNinetyLeft"))->direction(), -1);
    EXPECT_TRUE(dynamic_cast<Commands::Camera3dCommand_ViewNext *>(param(u"Camera3d:ActivateNextViewingDirection"))->next());
    EXPECT_FALSE(dynamic_cast<Commands::Camera3dCommand_ViewNext *>(param(u"Camera3d:ActivatePrevViewingDirection"))->next());
    // All four directions have z = -1, so the two BOT views look downwards too. Each BOT direction
    // is the TOP one of the same side with x and y negated: BOT_R, (1, 0, -1), is also what TOP_R
    // gives with Shift.
    const std::pair<const char16_t *, V3> isos[] = {{u"Camera3d:ViewISO_TOP_R", {-1, 0, -1}},
                                                       {u"Camera3d:ViewISO_TOP_L", {0, -1, -1}},
                                                       {u"Camera3d:ViewISO_BOT_R", {1, 0, -1}},
                                                       {u"Camera3d:ViewISO_BOT_L", {0, 1, -1}}};
    for (const auto &[name, dir] : isos)
        expectVec(dynamic_cast<Commands::Camera3dCommand_ViewAllISO *>(param(name))->direction(), dir,
                  String(name).toQString().toStdString());
    // Codes 0, 1 and 2 look along +X, +Y and +Z; -1, -2 and -3 look the opposite way. The negative
    // codes are offset by one because 0 has no negative of its own: the opposite of code c is -1 -
    // c, so 2 pairs with -3.
    const std::pair<const char16_t *, int> codes[] = {
        {u"Camera3d:View#+X", -1},    {u"Camera3d:View#+Y", -2},    {u"Camera3d:View#+Z", -3},
        {u"Camera3d:View#-X", 0},     {u"Camera3d:View#-Y", 1},     {u"Camera3d:View#-Z", 2},
        {u"Camera3d:ViewAll#+X", 0},  {u"Camera3d:ViewAll#+Y", 1},  {u"Camera3d:ViewAll#+Z", 2},
        {u"Camera3d:ViewAll#-X", -1}, {u"Camera3d:ViewAll#-Y", -2}, {u"Camera3d:ViewAll#-Z", -3}};
    for (const auto &[name, code] : codes)
        EXPECT_EQ(dynamic_cast<Commands::Camera3dCommand_ViewXYZ *>(param(name))->axisCode(), code)
            << String(name).toQString().toStdString();
}

// The program's COMMANDS.XML binds the identifiers to these commands, and
// RESOURCE.H gives the identifiers their numbers; three identifiers are
// bound although RESOURCE.H lacks them, their commands work by name.
TEST(View3dCommandTable, CommandsXmlBindsTheIdentifiers)
{
    // Both files are read from the resources built into the program, so the test needs no path on
    // disk.
    QFile xml(QStringLiteral(":/zyplova/METADATA/COMMANDS.XML")), header(QStringLiteral(":/zyplova/METADATA/resource.h"));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    std::map<QString, QString> bound;
    QXmlStreamReader r(&xml);
    // atEnd() also becomes true when the reader meets an error, so a malformed file ends this loop
    // early with a partly filled map. The hasError() check after the loop tells that apart from a
    // real end.
    while (!r.atEnd()) {
        r.readNext();
        // Attributes are available only on the start element, so the other tokens are passed over.
        // If an identifier occurs twice, the later binding replaces the earlier one.
        if (r.isStartElement() && r.name() == QStringLiteral("command"))
            bound[r.attributes().value(QStringLiteral("id")).toString()] =
                r.attributes().value(QStringLiteral("object")).toString();
    }
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    std::map<QString, int> numbers;
    const QString text = QString::fromUtf8(header.readAll());
    // Takes only names followed by digits, so include guards and defines with a text value stay
    // out of the map.
    QRegularExpression define(QStringLiteral("#define\\s+(\\w+)\\s+(\\d+)"));
    for (auto it = define.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        numbers[m.captured(1)] = m.captured(2).toInt();
    }
    // One expected row: the identifier, its number in the header and the name of the command it is
    // bound to.
    struct Binding {
        const char *id;
        int number; // 0: not in RESOURCE.H
        const char *command;
    };
    // The similar identifiers use different families and so look in opposite directions:
    // ID_VIEW_XY goes to View#-Z, code 2, which looks along +Z, while ID_VIEW_TOP goes to
    // ViewAll#-Z, code -3, which looks straight down. View2d:SelectPolygonEdge isn't in the
    // command list of the test above, yet it must be found by name as well.
    const Binding bindings[] = {
        {"ID_EXAMINE3D", 45110, "View3d:Examine"}, {"ID_ROLL_CAMERA_3D", 45258, "View3d:Roll"},
        {"ID_WALK3D", 45565, "View3d:Walk"}, {"ID_MANIPULATE_OBJ", 0, "View3d:ManipulateObject"},
        {"ID_TRANSLATE_OBJECT", 45252, "Object3d:Translate"}, {"ID_ROLL_OBJECT", 45254, "Object3d:Roll"},
        {"ID_ROTATE_OBJECT", 45256, "Object3d:Rotate"}, {"ID_ROTATE_OBJECT_X", 45263, "Object3d:RotateX"},
        {"ID_ROTATE_OBJECT_Y", 45264, "Object3d:RotateY"}, {"ID_ROTATE_OBJECT_Z", 45265, "Object3d:RotateZ"},
        {"ID_FLY3D", 45109, "View3d:Fly"}, {"ID_MOVE_3D", 45187, "View3d:Move"},
        {"ID_SET_ROTATION_PT", 45192, "View3d:SetRotationPoint"}, {"ID_EXAMINE3D_SNAP_Z", 45570, "View3d:ExamineSnapZ"},
        {"ID_3D_TOGGLE_MODE", 45566, "View3d:ToggleNavigationMode"}, {"ID_3D_TOGGLE_WALK", 45567, "View3d:ToggleWalkMode"},
        {"ID_ROTATE_90_RIGHT", 45572, "Camera3d:RotateNinetyRight"}, {"ID_ROTATE_90_LEFT", 45571, "Camera3d:RotateNinetyLeft"},
        {"ID_SELECT_POLY", 45075, "View2d:SelectPolygon"}, {"ID_SELECT_LINE", 45071, "View2d:SelectLine"},
        {"ID_SELECT_POLY_EDGE", 45197, "View2d:SelectPolygonEdge"},
        {"ID_SELECT_ELLIPSE", 45159, "View2d:SelectEllipse"}, {"ID_SELECT_CIRCLE", 45163, "View2d:SelectCircle"},
        {"ID_SELECT_RECT", 45070, "View2d:SelectRectangle"}, {"ID_3DCAMERA", 45218, "Camera3d:Properties"},
        {"ID_3D_ORTHOCAMERA", 45102, "Camera3d:Orthographic"}, {"ID_3D_PERSPCAMERA", 45101, "Camera3d:Perspective"},
        {"ID_TOGGLE_CAMERA_PERSP_ORTHO", 45568, "Camera3d:ToggleCameraPerspOrtho"}, {"ID_VIEWALL", 45184, "Camera3d:ViewAll"},
        {"ID_VIEW_YZ", 45190, "Camera3d:View#-X"}, {"ID_VIEW_XZ", 45189, "Camera3d:View#-Y"},
        {"ID_VIEW_XY", 45188, "Camera3d:View#-Z"}, {"ID_VIEW_RIGHT", 45194, "Camera3d:ViewAll#-X"},
        {"ID_VIEW_BACK", 45195, "Camera3d:ViewAll#-Y"}, {"ID_VIEW_TOP", 45193, "Camera3d:ViewAll#-Z"},
        {"ID_VIEW_ISO_TOP_R", 45569, "Camera3d:ViewISO_TOP_R"}, {"ID_VIEW_ISO_TOP_L", 45575, "Camera3d:ViewISO_TOP_L"},
        {"ID_VIEW_ISO_BOT_R", 0, "Camera3d:ViewISO_BOT_R"}, {"ID_VIEW_ISO_BOT_L", 0, "Camera3d:ViewISO_BOT_L"},
        {"ID_NEXT_VIEWING_DIR", 45576, "Camera3d:ActivateNextViewingDirection"},
        {"ID_PREV_VIEWING_DIR", 45577, "Camera3d:ActivatePrevViewingDirection"}, {"ID_VIEW_SNAP", 45253, "Camera3d:ViewSnap"},
        {"ID_SELECT3D_BRUSH", 45579, "View3d:SelectBrush3d"}, {"ID_SELECT_POLY_3D", 45203, "View3d:SelectPolygon"},
        {"ID_SELECT_POLY_3D_NEW", 45573, "View3d:SelectPolygon3dNew"},
        {"ID_MEASURE_3DOBJECT", 45183, "View3d:MeasureObjects"}, {"ID_IDENTIFYOBJECTS", 45185, "ViewQuick:IdentifyObjects"},
        {"ID_CREATE_POINT_DOCUMENTATION_OBJECT", 45558, "View3d:CreatePointDocumentationObject"},
        {"ID_IDENTIFYOBJECTS_SPHERE", 45540, "ViewQuick:IdentifyObjects#Sphere"},
        {"ID_IDENTIFYOBJECTS_CIRCULARFLATTARGET", 45541, "ViewQuick:IdentifyObjects#CircularFlatTarget"},
        {"ID_IDENTIFYOBJECTS_PLANE", 45542, "ViewQuick:IdentifyObjects#Plane"},
        {"ID_IDENTIFYOBJECTS_CHECKERBOARDTARGET", 45543, "ViewQuick:IdentifyObjects#CheckerboardTarget"},
        {"ID_IDENTIFYOBJECTS_SLAB", 45544, "ViewQuick:IdentifyObjects#Slab"},
        {"ID_MEASURE_LINE", 45077, "ViewQuick:MeasureLine"}, {"ID_PIPEFIT", 45422, "ViewQuick:InteractivePipe"},
        {"ID_CREATE_INTERSECTIONPT", 45321, "Plane:IntersectionPoint"},
    };
    // The program's bindings load without a word about the identifiers the
    // header lacks; menus reach their commands through the identifiers.
    const Module *program = getResourceModule();
    {
        QStringList warnings;
        // The lambda holds a reference to `warnings`, so the sink may not stay registered beyond
        // this block.
        const int sink = Log::addSink([&warnings](int level, const QString &, int, const QString &text) {
            if (level <= Log::Warning)
                warnings << text;
        });
        // This `bound` is the number of bindings loaded and hides the map of the same name until
        // the block ends. The loop over the numberless identifiers below relies on this load
        // having run.
        const int bound = UIDispatcher::the().loadBindings(program);
        // Removed before the assertion, because a failing ASSERT leaves the function at once and
        // would leave a sink pointing at a destroyed list.
        Log::removeSink(sink);
        ASSERT_GT(bound, 0);
        // Only messages that mention COMMANDS.XML count; warnings about other things don't fail
        // the test.
        EXPECT_TRUE(warnings.filter(QStringLiteral("COMMANDS.XML")).isEmpty()) << warnings.join('\n').toStdString();
    }
    for (const Binding &b : bindings) {
        if (b.number)
            continue;
        // Even without a number in the header the module's symbol table has to give the identifier
        // a positive local number. Without one there is nothing to translate into a global number.
        const long local = moduleSymbols(program).lookup(String::fromUtf8(b.id));
        ASSERT_GT(local, 0) << b.id;
        // Follows the route a menu takes: the local number becomes a global one through the
        // dispatcher, and that number has to lead to the same command object as the name does.
        EXPECT_EQ(UIDispatcher::the().getCommand(UIDispatcher::the().getGlobalID(program, int(local))),
                  UIDispatcher::the().getCommand(String::fromUtf8(b.command)))
            << b.id;
    }
    for (const Binding &b : bindings) {
        const QString id = QString::fromLatin1(b.id);
        // operator[] on the map adds an empty text for an identifier that the XML doesn't bind, so
        // a missing binding shows up as a mismatch and not as an exception.
        EXPECT_EQ(bound[id], QString::fromLatin1(b.command)) << b.id;
        if (b.number)
            EXPECT_EQ(numbers[id], b.number) << b.id;
        else
            EXPECT_EQ(numbers.count(id), 0u) << b.id;
        // The binding itself is only text, so this makes sure that the name stands for a
        // registered command.
        EXPECT_NE(UIDispatcher::the().getCommand(String::fromUtf8(b.command)), nullptr) << b.command;
    }
    // Tooltip and status-bar tip of the tool buttons whose prompts are fixed.
    const std::pair<unsigned, const char *> prompts[] = {
        {45192, "Select an object to set rotation point\nSet Rotation Point"},
        {45572, "Rotate/Orb Right by 90\u00b0\nRotate/Orb Right by 90\u00b0"},
        {45571, "Rotate/Orb Left by 90\u00b0\nRotate/Orb Left by 90\u00b0"},
        {45203, "Define a polygon to select scan points\nPolygon Selector"},
        {45197, "Define a polygon with the help of an edge detector to select interior pixels\nPolygon Edge Selector"},
    };
    // The prompts are stored under the same numbers as the commands: 45192 is ID_SET_ROTATION_PT
    // in the table above. A number without a string becomes an empty text and fails the
    // comparison. The expected texts go through fromUtf8 because two of them contain the degree
    // sign.
    for (const auto &[number, text] : prompts)
        EXPECT_EQ(program->loadString(number).value_or(QString()), QString::fromUtf8(text)) << number;
}
