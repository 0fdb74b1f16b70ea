/*
 * Turns scanner actions, which arrive as changes of a model attribute, into channel commands,
 * calls on the scan application interface and parameter imports. A change enters through
 * changedNotify, which holds the model lock while dispatch picks the action by its token and reads
 * its parameters from the attached string map. Requests that expect an answer register a listener
 * whose reply attribute this observer watches, so the answer comes back through changedNotify and
 * ends in the notice attribute. Work that waits gives up the model lock first. The list of
 * raw-line writers has its own mutex.
 */
#include "ScannerCtrlObserver_common.h"

#include "RawScanLineObservers.h"
#include "ReplyListeners.h"
#include "ZyScanAppInterf_common.h"

#include <ZyOpChannel_common.h>
#include <ZyScanAppInterf_requests.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelErrors.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/ScannerActions.h>
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/Scan2DataR.h>
#include <zylib/scan/ScanRecords.h>
#include <zylib/scan/FileError.h>
#include <zylib/ui/MessageBox.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ScannerCtrlObserver, Observer, u"ScannerCtrlObserver")

namespace {
enum : unsigned { IDS_IMPORT_RUNNING = 16504 };

void logLine(const String &text)
{
    // The level is tested first, so nothing is appended while level 7 is off.
    if (Models::isLogOn(7))
        Models::appendLogMsgExt(text, 7, ScannerCtrlObserver::LogSource, __LINE__);
}

// A parameter's value: `def` when the map lacks it or the text is empty or
// unreadable.
int intParam(const InfoStringMap *map, const String &key, int def)
{
    if (!map)
        return def;
    bool ok = false;
    // Read as 64 bits so that a number too large for int is noticed: "3000000000" exceeds
    // INT32_MAX and gives `def` instead of a wrapped value.
    const int64_t v = map->getInfo(key).trim().toInt(&ok);
    return ok && v >= INT32_MIN && v <= INT32_MAX ? int(v) : def;
}

double doubleParam(const InfoStringMap *map, const String &key, double def)
{
    if (!map)
        return def;
    bool ok = false;
    const double v = map->getInfo(key).trim().toDouble(&ok);
    return ok ? v : def;
}

// True for "true" in any case and for any readable integer other than 0. A missing key, an empty
// text or "0" gives false.
bool boolParam(const InfoStringMap &map, const String &key)
{
    const String v = map.getInfo(key).trim();
    if (v.equalsIgnoreCase(String(u"true")))
        return true;
    bool ok = false;
    // The order matters: toInt sets `ok` before the right-hand side reads it.
    return v.toInt(&ok) != 0 && ok;
}

// "Name", then optionally one blank and "(...)".
bool isCommandName(std::string_view s)
{
    // The cast to unsigned char is required: isalpha and isalnum are undefined for negative
    // values, which bytes above 127 can be where char is signed.
    if (s.empty() || s.size() > 64 || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}
} // namespace

ScannerCtrlObserver::ScannerCtrlObserver() = default;

ScannerCtrlObserver::~ScannerCtrlObserver()
{
    // The writers move into this local list under the mutex and are released when the destructor's
    // body ends, after the mutex has been unlocked.
    std::vector<SmartPtr<RawScanLineWriteObserver>> writers;
    {
        std::lock_guard lock(m_writersMutex);
        writers.swap(m_writers);
    }
}

// Shares ownership of the writer until removeWriter or destruction. Null is ignored; the same
// writer added twice is held twice.
void ScannerCtrlObserver::addWriter(RawScanLineWriteObserver *writer)
{
    if (!writer)
        return;
    std::lock_guard lock(m_writersMutex);
    m_writers.emplace_back(writer);
}

void ScannerCtrlObserver::removeWriter(RawScanLineWriteObserver *writer)
{
    SmartPtr<RawScanLineWriteObserver> dropped; // released after the lock
    // Locals are destroyed in reverse order, so this guard unlocks before `dropped` lets go of the
    // writer. Swapping the two declarations would release the writer under the mutex.
    std::lock_guard lock(m_writersMutex);
    // Removes the first match only; a writer that is not in the list changes nothing.
    auto it = std::find_if(m_writers.begin(), m_writers.end(), [&](const auto &w) { return w.get() == writer; });
    if (it != m_writers.end()) {
        dropped = std::move(*it);
        m_writers.erase(it);
    }
}

size_t ScannerCtrlObserver::numWriters() const
{
    std::lock_guard lock(m_writersMutex);
    return m_writers.size();
}

String ScannerCtrlObserver::defaultRawLinePath()
{
    const std::filesystem::path folder(defaultLocalScanFolder().toUtf8());
    std::error_code ec;
    // The error_code overload reports failure without throwing, and an existing folder is no
    // error. The path is returned whatever the outcome.
    std::filesystem::create_directories(folder, ec);
    return String::fromUtf8((folder / "ScanLineRawData.log").string());
}

// Refuses a double quote, the sequence ";)" and control characters. Empty text passes, and so do
// UTF-8 bytes from 128 up, because the comparison is made on unsigned values.
bool ScannerCtrlObserver::isQuotableText(const String &text)
{
    const std::string s = text.toUtf8();
    if (s.find('"') != std::string::npos || s.find(";)") != std::string::npos)
        return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// Accepts a bare name such as "Foo", or a name, blanks or tabs, and a part that starts with "("
// and ends the text with ")". For "Foo (1;2;)" the blank is at 3 and the parenthesis at 4.
// "Foo(1)" is refused, because without a blank the whole text must be a name; "Foo " is refused
// because nothing follows the blank.
bool ScannerCtrlObserver::isSingleCommand(const String &text)
{
    const std::string s = text.toUtf8();
    if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32 && c != '\t'; }))
        return false;
    const size_t blank = s.find_first_of(" \t");
    if (blank == std::string::npos)
        return isCommandName(s);
    if (!isCommandName(std::string_view(s).substr(0, blank)))
        return false;
    const size_t open = s.find_first_not_of(" \t", blank);
    // The arguments run to the end in one pair of parentheses.
    return open != std::string::npos && s[open] == '(' && s.back() == ')';
}

// The shared connector stands in only when there is no interface. An interface may itself answer
// null, so callers test the result.
ChannelContainer *ScannerCtrlObserver::channels() const
{
    ScanAppInterf *app = ScanAppInterf::the();
    return app ? app->operationChannels() : &ChannelConnector::the();
}

// Without a channel container the text is neither sent nor logged.
void ScannerCtrlObserver::sendChannelCommand(const String &text)
{
    ChannelContainer *c = channels();
    if (!c)
        return;
    c->sendString(text.toUtf8(), true, 1);
    logLine(text);
}

void ScannerCtrlObserver::forwardListenerResult(const String &text)
{
    ScanAppInterf *app = ScanAppInterf::the();
    ScannerParam *param = app ? app->getScannerParam() : nullptr;
    // A missing interface, parameter object or notice attribute drops the text silently.
    // changedNotify calls this with the model lock held, which covers the write.
    if (StringAttr *a = param ? param->noticeAttr() : nullptr)
        a->setValue(text);
}

int ScannerCtrlObserver::changedNotify(Observer *changed, Observer *source)
{
    // Counts each notice that arrives, including those that turn out not to be actions.
    ++m_actions;
    AllocMain lock(true);
    auto *attr = classCast<Attribute>(changed);
    if (!attr) {
        // Each way into the base observer releases the lock first, so the base runs without this
        // method's hold.
        lock.release();
        return Observer::changedNotify(changed, source);
    }
    AttrContainer *container = attr->getLocation(-1);
    if (!container)
        return NoContainer;
    // Replies from the listeners registered below arrive here. Only the reply attribute is
    // forwarded, but changes of the listener's other attributes also go on to the base.
    if (classCast<ChannelListenerBase>(container)) {
        if (attr->getNumber() == ChannelListenerBase::TokReply)
            forwardListenerResult(attr->getValueString());
        lock.release();
        return Observer::changedNotify(changed, source);
    }
    if (classCast<ScannerParam>(container) && attr->getNumber() == ScannerParam::TokAction) {
        // Runs with the model lock held. An action that has to wait must therefore give the lock
        // up itself, as sending parameters and importing do.
        const int result = dispatch(attr, changed, source);
        if (result >= 0)
            return result;
    }
    lock.release();
    return Observer::changedNotify(changed, source);
}

// The action table; -1 hands the notice to the base observer.
int ScannerCtrlObserver::dispatch(Attribute *attr, Observer *changed, Observer *source)
{
    // The attribute's string names the action, and its parameters travel as notify info. `map` is
    // null when the sender attached none, so each case decides what that means.
    const int token = AttrStrings::token(attr->getValueString());
    auto *map = attr->lookupNotifyInfo<InfoStringMap>();
    ScanAppInterf *app = ScanAppInterf::the();
    // Gives an empty pointer when there is no container, so the cases below need a single test for
    // a usable channel.
    auto firstChannel = [this] {
        ChannelContainer *c = channels();
        return c ? firstOpChannel(*c) : std::shared_ptr<OpChannel>();
    };
    switch (token) {
    case AttrStrings::InclinometerCalib:
        sendChannelCommand(String(u"InclinometerCalib"));
        return Done;
    // Here and in the export cases a missing map means NotDone, while a missing interface still
    // answers Done with nothing carried out.
    case AttrStrings::ScanPluginImportCalib:
        if (!map)
            return NotDone;
        if (app)
            app->doLoadCalib(map->getInfo(ActionScanPluginImportCalib::filename()));
        return Done;
    case AttrStrings::ScanPluginExportCalib:
        if (!map)
            return NotDone;
        if (app)
            app->doSaveCalib(map->getInfo(ActionScanPluginExportCalib::filename()));
        return Done;
    case AttrStrings::ScanPluginClearCalib:
        if (app)
            app->doClearCalib();
        return Done;
    // `true` allows the import to be put off; the queued second call passes false.
    case AttrStrings::ScanPluginImportScannerParam:
        return importScannerParam(map, true);
    case AttrStrings::ScanPluginExportScannerParam:
        if (!map)
            return NotDone;
        if (app)
            app->writeScannerParamFile(map->getInfo(ActionScanPluginExportScannerParam::filename()));
        return Done;
    case AttrStrings::ScanPluginRequestParam:
        if (app)
            app->requestParam();
        return Done;
    case AttrStrings::ScanPluginRequestModuleParam:
        return map && execRequestModuleParam(*map) ? Done : NotDone;
    case AttrStrings::PortCtrl:
        return map && execPortCtrl(*map) ? Done : NotDone;
    // Sending runs without the model lock. The inner block ends before the failure is filed, so
    // the lock is held again when the root's exception list is changed.
    case AttrStrings::ScanPluginSendParam: {
        bool sent = false;
        {
            ReleaseAllocMain unlocked;
            sent = app && app->sendParameter(std::nullopt, std::nullopt);
        }
        if (!sent)
            if (RootObject *root = Models::instance()->theRoot(-1))
                root->addException(new Exception(ChannelCode::Failed));
        return Done;
    }
    case AttrStrings::RawDataScanning:
        execRawDataScanning(map);
        return Done;
    // Counterpart of execRawDataScanning: data is switched off first, then local storage is
    // switched back on and the new record state is sent.
    case AttrStrings::RawDataScanningOff:
        if (auto ch = firstChannel()) {
            ch->dataOff();
            ch->setLocalStorage(true);
            ch->sendRecordState();
        }
        return Done;
    case AttrStrings::SaveRawDataScanLines:
        execSaveRawDataScanLines(map);
        return Done;
    // Without a map this case answers -1, not NotDone, so the notice goes on to the base observer.
    case AttrStrings::InstallScannerSetup: {
        if (!map)
            return -1;
        const String path = map->getInfo(ActionInstallScannerSetup::filePath());
        if (!path.isEmpty() && app)
            app->doInstall(path);
        return Done;
    }
    case AttrStrings::SetRawDataScanningModes: {
        const String mode = map ? map->getInfo(ActionSetRawDataScanningModes::referenceMode()) : String();
        auto ch = firstChannel();
        // The text is tested separately because intParam alone would turn a missing mode into 0
        // and set it. Text that is present but unreadable does set 0.
        if (ch && !mode.isEmpty())
            ch->setReferenceMode(intParam(map, ActionSetRawDataScanningModes::referenceMode(), 0));
        return Done;
    }
    case AttrStrings::ResetSysBuffers:
        sendChannelCommand(String(u"ResetSysBuffers ()"));
        return Done;
    case AttrStrings::SendChannelCommand: {
        const String command = map ? map->getInfo(ActionSendChannelCommand::command()) : String();
        // An empty command counts as Done and sends nothing; only a malformed one answers NotDone.
        if (command.isEmpty())
            return Done;
        // The text goes out as it stands: it must be one command, never a
        // line that a peer could read as several.
        if (!isSingleCommand(command)) {
            logLine(String(u"Refused channel command: ") + command);
            return NotDone;
        }
        sendChannelCommand(command);
        return Done;
    }
    default:
        (void)changed;
        (void)source;
        return -1;
    }
}

// Needs a file and a module text, otherwise nothing is sent. With module "5" and no slot the
// request reads "RequestModuleParam (5;-1;)".
bool ScannerCtrlObserver::execRequestModuleParam(const InfoStringMap &map)
{
    const String file = map.getInfo(ActionScanPluginRequestModuleParam::filename());
    const String module = map.getInfo(ActionScanPluginRequestModuleParam::moduleID());
    if (file.isEmpty() || module.isEmpty())
        return false;
    const int moduleId = intParam(&map, ActionScanPluginRequestModuleParam::moduleID(), 0);
    const int slot = intParam(&map, ActionScanPluginRequestModuleParam::slotID(), -1);
    const double timeOut =
        doubleParam(&map, ActionScanPluginRequestModuleParam::timeOut(), ModuleParamTimeOutSeconds);
    ChannelContainer *c = channels();
    if (!c)
        return false;
    // Listening before the request goes out: the answer cannot come first.
    SmartPtr<ExportModuleParamListener> listener(new ExportModuleParamListener(file, timeOut));
    // Observed before the listener joins the channel, so the reply is passed to changedNotify from
    // the start.
    listener->replyAttr()->addObserver(this, 50);
    c->addListener(listener);
    c->sendString("RequestModuleParam (" + std::to_string(moduleId) + ";" + std::to_string(slot) + ";)", true, 1);
    return true;
}

// Port 1, command ABC, expected reply OK and time-out 5 give ComCtrl (1;"ABC";"OK";5;). False
// means a missing port or a refused text; a missing channel container still answers true.
bool ScannerCtrlObserver::execPortCtrl(const InfoStringMap &map)
{
    const String portText = map.getInfo(ActionPortCtrl::portNo());
    if (portText.isEmpty())
        return false;
    const int port = intParam(&map, ActionPortCtrl::portNo(), 0);
    const String command = map.getInfo(ActionPortCtrl::portCommand());
    const String expected = map.getInfo(ActionPortCtrl::expectedReply());
    const int timeOut = intParam(&map, ActionPortCtrl::timeOut(), PortTimeOutSeconds);
    // The texts travel in double quotes: one that could end the quotes or
    // the command early is refused.
    if (!isQuotableText(command) || !isQuotableText(expected)) {
        logLine(String(u"Refused port command: ") + command);
        return false;
    }
    ChannelContainer *c = channels();
    if (!c)
        return true;
    // The listener's time-out is the one sent to the scanner plus PortListenerExtraSeconds, so the
    // two do not run out together.
    SmartPtr<PortCtrlResponseListener> listener(
        new PortCtrlResponseListener(0, double(timeOut) + PortListenerExtraSeconds, true));
    listener->replyAttr()->addObserver(this, 50);
    c->addListener(listener);
    const std::string text = "ComCtrl (" + std::to_string(port) + ";\"" + command.toUtf8() + "\";\"" +
                             expected.toUtf8() + "\";" + std::to_string(timeOut) + ";)";
    c->sendString(text, true, 1);
    return true;
}

void ScannerCtrlObserver::execRawDataScanning(const InfoStringMap *map)
{
    ChannelContainer *c = channels();
    auto ch = c ? firstOpChannel(*c) : nullptr;
    if (!ch)
        return;
    // Local storage goes off and the record state is sent before data is prepared. The modes are
    // set between prepareDataOn and dataOn, so they are in place when data starts.
    ch->setLocalStorage(false);
    ch->sendRecordState();
    ch->prepareDataOn();
    ch->setLineSyncMode(intParam(map, ActionRawDataScanning::lineSyncMode(), 0));
    ch->setReferenceMode(intParam(map, ActionRawDataScanning::referenceMode(), 0));
    // Without a map the motor and filter modes are left alone. With a map that lacks them, -1 and
    // 0 are set.
    if (map) {
        ch->setMotorMode(intParam(map, ActionRawDataScanning::motorMode(), -1));
        ch->setFilterMode(intParam(map, ActionRawDataScanning::filterMode(), 0));
    }
    ch->dataOn();
}

void ScannerCtrlObserver::execSaveRawDataScanLines(const InfoStringMap *map)
{
    ChannelContainer *c = channels();
    auto ch = c ? firstOpChannel(*c) : nullptr;
    if (!ch)
        return;
    String path = map ? map->getInfo(ActionSaveRawDataScanLines::filePath()) : String();
    if (path.isEmpty())
        path = defaultRawLinePath();
    // One line unless stated otherwise. Negative counts are raised to 0 before the conversion to
    // unsigned, where -5 would become 4294967291.
    const int lines = intParam(map, ActionSaveRawDataScanLines::numScanLines(), 1);
    // Held by this observer (addWriter) and registered on the channel.
    SmartPtr<RawScanLineWriteObserver> writer(
        new RawScanLineWriteObserver(unsigned(std::max(lines, 0)), path, ch.get(), this));
}

// May run twice for one action: first from dispatch with `deferrable` true, then from the delayed
// operation with false, which skips the nesting test and does the work.
int ScannerCtrlObserver::importScannerParam(const InfoStringMap *map, bool deferrable)
{
    if (deferrable) {
        // Besides this notification's own hold and the probe's, another
        // hold of the model lock on this thread means an outer operation
        // runs: the import must not run (and wait) inside it.
        AllocMain probe(false);
        // Depth 2 is this notification plus the probe, and the import goes on at once. Depth 3
        // means an outer holder, and the import is queued.
        const bool nested = probe.isHeld() && probe.lockDepth() > 2;
        probe.release();
        if (!MainThreadIdContainer::isMainThread() || nested) {
            // Later, on the user-interface thread, with its own copy of the
            // parameters.
            SmartPtr<InfoStringMap> copy;
            // A null map stays null in the copy, and the queued call then answers NotDone.
            if (map) {
                copy = new InfoStringMap;
                copy->setInfos(map->getInfos());
            }
            // Captured by the functor, this reference keeps the observer alive until the queued
            // import has run. The Done returned here means queued; the import's own result does
            // not reach the notifier.
            SmartPtr<ScannerCtrlObserver> self(this);
            getDelayedOperations().delayOperation(
                makeFunctor([self, copy] { self->importScannerParam(copy.get(), false); }), true, LogSource,
                __LINE__);
            return Done;
        }
    }
    if (!map)
        return NotDone;
    // One import at a time: the scanner is still taking the previous set.
    bool expected = false;
    // Test and set in one atomic step. The flag is needed even on a single thread: the import runs
    // an event loop while it waits, and a second import action can arrive through it.
    if (!m_importRunning.compare_exchange_strong(expected, true)) {
        logLine(String(u"Parameter import refused: another one is running"));
        // The user asked for it: say why nothing happens.
        SyncMessageBoxUserInform(String::fromResource(IDS_IMPORT_RUNNING, getResourceModule()),
                                 MB_OK | MB_ICONINFORMATION);
        return NotDone;
    }
    bool ok = false;
    {
        // The file is read and the scanner waited for without the model lock. The block ends
        // before the flag is cleared, so the lock is held again by then.
        ReleaseAllocMain unlocked;
        ok = execImportScannerParam(*map);
    }
    m_importRunning = false;
    return ok ? Done : NotDone;
}

// Reads a parameter set from the file, builds the instruction saying which fields to use, lets the
// scanner settle and sends both. A file that cannot be read is reported and ends the import before
// anything reaches the interface.
bool ScannerCtrlObserver::execImportScannerParam(const InfoStringMap &map)
{
    using Tok = ScanAppRequests::UseInstructionToken;
    ScanAppInterf *app = ScanAppInterf::the();
    ScannerParamText parameters;
    {
        // The caller gave the model lock up, so it is taken again just long enough to copy the
        // current values.
        AllocMain lock(true);
        if (ScannerParam *current = app ? app->getScannerParam() : nullptr)
            parameters = current->values();
    }
    const String file = map.getInfo(ActionScanPluginImportScannerParam::filename());
    int status = 0;
    // Only the suffix decides, in any case: "set.TXT" is parsed as text, and a name with any other
    // suffix or none is opened as a scan file.
    const bool text = QFileInfo(file).suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
    if (text) {
        std::ifstream in(file.toUtf8(), std::ios::binary);
        if (!in) {
            status = FileCode::CannotOpenRead;
        } else {
            std::ostringstream content;
            content << in.rdbuf();
            if (auto read = ScannerParamText::parse(content.str()))
                parameters = std::move(*read);
            else
                status = FileCode::BadFormat;
        }
    } else {
        // A scan file: the scanner parameters its recording kept with it; a
        // file without them (an imported point cloud) has none to give.
        try {
            KvsReader reader;
            reader.open(file.toUtf8());
            // An empty result has two causes, told apart by the key: present but unreadable is
            // BadFormat, absent is MissingData.
            if (auto read = Scan2DataR::storedScannerParam(reader.header().params))
                parameters = std::move(*read);
            else
                status = reader.header().params.count(Scan2DataR::ParamKey) ? int(FileCode::BadFormat)
                                                                           : int(ChannelCode::MissingData);
        } catch (const FileError &e) {
            status = e.code();
        }
    }
    if (status != 0) {
        // The temporary smart pointer owns the exception and frees it after the report.
        SmartPtr<Exception>(new FileReadException(status, file))->report();
        return false;
    }

    // The use fields come from the action's parameters, where a missing one counts as 0, so a
    // field is used only when asked for. The query and reply flags are set in each import.
    ScannerParamText instruction;
    instruction.set(0, Tok::UseSensorField, int(boolParam(map, ActionScanPluginImportScannerParam::useSensorField())));
    instruction.set(0, Tok::UsePcField, int(boolParam(map, ActionScanPluginImportScannerParam::usePcField())));
    instruction.set(0, Tok::UseBasisField, int(boolParam(map, ActionScanPluginImportScannerParam::useBasisField())));
    instruction.set(0, Tok::UseMirrorField, int(boolParam(map, ActionScanPluginImportScannerParam::useMirrorField())));
    instruction.set(0, Tok::UseStatusBlocks,
                    int(boolParam(map, ActionScanPluginImportScannerParam::useStatusBlocks())));
    instruction.set(0, Tok::UseMainField, int(boolParam(map, ActionScanPluginImportScannerParam::useMainField())));
    instruction.set(0, Tok::QueryFlag, 1);
    instruction.set(0, Tok::RequestReplyFlag, 1);
    instruction.set(0, Tok::FilePathToken, file.toUtf8());
    // Handed to the interface before the wait, so it is in place when the parameters are sent.
    if (app)
        app->setParamUseInstruction(instruction);

    // The scanner settles before it takes a new set; the program stays
    // responsive meanwhile.
    if (m_settle.count() > 0) {
        // The local loop handles events until the single-shot timer quits it, so other actions can
        // run in between. A settle time of 0 skips the wait.
        QEventLoop loop;
        QTimer::singleShot(m_settle, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Without an interface the answer is false, which the caller turns into NotDone.
    return app && app->sendParameter(parameters, instruction);
}

} // namespace Zyv4m8p0i23502t0
