#pragma once
// Hand-over of a file to the program already running for this user: a second
// start with a file sends "[open("<path>")]" or "[print("<path>")]" to the
// running one over a per-user local endpoint and ends. The protocol is
// described in docs/file-handover.md.

#include <QByteArray>
#include <QString>

#include <optional>

namespace FileHandover {

// The endpoint name and the message kind the running program listens for.
inline constexpr char endpointName[] = "zyplova-files";
inline constexpr unsigned messageKind = 0x5A46; // "ZF"
// Longest request accepted, in bytes (UTF-8); longer ones are refused whole.
inline constexpr int maxRequestBytes = 4096 + 16;

// The result of a refused request (endpoint status "rejected").
inline constexpr int resultMalformed = 1;
inline constexpr int resultNotAvailable = 2; // no longer sent: print requests are taken

enum class Action { Open, Print };

struct Request
{
    Action action = Action::Open;
    QString path; // absolute
};

// The request text for an action on an absolute path; empty when the path
// cannot be handed over (relative, a quote or control character, too long).
QByteArray formatRequest(Action action, const QString &path);

// Exactly one of the two forms, valid UTF-8, within the limit; the path is
// absolute and holds no quote or control character. Otherwise nothing, with
// the reason in *error.
std::optional<Request> parseRequest(const QByteArray &bytes, QString *error = nullptr);

} // namespace FileHandover
