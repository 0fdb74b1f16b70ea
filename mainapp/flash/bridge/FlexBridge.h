#pragma once
// The bridge of one Flash movie: the program's side of FABridge. It calls
// into the movie (root object, creation, class references, property get and
// set, method calls), reads FABridge replies into values with its cache of
// ActionScript classes and its instance proxies, and keeps the program
// functions the movie may call back.
//
// Threads: calls may come from the user-interface thread and from bridge
// workers at once. The type cache and the proxies are guarded by the
// bridge's own mutex; a member table, once cached, never changes, so proxies
// point to it without a lock. Calls into the movie always run on the
// user-interface thread (FlashWindowTable); the caller blocks until the
// answer is delivered.

#include <flash/bridge/ASObject.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CASWork;

class CFlexBridge
{
public:
    CFlexBridge(std::string name, int controlIndex);
    ~CFlexBridge();
    CFlexBridge(const CFlexBridge &) = delete;
    CFlexBridge &operator=(const CFlexBridge &) = delete;

    const std::string &name() const noexcept { return m_name; }
    // Position of the movie's Flash control in the window table.
    int controlIndex() const noexcept { return m_controlIndex; }

    // One synchronous FABridge call into the movie. The reply lands in
    // `result` (unchanged when nothing usable came back). Throws
    // CBridgeException on an error reply or an unwritable argument.
    void callBridgeMethod(const std::string &function, CASObject &result);
    void callBridgeMethod(const std::string &function, const std::vector<CASObject> &args, CASObject &result);

    // The movie's root object, a new object of `className`, the class object.
    CASObject getRoot();
    CASObject create(const std::string &className);
    CASObject classRef(const std::string &className);

    // The dispatcher behind CASObject::call. `args` null: no argument list.
    void callASMember(const CASObject &instance, const std::string &member, const std::vector<CASObject> *args,
                      CASObject &result);

    // Reads one FABridge reply value into `result`.
    void deserializeReply(const CASObject &reply, CASObject &result);
    void addTypes(const CASObject &descriptors);
    void CreateProxies(const CASObject &refs);
    void addRef(const std::string &id, const CASObject &className);
    std::optional<ASInstanceRef> findProxy(const std::string &id) const;
    // The member table of a cached class, or null.
    const MemberTable *memberTable(const std::string &className) const;

    // Enters `function` under a new process-wide id (ids are never reused).
    CppInstanceRef registerCppFunction(CppFunction function);
    // Runs the program function a callback request names. Throws
    // CBridgeException "Cannot find registered CPP function" otherwise.
    void dispatchCppCall(const CASObject &request);

    // Work cloned for this bridge at registration; run once, then dropped.
    void addPendingWork(std::unique_ptr<CASWork> work);
    void runPendingWork();

private:
    // Lists a response, has the call made on the user-interface thread,
    // waits for the answer and reads it into `result`.
    void callIntoMovie(std::string request, CASObject &result);
    // The class name under which `table` is cached ("" when none).
    std::string classNameOf(const MemberTable *table) const;

    const std::string m_name;
    const int m_controlIndex;
    mutable std::mutex m_mutex; // m_typeCache, m_proxies
    std::map<std::string, std::unique_ptr<const MemberTable>> m_typeCache;
    std::map<std::string, ASInstanceRef> m_proxies;
    std::map<std::string, CppFunction> m_cppFunctions; // under the function-registry mutex
    std::vector<std::unique_ptr<CASWork>> m_pendingWork; // registering thread only
};

// Request handler of "FABridge__invokeJSFunction": a movie calls a program
// function. Leaves `reply` empty.
void onInvokeJSFunction(const std::vector<CASObject> &args, uint32_t controlIndex, std::string &reply);
