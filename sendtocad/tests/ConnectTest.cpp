// The plug-in against the fake CAD program as a second process: which
// versions Connect passes over, when it stops, what the user is told, and
// what happens to picks when the CAD side fails or goes away.
#include "CadTestSupport.h"

#include <plugin/SendToHarvoPlugin.h>

#include <zylib/app/AppInterface.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace cadtest;

namespace {

// Passes every call to the real connector (real bytes over the endpoints)
// and notes it, and whether the model lock was free meanwhile.
class WatchedConnector : public Zy::CadConnector {
public:
    explicit WatchedConnector(Zy::ModelContext *ctx) : m_ctx(ctx) {}

    zycom::HRESULT findApplication(const QString &app, const zycom::IID &iid) override
    {
        note(QStringLiteral("find ") + app + QLatin1Char(' ') + QString::fromStdString(iid.toString()));
        return m_real.findApplication(app, iid);
    }
    zycom::HRESULT getServer(const QString &app, const zycom::IID &iid, const QString &server) override
    {
        note(QStringLiteral("server ") + server);
        return m_real.getServer(app, iid, server);
    }
    zycom::HRESULT queryServer(const QString &app, const QString &server, const zycom::IID &iid) override
    {
        note(QStringLiteral("query ") + server);
        return m_real.queryServer(app, server, iid);
    }
    zycom::HRESULT sendPoint(const QString &app, const QString &server, int slot, const Zy::Vec3d<double> &p) override
    {
        note(QStringLiteral("point %1").arg(slot));
        return m_real.sendPoint(app, server, slot, p);
    }

    QStringList calls;
    int callsUnderLock = 0;

private:
    void note(const QString &call)
    {
        calls << call;
        bool held = false;
        std::thread probe([&] {
            Zy::AllocMain lock(false, m_ctx);
            held = lock.isHeld();
        });
        probe.join();
        if (!held)
            ++callsUnderLock;
    }

    Zy::ModelContext *m_ctx;
    Zy::EndpointCadConnector m_real{10000};
};

// The plug-in object as loading makes it, with its commands; gone afterwards.
struct PluginScope {
    PluginScope() { Zy::CSendToHarvoPluginApp::attach(); }
    ~PluginScope()
    {
        Zy::SendToHarvoAppInterf::setConnector(nullptr);
        Zy::CSendToHarvoPluginApp::detach();
    }
    Zy::CSendToHarvoPluginApp *app() const { return Zy::CSendToHarvoPluginApp::instance(); }
};

// Every message box's text, answered OK.
struct MessageLog {
    MessageLog()
    {
        m_previous = Zy::setMessageBoxResponder([this](const Zy::String &text, const Zy::String &, unsigned type) {
            texts << text.toQString();
            EXPECT_EQ(type & 0xF0u, unsigned(Zy::MB_ICONERROR));
            return int(Zy::IDOK);
        });
    }
    ~MessageLog() { Zy::setMessageBoxResponder(m_previous); }
    QStringList texts;

private:
    Zy::MessageBoxResponder m_previous;
};

Zy::Command *command(const char16_t *name)
{
    return Zy::UIDispatcher::the().getCommand(Zy::String(name));
}

const QString kNotFound = QStringLiteral("AutoCAD not found. Start AutoCAD before trying to connect.");
const QString kNoAddIn = QStringLiteral("AutoCAD has no valid SendToHarvo.arx installed.");

QString find(const char *app, const char *iid)
{
    return QStringLiteral("find %1 %2").arg(QLatin1String(app), QLatin1String(iid));
}

} // namespace

TEST(CadConnect, VersionsAreTriedInOrderUntilOneConnectsOrOneRunsWithoutTheAddIn)
{
    const QString v16 = find("AutoCad.Application.16", "{93BC4E71-AFE7-4AA7-BC07-F80ACDB672D5}");
    const QString v17 = find("AutoCad.Application.17", "{8F17437C-2EFB-4FC4-8188-EEFA50FE7147}");
    const QString v17x64 = find("AutoCad.Application.17", "{0E0ECCE4-E3A8-432B-8832-0F67B321ACFB}");
    const QString v18 = find("AutoCad.Application.18", "{84F323FC-C179-4704-87E7-E3D576C2599E}");
    const QString v18x64 = find("AutoCad.Application.18", "{2959C1CC-8577-4EDB-ADDC-6EBBAB147926}");
    struct Row {
        const char *what;
        std::vector<QStringList> running; // fake-cad arguments, one process each
        bool connected;
        QStringList messages;
        QStringList calls;
    } rows[] = {
        {"AutoCAD 17 x64 with the add-in: 16 and 17 give way", {{"--version", "17", "--x64"}}, true, {},
         {v16, v17, v17x64, "server SendToHarvo.Server.17", "query SendToHarvo.Server.17"}},
        {"AutoCAD 16 without the add-in: message 5, 17 never tried",
         {{"--version", "16", "--server", "missing"}, {"--version", "17", "--x64"}}, false, {kNoAddIn},
         {v16, "server SendToHarvo.Server.16"}},
        {"AutoCAD 18 whose server lacks the interface: message 5", {{"--version", "18", "--server", "no-interface"}},
         false, {kNoAddIn},
         {v16, v17, v17x64, v18, "server SendToHarvo.Server.18", "query SendToHarvo.Server.18"}},
        {"AutoCAD 18 x64 with the add-in", {{"--version", "18", "--x64"}}, true, {},
         {v16, v17, v17x64, v18, v18x64, "server SendToHarvo.Server.18", "query SendToHarvo.Server.18"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PrivateEndpoints endpoints;
        std::vector<std::unique_ptr<FakeCadProcess>> cads;
        for (const QStringList &args : row.running) {
            cads.push_back(std::make_unique<FakeCadProcess>(args));
            ASSERT_TRUE(cads.back()->ready()) << cads.back()->errors().toStdString();
        }
        ContextScope scope;
        PluginScope plugin;
        ASSERT_TRUE(plugin.app());
        WatchedConnector watch(scope.context());
        Zy::SendToHarvoAppInterf::setConnector(&watch);
        MessageLog messages;
        Zy::StateContext state(scope.context());

        // Through the Connect command, holding the model lock as a menu click does.
        Zy::AllocMain held(true);
        ASSERT_TRUE(command(u"SendToHarvo:Connect")->evaluateAndExecute(&state));
        EXPECT_EQ(plugin.app()->isConnected(), row.connected);
        EXPECT_EQ(messages.texts, row.messages);
        EXPECT_EQ(watch.calls, row.calls);
        EXPECT_EQ(watch.callsUnderLock, 0);
        EXPECT_EQ(bool(plugin.app()->getActiveInterf()), row.connected);

        // Connect while connected asks the CAD side nothing.
        const int before = int(watch.calls.size());
        if (row.connected) {
            EXPECT_TRUE(plugin.app()->connect());
            EXPECT_EQ(watch.calls.size(), before);
        }
        // The transfer commands follow the connection.
        EXPECT_EQ(command(u"SendToHarvo:Transfer#2d")->evaluated(&state).accessibility,
                  row.connected ? Zy::Enabled : Zy::Disabled);
    }
}

// No CAD runs: every version is asked once, the user sees the real box once,
// and the model lock is free while the box is up.
TEST(CadConnect, NothingRunningShowsTheNotFoundBoxOnceWithTheLockFree)
{
    PrivateEndpoints endpoints;
    ContextScope scope;
    PluginScope plugin;
    WatchedConnector watch(scope.context());
    Zy::SendToHarvoAppInterf::setConnector(&watch);
    Zy::StateContext state(scope.context());

    int boxes = 0;
    bool lockFreeWhileShown = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ++boxes;
        EXPECT_EQ(box->text(), kNotFound);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        std::thread probe([&] {
            Zy::AllocMain lock(false, scope.context());
            lockFreeWhileShown = lock.isHeld();
        });
        probe.join();
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
    });
    user.start();
    Zy::AllocMain held(true);
    ASSERT_TRUE(command(u"SendToHarvo:Connect")->evaluateAndExecute(&state));
    user.stop();
    EXPECT_FALSE(plugin.app()->isConnected());
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(lockFreeWhileShown);
    EXPECT_EQ(watch.calls.size(), 5);
    EXPECT_EQ(watch.callsUnderLock, 0);
}

// Picks reach the CAD side in workspace coordinates and the export unit;
// when the CAD side fails or goes away the user hears it once and the point
// that did not arrive gets no mark.
TEST(CadTransfer, PicksArriveAndALostLinkIsReportedOnceWithoutAMark)
{
    struct Row {
        const char *what;
        QStringList args;
        bool kill;  // the CAD program is killed after the first pick
        int recorded;
    } rows[] = {
        {"the CAD program is killed midway", {"--version", "17", "--x64"}, true, 1},
        {"the CAD program refuses the points", {"--version", "17", "--x64", "--fail-sends"}, false, 0},
        {"the CAD program leaves after one point", {"--version", "17", "--x64", "--vanish-after", "1"}, false, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PrivateEndpoints endpoints;
        const QString record = endpoints.path() + QStringLiteral("/points.txt");
        FakeCadProcess cad(row.args + QStringList{QStringLiteral("--record"), record});
        ASSERT_TRUE(cad.ready()) << cad.errors().toStdString();

        ContextScope scope;
        Zy::AppInterface settings;
        settings.init();
        Zy::AppInterface *previousApp = Zy::Models::instance()->getAppInterface();
        Zy::Models::instance()->setAppInterface(&settings);
        settings.attr<Zy::IntAttr>(117)->setValue(Zy::LengthConverterOnUsage::Foot);

        PluginScope plugin;
        MessageLog messages;
        Zy::StateContext state(scope.context());
        ASSERT_TRUE(command(u"SendToHarvo:Connect")->evaluateAndExecute(&state));
        ASSERT_TRUE(plugin.app()->isConnected());

        // A scan turned and shifted in the workspace, shown in the active view.
        Zy::SmartPtr<Zy::PtSetObject> scan = makeScan(8, 6);
        scan->setTrafoOut(turnAndShift(10, 20, 30));
        Zy::SmartPtr<TestScanView> view(new TestScanView(scan.get()));
        view->makeActiveViewer();
        state.setViewers(view.get());
        ASSERT_TRUE(command(u"SendToHarvo:Transfer#3d")->evaluateAndExecute(&state));
        auto stack = Zy::EventHandlerStack::of(scope.context());
        auto *mode = dynamic_cast<Zy::SendToHarvo3DHandler *>(stack->top().get());
        ASSERT_TRUE(mode);
        EXPECT_EQ(command(u"SendToHarvo:Transfer#3d")->evaluated(&state).switchability, Zy::CheckOn);
        EXPECT_EQ(command(u"SendToHarvo:Transfer#2d")->evaluated(&state).switchability, Zy::CheckOff);

        // The points that arrive before the link fails are marked.
        for (int i = 0; i < row.recorded; ++i) {
            EXPECT_TRUE(mode->OnLButtonDownDelayed(0, view->windowPointOf(2, 3)));
        }
        EXPECT_TRUE(messages.texts.isEmpty());
        if (row.kill) {
            cad.kill();
        } else if (row.recorded == 1) {
            ASSERT_TRUE(cad.waitGone());
        }
        const size_t marksBefore = mode->pickedPixels().size();
        EXPECT_EQ(marksBefore, size_t(row.recorded));
        EXPECT_TRUE(mode->OnLButtonDownDelayed(0, view->windowPointOf(4, 1)));
        EXPECT_EQ(mode->pickedPixels().size(), marksBefore); // no mark for the lost point
        EXPECT_EQ(messages.texts, QStringList{kNotFound});
        EXPECT_FALSE(plugin.app()->isConnected());
        EXPECT_EQ(command(u"SendToHarvo:Transfer#3d")->evaluated(&state).accessibility, Zy::Disabled);
        // Later picks go on without a link, and the user is not told again.
        EXPECT_TRUE(mode->OnLButtonDownDelayed(0, view->windowPointOf(5, 2)));
        EXPECT_EQ(messages.texts.size(), 1);
        EXPECT_EQ(mode->pickedPixels().size(), marksBefore + 1);

        // What arrived: pixel (2, 3) = (2.25, 1.5, 1.75) turned and shifted =
        // (8.5, 22.25, 31.75) m, in feet with 6 decimals.
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), row.recorded);
        if (row.recorded) {
            const QStringList f = lines[0].split(QLatin1Char(' '));
            ASSERT_EQ(f.size(), 4);
            EXPECT_EQ(f[0], QStringLiteral("3d"));
            EXPECT_DOUBLE_EQ(f[1].toDouble(), 27.887139);  // 8.5 / 0.3048
            EXPECT_DOUBLE_EQ(f[2].toDouble(), 72.998688);  // 22.25 / 0.3048
            EXPECT_DOUBLE_EQ(f[3].toDouble(), 104.166667); // 31.75 / 0.3048
        }
        stack->popAndUnrefAll();
        Zy::Models::instance()->setAppInterface(previousApp);
    }
}
