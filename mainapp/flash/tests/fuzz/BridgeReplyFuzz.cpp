// A movie's answer to a call: wrapped as the program wraps it, parsed and
// read by a bridge's reply deserialiser (type cache and proxies included).
// Error replies throw CBridgeException; nothing else may escape or crash.
#include <flash/bridge/ExternalInterface.h>
#include <flash/bridge/FlexBridge.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string answer(reinterpret_cast<const char *>(data), size);
    BridgeRequest reply;
    parseInvokeRequest(wrapCallAnswer(answer), reply);
    CFlexBridge bridge("fuzz", -1);
    for (const CASObject &value : reply.args) {
        CASObject result;
        try {
            bridge.deserializeReply(value, result);
        } catch (const CBridgeException &) {
        }
        // A second reading meets a filled cache.
        try {
            bridge.deserializeReply(value, result);
            bridge.dispatchCppCall(value);
        } catch (const CBridgeException &) {
        }
    }
    return 0;
}
