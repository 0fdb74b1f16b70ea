// Framework actions addressed to the scanner, carried out by the control
// observer against the scanner peer over loopback: the texts each action
// sends (raised on the user-interface thread and on a worker), the results on
// the parameters' attribute 2, the reply listeners and the raw scan-line log.
#include "ConnectedInterface.h"
#include "DialogTestSupport.h"

#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <Common/RawScanLineObservers.h>
#include <Common/ReplyListeners.h>
#include <Common/ScannerCtrlObserver_common.h>

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/ScannerActions.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/KvsWriter.h>

#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace scantest;
using Zy::AttrStrings;
using Params = std::map<Zy::String, Zy::String>;

namespace {

// Binary mode keeps bytes such as CR LF as they are, so contents compare exactly. A file that does
// not exist reads as an empty string, which lets callers poll with it until a file appears.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Collects what attribute 2 of an object publishes, on any thread.
struct Results : Zy::Observer {
    // Guards texts: notifications may arrive on one thread while a test polls has() on another.
    std::mutex mutex;
    std::vector<std::string> texts;
    int changedNotify(Zy::Observer *changed, Zy::Observer *) override
    {
        // Takes the attribute's text at the moment of the notification. Entries are not cleared,
        // so has() tells whether a text was ever published; a test that waits for the same text
        // twice would pass the second wait at once.
        if (auto *a = Zy::classCast<Zy::Attribute>(changed)) {
            std::lock_guard lock(mutex);
            texts.push_back(a->getValueString().toUtf8());
        }
        return Done;
    }
    bool has(const std::string &text)
    {
        std::lock_guard lock(mutex);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

// The published results are compared with this form of an action's key, and the row traces print
// it.
std::string keyText(int key) { return AttrStrings::key(key).toUtf8(); }

// Fixture that connects a whole interface to a fake scanner and offers two ways to trigger an
// action. raise() writes the action attribute and lets the normal notification run; act() calls
// the control observer directly to get its return value. What was sent is read with
// sentUpToProbe(), what was published with results.
class ScannerActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scanner has to listen before the interface is built on it, and the interface has to
        // be idle before its parameters and control observer are fetched, or texts of the
        // connection's start would mix with those of a test.
        ASSERT_TRUE(scanner.listen(0));
        iface = std::make_unique<ConnectedInterface>(scanner);
        ASSERT_TRUE(iface->waitUntilIdle(scanner));
        param = iface->app.getScannerParam();
        ASSERT_TRUE(param);
        param->addRef(); // kept for TearDown: an import replaces the current set
        control = iface->app.getControlObserver();
        // No settling delay for imports by default; the test that needs an import to stay in
        // progress sets 200 ms itself.
        control->setImportSettleTime(std::chrono::milliseconds(0));
        results = new Results;
        param->noticeAttr()->addObserver(results.get(), 60);
        sentUpToProbe(); // the connection's start is over
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so param can still be
        // null here.
        if (param) {
            // The observer sits on the set SetUp took, which an import may have replaced since.
            // That is why the held pointer is used and not getScannerParam(), and why the
            // reference is given back before the interface goes.
            param->noticeAttr()->rmObserver(results.get());
            param->release();
        }
        iface.reset();
    }

    // Raises an action as any raiser does: the parameters attached to the
    // write of the action key.
    void raise(int key, const std::optional<Params> &params)
    {
        // Asked for anew on each call, since an import replaces the current set.
        Zy::StringAttr *a = iface->app.getScannerParam()->actionAttr();
        // No map at all and an empty map are different inputs: nullopt attaches nothing, while
        // Params {} attaches a map without entries.
        if (params) {
            Zy::SmartPtr<Zy::InfoStringMap> map(new Zy::InfoStringMap);
            map->setInfos(*params);
            a->addNotifyInfo(map.get());
        }
        // This write notifies the observers, which find the map attached above; the parameters
        // therefore have to be added first.
        a->setValue(AttrStrings::key(key));
        a->assignQuietly(Zy::String()); // the next raise is a change again
    }
    // The observer's answer to one action (the same notification, called
    // directly to read its result).
    int act(int key, const std::optional<Params> &params)
    {
        // Actions go to the current set, as raisers write them.
        Zy::SmartPtr<Zy::ScannerParam> current(iface->app.getScannerParam());
        // The attribute belongs to the set held by the smart pointer above. An import run by
        // changedNotify() can replace the current set, and without that reference the clean-up
        // below could touch a deleted attribute.
        Zy::StringAttr *a = current->actionAttr();
        Zy::SmartPtr<Zy::InfoStringMap> map;
        if (params) {
            map = new Zy::InfoStringMap;
            map->setInfos(*params);
            a->addNotifyInfo(map.get());
        }
        // Quiet, so that the action is not carried out once by the notification and again by the
        // direct call that follows.
        a->assignQuietly(AttrStrings::key(key));
        const int result = control->changedNotify(a, nullptr);
        // Takes this call's parameters off again, so that a following action without a map does
        // not find them.
        a->removeNotifyInfos(false);
        a->assignQuietly(Zy::String());
        return result;
    }
    // Every text the scanner got since the last call.
    std::vector<std::string> sentUpToProbe() { return scantest::sentUpToProbe(scanner, true); }

    // Declared before iface, so it outlives the interface built on it, even without the reset in
    // TearDown.
    fake_scanner::FakeScanner scanner;
    std::unique_ptr<ConnectedInterface> iface;
    // Raw pointer with its own reference, taken in SetUp and released in TearDown. After an import
    // it may no longer be the current set.
    Zy::ScannerParam *param = nullptr;
    // Borrowed from the interface; not to be used once iface is reset.
    Zy::ScannerCtrlObserver *control = nullptr;
    Zy::SmartPtr<Results> results;
    QTemporaryDir dir;
};

} // namespace

// Runs the whole table twice, from this thread and from a worker, and expects the same texts in
// the same order.
TEST_F(ScannerActions, EachActionSendsItsTextsFromEitherThread)
{
    using namespace Zy;
    // The rows also fix the defaults. PortCtrl with port 2, "findHome" and "OK" but no time-out
    // sends ComCtrl (2;"findHome";"OK";5;), so 5 is filled in; with time-out 7 and no expected
    // reply the quotes stay empty. RequestModuleParam without a slot sends -1. RawDataScanning
    // with a motor mode also sends SetFilterMode (0;), though the map has no filter mode.
    const struct Row {
        int key;
        std::optional<Params> params;
        // The exact texts in sending order; an empty list means that nothing may be sent, as for
        // an empty channel command.
        std::vector<std::string> sent;
    } rows[] = {
        {AttrStrings::InclinometerCalib, std::nullopt, {"InclinometerCalib"}},
        {AttrStrings::ScanPluginRequestParam, std::nullopt, {"RequestParam ()"}},
        {AttrStrings::ResetSysBuffers, std::nullopt, {"ResetSysBuffers ()"}},
        {AttrStrings::SendChannelCommand, Params {{ActionSendChannelCommand::command(), String(u"Beep (2;)")}},
         {"Beep (2;)"}},
        {AttrStrings::SendChannelCommand, Params {{ActionSendChannelCommand::command(), String()}}, {}},
        {AttrStrings::RawDataScanning, std::nullopt,
         {"RecordState (1;)", "PrepareDataOn ()", "SetLineSyncMode (0;)", "SetReferenceMode (0;)", "DataOn ()"}},
        {AttrStrings::RawDataScanning,
         Params {{ActionRawDataScanning::lineSyncMode(), String(u"2")},
                 {ActionRawDataScanning::referenceMode(), String(u"3")},
                 {ActionRawDataScanning::motorMode(), String(u"1")}},
         {"RecordState (1;)", "PrepareDataOn ()", "SetLineSyncMode (2;)", "SetReferenceMode (3;)",
          "SetMotorMode (1;)", "SetFilterMode (0;)", "DataOn ()"}},
        {AttrStrings::RawDataScanningOff, std::nullopt, {"DataOff ()", "RecordState (3;)"}},
        {AttrStrings::SetRawDataScanningModes, Params {{ActionSetRawDataScanningModes::referenceMode(), String(u"4")}},
         {"SetReferenceMode (4;)"}},
        {AttrStrings::SetRawDataScanningModes, Params {}, {}},
        {AttrStrings::ScanPluginRequestModuleParam,
         Params {{ActionScanPluginRequestModuleParam::filename(), String(u"unused.txt")},
                 {ActionScanPluginRequestModuleParam::moduleID(), String(u"3")}},
         {"RequestModuleParam (3;-1;)"}},
        {AttrStrings::PortCtrl,
         Params {{ActionPortCtrl::portNo(), String(u"2")}, {ActionPortCtrl::portCommand(), String(u"findHome")},
                 {ActionPortCtrl::expectedReply(), String(u"OK")}},
         {"ComCtrl (2;\"findHome\";\"OK\";5;)"}},
        {AttrStrings::PortCtrl,
         Params {{ActionPortCtrl::portNo(), String(u"1")}, {ActionPortCtrl::portCommand(), String(u"x")},
                 {ActionPortCtrl::timeOut(), String(u"7")}},
         {"ComCtrl (1;\"x\";\"\";7;)"}},
    };
    for (const bool worker : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(keyText(row.key) + (worker ? " from a worker" : " from the user-interface thread"));
            if (worker) {
                std::thread t([&] { raise(row.key, row.params); });
                // Joined before the probe, so that the worker has finished raising when the texts
                // are collected.
                t.join();
            } else {
                raise(row.key, row.params);
            }
            // Collecting after each row also empties the record, which keeps one row's texts out
            // of the next comparison.
            EXPECT_EQ(sentUpToProbe(), row.sent);
        }
    }
    // Listeners of the requests above end with their time-outs or owners.
    Zy::ChannelConnector::the().dropListeners();
}

// Refusal means two things here: the observer answers NotDone, and no text reaches the scanner.
// Port texts are placed between quotes, so a";"b would turn ComCtrl (2;"a";"b";...) into a command
// with a different set of arguments, and x;)Reset () would close the command and begin another.
TEST_F(ScannerActions, UnsafeTextsAndMissingParametersAreRefused)
{
    using namespace Zy;
    const struct Row {
        int key;
        std::optional<Params> params;
        int result;
    } rows[] = {
        // texts that would end the quotes or the command early
        {AttrStrings::PortCtrl,
         Params {{ActionPortCtrl::portNo(), String(u"2")}, {ActionPortCtrl::portCommand(), String(u"a\";\"b")}},
         Observer::NotDone},
        {AttrStrings::PortCtrl,
         Params {{ActionPortCtrl::portNo(), String(u"2")}, {ActionPortCtrl::expectedReply(), String(u"x;)Reset ()")}},
         Observer::NotDone},
        {AttrStrings::PortCtrl,
         Params {{ActionPortCtrl::portNo(), String(u"2")}, {ActionPortCtrl::portCommand(), String(u"a\nb")}},
         Observer::NotDone},
        {AttrStrings::PortCtrl, Params {{ActionPortCtrl::portCommand(), String(u"a")}}, Observer::NotDone},
        // one command only
        {AttrStrings::SendChannelCommand,
         Params {{ActionSendChannelCommand::command(), String(u"DataOn ()\nScanStart ()")}}, Observer::NotDone},
        {AttrStrings::SendChannelCommand, Params {{ActionSendChannelCommand::command(), String(u"Bad name ()")}},
         Observer::NotDone},
        {AttrStrings::SendChannelCommand, Params {{ActionSendChannelCommand::command(), String(u"(x)")}},
         Observer::NotDone},
        // parameter maps that are needed
        {AttrStrings::PortCtrl, std::nullopt, Observer::NotDone},
        {AttrStrings::ScanPluginRequestModuleParam, std::nullopt, Observer::NotDone},
        {AttrStrings::ScanPluginRequestModuleParam,
         Params {{ActionScanPluginRequestModuleParam::moduleID(), String(u"3")}}, Observer::NotDone},
        {AttrStrings::ScanPluginImportCalib, std::nullopt, Observer::NotDone},
        {AttrStrings::ScanPluginExportCalib, std::nullopt, Observer::NotDone},
        {AttrStrings::ScanPluginExportScannerParam, std::nullopt, Observer::NotDone},
        {AttrStrings::ScanPluginImportScannerParam, std::nullopt, Observer::NotDone},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(keyText(row.key));
        EXPECT_EQ(act(row.key, row.params), row.result);
        // Checked per row, since a NotDone answer alone would not show that nothing went out.
        EXPECT_EQ(sentUpToProbe(), std::vector<std::string> {});
    }
    // A key the table does not list is the base observer's.
    EXPECT_EQ(act(AttrStrings::Open, std::nullopt), Observer::NotDone);
}

// Done from act() means only that the request was started. The outcome comes later through the
// parameters' attribute 2, which is why the test waits on results: the port's answer, the action's
// own key on success, or the time-out key.
TEST_F(ScannerActions, ListenerResultsReachTheParametersAndSilencePublishesTheTimeOut)
{
    using namespace Zy;
    // The port's answer as text.
    scanner.setPortResponse(std::string("OK\r\n", 4));
    EXPECT_EQ(act(AttrStrings::PortCtrl, Params {{ActionPortCtrl::portNo(), String(u"2")},
                                                 {ActionPortCtrl::portCommand(), String(u"findHome")}}),
              Observer::Done);
    // The four bytes O, K, 0x0D, 0x0A come out as text, with the two control characters written as
    // bracketed hex.
    EXPECT_TRUE(waitFor([&] { return results->has("OK[0x0D][0x0A]"); }));
    EXPECT_TRUE(waitFor([] { return ChannelConnector::the().getNumListeners() == 0; })) << "stopped after the answer";

    // Module parameters: only what differs from a fresh set is written.
    const std::string file = dir.filePath("module.txt").toStdString();
    // Of these entries 28=0 and 1/4="" equal a fresh set's values and are left out of the file,
    // while 27=5 and 1/3="name" differ and stay.
    scanner.setModuleParameters("ScannerParam 1\n27=5\n28=0\n1/3=\"name\"\n1/4=\"\"\n");
    EXPECT_EQ(act(AttrStrings::ScanPluginRequestModuleParam,
                  Params {{ActionScanPluginRequestModuleParam::filename(), String::fromUtf8(file)},
                          {ActionScanPluginRequestModuleParam::moduleID(), String(u"3")},
                          {ActionScanPluginRequestModuleParam::slotID(), String(u"1")}}),
              Observer::Done);
    // The file is read straight after this without a further wait, so it has to be complete before
    // the key is published.
    ASSERT_TRUE(waitFor([&] { return results->has(keyText(AttrStrings::ScanPluginRequestModuleParam)); }));
    EXPECT_EQ(readAll(file), "ScannerParam 1\n27=5\n1/3=\"name\"\n");
    // Clears what the successful request may have left, so that the count of 0 at the end speaks
    // for the request that timed out.
    ChannelConnector::the().dropListeners();

    // A scanner that does not answer: the time-out is published.
    scanner.setModuleParameters("");
    EXPECT_EQ(act(AttrStrings::ScanPluginRequestModuleParam,
                  Params {{ActionScanPluginRequestModuleParam::filename(), String::fromUtf8(file)},
                          {ActionScanPluginRequestModuleParam::moduleID(), String(u"3")},
                          {ActionScanPluginRequestModuleParam::timeOut(), String(u"0.05")}}),
              Observer::Done);
    EXPECT_TRUE(waitFor([&] { return results->has(keyText(AttrStrings::TimeOut)); }));
    EXPECT_TRUE(waitFor([] { return ChannelConnector::the().getNumListeners() == 0; }));
}

// A recorded scan's file gives the scanner parameters it was recorded with;
// a scan file without them (imported points) or with unreadable ones
// imports nothing and sends nothing.
TEST_F(ScannerActions, ParametersImportFromARecordedScanFile)
{
    using namespace Zy;
    // Entry 27 of group 0 is the one traced: 11 is written into the scan's header here and read
    // back from the interface's parameters with get(0, 27) at the end.
    ScannerParamText recorded;
    recorded.set(0, 27, 11);
    recorded.set(2, 1, 40);
    const struct Case {
        const char *what;
        std::map<std::string, std::string> params;
        bool imported;
    } cases[] = {
        {"recorded", {{Scan2DataR::ParamKey, recorded.write()}}, true},
        {"imported points", {{"Source", "x.ptx"}}, false},
        {"unreadable parameters", {{Scan2DataR::ParamKey, "garbage"}}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A separate file per case, so that no case can read the parameters of the one before.
        const std::string file = dir.filePath(QStringLiteral("scan%1.kvs").arg(n++)).toStdString();
        {
            // The scan has a header but no lines; the import needs just the parameter texts in it.
            // The writer is closed before the import reads the file.
            KvsHeader h;
            h.fields = FieldDistance | FieldIntensity;
            h.pointsPerLine = 4;
            h.params = c.params;
            KvsWriter w;
            w.open(file, h);
            w.close();
        }
        const int result = act(AttrStrings::ScanPluginImportScannerParam,
                               Params {{ActionScanPluginImportScannerParam::filename(), String::fromUtf8(file)},
                                       {ActionScanPluginImportScannerParam::useMainField(), String(u"1")}});
        EXPECT_EQ(result, c.imported ? Observer::Done : Observer::NotDone);
        const auto sent = sentUpToProbe();
        // The emptiness test comes first because front() on an empty list is undefined. For a
        // refused file the comparison expects false, for an imported one true.
        EXPECT_EQ(!sent.empty() && sent.front().rfind("Parameter (", 0) == 0, c.imported);
        if (c.imported) {
            // The value may arrive after act() has returned, so it is polled under the interface's
            // lock. The current set is fetched inside the loop because the import replaces it, and
            // get() may give null until the entry is there.
            EXPECT_TRUE(waitFor([&] {
                return iface->locked([&] {
                    const RecordValue *v = iface->app.getScannerParam()->values().get(0, 27);
                    return v && v->toInt() == 11;
                });
            }));
        }
    }
}

// First half: an import requested on a worker is queued and carried out when this thread processes
// the queue. Second half: a second import that arrives while the first is still being sent is
// turned down.
TEST_F(ScannerActions, ParameterImportFromAWorkerRunsOnTheUserInterfaceThreadOnceAtATime)
{
    using namespace Zy;
    const std::string file = dir.filePath("param.TXT").toStdString();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is imported.
    std::ofstream(file) << "ScannerParam 1\n27=9\n";
    const Params params {{ActionScanPluginImportScannerParam::filename(), String::fromUtf8(file)},
                         {ActionScanPluginImportScannerParam::useMainField(), String(u"1")}};
    int result = -1;
    std::thread t([&] {
        Zy::StringAttr *a = iface->app.getScannerParam()->actionAttr();
        Zy::SmartPtr<Zy::InfoStringMap> map(new Zy::InfoStringMap);
        map->setInfos(params);
        a->addNotifyInfo(map.get());
        a->assignQuietly(AttrStrings::key(AttrStrings::ScanPluginImportScannerParam));
        result = control->changedNotify(a, nullptr);
        a->removeNotifyInfos(false);
    });
    // join() blocks without running an event loop, so the queued import cannot start before the
    // pending count is checked. It also makes result readable here without a lock.
    t.join();
    EXPECT_EQ(result, Observer::Done) << "queued";
    // The import waits for this thread (any event loop here would run it).
    EXPECT_GT(getDelayedOperations().pendingCount(), 0);
    // Carries out the queued import on this thread, the user-interface thread; only then can its
    // texts be sent.
    EXPECT_GT(getDelayedOperations().processQueue(), 0);
    const auto sent = sentUpToProbe();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().rfind("Parameter (", 0), 0u);
    EXPECT_TRUE(waitFor([&] {
        return iface->locked([&] {
            const RecordValue *v = iface->app.getScannerParam()->values().get(0, 27);
            return v && v->toInt() == 9;
        });
    }));

    // While one import waits for the scanner, a second is refused and the
    // user is told why; the first still reaches the scanner, once.
    sentUpToProbe();
    // The delay keeps the first import in progress long enough for the timer below to fire within
    // it.
    control->setImportSettleTime(std::chrono::milliseconds(200));
    int second = -1;
    {
        Boxes told(IDOK);
        // A zero timer fires once an event loop runs on this thread. The first import, called on
        // the next line, runs one while it waits, so the second call is nested inside the first.
        QTimer::singleShot(0, [&] { second = act(AttrStrings::ScanPluginImportScannerParam, params); });
        EXPECT_EQ(act(AttrStrings::ScanPluginImportScannerParam, params), Observer::Done);
        EXPECT_EQ(second, Observer::NotDone);
        // The expected text comes from the same resource as the message. Checking its beginning as
        // well makes sure that the resource holds the intended sentence before the one box shown
        // is compared with it.
        const QString why = Zy::String::fromResource(16504, Zy::getResourceModule()).toQString();
        EXPECT_TRUE(why.startsWith(QStringLiteral("Another parameter import is still being sent"))) << why.toStdString();
        EXPECT_EQ(told.texts, QStringList {why});
    }
    // The flag has to be down again once the first import has returned, or later imports would be
    // refused too.
    EXPECT_FALSE(control->isImportRunning());
    const auto imports = sentUpToProbe();
    // One import produces one Parameter text, so a count of 1 shows that the refused import added
    // nothing and that the first was not sent twice.
    EXPECT_EQ(std::count_if(imports.begin(), imports.end(),
                            [](const std::string &t) { return t.rfind("Parameter (", 0) == 0; }),
              1);

    // Unreadable files: reported, nothing sent.
    EXPECT_EQ(act(AttrStrings::ScanPluginImportScannerParam,
                  Params {{ActionScanPluginImportScannerParam::filename(), dir.filePath("missing.txt")}}),
              Observer::NotDone);
    sentUpToProbe();
}

TEST_F(ScannerActions, RawScanLinesAreLoggedUntilTheLimitAndTheEndIsReported)
{
    using namespace Zy;
    const std::string file = dir.filePath("raw.log").toStdString();
    EXPECT_EQ(act(AttrStrings::SaveRawDataScanLines,
                  Params {{ActionSaveRawDataScanLines::filePath(), String::fromUtf8(file)},
                          {ActionSaveRawDataScanLines::numScanLines(), String(u"2")}}),
              Observer::Done);
    EXPECT_EQ(control->numWriters(), 1u);
    for (int n = 0; n < 2; ++n)
        scanner.sendRawScanLine(n, 3);
    const std::string golden = readAll(ZY_SCANPLUGIN_TEST_DATA "/raw-scan-lines.golden");
    // readAll() gives an empty text for a missing file; an empty golden text would match a log not
    // yet written and make the wait below meaningless.
    ASSERT_FALSE(golden.empty());
    EXPECT_TRUE(waitFor([&] { return readAll(file) == golden; })) << readAll(file);
    EXPECT_FALSE(results->has(ActionSaveRawDataScanLines::finishedRecord().toUtf8())) << "noticed on the next line";
    // One line beyond the limit, sent to trigger the end of the log.
    scanner.sendRawScanLine(2, 3);
    ASSERT_TRUE(waitFor([&] { return results->has(ActionSaveRawDataScanLines::finishedRecord().toUtf8()); }));
    EXPECT_TRUE(waitFor([&] { return control->numWriters() == 0; })) << "let go once ended";
    // Compared again, because the extra line must not have been added.
    EXPECT_EQ(readAll(file), golden);
}

TEST(RawScanLineWriters, TheDefaultLogGoesToTheUsersDataFolder)
{
    QTemporaryDir home;
    const QByteArray old = qgetenv("HOME");
    // HOME is process-wide, so it is changed just around the one call and put back before the
    // checks.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Asking for the path also creates the scans folder, as the directory check below shows; the
    // test does not make it.
    const Zy::String path = Zy::ScannerCtrlObserver::defaultRawLinePath();
    qputenv("HOME", old);
    EXPECT_EQ(path.toUtf8(), home.path().toStdString() + "/scans/ScanLineRawData.log");
    EXPECT_TRUE(std::filesystem::is_directory(home.path().toStdString() + "/scans"));
}

// Format 0 gives text with control characters as bracketed hex, format 1 gives hex bytes separated
// by spaces, and the unknown format 2 gives an empty text. A closing zero byte is dropped after
// "AB" but shown after 0x0D, and a leading one is shown.
TEST(ReplyListeners, PortAnswersAreFormattedAsTextOrHex)
{
    const struct Row {
        int format;
        std::vector<uint8_t> bytes;
        std::string text;
    } rows[] = {
        {0, {0x41, 0x42, 0x0D, 0x0A}, "AB[0x0D][0x0A]"},
        {0, {0x41, 0x42, 0x00}, "AB"},
        {0, {0x0D, 0x00}, "[0x0D][0x00]"},
        {0, {0x00, 0x41}, "[0x00]A"},
        {0, {}, ""},
        {1, {0x01, 0xAB}, "01 AB"},
        {1, {0x00}, "00"},
        {2, {0x41}, ""},
    };
    // One listener serves all rows, so setFormat() has to take effect between calls.
    Zy::SmartPtr<Zy::PortCtrlResponseListener> l(new Zy::PortCtrlResponseListener(0, -1.0, true));
    for (const Row &row : rows) {
        l->setFormat(row.format);
        // For the row without bytes data() may be null, so the length of 0 has to be respected.
        EXPECT_EQ(l->formatResponse(row.bytes.data(), row.bytes.size()).toUtf8(), row.text) << row.format;
    }
    EXPECT_FALSE(l->hasTimer()) << "-1: no time-out";
}

TEST_F(ScannerActions, ListenersTakeTheirRepliesAndKeepWhatTheyShould)
{
    using namespace Zy;
    ChannelConnector &connector = ChannelConnector::the();

    // The log file: copied in chunks into a file that replaces the old one
    // only when complete.
    const std::string target = dir.filePath("scanner.log").toStdString();
    std::ofstream(target) << "old log";
    // The alphabet repeats every 26 bytes and 1024 is not a multiple of 26: the second chunk
    // starts with k and the third with u. A chunk lost, doubled or swapped therefore changes the
    // result.
    std::string log(2500, 'x');
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = char('a' + i % 26);
    SmartPtr<SaveLogFileListener> saver(new SaveLogFileListener(String::fromUtf8(target)));
    SmartPtr<Results> heard(new Results);
    // Observed before the listener is added, so that no reply can be missed.
    saver->replyAttr()->addObserver(heard.get());
    EXPECT_EQ(readAll(target), "old log") << "nothing lost before an answer";
    connector.addListener(saver);
    scanner.sendCommand("LogFile (0;)", std::string_view());       // ignored
    scanner.sendCommand("LogFile (9999;)", std::string_view("abc")); // longer than its frame: refused
    // Waiting for the reported failure ensures that the oversized command has been handled;
    // otherwise the next two checks could pass merely by being early. A bad length neither ends
    // the listener nor touches the old file.
    EXPECT_TRUE(waitFor([&] { return iface->reported(ChannelCode::ReadFailed); }));
    EXPECT_TRUE(saver->isListening());
    EXPECT_EQ(readAll(target), "old log");
    scanner.sendCommand("logfile (2500;)", std::string_view(log)); // any case
    ASSERT_TRUE(waitFor([&] { return heard->has(keyText(AttrStrings::LogFileSaved)); }));
    // This listener publishes first and stops afterwards, so stopping is waited for; the angles
    // listener below does it the other way round.
    EXPECT_TRUE(waitFor([&] { return !saver->isListening(); })) << "stops right after publishing";
    EXPECT_EQ(readAll(target), log);
    // 1024 + 1024 + 452 = 2500, the announced length.
    EXPECT_EQ(saver->lastChunks(), (std::vector<size_t> {1024, 1024, 452}));
    saver->replyAttr()->rmObserver(heard.get());

    // The angles: the listener has stopped when its observers hear of them.
    struct AngleObserver : Results {
        // Borrowed; set before the observer is attached, since changedNotify() uses it without a
        // null check.
        ScannerAnglesListener *listener = nullptr;
        // -1 means not notified yet, 0 stopped and 1 still listening. Atomic because the
        // notification may run on another thread than the check.
        std::atomic<int> listeningWhenHeard {-1};
        int changedNotify(Observer *changed, Observer *source) override
        {
            // Sampled before the base class records the text. Once has() sees the text, this value
            // is already set.
            listeningWhenHeard = listener->isListening() ? 1 : 0;
            return Results::changedNotify(changed, source);
        }
    };
    SmartPtr<ScannerAnglesListener> angles(new ScannerAnglesListener);
    SmartPtr<AngleObserver> angleHeard(new AngleObserver);
    angleHeard->listener = angles.get();
    angles->replyAttr()->addObserver(angleHeard.get());
    connector.addListener(angles);
    connector.sendString("SetAngles (12.5;-3.25;)");
    ASSERT_TRUE(waitFor([&] { return angleHeard->has(keyText(AttrStrings::AngleData)); }));
    EXPECT_EQ(angleHeard->listeningWhenHeard.load(), 0);
    // The first argument is the horizontal angle, the second the vertical one.
    EXPECT_DOUBLE_EQ(angles->getHorAngle(), 12.5);
    EXPECT_DOUBLE_EQ(angles->getVertAngle(), -3.25);
    angles->replyAttr()->rmObserver(angleHeard.get());
}

TEST(ReplyListeners, ATimerNeverReachesAListenerThatWent)
{
    // Listeners with due time-outs dropped by their container: the timers
    // fire into nothing (the sanitizer runs would see a use after free).
    Zy::ChannelConnector connector;
    // Uses a connector of its own, apart from the shared one. The loop's reference to a listener
    // ends with each pass, so the loop itself keeps none alive for its timer.
    for (int i = 0; i < 50; ++i) {
        Zy::SmartPtr<Zy::ExportModuleParamListener> l(new Zy::ExportModuleParamListener(Zy::String(), 0.0));
        connector.addListener(l);
        // Odd passes stop the listener themselves, even ones leave it to dropListeners(), so both
        // ways of going are covered with a time-out already due.
        if (i % 2)
            l->stopListening();
    }
    connector.dropListeners();
    EXPECT_EQ(connector.getNumListeners(), 0u);

    // A time-out of 0 fires once the listener is added, and only then.
    Zy::SmartPtr<Zy::ExportModuleParamListener> waiting(new Zy::ExportModuleParamListener(Zy::String(), 0.0));
    // Creating the listener must not start its time: the reply stays empty until addListener().
    EXPECT_TRUE(waiting->getReply().isEmpty());
    connector.addListener(waiting);
    EXPECT_TRUE(waitFor([&] { return waiting->getReply() == Zy::AttrStrings::key(Zy::AttrStrings::TimeOut); }));
    // Checked without a wait: by the time the time-out can be read as the reply, the listener must
    // have stopped.
    EXPECT_FALSE(waiting->isListening());
}
