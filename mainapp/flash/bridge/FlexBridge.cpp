/*
 * Calls functions inside a Flash movie and turns the replies into program values, and runs program
 * functions that the movie calls back. An outgoing call becomes a request text, is listed as a
 * pending response, is posted to the user-interface thread and blocks until the answer arrives.
 * Reading a reply also fills the bridge's caches of class descriptions and object proxies, which
 * callASMember later uses to decide how a member is reached. Program functions go the other way:
 * they are sent as ids and looked up again when the movie names one. The caches are guarded by the
 * bridge's own mutex, the function tables by one shared by all bridges.
 */
#include <flash/bridge/FlexBridge.h>

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/BridgeRegistry.h>
#include <flash/bridge/BridgeWorkers.h>
#include <flash/bridge/ExternalInterface.h>
#include <flash/bridge/FlashWindowTable.h>

namespace {

// Program-function ids: one process-wide counter, never reused. The same
// mutex guards every bridge's function table.
std::mutex g_functionMutex;
// Shared by all bridges, so an id handed out by one bridge cannot match a function registered on
// another.
uint64_t g_nextFunctionId = 0;

constexpr std::string_view kFlashError = "__FLASHERROR__";
// Length of the marker plus its two separator characters, 14 + 2; the message starts after them.
constexpr size_t kFlashErrorPrefix = 16; // "__FLASHERROR__||"

} // namespace

CFlexBridge::CFlexBridge(std::string name, int controlIndex) : m_name(std::move(name)), m_controlIndex(controlIndex) {}

CFlexBridge::~CFlexBridge() = default;

void CFlexBridge::callBridgeMethod(const std::string &function, CASObject &result)
{
    std::string request;
    buildInvokeRequest(function, request);
    callIntoMovie(std::move(request), result);
}

void CFlexBridge::callBridgeMethod(const std::string &function, const std::vector<CASObject> &args,
                                   CASObject &result)
{
    // Built before anything is listed: an unwritable argument throws here.
    std::string request;
    buildInvokeRequest(function, args, request);
    callIntoMovie(std::move(request), result);
}

// Leaves `result` untouched when there is no control, the response cannot be listed, the wait
// fails or the answer is empty, so callers pass in the value they want for "no answer". Throws
// CBridgeException when the movie reports an error.
void CFlexBridge::callIntoMovie(std::string request, CASObject &result)
{
    PendingResponse record;
    record.controlIndex = m_controlIndex;
    // Must be listed before posting: postFlashCallResult skips ids that are not pending, and on
    // the user-interface thread it makes the call before it returns.
    if (!hasFlashControl(m_controlIndex) || !addPendingResponse(record))
        return;
    postFlashCallResult(m_controlIndex, std::move(request), record.id);
    if (!waitForResponse(record))
        return;

    BridgeRequest answer;
    // The result of parsing is not needed: a failed parse clears the arguments, and zero arguments
    // fall through both branches.
    parseInvokeRequest(record.answer, answer);
    if (answer.args.size() > 1)
        bridgeDiagnostic("Warning: Unexpected return array size in FlexBridge: " + std::to_string(answer.args.size()));
    else if (answer.args.size() == 1)
        deserializeReply(answer.args.front(), result);
}

CASObject CFlexBridge::getRoot()
{
    CASObject result;
    callBridgeMethod("getRoot", result);
    return result;
}

CASObject CFlexBridge::create(const std::string &className)
{
    CASObject result;
    callBridgeMethod("create", {CASObject(className)}, result);
    return result;
}

CASObject CFlexBridge::classRef(const std::string &className)
{
    CASObject result;
    callBridgeMethod("classRef", {CASObject(className)}, result);
    return result;
}

// Reverse lookup by table address, a linear search used for error texts. Empty when the table is
// not cached, or was described without a name.
std::string CFlexBridge::classNameOf(const MemberTable *table) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[name, cached] : m_typeCache)
        if (cached.get() == table)
            return name;
    return {};
}

// The kind recorded for `member` in the instance's class table picks the movie function to call.
// `args` may be null, which a method takes as no arguments and a setter refuses.
void CFlexBridge::callASMember(const CASObject &instance, const std::string &member,
                               const std::vector<CASObject> *args, CASObject &result)
{
    if (instance.type() != CASObject::AS_INSTANCE)
        throw CBridgeException("ASObject not an AS instance to call method");
    const ASInstanceRef &ref = instance.instance();
    // The proxy keeps its id as text, but the movie is sent a number: "12" goes out as 12.
    const CASObject id = CASObject::fromNumber(readBridgeNumber(ref.id));

    // A class that was never described has no members: the same error as
    // an unknown member.
    const MemberTable *table = ref.type;
    // Without a table this iterator is only a placeholder; the null test in the next condition
    // comes first, so it is never compared or read.
    const auto kind = table ? table->find(member) : MemberTable::const_iterator{};
    if (!table || kind == table->end()) {
        std::string type = table ? classNameOf(table) : std::string();
        if (type.empty())
            type = ref.id;
        throw CBridgeException("Method " + member + " not found in type cache for type " + type);
    }

    switch (kind->second) {
    case MEMBER_GETTER:
        if (args)
            bridgeDiagnostic("Warning: Silently ignoring args for getter method");
        // Cuts off the three-letter prefix that addTypes put on: "getwidth" asks for property
        // "width".
        callBridgeMethod("getPropFromAS", {id, CASObject(member.substr(3))}, result);
        return;
    case MEMBER_SETTER: {
        if (!args)
            throw CBridgeException("Setter method called without an argument");
        if (args->size() > 1)
            throw CBridgeException("Setter method passed more than 1 argument");
        std::vector<CASObject> callArgs{id, CASObject(member.substr(3))};
        callArgs.insert(callArgs.end(), args->begin(), args->end());
        callBridgeMethod("setPropInAS", callArgs, result);
        return;
    }
    case MEMBER_METHOD: {
        // A copy, because ids are filled in below and the caller's arguments must stay as they
        // are.
        CASObject::Array methodArgs;
        if (args)
            methodArgs = *args;
        // A program function without an id cannot be written to a request, so it is registered
        // here first. Each call registers anew: passing the same function twice gives two ids.
        // Only direct arguments are looked at, not those inside arrays.
        for (CASObject &arg : methodArgs)
            if (arg.type() == CASObject::CPP_INSTANCE && arg.cppInstance().id.empty())
                arg = CASObject::fromCppInstance(registerCppFunction(arg.cppInstance().function));
        callBridgeMethod("invokeASMethod", {id, CASObject(member), CASObject::fromArray(std::move(methodArgs))},
                         result);
        return;
    }
    }
}

// Plain values are copied, arrays are converted item by item, and an object is read as an envelope
// with `type` and `value`. Whatever cannot be read leaves `result` as it was, so an unreadable
// array item becomes a default value and the others keep their positions.
void CFlexBridge::deserializeReply(const CASObject &reply, CASObject &result)
{
    switch (reply.type()) {
    case CASObject::AS_STRING: {
        const std::string &text = reply.string();
        if (text.starts_with(kFlashError)) {
            // "__FLASHERROR__||abc" gives "abc". The size test covers a bare marker of 14
            // characters, where substr(16) would throw std::out_of_range.
            const std::string message = text.size() > kFlashErrorPrefix ? text.substr(kFlashErrorPrefix) : std::string();
            bridgeDiagnostic("Flash Error occurred: " + message);
            result = CASObject(message);
            throw CBridgeException(message);
        }
        result = reply;
        return;
    }
    case CASObject::AS_INT:
    case CASObject::AS_NUMBER:
    case CASObject::AS_BOOL:
        result = reply;
        return;
    case CASObject::AS_ARRAY: {
        CASObject::Array items;
        items.reserve(reply.array().size());
        for (const CASObject &item : reply.array()) {
            CASObject out;
            deserializeReply(item, out);
            items.push_back(std::move(out));
        }
        result = CASObject::fromArray(std::move(items));
        return;
    }
    case CASObject::AS_OBJECT: {
        if (reply.object().empty()) {
            bridgeDiagnostic("Object to be deserialized has map empty!");
            return;
        }
        // The order matters: addRef takes the class table from the type cache, and the first proxy
        // of an id stays, so refs read before types would keep a null table for good. Both come
        // before `value`, which may name a proxy that arrived in this same reply.
        if (const CASObject *types = reply.find("newTypes"))
            addTypes(*types);
        if (const CASObject *refs = reply.find("newRefs"))
            CreateProxies(*refs);
        const CASObject *type = reply.find("type");
        if (!type) {
            bridgeDiagnostic("No type");
            return;
        }
        if (type->type() != CASObject::AS_NUMBER)
            return;
        const CASObject *value = reply.find("value");
        const double code = type->number();
        // Written as a negated range so that NaN is refused too, and tested before the cast
        // because converting an out-of-range double to int is undefined.
        if (!(code >= 1 && code < 5))
            return;
        switch (int(code)) {
        case 1:
            // bridgeIdText has to spell the number exactly as the key in `newRefs`, or the proxy
            // is not found and `result` stays unchanged.
            if (value && value->type() == CASObject::AS_NUMBER)
                if (std::optional<ASInstanceRef> proxy = findProxy(bridgeIdText(value->number())))
                    result = CASObject::fromInstance(*proxy);
            return;
        case 2:
            bridgeDiagnostic("Warning: AS Function not supported yet!");
            return;
        case 3:
            // Only the id comes back, without a function pointer. As the id is not empty,
            // callASMember passes it on without registering it again.
            if (value && value->type() == CASObject::AS_NUMBER)
                result = CASObject::fromCppInstance(
                    CppInstanceRef{bridgeIdText(value->number()), findBridgeIndex(this), 0, nullptr});
            return;
        case 4:
            // Copied as it is, without looking for envelopes inside. Unlike the other types, a
            // missing value resets `result`.
            result = value ? *value : CASObject();
            return;
        default:
            return;
        }
    }
    default:
        return;
    }
}

void CFlexBridge::addTypes(const CASObject &descriptors)
{
    // Descriptors come as an array, or as an object keyed by class name.
    std::vector<const CASObject *> list;
    // The list points into `descriptors`, which outlives the loop.
    if (descriptors.type() == CASObject::AS_ARRAY) {
        for (const CASObject &d : descriptors.array())
            list.push_back(&d);
    } else if (descriptors.type() == CASObject::AS_OBJECT) {
        for (const auto &[key, d] : descriptors.object())
            list.push_back(&d);
    } else {
        bridgeDiagnostic("addTypes did not get an array of class descriptions");
        return;
    }

    for (const CASObject *d : list) {
        if (d->type() != CASObject::AS_OBJECT)
            continue;
        const CASObject *nameValue = d->find("name");
        const std::string name =
            nameValue && nameValue->type() == CASObject::AS_STRING ? nameValue->string() : std::string();
        {
            std::lock_guard lock(m_mutex);
            // Proxies hold raw pointers to these tables, so replacing an entry would leave them
            // dangling.
            if (m_typeCache.count(name))
                continue; // the first description of a class wins
        }
        auto table = std::make_unique<MemberTable>();
        if (const CASObject *methods = d->find("methods"); methods && methods->type() == CASObject::AS_ARRAY)
            for (const CASObject &m : methods->array())
                if (m.type() == CASObject::AS_STRING)
                    table->emplace(m.string(), MEMBER_METHOD);
        if (const CASObject *accessors = d->find("accessors"); accessors && accessors->type() == CASObject::AS_ARRAY)
            for (const CASObject &a : accessors->array())
                if (a.type() == CASObject::AS_STRING) {
                    // One accessor "width" becomes the two members "getwidth" and "setwidth";
                    // callASMember removes the prefix again.
                    table->emplace("get" + a.string(), MEMBER_GETTER);
                    table->emplace("set" + a.string(), MEMBER_SETTER);
                }
        std::lock_guard lock(m_mutex);
        m_typeCache.emplace(name, std::move(table)); // a racing first description keeps its place
    }
}

void CFlexBridge::CreateProxies(const CASObject &refs)
{
    if (refs.type() != CASObject::AS_OBJECT) {
        bridgeDiagnostic("CreateProxies did not get an object!");
        return;
    }
    for (const auto &[id, className] : refs.object())
        addRef(id, className);
}

void CFlexBridge::addRef(const std::string &id, const CASObject &className)
{
    // Asked before the lock is taken, so the registry is not entered while this bridge's mutex is
    // held.
    const int index = findBridgeIndex(this);
    std::lock_guard lock(m_mutex);
    if (m_proxies.count(id))
        return; // the first proxy of an id stays
    // Stays null for a class not described yet; callASMember then reports the member as not found.
    // A later description does not fill it in.
    const MemberTable *table = nullptr;
    if (className.type() == CASObject::AS_STRING)
        if (const auto it = m_typeCache.find(className.string()); it != m_typeCache.end())
            table = it->second.get();
    m_proxies.emplace(id, ASInstanceRef{id, index, table});
}

// Answers a copy, so the caller can use it after the lock is released.
std::optional<ASInstanceRef> CFlexBridge::findProxy(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_proxies.find(id);
    if (it == m_proxies.end())
        return std::nullopt;
    return it->second;
}

const MemberTable *CFlexBridge::memberTable(const std::string &className) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_typeCache.find(className);
    return it == m_typeCache.end() ? nullptr : it->second.get();
}

// The answer carries the new id and no function pointer; the pointer stays in this bridge's table,
// where dispatchCppCall finds it.
CppInstanceRef CFlexBridge::registerCppFunction(CppFunction function)
{
    const int index = findBridgeIndex(this);
    std::lock_guard lock(g_functionMutex);
    const std::string id = std::to_string(g_nextFunctionId++);
    m_cppFunctions.emplace(id, function);
    return CppInstanceRef{id, index, 0, nullptr};
}

// Expects an array of function id and argument: [7, x] calls function "7" with x. A missing
// argument is treated like an unknown id and throws.
void CFlexBridge::dispatchCppCall(const CASObject &request)
{
    CppFunction function = nullptr;
    const CASObject *argument = nullptr;
    if (request.type() == CASObject::AS_ARRAY && !request.array().empty()
        && request.array().front().type() == CASObject::AS_NUMBER) {
        const std::string id = bridgeIdText(request.array().front().number());
        std::lock_guard lock(g_functionMutex);
        if (const auto it = m_cppFunctions.find(id); it != m_cppFunctions.end() && request.array().size() > 1) {
            function = it->second;
            argument = &request.array()[1];
        }
    }
    if (!function)
        throw CBridgeException("Cannot find registered CPP function");
    CASObject value;
    deserializeReply(*argument, value);
    // Called after the lock has been released, because the function may itself call into the movie
    // and register further functions, which takes the same mutex.
    function(value, this);
}

// Takes ownership. Neither this nor runPendingWork locks the list, so the two must not overlap on
// different threads.
void CFlexBridge::addPendingWork(std::unique_ptr<CASWork> work)
{
    m_pendingWork.push_back(std::move(work));
}

void CFlexBridge::runPendingWork()
{
    // Moved out first, so an item that adds new work does not disturb this loop; the new work
    // waits for the next run.
    std::vector<std::unique_ptr<CASWork>> work = std::move(m_pendingWork);
    m_pendingWork.clear();
    for (const std::unique_ptr<CASWork> &item : work) {
        if (!item->bridge)
            continue;
        // One item's failure must neither stop the others nor leave the
        // announcement that runs them.
        try {
            item->run();
        } catch (const std::exception &e) {
            bridgeDiagnostic(std::string("Bridge Exception Caught: \"") + e.what() + "\"");
        }
    }
}

// Handles a movie's call to a program function; the first argument holds both id and parameter.
// With no bridge for the control the call is dropped, while exceptions from the dispatch pass on
// to the caller.
void onInvokeJSFunction(const std::vector<CASObject> &args, uint32_t controlIndex, std::string &)
{
    if (args.empty()) {
        bridgeDiagnostic("There's no args.");
        return;
    }
    if (CFlexBridge *bridge = bridgeOfControl(int(controlIndex)))
        bridge->dispatchCppCall(args.front());
}
