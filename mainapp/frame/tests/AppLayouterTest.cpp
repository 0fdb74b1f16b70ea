// The pane layouter over two window trees: a bare tree whose splitters lay
// out cells arithmetically (every edge case, exact numbers), and the
// program's widgets (docking-pane host, CAppSplitterWnd, placeholders, real
// viewers), where the same table runs and the sizes are those Qt lays out.
#include <frame/AppLayouter.h>
#include <frame/AppSplitterWnd.h>
#include <frame/AppTreeView.h>
#include <frame/ViewerPane.h>

#include <zylib/command/CommandActions.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ProgressBar.h>
#include <zylib/ui/TreeObject.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>
#include <memory>

using namespace Zy;

namespace {

constexpr int kPane = PaneWindows::AFX_IDW_PANE_FIRST;

// Splitters that place their cells by arithmetic: border 2, gap 6, the
// first column (row) at its ideal size, the last one taking the rest.
class BareWindows : public WidgetPaneWindows
{
public:
    struct Splitter {
        int rows = 1, cols = 1;
        int colIdeal[2] = {0, 0}, rowIdeal[2] = {0, 0};
    };
    bool failSplitter = false;
    bool failPanes = false;
    std::map<QObject *, Splitter> splitters;

    QObject *parentOf(QObject *w) const override { return w ? w->parent() : nullptr; }
    bool setParentOf(QObject *w, QObject *parent) override
    {
        static_cast<QWidget *>(w)->setParent(static_cast<QWidget *>(parent));
        relayout(parent);
        return true;
    }
    std::vector<QObject *> childrenOf(QObject *w) const override
    {
        std::vector<QObject *> out;
        for (QObject *c : w->children())
            if (c->isWidgetType())
                out.push_back(c);
        return out;
    }
    void setIdOf(QObject *w, int id) override
    {
        PaneWindows::setIdOf(w, id);
        relayout(w->parent());
    }
    QRect placementOf(QObject *w) const override { return static_cast<QWidget *>(w)->geometry(); }
    void setPlacementOf(QObject *w, const QRect &r) override
    {
        static_cast<QWidget *>(w)->setGeometry(r);
        relayout(w);
    }
    QSize clientSizeOf(QObject *w) const override { return static_cast<QWidget *>(w)->size(); }
    QObject *createSplitter(QObject *parent, int rows, int cols, int id) override
    {
        if (failSplitter || !parent)
            return nullptr;
        auto *s = new QWidget(static_cast<QWidget *>(parent));
        s->setGeometry(QRect(QPoint(0, 0), static_cast<QWidget *>(parent)->size()));
        PaneWindows::setIdOf(s, id);
        splitters[s] = Splitter{rows, cols};
        return s;
    }
    QObject *createPane(QObject *splitter, int row, int col, const QSize &size, const AppCreateContext &ctx) override
    {
        if (failPanes || ctx.viewClass.isEmpty())
            return nullptr;
        auto *p = new QWidget(static_cast<QWidget *>(splitter));
        p->resize(size);
        p->setObjectName(QStringLiteral("placeholder"));
        setIdOf(p, paneId(row, col));
        return p;
    }
    void setColumnInfo(QObject *s, int col, int ideal, int) override
    {
        splitters[s].colIdeal[col] = ideal;
        relayout(s);
    }
    void setRowInfo(QObject *s, int row, int ideal, int) override
    {
        splitters[s].rowIdeal[row] = ideal;
        relayout(s);
    }
    int splitterBorder() const override { return 2; }
    int splitterGap() const override { return 6; }
    void destroy(QObject *w) override
    {
        splitters.erase(w);
        delete w;
    }
    void closeFrameOf(QObject *host) override { delete host; }

    void relayout(QObject *s)
    {
        auto it = splitters.find(s);
        if (it == splitters.end())
            return;
        const Splitter &sp = it->second;
        const QSize size = static_cast<QWidget *>(s)->size();
        const int W = size.width() - 4 - (sp.cols - 1) * 6, H = size.height() - 4 - (sp.rows - 1) * 6;
        const int w0 = sp.cols == 2 ? sp.colIdeal[0] : W, h0 = sp.rows == 2 ? sp.rowIdeal[0] : H;
        for (QObject *c : s->children()) {
            const int cell = idOf(c) - kPane, r = cell / 16, col = cell % 16;
            if (cell < 0 || r >= sp.rows || col >= sp.cols)
                continue;
            static_cast<QWidget *>(c)->setGeometry(col ? 2 + w0 + 6 : 2, r ? 2 + h0 + 6 : 2, col ? W - w0 : w0,
                                                   r ? H - h0 : h0);
        }
    }
};

// A viewer whose window takes the place of a placeholder.
class TestViewer : public BaseViewer
{
    ZYLIB_CLASS(TestViewer)
public:
    TestViewer() : BaseViewer(Type2d, Role2dScan) {}
    void updateTitle() override { ++titleUpdates; }
    int titleUpdates = 0;
};

// One host with its top pane, in the bare tree or in real widgets.
struct World {
    virtual ~World() = default;
    virtual PaneWindows &windows() = 0;
    virtual QWidget *host() = 0;
    QWidget *top() const { return m_top; }
    // Lets the window tree settle after a change.
    virtual void settle() {}
    virtual int gap() const = 0;
    virtual int border() const = 0;
    QWidget *m_top = nullptr;
};

struct BareWorld : World {
    BareWorld(int w = 1000, int h = 600)
    {
        m_host = new QWidget;
        m_host->resize(w, h);
        m_top = new QWidget(m_host);
        m_top->setGeometry(0, 0, w, h);
        CommandActions::setControlId(m_top, kPane);
    }
    ~BareWorld() override { delete m_host.data(); }
    PaneWindows &windows() override { return bare; }
    QWidget *host() override { return m_host; }
    int gap() const override { return 6; }
    int border() const override { return 2; }
    BareWindows bare;
    // Gone when a failed layout closed it.
    QPointer<QWidget> m_host;
};

// A docking pane shown on its own, its one window the placeholder.
struct WidgetWorld : World {
    WidgetWorld(int w = 1000, int h = 600)
    {
        m_pane = new CViewerPane(nullptr, false);
        m_pane->setFloating(true);
        m_top = new CAppPlaceholderWnd;
        CommandActions::setControlId(m_top, kPane);
        m_pane->setWidget(m_top);
        m_pane->show();
        m_pane->resize(w, h);
        settle();
        // The top pane is exactly w wide: the docking pane's frame is extra.
        m_pane->resize(m_pane->size() + (QSize(w, h) - m_top->size()));
        settle();
    }
    ~WidgetWorld() override { delete m_pane.data(); }
    PaneWindows &windows() override { return PaneWindows::widgets(); }
    QWidget *host() override { return m_pane; }
    void settle() override
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    int gap() const override { return PaneWindows::widgets().splitterGap(); }
    int border() const override { return 0; }
    QPointer<CViewerPane> m_pane;
};

std::unique_ptr<World> makeWorld(bool widgets)
{
    if (widgets)
        return std::make_unique<WidgetWorld>();
    return std::make_unique<BareWorld>();
}

AppLayouter *root(const BaseLayouter::Ptr &p)
{
    return static_cast<AppLayouter *>(p.get());
}

QWidget *paneOf(BaseLayouter *l)
{
    return static_cast<QWidget *>(static_cast<AppLayouter *>(l)->pane());
}

// A model context with a root for the failures to reach, removed afterwards.
class AppLayouterTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_id = Models::instance()->newContext(String(u"layout"), true, true);
        ASSERT_TRUE(Models::instance()->theRoot(-1));
        world = makeWorld(GetParam());
    }
    void TearDown() override
    {
        world.reset();
        Models::instance()->rmContext(m_id);
        QCoreApplication::processEvents();
    }
    BaseLayouter::Ptr rootLayouter(const AppCreateContext *ctx = nullptr)
    {
        return AppLayouter::create(world->host(), ExceptionManager::the().getCurrentList(), ctx, world->windows());
    }
    int rootFailures() const { return Models::instance()->theRoot(-1)->getNumExceptions(); }

    int m_id = -1;
    std::unique_ptr<World> world;
};

} // namespace

ZY_IMPLEMENT_CLASS(TestViewer, BaseViewer, u"LayoutTestViewer")

INSTANTIATE_TEST_SUITE_P(Trees, AppLayouterTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Widgets" : "Bare"; });

// No layouter for a null window, one without a top pane, or the main window.
TEST_P(AppLayouterTest, CreateNeedsAHostWithATopPane)
{
    EXPECT_FALSE(AppLayouter::create(nullptr, nullptr, nullptr, world->windows()));
    QWidget bare;
    EXPECT_FALSE(AppLayouter::create(&bare, nullptr, nullptr, world->windows()));
    auto l = rootLayouter();
    ASSERT_TRUE(l);
    EXPECT_EQ(root(l)->pane(), world->top());
    EXPECT_EQ(root(l)->host(), world->host());
    EXPECT_EQ(l->getWidth(), 1000);
    EXPECT_TRUE(root(l)->createContext().viewClass == String(u"CAppPlaceholderWnd"));
    EXPECT_TRUE(l->isKindOf(AppLayouter::Class()) && AppLayouter::Class()->isDerivedFrom(BaseLayouter::Class()));
    EXPECT_EQ(AppLayouter::Class()->create(), nullptr);
}

// Splits by the sign: ±300 columns, rows, and the grid (-200, 150) with its
// result order; the old window stays, new placeholders fill the rest.
TEST_P(AppLayouterTest, SplitsPutTheOldPaneBySignAndSizeTheNewOnes)
{
    struct Row {
        const char *what;
        int kind; // 0 columns, 1 rows, 2 grid
        int w, h;
        int oldIndex; // the old pane's position in the result
        QSize oldSize;
    };
    const Row rows[] = {
        {"columns +300", 0, 300, 0, 1, QSize(300, -1)},
        {"columns -300", 0, -300, 0, 0, QSize(300, -1)},
        {"rows +200", 1, 0, 200, 1, QSize(-1, 200)},
        {"rows -200", 1, 0, -200, 0, QSize(-1, 200)},
        {"grid -200 150", 2, -200, 150, 3, QSize(200, 150)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        world = makeWorld(GetParam());
        QPointer<QWidget> old = world->top();
        auto l = rootLayouter();
        std::vector<BaseLayouter *> got;
        if (r.kind == 0) {
            auto [a, b] = l->splitColumns(r.w);
            got = {a, b};
        } else if (r.kind == 1) {
            auto [a, b] = l->splitRows(r.h);
            got = {a, b};
        } else {
            auto q = l->splitGrid(r.w, r.h);
            got.assign(q.begin(), q.end());
        }
        world->settle();
        for (BaseLayouter *c : got)
            ASSERT_TRUE(c);
        EXPECT_EQ(paneOf(got[size_t(r.oldIndex)]), old.data());
        EXPECT_EQ(world->windows().idOf(root(l)->pane()), kPane);
        const int W = 1000 - 2 * world->border() - (r.kind != 1 ? world->gap() : 0);
        const int H = 600 - 2 * world->border() - (r.kind != 0 ? world->gap() : 0);
        // Each pane's cell id, in the result order.
        const std::vector<int> cells = r.kind == 0   ? std::vector<int>{0x00, 0x01}
                                       : r.kind == 1 ? std::vector<int>{0x00, 0x10}
                                                     : std::vector<int>{0x00, 0x01, 0x11, 0x10};
        for (size_t i = 0; i < got.size(); ++i) {
            QWidget *p = paneOf(got[i]);
            EXPECT_EQ(world->windows().idOf(p), kPane + cells[i]) << i;
            EXPECT_EQ(world->windows().parentOf(p), root(l)->pane()) << i;
            const bool oldCol = r.kind == 1 || (cells[i] & 0xF) == (r.w >= 0 ? 1 : 0);
            const bool oldRow = r.kind == 0 || (cells[i] >> 4) == (r.h >= 0 ? 1 : 0);
            const int w = r.kind == 1 ? W : oldCol ? std::abs(r.w) : W - std::abs(r.w);
            const int h = r.kind == 0 ? H : oldRow ? std::abs(r.h) : H - std::abs(r.h);
            EXPECT_EQ(p->size(), QSize(w, h)) << i;
            if (p != old) {
                EXPECT_EQ(world->windows().viewerOf(p), nullptr);
            }
        }
        l.reset();
        EXPECT_TRUE(old) << "the old window lives on";
        EXPECT_EQ(rootFailures(), 0);
    }
}

// layouterOf: the root for the viewer filling it; intermediates of a nested
// split made once; null and nothing recorded outside the host; 26 "window"
// for no viewer.
TEST_P(AppLayouterTest, LayouterOfMakesIntermediatesOnce)
{
    auto l = rootLayouter();
    auto *r = root(l);
    SmartPtr<BaseViewer> filling(new TestViewer);
    ASSERT_TRUE(r->attachWindow(filling.get()));
    EXPECT_EQ(l->layouterOf(filling.get()), l.get());

    auto [left, right] = l->splitColumns(400);
    auto [top, bottom] = right->splitRows(-150);
    ASSERT_TRUE(bottom);
    SmartPtr<BaseViewer> nested(new TestViewer);
    ASSERT_TRUE(static_cast<AppLayouter *>(bottom)->attachWindow(nested.get()));
    // A fresh root of the same host knows none of the tree.
    l.reset();
    l = rootLayouter();
    BaseLayouter *found = l->layouterOf(nested.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(paneOf(found), nested->getWindow());
    EXPECT_EQ(l->layouterOf(nested.get()), found);
    EXPECT_EQ(l->layouterOf(filling.get()), l->layouterOf(filling.get()));

    QWidget outside;
    SmartPtr<BaseViewer> stranger(new TestViewer);
    ASSERT_TRUE(stranger->create(QRect(0, 0, 5, 5), &outside, 1));
    EXPECT_EQ(l->layouterOf(stranger.get()), nullptr);
    EXPECT_TRUE(root(l)->failures().empty());
    EXPECT_EQ(l->layouterOf(nullptr), nullptr);
    ASSERT_EQ(root(l)->failures().size(), 1u);
    EXPECT_EQ(root(l)->failures()[0]->getCode(), 26);
    EXPECT_TRUE(root(l)->failures()[0]->getInfo() == String(u"window"));
    (void)left, (void)top;
}

// swapWith across two splitters exchanges parents, ids and places; replaceBy
// with a pane from elsewhere answers false and changes nothing; replaceBy
// with a direct child keeps that child's window and drops the rest.
TEST_P(AppLayouterTest, SwapAcrossSplittersAndReplace)
{
    auto l = rootLayouter();
    auto [left, right] = l->splitColumns(-500);
    auto [lt, lb] = left->splitRows(200);
    auto [rt, rb] = right->splitRows(-250);
    ASSERT_TRUE(lb && rt);
    QWidget *a = paneOf(lb), *b = paneOf(rt);
    QObject *pa = world->windows().parentOf(a), *pb = world->windows().parentOf(b);
    const int ida = world->windows().idOf(a), idb = world->windows().idOf(b);
    ASSERT_NE(pa, pb);
    EXPECT_TRUE(lb->swapWith(rt));
    world->settle();
    EXPECT_EQ(world->windows().parentOf(a), pb);
    EXPECT_EQ(world->windows().parentOf(b), pa);
    EXPECT_EQ(world->windows().idOf(a), idb);
    EXPECT_EQ(world->windows().idOf(b), ida);
    // Each layouter keeps its place and now stands for the other window.
    EXPECT_EQ(paneOf(lb), b);
    EXPECT_EQ(paneOf(rt), a);
    // The layout around them is untouched.
    EXPECT_EQ(world->windows().parentOf(root(l)->pane()), world->host());
    if (GetParam()) {
        EXPECT_TRUE(a->isVisibleTo(world->host()) && b->isVisibleTo(world->host()));
        EXPECT_TRUE(paneOf(l.get())->isVisibleTo(world->host()));
    }

    // Not below the left pane: nothing changes.
    QPointer<QWidget> leftSplitter = paneOf(left);
    EXPECT_FALSE(left->replaceBy(rb));
    EXPECT_EQ(paneOf(left), leftSplitter.data());
    EXPECT_EQ(world->windows().parentOf(paneOf(rb)), paneOf(right));

    // The right splitter is replaced by its bottom pane.
    QPointer<QWidget> keep = paneOf(rb), gone = paneOf(rt), rightSplitter = paneOf(right);
    EXPECT_TRUE(right->replaceBy(rb));
    world->settle();
    EXPECT_EQ(paneOf(right), keep.data());
    EXPECT_TRUE(keep);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(rightSplitter);
    EXPECT_EQ(world->windows().parentOf(keep), paneOf(l.get()));
    EXPECT_EQ(world->windows().idOf(keep), kPane + 1);
    EXPECT_TRUE(root(l)->failures().empty());
    (void)lt;
}

// exchangeWith: nested panes replace, others swap; wrong layouters record
// 26 or 93 "layouter".
TEST_P(AppLayouterTest, ExchangeAndArgumentChecks)
{
    auto l = rootLayouter();
    auto [left, right] = l->splitColumns(300);
    QWidget *a = paneOf(left), *b = paneOf(right);
    EXPECT_TRUE(left->exchangeWith(right));
    EXPECT_EQ(paneOf(left), b);
    EXPECT_EQ(paneOf(right), a);
    EXPECT_TRUE(left->exchangeWith(left));

    BareWorld elsewhere;
    auto other = AppLayouter::create(elsewhere.host(), nullptr, nullptr, elsewhere.windows());
    struct Row {
        BaseLayouter *arg;
        int code;
    };
    const Row rows[] = {{nullptr, 26}, {other.get(), 93}};
    for (const Row &r : rows) {
        const size_t before = static_cast<AppLayouter *>(left)->failures().size();
        EXPECT_FALSE(left->swapWith(r.arg));
        EXPECT_FALSE(left->replaceBy(r.arg));
        EXPECT_FALSE(left->exchangeWith(r.arg));
        const auto &f = static_cast<AppLayouter *>(left)->failures();
        ASSERT_EQ(f.size(), before + 3);
        for (size_t i = before; i < f.size(); ++i) {
            EXPECT_EQ(f[i]->getCode(), r.code);
            EXPECT_TRUE(f[i]->getInfo() == String(u"layouter"));
        }
    }
    // A child's failures go with it: the root completes normally.
    QPointer<QWidget> host = world->host();
    l.reset();
    EXPECT_TRUE(host);
    EXPECT_EQ(rootFailures(), 0);
}

// Deleting the root: with a viewer in the top pane it gets the focus, becomes
// active and updates its title; after a failure the failures reach the
// workspace root and the frame closes.
TEST_P(AppLayouterTest, DeletingTheRootCompletesOrClosesTheFrame)
{
    {
        auto l = rootLayouter();
        BaseViewer *v = root(l)->placeView(TestViewer::Class());
        ASSERT_TRUE(v);
        EXPECT_EQ(world->windows().idOf(v->getWindow()), kPane);
        EXPECT_EQ(world->windows().parentOf(v->getWindow()), world->host());
        world->settle();
        EXPECT_EQ(v->getWindow()->size(), QSize(1000, 600));
        l.reset();
        EXPECT_EQ(BaseViewer::getActiveViewer(), v);
        EXPECT_EQ(static_cast<TestViewer *>(v)->titleUpdates, 1);
        EXPECT_EQ(rootFailures(), 0);
    }
    struct Row {
        const char *what;
        std::function<void(AppLayouter &, World &)> fail;
        int code;
    };
    const Row rows[] = {
        {"no splitter", [](AppLayouter &l, World &w) {
             auto *bare = dynamic_cast<BareWindows *>(&w.windows());
             if (!bare) {
                 l.placeView(nullptr); // the widgets always make their splitters
                 return;
             }
             bare->failSplitter = true;
             QObject *before = l.pane();
             auto [a, b] = l.splitColumns(100);
             EXPECT_TRUE(!a && !b && l.pane() == before);
         }, 3},
        {"no window class", [](AppLayouter &l, World &) { l.placeView(ZyClass::lookup(String(u"NoSuchView"))); }, 3},
        {"not a viewer", [](AppLayouter &l, World &) { l.placeView(Object::Class()); }, 3},
        {"no scan for a 2-D view", [](AppLayouter &l, World &) { l.createView2d(nullptr); }, 26},
        {"no picture", [](AppLayouter &l, World &) { l.createViewImg(nullptr); }, 26},
        {"picture file missing", [](AppLayouter &l, World &) {
             SmartPtr<Picture> p(new Picture(String(u"Photo")));
             p->setFilePath(String(u"/nonexistent/photo.png"));
             l.createViewImg(p);
         }, 13},
        {"scan file missing", [](AppLayouter &l, World &) {
             SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan 9")));
             SmartPtr<ScanDataInterf> data(new ScanDataInterf);
             data->setFilePath(String(u"/nonexistent/scan.kvs"));
             scan->setScanDataInterf(data.get());
             l.createView2d(scan);
         }, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Models::instance()->theRoot(-1)->clearExceptions();
        world = makeWorld(GetParam());
        // A frame around the host, as a tabbed document has.
        QMdiArea area;
        QPointer<QMdiSubWindow> frame;
        if (GetParam())
            frame = area.addSubWindow(world->host());
        QPointer<QWidget> host = world->host();
        auto l = rootLayouter();
        r.fail(*root(l), *world);
        l.reset();
        ASSERT_GE(rootFailures(), 1);
        Exception *e = Models::instance()->theRoot(-1)->getException(0);
        if (r.code >= 0) {
            EXPECT_EQ(e->getCode(), r.code);
        } else { // the load's own failure, naming the scan and its file
            EXPECT_TRUE(dynamic_cast<FileReadException *>(e) && e->getCode() != 0);
            EXPECT_TRUE(e->getInfo() == String(u"Scan 9") && e->getInfo2() == String(u"/nonexistent/scan.kvs"));
        }
        EXPECT_FALSE(host) << "the half-built frame is gone";
        EXPECT_FALSE(frame);
    }
}

// A split whose new panes cannot be made keeps the splitter and records 3
// for the missing pane; a context without a view class makes no panes.
TEST_P(AppLayouterTest, SplitWithoutNewPanesRecordsThem)
{
    AppCreateContext none;
    auto l = rootLayouter(&none);
    QPointer<QWidget> old = world->top();
    auto [left, right] = l->splitColumns(300);
    EXPECT_EQ(left, nullptr);
    ASSERT_TRUE(right);
    EXPECT_EQ(paneOf(right), old.data());
    ASSERT_EQ(root(l)->failures().size(), 1u);
    EXPECT_EQ(root(l)->failures()[0]->getCode(), 3);
}

namespace {

// A load that ends when the test opens its gate.
class GatedLoad : public Job
{
public:
    explicit GatedLoad(std::shared_future<void> gate) : m_gate(std::move(gate)) {}
    int run() override
    {
        m_gate.wait();
        return 0;
    }

private:
    std::shared_future<void> m_gate;
};

QProgressDialog *shownProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// The wait for a scan that another thread is loading runs behind a progress
// bar with the user interface alive: it ends with the load, or when the
// user cancels (the load goes on); a cancelled wait is a load failure of the
// view, which leaves no frame behind.
TEST_P(AppLayouterTest, WaitForALoadingScanEndsWithTheLoadOrTheUsersCancel)
{
    ProgressBar::setShowDelay(0);
    struct Row {
        const char *what;
        bool userCancels;
        int result;
    };
    const Row rows[] = {{"load ends", false, 0}, {"user cancels", true, RC_CANCELLED}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan 7")));
        std::promise<void> gate;
        SmartPtr<Job> job(new GatedLoad(gate.get_future().share()));
        scan->setLoadJob(job.get());
        std::thread loader([job] { job->execute(); });
        // What the user does once the progress window is up.
        bool queueRan = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            queueRan = true;
            QProgressDialog *d = shownProgress();
            if (!d)
                return;
            user.stop();
            if (r.userCancels)
                QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton);
            else
                gate.set_value();
        });
        user.start(0);
        EXPECT_TRUE(scan->isLoading());
        EXPECT_EQ(AppLayouter::waitForLoadingScan(scan.get()), r.result);
        EXPECT_TRUE(queueRan);
        if (r.userCancels) {
            EXPECT_TRUE(scan->isLoading()) << "the load goes on";
            gate.set_value();
        }
        loader.join();
        EXPECT_FALSE(scan->isLoading());
        EXPECT_FALSE(shownProgress());
    }

    // The same wait inside the 2-D view's placement.
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan 8")));
    std::promise<void> gate;
    SmartPtr<Job> job(new GatedLoad(gate.get_future().share()));
    scan->setLoadJob(job.get());
    std::thread loader([job] { job->execute(); });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (QProgressDialog *d = shownProgress()) {
            user.stop();
            QTest::mouseClick(d->findChild<QPushButton *>(), Qt::LeftButton);
        }
    });
    user.start(0);
    QPointer<QWidget> host = world->host();
    auto l = rootLayouter();
    EXPECT_EQ(l->createView2d(scan), nullptr);
    gate.set_value();
    loader.join();
    l.reset();
    ASSERT_EQ(rootFailures(), 1);
    Exception *e = Models::instance()->theRoot(-1)->getException(0);
    EXPECT_TRUE(dynamic_cast<FileReadException *>(e));
    EXPECT_EQ(e->getCode(), RC_CANCELLED);
    EXPECT_TRUE(e->getInfo() == String(u"Scan 8"));
    EXPECT_FALSE(host);
    ProgressBar::setShowDelay(400);
}

namespace {
class TestScanView : public Base2dViewer
{
    ZYLIB_CLASS(TestScanView)
};
// A 2-D view that cannot take the points.
class RefusingScanView : public Base2dViewer
{
    ZYLIB_CLASS(RefusingScanView)
public:
    void informNewModel(const SmartPtr<PointSet> &) override {}
};
} // namespace
ZY_IMPLEMENT_CLASS(TestScanView, Base2dViewer, u"LayoutTestScanView")
ZY_IMPLEMENT_CLASS(RefusingScanView, Base2dViewer, u"LayoutRefusingScanView")

// A loaded scan's 2-D view gets its points and completes the layout; a scan
// without points, or a class that is no 2-D view, fails and closes the frame.
TEST_P(AppLayouterTest, ScanViewGetsThePointsOrFails)
{
    SmartPtr<PtSetObject> scan(new PtSetObject(String(u"Scan 3")));
    SmartPtr<ScanDataInterf> data(new ScanDataInterf);
    SmartPtr<PointSet> points(new PointSet);
    points->allocate(4, 3, 0);
    points->validateData(true);
    data->setPointSet(points.get());
    scan->setScanDataInterf(data.get());
    ASSERT_TRUE(scan->isLoaded());

    struct Row {
        const char *what;
        const ZyClass *cls;
        PtSetObject *scan;
        int code; // 0: the view is placed
    };
    const Row rows[] = {
        {"scan view", TestScanView::Class(), scan.get(), 0},
        {"no 2-D view class", TestViewer::Class(), scan.get(), 3},
        {"view without the points", RefusingScanView::Class(), scan.get(), 25},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Models::instance()->theRoot(-1)->clearExceptions();
        world = makeWorld(GetParam());
        QPointer<QWidget> host = world->host();
        auto l = rootLayouter();
        QWidget *w = root(l)->placeView2dOf(r.cls, r.scan);
        l.reset();
        if (r.code == 0) {
            ASSERT_TRUE(w);
            auto *view = dynamic_cast<Base2dViewer *>(world->windows().viewerOf(w));
            ASSERT_TRUE(view);
            EXPECT_EQ(view->getPointSet(), r.scan->getPointSet());
            EXPECT_EQ(BaseViewer::getActiveViewer(), view);
            EXPECT_EQ(rootFailures(), 0);
            EXPECT_TRUE(host);
        } else {
            EXPECT_EQ(w, nullptr);
            ASSERT_EQ(rootFailures(), 1);
            Exception *e = Models::instance()->theRoot(-1)->getException(0);
            EXPECT_EQ(e->getCode(), r.code);
            if (r.code == 25) {
                EXPECT_TRUE(e->getInfo() == r.scan->getDisplayName());
            }
            EXPECT_FALSE(host);
        }
    }
}

namespace {
// A 3-D view on a machine without OpenGL: it has no OpenGL viewer. Like a
// real one, making its window touches the workspace (its display graph goes
// into the views folder).
class TestView3d : public Base3dViewer
{
    ZYLIB_CLASS(TestView3d)
protected:
    QWidget *createViewerWindow(QWidget *parent) override
    {
        Models::instance()->context(-1)->setModified(true);
        return Base3dViewer::createViewerWindow(parent);
    }
};
} // namespace
ZY_IMPLEMENT_CLASS(TestView3d, Base3dViewer, u"LayoutTestView3d")

// A 3-D view without OpenGL records 99 "OpenGL" and its frame closes; the
// workspace's modified state is what it was, either way.
TEST_P(AppLayouterTest, View3dWithoutOpenGlKeepsTheWorkspaceState)
{
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        Models::instance()->theRoot(-1)->clearExceptions();
        world = makeWorld(GetParam());
        QPointer<QWidget> host = world->host();
        ctx->setModified(modified);
        auto l = rootLayouter();
        EXPECT_EQ(root(l)->placeView3dOf(TestView3d::Class(), nullptr, nullptr, BaseViewer::Role3d), nullptr);
        EXPECT_EQ(ctx->isModified(), modified);
        l.reset();
        ASSERT_EQ(rootFailures(), 1);
        Exception *e = Models::instance()->theRoot(-1)->getException(0);
        EXPECT_EQ(e->getCode(), 99);
        EXPECT_TRUE(e->getInfo() == String(u"OpenGL"));
        EXPECT_FALSE(host);
    }
    ctx->setModified(false);
}

// A tree view placed by the layouter shows its object and becomes the active
// viewer; without an object it is 26 "object" and the frame closes.
TEST_P(AppLayouterTest, TreeViewIsFilledFromItsObject)
{
    SmartPtr<Object> root(Models::instance()->theRoot(-1));
    auto l = rootLayouter();
    BaseViewer *v = l->createViewTree(root, SmartPtr<TreeObject>());
    ASSERT_TRUE(dynamic_cast<CAppTreeView *>(v));
    l.reset();
    EXPECT_EQ(BaseViewer::getActiveViewer(), v);
    EXPECT_EQ(rootFailures(), 0);

    world = makeWorld(GetParam());
    QPointer<QWidget> host = world->host();
    l = rootLayouter();
    EXPECT_EQ(l->createViewTree(SmartPtr<Object>(), SmartPtr<TreeObject>()), nullptr);
    l.reset();
    ASSERT_EQ(rootFailures(), 1);
    EXPECT_TRUE(Models::instance()->theRoot(-1)->getException(0)->getInfo() == String(u"object"));
    EXPECT_FALSE(host);
}
