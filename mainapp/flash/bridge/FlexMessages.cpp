/*
 * Talks to a Flex movie through calls on its ActionScript objects: finds the root, counts the
 * queued messages and hands a message to the movie's handlers. Both message functions go through
 * the root's fabridge object, so callers get a usable root from movieRoot first.
 */
#include <flash/bridge/FlexMessages.h>

#include <flash/bridge/FlexBridge.h>

CASObject movieRoot(CFlexBridge *bridge)
{
    if (!bridge)
        return {};
    CASObject root = bridge->getRoot();
    return root.type() == CASObject::AS_INSTANCE ? root : CASObject();
}

size_t queuedMessageCount(const CASObject &root)
{
    const CASObject messages = root.call("getfabridge").call("getmessages");
    return messages.type() == CASObject::AS_ARRAY ? messages.array().size() : 0;
}

void deliverFlexMessage(CFlexBridge *bridge, const CASObject &root, CASObject::Object headers,
                        const std::string &body)
{
    const CASObject message = bridge->create("mx.messaging.messages.AsyncMessage");
    message.call("setheaders", CASObject::fromObject(std::move(headers)));
    message.call("setbody", CASObject(body));
    const CASObject event =
        bridge->classRef("mx.messaging.events.MessageEvent").call("createEvent", CASObject("message"), message);
    event.call("setmessage", message);
    const CASObject fabridge = root.call("getfabridge");
    const CASObject handlers = fabridge.call("getmessageHandlers");
    // The count is read once and the handlers are called by index from 0; a reply that is no array
    // means no calls.
    const size_t n = handlers.type() == CASObject::AS_ARRAY ? handlers.array().size() : 0;
    for (size_t i = 0; i < n; ++i)
        fabridge.call("callMessageHandler", CASObject::fromInt(int32_t(i)), event);
}
