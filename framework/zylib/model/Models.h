#pragma once
// The process-wide registry of model contexts (one per open workspace), the
// current context, the log switches and the default file extensions. Its
// attribute 2 tells observers about context changes (AttrStrings
// ContextChanged, ContextRemoved).
#include <zylib/model/AttrContainer.h>
#include <zylib/model/Attr.h>
#include <zylib/model/MainThreadIdContainer.h>

#include <mutex>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelContext;
class RootObject;
class Object;
class AppInterface;

class Models : public AttrContainer {
    ZYLIB_CLASS(Models)
public:
    enum AttrNumber { AttrNotice = 2 };

    // The one registry (made on first use, thread-safe).
    static Models *instance();
    static Models *list;

    Models();
    ~Models() override;

    // ---- contexts
    // The context with `id`; -1: the current one. Null when none.
    SmartPtr<ModelContext> context(int id = -1) const;
    // The context whose root is `obj`'s root; null when none.
    SmartPtr<ModelContext> theContext(const Object *obj) const;
    // The root of context `id` (-1: current); null when none.
    RootObject *theRoot(int id = -1) const;
    // The current context's id, -1 when none.
    int theID() const;
    // The id of the context named `name` (ignoring case), -1 when none.
    int theID(const String &name) const;
    bool makeCurrent(int id) { return setCurrent(id); }
    // A new context; returns its id.
    int newContext(const String &name = String(), bool makeCurrent = true, bool withRoot = false,
                   ThreadId ownerThread = 0);
    // Enters a context made elsewhere (a web context) under `name`; returns
    // its new id (-1 for null or a context already entered).
    int insertContext(const SmartPtr<ModelContext> &ctx, const String &name, bool makeCurrent = false,
                      bool withRoot = false, ThreadId ownerThread = 0);
    // Removes a context (it stops its services); false for an unknown id.
    bool rmContext(int id);
    bool setCurrent(int id);
    // Every open context in id order.
    std::vector<SmartPtr<ModelContext>> contexts() const;
    int numContexts() const;

    // ---- named objects ("#Tasks" and the like)
    void setNamedObject(const String &name, BaseNode *obj);
    BaseNode *lookupNamedObject(const String &name) const;

    // ---- log
    static bool isLogOn(int level = 7);
    static void appendLogMsgExt(const String &text, int level, const char *source, int line);
    // The log file: setLogFile chooses it (made absolute; empty: the
    // default, zyplova.log in the user's cache folder) and moves an open log
    // there; switchLogTo opens it (appending) or stops writing to it. False
    // when the file cannot be opened: the log then goes on to stderr only.
    static bool setLogFile(const String &path);
    static bool switchLogTo(bool on);
    // Whether the log is written to a file now.
    static bool isLogFileOn();
    // The chosen log file, also while the log is off.
    static String getLastLogFilePath();
    static String defaultLogFilePath();

    // ---- file kinds
    static String defModelExtension() { return u"kvw"; }
    static String defScanExtension() { return u"kvs"; }
    static String defXYZImExtension() { return u"xyz"; }

    // ---- the application interface the program installs
    void setAppInterface(AppInterface *app) { m_app = app; }
    AppInterface *getAppInterface() const { return m_app; }

private:
    void notice(int key);
    mutable std::recursive_mutex m_mutex;
    std::vector<SmartPtr<ModelContext>> m_contexts;
    int m_current = -1;
    int m_nextId = 1;
    std::map<String, SmartPtr<BaseNode>> m_named;
    AppInterface *m_app = nullptr;
};

} // namespace Zyv4m8p0i23502t0
