/*
 * Keeps the process-wide list of open contexts, the id of the current one, a map of named objects
 * and the choice of log file. One recursive mutex guards the list, the current id and the map.
 * Changes happen under it, while root creation, service shutdown and notices run after it is
 * released. Observers learn of changes through the text of one notice attribute. The log functions
 * use a mutex of their own.
 */
#include <zylib/model/Models.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Object.h>
#include <zylib/model/RootObject.h>

#include <zybase/Log.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Models, AttrContainer, u"Models")

Models *Models::list = nullptr;

Models *Models::instance()
{
    // Thread-safe first use; the registry lives until the process ends.
    static Models *made = [] {
        auto *m = new Models;
        m->addRef();
        m->init(0, nullptr);
        // list stays null until the first call of instance(), so code that reads it directly
        // depends on that call.
        list = m;
        return m;
    }();
    return made;
}

Models::Models()
{
    // The attribute carries messages and no state worth keeping, hence NotPersistent.
    define<StringAttr>(AttrNotice, u"notice", NotifyContainer | NotPersistent);
}

Models::~Models() = default;

// The id -1 stands for the current context. The returned smart pointer keeps the context alive
// even if rmContext() drops it from the list meanwhile.
SmartPtr<ModelContext> Models::context(int id) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (id == -1)
        id = m_current;
    for (const auto &c : m_contexts)
        if (c->getID() == id)
            return c;
    return nullptr;
}

// Finds the context by comparing root pointers, so an object in a tree that no listed context has
// as its root gives null.
SmartPtr<ModelContext> Models::theContext(const Object *obj) const
{
    if (!obj)
        return nullptr;
    const Object *root = obj->findRoot();
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &c : m_contexts)
        if (static_cast<const Object *>(c->getRoot()) == root)
            return c;
    return nullptr;
}

RootObject *Models::theRoot(int id) const
{
    SmartPtr<ModelContext> c = context(id);
    return c ? c->getRoot() : nullptr;
}

int Models::theID() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_current;
}

// Ignores case; of several contexts with the same name the one registered first wins.
int Models::theID(const String &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    for (const auto &c : m_contexts)
        if (c->getName().equalsIgnoreCase(name))
            return c->getID();
    return -1;
}

// An ownerThread of 0 means the calling thread. The context is listed before its root exists, so
// another thread can briefly find it without one; the notice follows the root, so its observers
// find the root in place.
int Models::newContext(const String &name, bool makeCurrent, bool withRoot, ThreadId ownerThread)
{
    SmartPtr<ModelContext> ctx;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        const int id = m_nextId++;
        ctx = new ModelContext(id, name, ownerThread ? ownerThread : getCurrentThreadId());
        m_contexts.push_back(ctx);
        if (makeCurrent)
            m_current = id;
    }
    if (withRoot)
        ctx->createModel();
    if (makeCurrent)
        notice(AttrStrings::ContextChanged);
    return ctx->getID();
}

// Registers a context made elsewhere and gives it a fresh id, name and owner thread. A null or
// already listed context gives -1 and changes nothing. With withRoot set, createModel() puts a new
// empty root in place of one the context already had.
int Models::insertContext(const SmartPtr<ModelContext> &ctx, const String &name, bool makeCurrent, bool withRoot,
                          ThreadId ownerThread)
{
    if (!ctx)
        return -1;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (std::find(m_contexts.begin(), m_contexts.end(), ctx) != m_contexts.end())
            return -1;
        ctx->m_id = m_nextId++;
        ctx->m_name = name;
        ctx->m_ownerThread = ownerThread ? ownerThread : getCurrentThreadId();
        m_contexts.push_back(ctx);
        if (makeCurrent)
            m_current = ctx->getID();
    }
    if (withRoot)
        ctx->createModel();
    if (makeCurrent)
        notice(AttrStrings::ContextChanged);
    return ctx->getID();
}

// Unlists the context first, so lookups by id or object no longer find it, then stops its
// services. An unknown id gives false without a notice.
bool Models::rmContext(int id)
{
    SmartPtr<ModelContext> gone;
    bool wasCurrent = false;
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        auto it = std::find_if(m_contexts.begin(), m_contexts.end(),
                               [id](const SmartPtr<ModelContext> &c) { return c->getID() == id; });
        if (it == m_contexts.end())
            return false;
        // This reference keeps the context alive after the erase, until its services have stopped.
        gone = *it;
        m_contexts.erase(it);
        if (m_current == id) {
            m_current = -1;
            wasCurrent = true;
        }
    }
    // The terminating flag goes up before the shutdown, so no point load handler is handed out
    // while the services stop. Both steps wait until the mutex is free, since the shutdown waits
    // for threads that may need this registry.
    gone->setTerminating(true);
    gone->shutdownServices();
    notice(AttrStrings::ContextRemoved);
    if (wasCurrent)
        notice(AttrStrings::ContextChanged);
    return true;
}

// Accepts -1 to leave no context current. Setting the id that is already current succeeds without
// a notice.
bool Models::setCurrent(int id)
{
    {
        std::lock_guard<std::recursive_mutex> g(m_mutex);
        if (id != -1 && std::none_of(m_contexts.begin(), m_contexts.end(),
                                     [id](const SmartPtr<ModelContext> &c) { return c->getID() == id; }))
            return false;
        if (m_current == id)
            return true;
        m_current = id;
    }
    notice(AttrStrings::ContextChanged);
    return true;
}

std::vector<SmartPtr<ModelContext>> Models::contexts() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_contexts; // ids grow, so this is id order
}

int Models::numContexts() const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return int(m_contexts.size());
}

// The map holds a reference to the object; a new object under the same name replaces the old one,
// and null removes the entry.
void Models::setNamedObject(const String &name, BaseNode *obj)
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (obj)
        m_named[name] = SmartPtr<BaseNode>(obj);
    else
        m_named.erase(name);
}

BaseNode *Models::lookupNamedObject(const String &name) const
{
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    auto it = m_named.find(name);
    return it == m_named.end() ? nullptr : it->second.get();
}

// Sends a message by storing the key's text in the notice attribute; it does not take the registry
// mutex itself.
void Models::notice(int key)
{
    if (auto *a = attr<StringAttr>(AttrNotice))
        a->setValue(AttrStrings::key(key));
}

bool Models::isLogOn(int level)
{
    return Log::isEnabled(level);
}

void Models::appendLogMsgExt(const String &text, int level, const char *source, int line)
{
    if (Log::isEnabled(level))
        Log::write(level, source, line, text);
}

namespace {
std::mutex &logFileLock()
{
    static std::mutex m;
    return m;
}
// Handed out by reference, so callers hold logFileLock() while they use it. Empty means the
// default path.
QString &chosenLogFile()
{
    static QString path;
    return path;
}
} // namespace

String Models::defaultLogFilePath()
{
    return String(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                  + QStringLiteral("/zyplova/zyplova.log"));
}

// Prefers the file now open, then the chosen one, then the default.
String Models::getLastLogFilePath()
{
    std::lock_guard g(logFileLock());
    const QString open = Log::file();
    if (!open.isEmpty())
        return String(open);
    return chosenLogFile().isEmpty() ? defaultLogFilePath() : String(chosenLogFile());
}

bool Models::isLogFileOn()
{
    return !Log::file().isEmpty();
}

bool Models::setLogFile(const String &path)
{
    // A blank path returns to the default. A relative one is made absolute now, so a later change
    // of the working directory does not move the log.
    const QString chosen = path.toQString().trimmed().isEmpty() ? QString() : QFileInfo(path.toQString()).absoluteFilePath();
    bool on;
    {
        std::lock_guard g(logFileLock());
        chosenLogFile() = chosen;
        on = !Log::file().isEmpty();
    }
    // Called after the lock is released, because switchLogTo() takes the same mutex, which is not
    // recursive. With file logging off, the choice is just stored for the next switch.
    return on ? switchLogTo(true) : true;
}

bool Models::switchLogTo(bool on)
{
    if (!on)
        return Log::setFile(QString());
    const QString path = [] {
        std::lock_guard g(logFileLock());
        return chosenLogFile().isEmpty() ? defaultLogFilePath().toQString() : chosenLogFile();
    }();
    // The file already in use is left open and not set again.
    if (Log::file() == path)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return Log::setFile(path);
}

} // namespace Zyv4m8p0i23502t0
