/*
 * Builds and checks the text that asks a running program to open or print a file. Both directions
 * use the same path rules, frame and size limit, so a change to any of these affects sender and
 * receiver alike.
 */
#include "FileHandover.h"

#include <QStringDecoder>

namespace FileHandover {

namespace {

constexpr char kOpenHead[] = "[open(\"";
constexpr char kPrintHead[] = "[print(\"";
constexpr char kTail[] = "\")]";

// Answers false in every case, so a check can set the reason and return in one step; error may be
// null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

bool acceptablePath(const QString &path, QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("the path is empty"));
    if (!path.startsWith(QLatin1Char('/')))
        return fail(error, QStringLiteral("the path is not absolute"));
    for (const QChar c : path) {
        // The quote ends the path in the request; control characters have no
        // place in a file the user picked.
        if (c == QLatin1Char('"'))
            return fail(error, QStringLiteral("the path holds a quote"));
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return fail(error, QStringLiteral("the path holds a control character"));
    }
    return true;
}

} // namespace

QByteArray formatRequest(Action action, const QString &path)
{
    if (!acceptablePath(path, nullptr))
        return {};
    // Built by joining, never through a format: a '%' in the path stays as it is.
    QByteArray out = action == Action::Open ? kOpenHead : kPrintHead;
    out += path.toUtf8();
    out += kTail;
    // The limit covers the whole request in UTF-8 bytes: the open form spends 7 + 3 on its frame,
    // leaving 4112 - 10 = 4102 for the path.
    if (out.size() > maxRequestBytes)
        return {};
    return out;
}

std::optional<Request> parseRequest(const QByteArray &bytes, QString *error)
{
    if (bytes.size() > maxRequestBytes) {
        fail(error, QStringLiteral("the request is longer than %1 bytes").arg(maxRequestBytes));
        return std::nullopt;
    }
    Request r;
    qsizetype head = 0;
    if (bytes.startsWith(kOpenHead)) {
        r.action = Action::Open;
        head = qsizetype(sizeof kOpenHead - 1);
    } else if (bytes.startsWith(kPrintHead)) {
        r.action = Action::Print;
        head = qsizetype(sizeof kPrintHead - 1);
    } else {
        fail(error, QStringLiteral("the request is neither [open(\"<path>\")] nor [print(\"<path>\")]"));
        return std::nullopt;
    }
    const qsizetype tail = qsizetype(sizeof kTail - 1);
    // The text [open(")] has the right start and end only by sharing one quote. Its 9 bytes fall
    // short of 7 + 3; without the size test mid would get the length -1, which means all the rest.
    if (bytes.size() < head + tail || !bytes.endsWith(kTail)) {
        fail(error, QStringLiteral("the request does not end with \")]"));
        return std::nullopt;
    }
    const QByteArray raw = bytes.mid(head, bytes.size() - head - tail);
    // Stateless makes a character cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    r.path = decode(raw);
    if (decode.hasError()) {
        fail(error, QStringLiteral("the path is not valid UTF-8"));
        return std::nullopt;
    }
    if (!acceptablePath(r.path, error))
        return std::nullopt;
    return r;
}

} // namespace FileHandover
