#pragma once
// The one object between web publishing's Flex movies (in the web and
// project-selection views) and the framework's web model contexts:
// - registers a movie's Flex client (a new identifier when it has none) and
//   makes one ModelWebContext per client;
// - carries the messages a client queued in its movie to its context, and
//   the context's answers back to the client the "Recipient" header names;
// - downloads files for the framework through the web movie's download
//   class: the movie streams base64 chunks that are appended to the
//   destination; one download per movie at a time, the others wait in order;
// - forgets a client, its downloads and its context when its view closes.
// docs/web-publishing.md describes the messages and the download road.
//
// Threads: the movie's callbacks arrive on bridge workers and are carried
// to the user-interface thread (the deferral test); answers from contexts
// may come from any thread. The maps and queues have their own mutex, which
// is never held during a call into a movie.
#include <flash/bridge/ASObject.h>

#include <zybase/String.h>
#include <zylib/model/ModelContext.h>
#include <zylib/web/WebModel.h>

#include <deque>
#include <map>
#include <mutex>
#include <string_view>

// What the download road needs of a web view: the movie it loaded and the
// bridge of that movie (null until the movie announced it).
class WebMovieViewer
{
public:
    virtual ~WebMovieViewer() = default;
    virtual Zyv4m8p0i23502t0::String loadedMovieOf() const = 0;
    virtual CFlexBridge *movieBridge() const = 0;
};

namespace Zyv4m8p0i23502t0 {

class Plova_OrbiloInterf : public MessageResponseInterf {
public:
    struct DownloadEntry {
        SmartPtr<ModelContext> context;
        SmartPtr<FlexDownload> request;
        CASObject loader;    // the movie's download object; none while waiting for a web view
        bool failed = false; // a chunk could not be decoded or written: the rest is ignored
    };

    // The instance, made on first use; it lives until the process ends.
    static Plova_OrbiloInterf *instance();
    // Routes the movies' download chunks here (the window table's handler).
    static void installDownloadHandler();

    // Callbacks of the movies (CppFunction shape; the value is not read).
    static void registerUser(CASObject &event, CFlexBridge *bridge);
    static void handleMessages(CASObject &event, CFlexBridge *bridge);
    static void processPendingDownloads(CASObject &event, CFlexBridge *bridge);

    // A context's answer, to the client its "Recipient" header names; any
    // thread. Dropped when that client is not registered.
    void sendResponse(SmartPtr<TarqMessage> message) override;

    // Hands the request to the web view whose movie base (the movie's path
    // up to its last '/', query cut off) lies in the request's source; with
    // none, opens the web view and keeps the request until a web movie
    // reports its login.
    void startFlexDownload(const SmartPtr<ModelContext> &ctx, const SmartPtr<FlexDownload> &request);

    // One chunk from `bridge`'s movie: the first `count` characters of
    // `base64` (never more than there are). User-interface thread.
    static void writeDownloadChunk(std::string_view base64, int count, CFlexBridge *bridge);

    // The view of `bridge` closes: its client, downloads and context go.
    static void unregisterBridge(CFlexBridge *bridge);

    // The base a movie path serves downloads from ("" serves nothing).
    static QString movieBase(const QString &movie);
    // A destination path as a local file path ('\' taken as a separator).
    static QString localPath(const QString &path);

    // Runs "Plova:ViewWeb" with the workspace's state (a new one without).
    static void openWebView();
    // The folder downloads land in, "<user cache>/ZyPlova/web-downloads",
    // made so that only this user may enter it (0700, owned, no link).
    // Empty with *error set when it cannot be made so.
    static QString downloadFolder(QString *error = nullptr);
    // The identifier of the movie's Flex client ("" while it has none).
    // Calls into the movie: throws CBridgeException.
    static String clientIdOfMovie(CFlexBridge *bridge);
    // The web context of a client, or null.
    static SmartPtr<ModelWebContext> webContextOf(const String &client);

    // Looks (for views and tests).
    String clientOf(CFlexBridge *bridge) const;
    CFlexBridge *bridgeOf(const String &client) const;
    int pendingCount() const;
    int queuedCount(CFlexBridge *bridge) const;

private:
    Plova_OrbiloInterf() = default;
    static void flexDownloadComplete(CASObject &event, CFlexBridge *bridge);
    static void flexDownloadError(CASObject &event, CFlexBridge *bridge);
    // Takes the running download of `bridge` off its queue (marked when it
    // completed whole, else its file removed) and starts the next one.
    void finishFront(CFlexBridge *bridge, bool completed);
    // Starts `loader`; a loader that will not start fails its download.
    void startLoader(CFlexBridge *bridge, const CASObject &loader);
    void setUpLoader(CFlexBridge *bridge, DownloadEntry entry);
    static void failEntry(DownloadEntry &entry, const QString &why);

    mutable std::mutex m_mutex;
    std::map<String, CFlexBridge *> m_bridgeByClient;
    std::map<CFlexBridge *, String> m_clientByBridge;
    std::deque<DownloadEntry> m_pendingDownloads;
    std::map<CFlexBridge *, std::deque<DownloadEntry>> m_downloadsByBridge;
};

} // namespace Zyv4m8p0i23502t0
