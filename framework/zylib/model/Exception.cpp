#include <zylib/model/Exception.h>
#include <zylib/model/Models.h>
#include <zylib/model/ResultCodes.h>
#include <zylib/model/RootObject.h>

#include <zybase/Log.h>

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Exception, BaseNode, u"Exception")
ZY_IMPLEMENT_CLASS(FileReadException, Exception, u"FileReadException")
ZY_IMPLEMENT_CLASS(FileWriteException, Exception, u"FileWriteException")
ZY_IMPLEMENT_CLASS(ChannelException, Exception, u"ChannelException")
ZY_IMPLEMENT_CLASS(ObjectFitException, Exception, u"ObjectFitException")

namespace {
thread_local ExceptionHandler *t_innermost = nullptr;
thread_local long long t_failuresTold = 0;
std::atomic<int> g_blocks{0};

// The exceptions reported so far and still alive: one handed on again (an
// inner scope's list, then the root's) is told only once.
std::mutex g_reportedMutex;
std::unordered_set<const Exception *> g_reported;

// True the first time `e` is reported.
bool firstReport(const Exception *e)
{
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    return g_reported.insert(e).second;
}
} // namespace

Exception::Exception(int code, const String &message) : m_code(code), m_message(message) {}

Exception::~Exception()
{
    std::lock_guard<std::mutex> lock(g_reportedMutex);
    g_reported.erase(this);
}

String Exception::getCodeText(int code)
{
    switch (code) {
    case RC_NOT_LOADED: return u"The data is not loaded.";
    case RC_WINDOW_MISSING: return u"The window could not be created.";
    case RC_WRITE_FAILED: return u"The file could not be written.";
    case RC_CANCELLED: return u"Cancelled by the user.";
    case RC_SKIPPED: return u"Skipped.";
    case RC_NO_POINT_DATA: return u"There is no point data.";
    case RC_MISSING_ARGUMENT: return u"An argument is missing.";
    case RC_TIMEOUT: return u"The operation timed out.";
    case RC_READ_FAILED: return u"The file could not be read.";
    case RC_WRONG_FORMAT: return u"The data has a wrong format.";
    case 66: return u"No scanner took the command."; // no peer took a scanner command
    case RC_OTHER_LAYOUT: return u"The layouter belongs to another layout.";
    case RC_REFUSED: return u"The request was refused.";
    case RC_NO_PROJECT_SELECTOR: return u"The project selector is not available.";
    case RC_POINT_LOCK_FAILED: return u"The point data could not be locked.";
    default: return String();
    }
}

String Exception::getText() const
{
    String text = m_message.isEmpty() ? getCodeText(m_code) : m_message;
    if (text.isEmpty())
        text = String(u"Error ") + String::number(m_code);
    if (!m_info.isEmpty())
        text << u" (" << m_info << u")";
    if (!m_info2.isEmpty())
        text << u" (" << m_info2 << u")";
    return text;
}

void Exception::raise()
{
    throw ExceptionThrow(this);
}

int Exception::report()
{
    return ExceptionManager::addException(this);
}

Exception::Block::Block()
{
    ++g_blocks;
}

Exception::Block::~Block()
{
    --g_blocks;
}

bool Exception::Block::isBlocked()
{
    return g_blocks.load() > 0;
}

FileReadException::FileReadException(int code, const String &path) : Exception(code), m_path(path) {}

String FileReadException::getText() const
{
    String t = Exception::getText();
    if (!m_path.isEmpty())
        t << u": " << m_path;
    return t;
}

FileWriteException::FileWriteException(int code, const String &path) : Exception(code), m_path(path) {}

String FileWriteException::getText() const
{
    String t = Exception::getText();
    if (!m_path.isEmpty())
        t << u": " << m_path;
    return t;
}

ExceptionThrow::ExceptionThrow(Exception *e) : m_exception(e)
{
    m_what = e ? e->getText().toUtf8() : std::string("framework exception");
}

// ---- manager

ExceptionManager &ExceptionManager::the()
{
    static ExceptionManager *m = new ExceptionManager; // used until the last static goes
    return *m;
}

int ExceptionManager::addException(Exception *e)
{
    if (!e)
        return 0;
    SmartPtr<Exception> keep(e);
    if (t_innermost) {
        t_innermost->m_list.push_back(keep);
        return e->getCode();
    }
    the().report(ExceptionList{keep});
    return e->getCode();
}

ExceptionList *ExceptionManager::getCurrentList() const
{
    return t_innermost ? &t_innermost->m_list : nullptr;
}

bool ExceptionManager::hasException() const
{
    return t_innermost && !t_innermost->m_list.empty();
}

void ExceptionManager::setReporter(Reporter r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reporter = std::move(r);
}

// Logs the list and hands its failures to the reporter. Each exception is
// reported once; codes filterErrorCode counts as success (a user's Cancel)
// are logged as such and never reach the reporter.
int ExceptionManager::report(const ExceptionList &list)
{
    ExceptionList failures;
    for (const auto &e : list) {
        if (!e || !firstReport(e.get()))
            continue;
        const String line = String(u"Exception ") + String::number(e->getCode()) + u": " + e->getText();
        if (filterErrorCode(e->getCode()) == 0) {
            ZY_LOG(Log::Info, line + u" (not a failure)");
            continue;
        }
        ZY_LOG(Log::Error, line);
        failures.push_back(e);
    }
    t_failuresTold += (long long)failures.size();
    if (failures.empty() || Exception::Block::isBlocked())
        return int(failures.size());
    Reporter r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        r = m_reporter;
    }
    if (r)
        r(failures);
    return int(failures.size());
}

long long ExceptionManager::failuresToldHere()
{
    return t_failuresTold;
}

// ---- scopes

ExceptionHandler::ExceptionHandler(int) : m_outer(t_innermost)
{
    t_innermost = this;
}

ExceptionHandler::~ExceptionHandler()
{
    t_innermost = m_outer;
    // Exceptions nobody took are not lost: the outer scope gets them, or
    // they are reported.
    if (m_list.empty())
        return;
    if (m_outer)
        m_outer->m_list.insert(m_outer->m_list.end(), m_list.begin(), m_list.end());
    else
        ExceptionManager::the().report(m_list);
}

ExceptionList ExceptionHandler::takeExceptions()
{
    ExceptionList l;
    l.swap(m_list);
    return l;
}

bool ExceptionHandler::run(const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const ExceptionThrow &t) {
        if (t.exception())
            m_list.emplace_back(t.exception());
    } catch (const std::exception &e) {
        SmartPtr<Exception> ex(new Exception(RC_REFUSED, String(e.what())));
        m_list.push_back(ex);
    }
    return false;
}

HandleExceptions::HandleExceptions(RootObject *root, bool report) : m_root(root), m_report(report) {}

// With a root and `report`, what the scope's code filed on the root itself
// is reported too, whether or not anything was caught.
HandleExceptions::~HandleExceptions()
{
    close();
}

void HandleExceptions::close()
{
    // Without a root and without reporting, m_handler's own end hands its
    // list to the enclosing scope (or reports it).
    if (std::exchange(m_closed, true) || (!m_root && !m_report))
        return;
    ExceptionList list = m_handler.takeExceptions();
    if (m_root) {
        for (auto &e : list)
            m_root->addException(e.get());
        // Commands file their failures on the root too: they are reported
        // here, whether or not anything was thrown in the scope.
        if (m_report && m_root->getNumExceptions() > 0)
            m_root->reportExceptions();
    } else if (!list.empty()) {
        ExceptionManager::the().report(list);
    }
    // A scope that opened another workspace tells what was noted on it
    // (parts of the file left out) now, not with a later failure.
    if (m_report)
        if (RootObject *now = Models::instance()->theRoot(); now && now != m_root.get() && now->getNumExceptions() > 0)
            now->reportExceptions();
}

int reportInfoError(String info, String info2)
{
    SmartPtr<Exception> e(new Exception(RC_MISSING_ARGUMENT, String::NIL));
    if (!info.isEmpty())
        e->setInfo(info);
    if (!info2.isEmpty())
        e->setInfo2(info2);
    return ExceptionManager::addException(e.get());
}

} // namespace Zyv4m8p0i23502t0
