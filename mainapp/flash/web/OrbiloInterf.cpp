/*
 * Serves web movies over the bridge: it ties a movie's client id to its bridge and model context,
 * carries messages both ways and runs file downloads through the movie. registerUser comes first,
 * since handleMessages, sendResponse and webContextOf look things up by the id it settles. A
 * download goes from startFlexDownload either to the pending list, until processPendingDownloads
 * hands it on, or to setUpLoader and the bridge's queue. There the front entry is the running one:
 * writeDownloadChunk fills its file and finishFront removes it and starts the next. m_mutex guards
 * both client maps, the queues and the pending list.
 */
#include <flash/web/OrbiloInterf.h>

#include <flash/bridge/BridgeDiagnostics.h>
#include <flash/bridge/ExternalInterface.h>
#include <flash/bridge/FlashWindowTable.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/bridge/FlexMessages.h>
#include <flash/bridge/UiDeferral.h>

#include <zybase/Log.h>
#include <zybase/Uuid.h>
#include <zylib/app/AppInterface.h>
#include <zylib/command/Command.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/web/Base64Converter.h>

#include <endpoint/LocalEndpoint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Zyv4m8p0i23502t0 {

namespace {

constexpr const char *kSource = "Plova_OrbiloInterf";

void logAt(int level, const QString &text)
{
    flashLog(kSource, level, text);
}

// Bridge calls throw when the movie cannot answer. The handlers below end their work there and
// leave only this trace entry, so a caller gets no sign of the failure.
void logBridgeError(const char *where, const std::exception &e)
{
    logAt(Log::Trace, QStringLiteral("%1: bridge call failed: %2").arg(QLatin1String(where), QString::fromUtf8(e.what())));
}

// Flattens a bridge value to the text a message header or body needs: the integer 5 becomes "5"
// and a true boolean "true". Types not listed, such as objects, give an empty string rather than
// an error.
QString textOf(const CASObject &value)
{
    switch (value.type()) {
    case CASObject::AS_STRING: return QString::fromStdString(value.string());
    case CASObject::AS_INT: return QString::number(value.intValue());
    case CASObject::AS_NUMBER: return QString::fromStdString(bridgeNumberText(value.number()));
    case CASObject::AS_BOOL: return value.boolean() ? QStringLiteral("true") : QStringLiteral("false");
    default: return {};
    }
}

// The movie's Flex client.
CASObject flexClient(CFlexBridge *bridge)
{
    return bridge->classRef("mx.messaging.FlexClient").call("getInstance");
}

// An id that is no string counts as no id. registerUser relies on the empty answer to know that it
// has to generate one.
String clientIdOf(const CASObject &client)
{
    const CASObject id = client.call("getid");
    return id.type() == CASObject::AS_STRING ? String(id.string()) : String::EMPTY;
}

// The path goes through localPath, as it does where the file is written, so both name the same
// file. An empty destination stays empty there and is skipped.
void removeFileIfThere(const SmartPtr<FlexDownload> &request)
{
    if (!request)
        return;
    const QString file = Plova_OrbiloInterf::localPath(request->getDestination().toQString());
    if (!file.isEmpty() && QFileInfo::exists(file))
        QFile::remove(file);
}

} // namespace

// Runs the command with the current context's state, or with a fresh StateContext when no model
// context exists. An unregistered command makes this a silent no-op.
void Plova_OrbiloInterf::openWebView()
{
    Command *open = UIDispatcher::the().getCommand(String(u"Plova:ViewWeb"));
    if (!open)
        return;
    SmartPtr<ModelContext> ctx = Models::instance()->context(-1);
    SmartPtr<StateContext> state(ctx ? ctx->getStateContext() : new StateContext);
    open->execute(state.get());
}

QString Plova_OrbiloInterf::downloadFolder(QString *error)
{
    // Files fetched for a workspace are the user's: never a shared name in
    // the system's temporary folder, where another user could be first.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // On failure the answer is empty and `error`, when given, holds the reason. registerUser then
    // still makes the web context, only without a download folder.
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        if (error)
            *error = QStringLiteral("the user's cache folder cannot be made");
        return {};
    }
    // Both levels are made private one after the other, the outer one first, and the inner one is
    // not tried when the outer one fails.
    const QString own = ZyPlatform::ensurePrivateFolder(QDir(cache).filePath(QStringLiteral("ZyPlova")), error);
    return own.isEmpty() ? QString()
                         : ZyPlatform::ensurePrivateFolder(QDir(own).filePath(QStringLiteral("web-downloads")), error);
}

String Plova_OrbiloInterf::clientIdOfMovie(CFlexBridge *bridge)
{
    return clientIdOf(flexClient(bridge));
}

SmartPtr<ModelWebContext> Plova_OrbiloInterf::webContextOf(const String &client)
{
    // An empty id is refused before the lookup, because clientIdOf gives one for a movie that has
    // no client id yet.
    if (client.isEmpty())
        return nullptr;
    Models *models = Models::instance();
    const int index = models->theID(client);
    // The index -1 means "not found" here, but context(-1) elsewhere asks for the current context.
    // Passing it on would hand one client's messages to whatever context happens to be current.
    SmartPtr<ModelContext> ctx = index == -1 ? SmartPtr<ModelContext>() : models->context(index);
    return SmartPtr<ModelWebContext>(classCast<ModelWebContext>(ctx.get()));
}

Plova_OrbiloInterf *Plova_OrbiloInterf::instance()
{
    static Plova_OrbiloInterf *the = new Plova_OrbiloInterf; // lives until the process ends
    return the;
}

// Connects the bridge's chunk callback to writeDownloadChunk. The handler captures nothing, as the
// target is static and finds the running download through the bridge.
void Plova_OrbiloInterf::installDownloadHandler()
{
    setDownloadChunkHandler([](const DownloadChunk &chunk, CFlexBridge *bridge) {
        writeDownloadChunk(chunk.data, chunk.length, bridge);
    });
}

QString Plova_OrbiloInterf::movieBase(const QString &movie)
{
    // The query is cut before the last slash is sought, since a query may hold slashes itself:
    // "srv/web/main.swf?p=a/b" becomes "srv/web/main.swf" and then "srv/web". A name without a
    // slash is returned whole, less its query.
    QString base = movie;
    if (const qsizetype q = base.indexOf(u'?'); q >= 0)
        base.truncate(q);
    if (const qsizetype slash = base.lastIndexOf(u'/'); slash >= 0)
        base.truncate(slash);
    return base;
}

// Turns backslashes into slashes on every platform before cleaning, so "a\b\..\c.txt" becomes
// "a/c.txt". The movie itself is given the destination in its original spelling.
QString Plova_OrbiloInterf::localPath(const QString &path)
{
    QString local = path;
    local.replace(u'\\', u'/');
    return QDir::cleanPath(local);
}

// ---- clients

void Plova_OrbiloInterf::registerUser(CASObject &event, CFlexBridge *bridge)
{
    // When the call has to move to the user-interface side, it is queued and made again from
    // there. The event is captured by value because the reference may not outlive this call, and
    // the lambda is mutable because the handler takes a non-const reference.
    if (mustDeferToUi()) {
        deferToUi(kSource, "RegisterUserFunctor", [event, bridge]() mutable { registerUser(event, bridge); });
        return;
    }
    if (!bridge)
        return;
    Plova_OrbiloInterf *self = instance();
    try {
        const CASObject root = bridge->getRoot();
        const CASObject client = flexClient(bridge);
        String id = clientIdOf(client);
        // A movie that already has an id keeps it, which lets a returning client find its context
        // again. Only a movie without one gets a new Uuid, which is also written back into the
        // movie.
        if (id.isEmpty()) {
            id = Uuid::generate().str();
            flexClient(bridge).call("setid", CASObject(id.toUtf8()));
        }
        {
            // A client that comes back through another movie is served there.
            std::lock_guard lock(self->m_mutex);
            // The two maps must stay inverse to each other, so stale partners go before the new
            // pair is entered. If client A moves from bridge 1 to bridge 2, the entry 1 to A is
            // erased; if bridge 2 served client B before, the entry B to 2 is erased. Then A and 2
            // point at each other.
            if (auto old = self->m_clientByBridge.find(bridge); old != self->m_clientByBridge.end() && old->second != id)
                self->m_bridgeByClient.erase(old->second);
            if (auto old = self->m_bridgeByClient.find(id); old != self->m_bridgeByClient.end() && old->second != bridge)
                self->m_clientByBridge.erase(old->second);
            self->m_bridgeByClient[id] = bridge;
            self->m_clientByBridge[bridge] = id;
        }
        Models *models = Models::instance();
        // A client seen before keeps its existing context. A second login must not insert another
        // one under the same id.
        if (models->theID(id) == -1) {
            SmartPtr<ModelWebContext> ctx(new ModelWebContext(String(u"PLOVA"), String::EMPTY, id, self));
            QString why;
            if (const QString folder = downloadFolder(&why); !folder.isEmpty())
                ctx->setDownloadFolder(String(folder));
            else
                Log::write(Log::Error, "Plova_OrbiloInterf", __LINE__,
                           QStringLiteral("Downloads of this movie are off: %1").arg(why));
            ctx->prepare();
            models->insertContext(ctx, id, false, false, getCurrentThreadId());
        }
        // The movie is told last, once the maps and the context exist. Messages it sends in answer
        // then find their web context instead of being dropped.
        const CASObject registered = root.call("getfabridge").call("getregisteredEvent");
        root.call("getfabridge").call("dispatchEvent", registered);
    } catch (const std::exception &e) {
        logBridgeError("registerUser", e);
    }
}

void Plova_OrbiloInterf::handleMessages(CASObject &event, CFlexBridge *bridge)
{
    if (mustDeferToUi()) {
        deferToUi(kSource, "HandleMessageFunctor", [event, bridge]() mutable { handleMessages(event, bridge); });
        return;
    }
    if (!bridge)
        return;
    try {
        const CASObject root = movieRoot(bridge);
        if (root.isNone())
            return;
        // The count is read once, so messages that arrive during the loop wait for the next call.
        // Each round takes one message out of the movie before looking at it, so a dropped message
        // does not come back.
        const size_t count = queuedMessageCount(root);
        for (size_t i = 0; i < count; ++i) {
            const CASObject message = root.call("getfabridge").call("removeMessage");
            const CASObject headers = message.call("getheaders");
            // A message without a header map ends the whole pass, not just its own round, because
            // the throw leaves the loop.
            if (headers.type() != CASObject::AS_OBJECT)
                throw CBridgeException("ASObject has no object map!");
            TarqMessage::Headers attrs;
            for (const auto &[key, value] : headers.object())
                attrs.emplace_back(String(key), String(textOf(value)));
            SmartPtr<TarqMessage> framework(new TarqMessage(String::EMPTY, nullptr));
            framework->setHeaderAttrs(std::move(attrs));
            framework->setData(MemBlock::fromText(textOf(message.call("getbody"))));

            // The id is asked of the movie again for each message instead of being read from the
            // maps, so routing follows the id the movie holds at that moment.
            const String id = clientIdOfMovie(bridge);
            if (SmartPtr<ModelWebContext> web = webContextOf(id))
                web->interpretMessage(framework);
            else
                logAt(Log::Trace, QStringLiteral("Message dropped: client \"%1\" has no web context.").arg(id.toQString()));
        }
    } catch (const std::exception &e) {
        logBridgeError("handleMessages", e);
    }
}

void Plova_OrbiloInterf::sendResponse(SmartPtr<TarqMessage> message)
{
    if (!message)
        return;
    // The Recipient header holds the client id and decides which movie gets the response. A client
    // whose bridge was unregistered has no entry any more, and its response is dropped with a
    // trace entry.
    const String recipient = message->header(u"Recipient");
    CFlexBridge *bridge = bridgeOf(recipient);
    if (!bridge) {
        logAt(Log::Trace, QStringLiteral("Response dropped: no client \"%1\".").arg(recipient.toQString()));
        return;
    }
    try {
        const CASObject root = movieRoot(bridge);
        if (root.isNone())
            return;
        CASObject::Object headers;
        for (const auto &[name, value] : message->getHeaderAttrs())
            headers.emplace(name.toUtf8(), CASObject(value.toUtf8()));
        deliverFlexMessage(bridge, root, std::move(headers), message->bodyText().toStdString());
    } catch (const std::exception &e) {
        logBridgeError("sendResponse", e);
    }
}

String Plova_OrbiloInterf::clientOf(CFlexBridge *bridge) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_clientByBridge.find(bridge);
    return it == m_clientByBridge.end() ? String::EMPTY : it->second;
}

CFlexBridge *Plova_OrbiloInterf::bridgeOf(const String &client) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_bridgeByClient.find(client);
    return it == m_bridgeByClient.end() ? nullptr : it->second;
}

int Plova_OrbiloInterf::pendingCount() const
{
    // Counts requests still waiting for a web movie. Those already handed to a bridge are counted
    // by queuedCount.
    std::lock_guard lock(m_mutex);
    return int(m_pendingDownloads.size());
}

int Plova_OrbiloInterf::queuedCount(CFlexBridge *bridge) const
{
    std::lock_guard lock(m_mutex);
    // The running download is included, since an entry leaves the queue only when finishFront
    // takes it or the bridge is unregistered.
    auto it = m_downloadsByBridge.find(bridge);
    return it == m_downloadsByBridge.end() ? 0 : int(it->second.size());
}

void Plova_OrbiloInterf::unregisterBridge(CFlexBridge *bridge)
{
    if (!bridge)
        return;
    Plova_OrbiloInterf *self = instance();
    // The id and the queue are taken out under the lock and dealt with after it. File removal and
    // the context's removal then run without holding m_mutex.
    String id;
    std::deque<DownloadEntry> dropped;
    {
        std::lock_guard lock(self->m_mutex);
        if (auto it = self->m_clientByBridge.find(bridge); it != self->m_clientByBridge.end()) {
            id = it->second;
            self->m_clientByBridge.erase(it);
        }
        // The client's entry goes only while it still names this bridge, so a client now served by
        // another movie keeps its new entry.
        if (auto it = self->m_bridgeByClient.find(id); !id.isEmpty() && it != self->m_bridgeByClient.end() &&
                                                         it->second == bridge)
            self->m_bridgeByClient.erase(it);
        if (auto it = self->m_downloadsByBridge.find(bridge); it != self->m_downloadsByBridge.end()) {
            // These requests are never marked done. Only the front one can have a partial file,
            // because chunks are written to the front entry alone.
            dropped = std::move(it->second);
            self->m_downloadsByBridge.erase(it);
        }
    }
    // The running download stops half way: its partial file goes, unmarked.
    if (!dropped.empty())
        removeFileIfThere(dropped.front().request);
    // A bridge that never registered a client has no context to remove.
    if (id.isEmpty())
        return;
    Models *models = Models::instance();
    if (const int index = models->theID(id); index != -1)
        models->rmContext(index);
}

// ---- downloads

void Plova_OrbiloInterf::startFlexDownload(const SmartPtr<ModelContext> &ctx, const SmartPtr<FlexDownload> &request)
{
    if (!request)
        return;
    // Views are made active and opened here: user-interface work.
    if (mustDeferToUi()) {
        deferToUi(kSource, "StartDownloadFunctor", [this, ctx, request] { startFlexDownload(ctx, request); });
        return;
    }
    const QString source = request->getSource().toQString();
    // The first web view whose movie base occurs in the source address serves the request. A movie
    // at "srv/web/main.swf" has the base "srv/web" and so serves "srv/web/files/a.zip", but not
    // "srv/other/a.zip".
    for (BaseViewer *viewer : BaseViewer::getViewerList(BaseViewer::TypeWeb)) {
        auto *web = dynamic_cast<WebMovieViewer *>(viewer);
        if (!web)
            continue;
        const QString base = movieBase(web->loadedMovieOf().toQString());
        // An empty base would lie in every source.
        if (base.isEmpty() || !source.contains(base))
            continue;
        viewer->makeActiveViewer();
        CFlexBridge *bridge = web->movieBridge();
        if (!bridge) {
            // The view's movie has not announced itself yet: it takes the
            // request when it reports its login.
            std::lock_guard lock(m_mutex);
            m_pendingDownloads.push_back(DownloadEntry{ctx, request, {}, false});
            return;
        }
        setUpLoader(bridge, DownloadEntry{ctx, request, {}, false});
        return;
    }
    // No web view serves it: open one (for the workspace's project) and wait.
    if (AppInterface *app = AppInterface::the()) {
        SmartPtr<ModelContext> current = Models::instance()->context(-1);
        AllocMainAll all(true);
        if (current)
            app->setFlexPath(current->getFilePath());
    }
    {
        std::lock_guard lock(m_mutex);
        // The request is queued before the view is opened, so that it is already there when the
        // new movie logs in. The lock ends before openWebView, whose command may lead back into
        // this class.
        m_pendingDownloads.push_back(DownloadEntry{ctx, request, {}, false});
    }
    openWebView();
}

void Plova_OrbiloInterf::setUpLoader(CFlexBridge *bridge, DownloadEntry entry)
{
    const QString destination = localPath(entry.request->getDestination().toQString());
    const QString folder = QFileInfo(destination).path();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // A download never appends to an older file.
    if (QFileInfo::exists(destination))
        QFile::remove(destination);
    try {
        CASObject loader = bridge->create("dorv.webservice.DorvDownload");
        loader.call("setsourceUrl", CASObject(entry.request->getSource().toUtf8()));
        loader.call("setdestinationFilePath", CASObject(entry.request->getDestination().toUtf8()));
        // Both listeners are attached before the download can start. These two events are what
        // normally move the queue on, so one that came too early would leave the entry at the
        // front.
        loader.call("addEventListener", bridge->classRef("flash.events.IOErrorEvent").call("getIO_ERROR"),
                    CASObject(&Plova_OrbiloInterf::flexDownloadError));
        loader.call("addEventListener", bridge->classRef("flash.events.Event").call("getCOMPLETE"),
                    CASObject(&Plova_OrbiloInterf::flexDownloadComplete));
        loader.call("registerWithFABridge");
        if (loader.type() != CASObject::AS_INSTANCE)
            throw CBridgeException("the movie made no download object");
        entry.loader = loader;
    } catch (const std::exception &e) {
        // No event would ever end this download: it fails now and blocks nothing.
        failEntry(entry, QStringLiteral("the download object could not be made: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    bool first = false;
    // A copy is kept because `entry` is moved into the queue, and the loader is still needed after
    // the lock is released.
    CASObject loader = entry.loader;
    {
        std::lock_guard lock(m_mutex);
        auto &queue = m_downloadsByBridge[bridge];
        queue.push_back(std::move(entry));
        // A size of 1 after the push means nothing was running, so this download starts at once.
        // Otherwise finishFront starts it when its turn comes. One download runs per bridge, since
        // a chunk names only its bridge and not the file it belongs to.
        first = queue.size() == 1;
    }
    if (first)
        startLoader(bridge, loader);
}

void Plova_OrbiloInterf::startLoader(CFlexBridge *bridge, const CASObject &loader)
{
    try {
        // A start that throws brings no event, so the entry is finished here as failed.
        // finishFront then tries the next loader, and a row of loaders that cannot start is worked
        // off one after another.
        loader.call("startDownload");
    } catch (const std::exception &e) {
        logBridgeError("startDownload", e);
        finishFront(bridge, false);
    }
}

// Marks the entry and removes its partial file, but leaves the queue alone and takes no lock. It
// can therefore be called with m_mutex held, as writeDownloadChunk does, or for an entry outside
// the queue.
void Plova_OrbiloInterf::failEntry(DownloadEntry &entry, const QString &why)
{
    entry.failed = true;
    removeFileIfThere(entry.request);
    logAt(Log::Warning, QStringLiteral("Download of \"%1\" failed: %2")
                            .arg(entry.request ? entry.request->getSource().toQString() : QString(), why));
}

void Plova_OrbiloInterf::writeDownloadChunk(std::string_view base64, int count, CFlexBridge *bridge)
{
    Plova_OrbiloInterf *self = instance();
    // The lock is held through the write because `entry` refers into the queue, and finishFront
    // could otherwise remove it half way.
    std::lock_guard lock(self->m_mutex);
    auto it = self->m_downloadsByBridge.find(bridge);
    if (it == self->m_downloadsByBridge.end() || it->second.empty()) {
        logAt(Log::Trace, QStringLiteral("Download chunk ignored: no download runs for this movie."));
        return;
    }
    DownloadEntry &entry = it->second.front();
    // A failed entry stays at the front until the movie reports the end. Its later chunks are
    // ignored, as appending them would create the removed file again with its beginning missing.
    if (entry.failed)
        return;
    // The count comes from the movie and is held within the text: with 8 characters, a count of 12
    // becomes 8 and a count of -1 becomes 0.
    const size_t length = size_t(std::clamp<int64_t>(count, 0, int64_t(base64.size())));
    const std::optional<QByteArray> bytes = Base64Converter::decode(base64.substr(0, length));
    if (!bytes) {
        failEntry(entry, QStringLiteral("a chunk is no base64 text"));
        return;
    }
    QFile file(localPath(entry.request->getDestination().toQString()));
    // The file is opened for each chunk in append mode, which creates it on the first one. This
    // depends on setUpLoader having removed an older file of that name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        failEntry(entry, QStringLiteral("cannot open the file: %1").arg(file.errorString()));
        return;
    }
    if (file.write(*bytes) != bytes->size() || !file.flush()) {
        // The error text is read before close(), which resets it. The file is closed before
        // failEntry removes it, because some platforms refuse to remove an open file.
        const QString why = file.errorString();
        file.close();
        failEntry(entry, QStringLiteral("cannot write the file: %1").arg(why));
    }
}

void Plova_OrbiloInterf::flexDownloadComplete(CASObject &event, CFlexBridge *bridge)
{
    if (mustDeferToUi()) {
        deferToUi(kSource, "DownloadCompleteFunctor",
                  [event, bridge]() mutable { flexDownloadComplete(event, bridge); });
        return;
    }
    // The event itself is not looked at: the bridge alone tells which download ended, namely the
    // one at the front of its queue.
    instance()->finishFront(bridge, true);
}

void Plova_OrbiloInterf::flexDownloadError(CASObject &event, CFlexBridge *bridge)
{
    if (mustDeferToUi()) {
        deferToUi(kSource, "DownloadErrorFunctor", [event, bridge]() mutable { flexDownloadError(event, bridge); });
        return;
    }
    instance()->finishFront(bridge, false);
}

void Plova_OrbiloInterf::finishFront(CFlexBridge *bridge, bool completed)
{
    // The finished entry and the next loader are taken out under the lock and used after it.
    // startLoader may come straight back into this method, which locks the same mutex.
    DownloadEntry done;
    CASObject next;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_downloadsByBridge.find(bridge);
        if (it == m_downloadsByBridge.end() || it->second.empty()) {
            logAt(Log::Trace, QStringLiteral("Download event ignored: no download runs for this movie."));
            return;
        }
        done = std::move(it->second.front());
        it->second.pop_front();
        if (!it->second.empty())
            next = it->second.front().loader;
    }
    // Three outcomes are possible: a completed download without an earlier failure is marked done,
    // and a reported error fails the entry now. An entry that a bad chunk already failed is left
    // as it is, even if the movie reports completion.
    if (completed && !done.failed)
        done.request->setDone();
    else if (!done.failed)
        failEntry(done, QStringLiteral("the movie reported an error"));
    if (!next.isNone())
        startLoader(bridge, next);
}

void Plova_OrbiloInterf::processPendingDownloads(CASObject &event, CFlexBridge *bridge)
{
    if (mustDeferToUi()) {
        deferToUi(kSource, "PendingDownloadsFunctor",
                  [event, bridge]() mutable { processPendingDownloads(event, bridge); });
        return;
    }
    Plova_OrbiloInterf *self = instance();
    size_t waiting = 0;
    {
        std::lock_guard lock(self->m_mutex);
        // The number is fixed up front because startFlexDownload may put a request back at the
        // end. With three waiting and one put back, the loop runs three times and leaves that one,
        // whereas looping until empty might never end.
        waiting = self->m_pendingDownloads.size();
    }
    // Each request waiting now is handed on once; one that still finds no
    // web view queues itself again for the next login.
    for (size_t i = 0; i < waiting; ++i) {
        DownloadEntry entry;
        {
            std::lock_guard lock(self->m_mutex);
            // The lock is released between rounds, so the list may be shorter by now than when it
            // was counted.
            if (self->m_pendingDownloads.empty())
                return;
            entry = std::move(self->m_pendingDownloads.front());
            self->m_pendingDownloads.pop_front();
        }
        // The request goes through the full view search again and is not tied to `bridge`, since
        // the movie that logged in need not be the one whose base matches the source.
        self->startFlexDownload(entry.context, entry.request);
    }
}

} // namespace Zyv4m8p0i23502t0
