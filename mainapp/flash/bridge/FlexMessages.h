#pragma once
// The message road of the Flex movies (scanner user interface, web
// publishing): the root's "fabridge" object holds the messages a movie
// queued for the program and the handlers that take the program's messages.
// Each call throws CBridgeException when the movie answers with an error.
#include <flash/bridge/ASObject.h>

#include <cstddef>
#include <string>

// The root of the bridge's movie when it is an ActionScript object, else none.
CASObject movieRoot(CFlexBridge *bridge);
// How many messages the movie has queued (fabridge.messages; 0 when no array).
size_t queuedMessageCount(const CASObject &root);
// Delivers one message to the movie: an "mx.messaging.messages.AsyncMessage"
// with `headers` and `body`, wrapped in a "message" event of
// "mx.messaging.events.MessageEvent", handed to every message handler.
void deliverFlexMessage(CFlexBridge *bridge, const CASObject &root, CASObject::Object headers,
                        const std::string &body);
