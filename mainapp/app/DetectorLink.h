#pragma once
// The link to the SD-card detector (the separate program "Sentrol"): the
// program registers with it at start-up and unregisters at exit, and the
// detector reports scan media through the program's own endpoint. Both sides
// speak 528-byte blocks over the per-user local endpoints; the layout is in
// docs/detector-link.md.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ZyPlatform {
class EndpointServer;
}

namespace DetectorBlock {

inline constexpr int kSize = 528;
inline constexpr int kTextOffset = 16;
inline constexpr int kTextUnits = 256; // 255 characters and the closing zero
inline constexpr int kSenderOffset = 8;

enum Kind : std::int32_t { Register = 1, Unregister = 2, CardFirst = 3, CardData = 4, CardSecond = 5 };

struct Message
{
    std::int32_t kind = 0;
    std::uint64_t sender = 0; // the sending side's id
    QString text;
};

// Exactly kSize bytes; the text is cut to 255 UTF-16 units and closed with
// a zero, the gap at offset 4 is zero.
QByteArray encode(const Message &message);
// Only blocks of exactly kSize bytes; the text ends at its first zero and
// never runs past unit 255, which is read as zero.
std::optional<Message> decode(const QByteArray &block);

} // namespace DetectorBlock

// Finding, starting, registering with and unregistering from the detector.
namespace DetectorLink {

// The detector's endpoint name.
inline constexpr char16_t kDetectorEndpoint[] = u"03D87622-7766-48a7-86F1-FC8E54C78CB7";
// The detector's program file, in the program's folder.
inline constexpr char kDetectorProgram[] = "Sentrol";
// How long a started detector is given to open its endpoint.
inline constexpr int kStartWaitMs = 10000;

// True when a process of this user serves the detector's endpoint.
bool detectorPresent();
// The detector when it runs; else, with a folder, "<folder>/Sentrol -slave"
// is started and waited for (at most `waitMs`). False when none serves.
bool findOrStartDetector(const QString &folder, int waitMs = kStartWaitMs);
// Registers `title` (the program's endpoint name) with the sender id
// `ownId`; starts the detector from `folder` when it is absent. Answers the
// detector's id, 0 when it refused or none could be reached.
std::uint64_t registerWithDetector(std::uint64_t ownId, const QString &title, const QString &folder);
// Unregisters; never starts the detector. True when it answered non-zero.
bool unregisterFromDetector(std::uint64_t ownId, const QString &title);

} // namespace DetectorLink

// The program's receiving side: an endpoint named by a new UUID for each
// run, with a random 64-bit id that outgoing blocks carry. Every block taken
// (exactly 528 bytes) is copied and queued to the user-interface queue for
// the dispatcher; it is never handled within the receive.
class SDCardDetectionInterfaceWnd : public QObject
{
    Q_OBJECT
public:
    using Dispatcher = std::function<void(const QByteArray &block)>;
    explicit SDCardDetectionInterfaceWnd(Dispatcher dispatcher, QObject *parent = nullptr);
    ~SDCardDetectionInterfaceWnd() override;

    // Opens the endpoint; false (errorString says why) when it cannot.
    bool create();
    QString title() const { return m_title; }
    std::uint64_t id() const { return m_id; }
    QString errorString() const { return m_error; }

private:
    Dispatcher m_dispatcher;
    QString m_title;
    std::uint64_t m_id = 0;
    QString m_error;
    std::unique_ptr<ZyPlatform::EndpointServer> m_server;
};
