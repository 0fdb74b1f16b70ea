// The forensic wizard in a real main frame: opened by its command, driven by
// its buttons, with real scan views for the tools it starts. Message boxes
// and file prompts are answered by responders that record what was asked.
#include "../../tests/SuiteApp.h"

#include <dialogs/DlgForensicWizardSheet.h>
#include <dialogs/ForensicWizard.h>
#include <view2d/App2dView.h>

#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Folder.h>
#include <zylib/model/Line.h>
#include <zylib/model/Plane.h>
#include <zylib/storage/DataManager.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/scan/PtSelection.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/ShotdirectionHandler.h>
#include <zytest/SyntheticScan.h>

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <deque>
#include <vector>
#include <stdexcept>

using namespace Zy;

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;

class ForensicWizardTest : public suiteapp::FrameSuite
{
protected:
    void SetUp() override
    {
        FrameSuite::SetUp();
        m_oldResponder = setMessageBoxResponder([this](const String &text, const String &, unsigned) {
            messages << text.toQString();
            return IDOK;
        });
    }
    void TearDown() override
    {
        if (DlgForensicWizardSheet *s = currentForensicWizardSheet())
            s->closeDialog(false);
        QCoreApplication::processEvents();
        setMessageBoxResponder(m_oldResponder);
        if (ctx)
            ctx->setModified(false); // the next test's new workspace asks nothing
        FrameSuite::TearDown();
    }

    // Opens the wizard through its command, as the menu does.
    DlgForensicWizardSheet *open()
    {
        Command *c = UIDispatcher::the().getCommand(String(u"Forensic:Wizard"));
        EXPECT_TRUE(c);
        if (!c)
            return nullptr;
        SmartPtr<StateContext> state(new StateContext(ctx.get()));
        EXPECT_EQ(c->evaluated(state.get()).accessibility, Enabled);
        c->execute(state.get());
        return currentForensicWizardSheet();
    }
    static std::deque<int> history(std::initializer_list<int> pages) { return std::deque<int>(pages); }
    // Shows the pages in turn, as their buttons and Next would.
    static void visit(DlgForensicWizardSheet *s, const std::vector<int> &pages)
    {
        for (int p : pages)
            if (p != s->GetActiveIndex())
                s->SetActivePage(p);
    }
    static QComboBox *combo(DlgForensicWizardSheet *s, int page)
    {
        return s->GetPage(page)->item<QComboBox>(DlgForensicWizardSheet::comboId(page));
    }
    static void click(DlgForensicWizardSheet *s, int page)
    {
        s->GetPage(page)->item<QPushButton>(DlgForensicWizardSheet::buttonId(page))->click();
    }
    static QStringList items(QComboBox *box)
    {
        QStringList l;
        for (int i = 0; i < box->count(); ++i)
            l << box->itemText(i);
        return l;
    }
    template <typename T>
    SmartPtr<T> add(Object *parent, T *obj)
    {
        AllocMain lock(ctx.get());
        SmartPtr<T> keep(obj);
        parent->addChild(obj, Object::MakeNameUnique);
        return keep;
    }
    SmartPtr<PtSetObject> wallScan()
    {
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Wall")));
        scan->getScanDataInterf()->setPointSet(zytest::scanScene(
            {121, 101, -24 * kDeg, 24 * kDeg, 70 * kDeg, 110 * kDeg},
            [](const zytest::V3 &d) { return zytest::hitPlane(d, zytest::V3(1, 0, 0), 5); }));
        return add(root, scan.get());
    }
    CAppView *openView(const SmartPtr<PtSetObject> &scan)
    {
        auto *v = dynamic_cast<CAppView *>(theApp().createView2d(scan));
        EXPECT_TRUE(v);
        QCoreApplication::processEvents();
        if (v)
            v->onFocusIn();
        return v;
    }
    static QString text(int id) { return programString(unsigned(id), u"").toQString(); }
    // With ZY_SCREENSHOT_DIR set, the sheet's picture goes there as
    // forensic-wizard-page<N>.png (the pictures of docs/forensic.md).
    static void screenshot(DlgForensicWizardSheet *s)
    {
        const QByteArray dir = qgetenv("ZY_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QCoreApplication::processEvents();
        s->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/forensic-wizard-page%1.png").arg(s->GetActiveIndex()));
    }

    QStringList messages;

private:
    MessageBoxResponder m_oldResponder;
};

} // namespace

// The page history: Back returns to the page shown before, Next on 9 and 13
// unwinds to 8 and 6, Next on 10 and 12 starts again.
TEST_F(ForensicWizardTest, NavigationFollowsTheHistory)
{
    struct Case {
        const char *what;
        std::vector<int> visited; // owns its pages: a list's array would end with the table's initialiser
        bool next; // Next, else Back
        int page;
        std::deque<int> history;
        int noViewMessages; // page 7 shown on the way asks for the ellipse tool
    };
    const std::vector<Case> cases = {
        {"Back on 9 after 0, 8", {0, 8, 9}, false, 8, history({0, 8}), 0},
        {"Back on 11 after 0 1 2 3 4 6", {0, 1, 2, 3, 4, 6, 11}, false, 6, history({0, 1, 2, 3, 4, 6}), 1},
        {"Back on 2 after 0, 1", {0, 1, 2}, false, 1, history({0, 1}), 0},
        {"Next on 13", {0, 1, 2, 3, 4, 5, 6, 13}, true, 6, history({0, 1, 2, 3, 4, 5, 6}), 0},
        {"Next on 9", {0, 8, 9}, true, 8, history({0, 8}), 0},
        {"Next on 10", {0, 1, 10}, true, 0, history({0}), 0},
        {"Next on 12", {0, 8, 12}, true, 0, history({0}), 0},
        {"Next on 11", {0, 2, 11}, true, 7, history({0, 2, 11, 7}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DlgForensicWizardSheet *s = open();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->pageHistory(), history({0}));
        visit(s, c.visited);
        messages.clear();
        c.next ? s->pressNext() : s->pressBack();
        EXPECT_EQ(s->GetActiveIndex(), c.page);
        EXPECT_EQ(s->pageHistory(), c.history);
        EXPECT_EQ(messages.count(text(DlgForensicWizardSheet::MsgNoPlanarView)), c.noViewMessages);
    }
    // Back, Back from 9 reached as 0, 8, 9: 8, then 0
    DlgForensicWizardSheet *s = open();
    visit(s, {8, 9});
    s->pressBack();
    s->pressBack();
    EXPECT_EQ(s->GetActiveIndex(), 0);
    EXPECT_EQ(s->pageHistory(), history({0}));
}

// The combo boxes list what the workspace holds; an empty box leaves Back
// only; a folder of two drops is listed once; page 6's box cannot be typed in.
TEST_F(ForensicWizardTest, CombosListTheWorkspacesObjects)
{
    DlgForensicWizardSheet *s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetActiveIndex(), 0);
    EXPECT_EQ(s->getWizardButtons(), WizardSheet::Next);
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 1);
    EXPECT_EQ(combo(s, 1)->count(), 0);
    EXPECT_EQ(s->getWizardButtons(), WizardSheet::Back);

    SmartPtr<Folder> b = add(root, new Folder(String(u"b drops")));
    SmartPtr<Folder> a = add(root, new Folder(String(u"A drops")));
    for (Folder *f : {b.get(), b.get(), a.get()})
        add(f, new Droplet(String(u"Drop"), {0, 5, 1}, {1, 0, 0}, {0, -1, 0}, 0.01, 0.005));
    s->pressBack();
    s->SetActivePage(1);
    EXPECT_EQ(items(combo(s, 1)), (QStringList{a->inqObjPath().toQString(), b->inqObjPath().toQString()}));
    EXPECT_EQ(combo(s, 1)->currentIndex(), 0);
    EXPECT_EQ(s->getWizardButtons(), WizardSheet::Back | WizardSheet::Next);
    for (int page : {1, 2, 3, 4, 5, 8})
        EXPECT_TRUE(combo(s, page) == nullptr || combo(s, page)->isEditable()) << page;
    s->SetActivePage(6);
    EXPECT_FALSE(combo(s, 6)->isEditable());
}

// The shot road with a real scan view: page 8's button starts the
// shot-direction tool in it, Next on 9 lists the folder of the lines, Next
// on 8 builds the origin and shows page 12. Without a view the tool starts
// are refused with the message and the page stays.
TEST_F(ForensicWizardTest, ShotRoad)
{
    DlgForensicWizardSheet *s = open();
    ASSERT_TRUE(s);
    s->findChild<QPushButton *>(QStringLiteral("8213"))->click();
    ASSERT_EQ(s->GetActiveIndex(), 8);
    click(s, 8);
    EXPECT_EQ(s->GetActiveIndex(), 8);
    EXPECT_EQ(messages, QStringList{text(DlgForensicWizardSheet::MsgNoPlanarView)});

    CAppView *view = openView(wallScan());
    ASSERT_TRUE(view);
    s->activateWindow();
    click(s, 8);
    EXPECT_EQ(s->GetActiveIndex(), 9);
    ASSERT_TRUE(suiteapp::waitFor([&] { return view->getTopInputModeId() == ShotdirectionHandler::Mode; }));

    // the lines the tool makes: three shots from (1, 2, 1.5)
    SmartPtr<Folder> shots = add(root, new Folder(String(u"Shot Trajectories")));
    const Vec3d<double> from{1, 2, 1.5};
    for (const Vec3d<double> &to : {Vec3d<double>{4, 5, 1}, Vec3d<double>{3, 6, 2}, Vec3d<double>{5, 3, 0.5}})
        add(shots.get(), new Line(String(u"Trajectory"), from + (to - from) * 0.2, to));
    s->pressNext();
    ASSERT_EQ(s->GetActiveIndex(), 8);
    EXPECT_EQ(s->pageHistory(), history({0, 8}));
    EXPECT_EQ(combo(s, 8)->currentText(), shots->inqObjPath().toQString());
    messages.clear();
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 12);
    EXPECT_TRUE(messages.isEmpty());
    auto *origin = classCast<Origin>(shots->findChild(String(u"Origin")));
    ASSERT_TRUE(origin);
    EXPECT_LT((origin->getPosition() - from).length(), 1e-9);
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 0);
    EXPECT_EQ(s->pageHistory(), history({0}));

    // parallel lines give no origin: the message, and page 8 stays
    SmartPtr<Folder> parallel = add(root, new Folder(String(u"Parallel")));
    add(parallel.get(), new Line(String(u"a"), {0, 0, 0}, {1, 0, 0}));
    add(parallel.get(), new Line(String(u"b"), {0, 1, 0}, {1, 1, 0}));
    s->SetActivePage(8);
    combo(s, 8)->setEditText(parallel->inqObjPath().toQString());
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 8);
    EXPECT_EQ(messages, QStringList{text(DlgForensicWizardSheet::MsgOriginFailed)});
    // a typed path that names nothing: nothing happens, nothing is said
    messages.clear();
    combo(s, 8)->setEditText(QStringLiteral("No such folder"));
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 8);
    EXPECT_TRUE(messages.isEmpty());
}

// The blood-spatter road: a picture placed on the wall's plane (pages 2, 3,
// 4, 6, 11), drops marked on it, trajectories and the origin (pages 1, 10).
TEST_F(ForensicWizardTest, BloodSpatterRoad)
{
    SmartPtr<PtSetObject> scan = wallScan();
    const double o[3] = {5, 0, 0}, n[3] = {-1, 0, 0};
    SmartPtr<Plane> wall = add(scan.get(), new Plane(String(u"Wall plane"), o, n));
    SmartPtr<Picture> picture(new Picture(String(u"Spatter")));
    picture->setImage(QImage(400, 300, QImage::Format_RGB32));
    add(root, picture.get());

    DlgForensicWizardSheet *s = open();
    ASSERT_TRUE(s);
    screenshot(s);
    s->pressNext();               // 1: no drops yet
    click(s, 1);                  // 2
    ASSERT_EQ(s->GetActiveIndex(), 2);
    EXPECT_EQ(combo(s, 2)->currentText(), picture->inqObjPath().toQString());
    click(s, 2);                  // 3
    s->pressNext();               // 4
    ASSERT_EQ(s->GetActiveIndex(), 4);
    EXPECT_EQ(combo(s, 4)->currentText(), scan->inqObjPath().toQString());
    s->pressNext();               // 6
    ASSERT_EQ(s->GetActiveIndex(), 6);
    EXPECT_EQ(items(combo(s, 6)), QStringList{wall->inqObjPath().toQString()});
    screenshot(s);
    messages.clear();
    s->pressNext();               // the fit, then 11
    ASSERT_EQ(s->GetActiveIndex(), 11);
    EXPECT_TRUE(messages.isEmpty());
    PhotoFit *fit = PhotoFit::getActiveIn(picture.get());
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->getDepthSource(), wall.get());
    EXPECT_EQ(s->pageHistory(), history({0, 1, 2, 3, 4, 6, 11}));

    // back on 6 with the fit in place: it is reused, not made again
    s->pressBack();
    ASSERT_EQ(s->GetActiveIndex(), 6);
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 11);
    int fits = 0;
    for (const auto &c : picture->children())
        fits += classCast<PhotoFit>(c.get()) ? 1 : 0;
    EXPECT_EQ(fits, 1);

    // the user associates points in the fit's dialog: a camera at the
    // scanner looking at the wall
    {
        AllocMain lock(ctx.get());
        PhotoFit truth;
        truth.setImageSize(400, 300);
        truth.setCamera({0, -1, 0, 0, 0, -1, 1, 0, 0}, {0, 0, 0}, 350);
        for (const Vec3d<double> &p : {Vec3d<double>{5, -1, -0.8}, Vec3d<double>{5, 1.2, -0.7},
                                       Vec3d<double>{5, 1.1, 1.0}, Vec3d<double>{5, -0.9, 0.9}}) {
            double u, v;
            ASSERT_TRUE(truth.project(p, u, v));
            fit->addPair(u, v, p);
        }
        ASSERT_EQ(fit->solve(), 0);
    }
    messages.clear();
    s->pressNext();               // 7: the ellipse tool (no view: the message)
    ASSERT_EQ(s->GetActiveIndex(), 7);
    EXPECT_EQ(messages.count(text(DlgForensicWizardSheet::MsgNoPlanarView)), 1);

    // drops from an origin at (2, 0.3, 0.4), marked as ellipses in the picture
    const Vec3d<double> source{2, 0.3, 0.4};
    SmartPtr<Folder> drops = add(root, new Folder(String(u"Drops")));
    for (const Vec3d<double> &at : {Vec3d<double>{5, -0.5, 0}, Vec3d<double>{5, 0.6, 0.5}, Vec3d<double>{5, 0.2, -0.4},
                                    Vec3d<double>{5, 0.9, -0.2}}) {
        Vec3d<double> ray = at - source;
        ray.normalize();
        const double sinA = std::abs(ray.x);
        Vec3d<double> travel{0, ray.y, ray.z};
        travel.normalize();
        // the drop as the user marks it on the picture
        Droplet seen(String(u"seen"), at, travel, {-1, 0, 0}, 0.02, 0.02 * sinA);
        double u0, v0, u1, v1, ratio;
        ASSERT_TRUE(ForensicUtils::dropletInPicture(*fit, seen, u0, v0, u1, v1, ratio));
        SmartPtr<Droplet> d = ForensicUtils::createDroplet(*fit, u0, v0, u1, v1, ratio);
        ASSERT_TRUE(d);
        add(drops.get(), d.get());
    }
    s->pressNext();               // 1
    ASSERT_EQ(s->GetActiveIndex(), 1);
    EXPECT_EQ(combo(s, 1)->currentText(), drops->inqObjPath().toQString());
    messages.clear();
    s->pressNext();               // trajectories and origin, then 10
    ASSERT_EQ(s->GetActiveIndex(), 10);
    EXPECT_TRUE(messages.isEmpty());
    Object *trajectories = root->findChild(String(u"Drops Trajectories"));
    ASSERT_TRUE(trajectories);
    auto *origin = classCast<Origin>(trajectories->findChild(String(u"Origin")));
    ASSERT_TRUE(origin);
    EXPECT_LT((origin->getPosition() - source).length(), 0.01);
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 0);

    // one drop gives a trajectory but no origin: the message, page 1 stays
    SmartPtr<Folder> single = add(root, new Folder(String(u"Single")));
    add(single.get(), new Droplet(String(u"Drop"), {5, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 0.01, 0.005));
    s->SetActivePage(1);
    combo(s, 1)->setEditText(single->inqObjPath().toQString());
    messages.clear();
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 1);
    EXPECT_EQ(messages, QStringList{text(DlgForensicWizardSheet::MsgOriginFailed)});
    EXPECT_TRUE(root->findChild(String(u"Single Trajectories")));

    // a chosen object renamed meanwhile: page 6 says so and stays
    s->SetActivePage(6);
    {
        AllocMain lock(ctx.get());
        picture->setName(String(u"Renamed"));
    }
    messages.clear();
    s->pressNext();
    EXPECT_EQ(s->GetActiveIndex(), 6);
    EXPECT_EQ(messages, QStringList{text(DlgForensicWizardSheet::MsgNoObject)});
}

// Page 6's plane button with an active scan view starts the rectangle tool
// and shows page 13; "Match Plane" on the selection makes the plane that
// page 6 then offers.
TEST_F(ForensicWizardTest, PlaneFromTheRectangleSelection)
{
    SmartPtr<PtSetObject> scan = wallScan();
    CAppView *view = openView(scan);
    ASSERT_TRUE(view);
    DlgForensicWizardSheet *s = open();
    ASSERT_TRUE(s);
    visit(s, {1, 2, 3, 4});
    s->pressNext();
    ASSERT_EQ(s->GetActiveIndex(), 6);
    EXPECT_EQ(combo(s, 6)->count(), 0);
    EXPECT_EQ(s->getWizardButtons(), WizardSheet::Back);
    click(s, 6);
    ASSERT_EQ(s->GetActiveIndex(), 13);
    ASSERT_TRUE(suiteapp::waitFor([&] { return view->getTopInputModeId() == BaseWindowDef::ModeSelectRect2d; }));
    EXPECT_TRUE(messages.isEmpty());

    // the user's rectangle and "Match Plane" from the point menu
    {
        AllocMain lock(ctx.get());
        SmartPtr<PtSelectionBase> sel(new RectSelection(scan->getScanDataInterf(), 40, 30, 80, 70));
        ASSERT_EQ(theApp().select(sel), 0);
    }
    ASSERT_TRUE(frame->OnCmdMsg(UIDispatcher::the().getGlobalID(String(u"View2d:MatchPlane"))));
    s->pressNext();
    ASSERT_EQ(s->GetActiveIndex(), 6);
    EXPECT_EQ(s->pageHistory(), history({0, 1, 2, 3, 4, 6}));
    ASSERT_EQ(combo(s, 6)->count(), 1);
    auto *plane = classCast<Plane>(resolveWorkspacePath(String(combo(s, 6)->currentText())));
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->getParent(), scan.get());
    EXPECT_NEAR(std::abs(plane->normal().x), 1, 1e-6);
    EXPECT_NEAR(plane->signedDistance({5, 0, 0}), 0, 1e-6);
}

// Opening twice destroys the first sheet and shows a fresh one at page 0;
// Cancel destroys the sheet.
TEST_F(ForensicWizardTest, EachOpeningIsFreshAndCancelDestroys)
{
    QPointer<DlgForensicWizardSheet> first = open();
    ASSERT_TRUE(first);
    visit(first, {8});
    first->picturePath = String(u"kept?");
    QPointer<DlgForensicWizardSheet> second = open();
    ASSERT_TRUE(second);
    EXPECT_NE(first.data(), second.data());
    ASSERT_TRUE(suiteapp::waitFor([&] { return first.isNull(); }));
    EXPECT_EQ(second->GetActiveIndex(), 0);
    EXPECT_EQ(second->pageHistory(), history({0}));
    EXPECT_TRUE(second->picturePath.isEmpty());
    second->findChild<QPushButton *>(QStringLiteral("2"))->click();
    ASSERT_TRUE(suiteapp::waitFor([&] { return second.isNull(); }));
    EXPECT_EQ(currentForensicWizardSheet(), nullptr);
}

// Imports: into the workspace the wizard was opened for only while it is
// still the open one; the picture handler is back after the import, even
// when the import failed by an exception; the picture is listed at once.
TEST_F(ForensicWizardTest, ImportsKeepTheDocumentAndThePictureHandler)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("drops.png"));
    QImage(40, 30, QImage::Format_RGB32).save(png);
    QStringList titles;
    const auto oldPrompt = PromptFilename::setPromptResponder([&](PromptFilename &p) {
        titles << p.getTitle().toQString();
        if (titles.size() == 2)
            throw std::runtime_error("the prompt failed");
        p.setAnswer({String(png)});
        return IDOK;
    });
    auto pictureHandlers = [] {
        int n = 0;
        for (int i = 0; i < DataManager::the().getNumHandlers(); ++i)
            n += DataManager::the().getHandler(i)->isKindOf(PictureDataHandler::Class()) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(pictureHandlers(), 1);

    DlgForensicWizardSheet *s = open();
    ASSERT_TRUE(s);
    visit(s, {1, 2, 3});
    click(s, 3);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Import Picture")});
    ASSERT_EQ(combo(s, 3)->count(), 1);
    EXPECT_TRUE(combo(s, 3)->currentText().endsWith(QStringLiteral("drops")));
    EXPECT_EQ(s->getWizardButtons(), WizardSheet::Back | WizardSheet::Next);
    EXPECT_EQ(pictureHandlers(), 1);

    EXPECT_THROW(importPictureFile(theApp().findWorkspaceDocument()), std::runtime_error);
    EXPECT_EQ(pictureHandlers(), 1);

    // a new workspace replaced the one the wizard was opened for
    ctx->setModified(false);
    theApp().OnFileNew();
    messages.clear();
    click(s, 3);
    EXPECT_EQ(titles.size(), 2); // nobody was asked for a file
    EXPECT_EQ(messages, QStringList{text(DlgForensicWizardSheet::MsgNoObject)});
    PromptFilename::setPromptResponder(oldPrompt);
}
