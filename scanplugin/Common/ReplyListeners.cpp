/*
 * Handles four kinds of scanner replies: module parameters, port answers, the log file and the
 * angles. Each listener first compares the reply's name and returns false for a foreign one;
 * otherwise it consumes the reply and returns true, even when the content is malformed. Those with
 * a payload check the announced length against the bytes present before reading. Results go on as
 * a text through sendReply, and a listener that has what it wanted calls stopListening; the module
 * parameter listener does not stop itself here.
 */
#include "ReplyListeners.h"

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelErrors.h>
#include <zylib/channel/ChannelRecords.h>
#include <zylib/model/Exception.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/SafeFile.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(ExportModuleParamListener, ChannelListenerBase, u"ExportModuleParamListener")
ZY_IMPLEMENT_ABSTRACT_CLASS(PortCtrlResponseListener, ChannelListenerBase, u"PortCtrlResponseListener")
ZY_IMPLEMENT_ABSTRACT_CLASS(SaveLogFileListener, ChannelListenerBase, u"SaveLogFileListener")
ZY_IMPLEMENT_ABSTRACT_CLASS(ScannerAnglesListener, ChannelListenerBase, u"ScannerAnglesListener")

bool isReplyName(const std::string &name, const char *expected)
{
    // Equal sizes are required first, since std::equal walks the second text by the length of the
    // first. The casts matter because tolower is undefined for negative char values.
    const std::string_view e(expected);
    return name.size() == e.size() && std::equal(name.begin(), name.end(), e.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

namespace {
// Reads the payload length of a reply: a number that the frame's payload
// holds. Anything else is reported on the channel and answers false.
bool readLength(SockChannel &channel, const std::string &name, ArgReader &args, const PayloadReader &input,
                size_t &length)
{
    // With 100 bytes left, 0 to 100 are accepted; 101 and -5 are both reported as "length beyond
    // the payload". The sign is tested before the cast to unsigned. On failure the output length
    // is left untouched.
    int64_t n = -1;
    const bool read = args.readInt64(n);
    if (read && n >= 0 && uint64_t(n) <= input.remaining()) {
        length = size_t(n);
        return true;
    }
    if (ChannelContainer *c = channel.getContainer())
        c->reportException(makeChannelException(ChannelCode::ReadFailed, name,
                                                read ? "length beyond the payload" : "unreadable length"));
    return false;
}

// The value of a fresh attribute of the same kind.
RecordValue zeroLike(const RecordValue &v)
{
    if (v.isReal())
        return RecordValue(0.0);
    if (v.isText())
        return RecordValue(std::string());
    if (v.isList())
        return RecordValue(RecordValue::List {});
    // Whatever is not real, text or list is compared with an integer zero.
    return RecordValue(int64_t(0));
}
} // namespace

// ---------------------------------------------------------------- module parameters

ExportModuleParamListener::ExportModuleParamListener(const String &filePath, double timeOutSeconds)
    : TimeOutListener<>(timeOutSeconds), m_filePath(filePath)
{
}

bool ExportModuleParamListener::processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                                             PayloadReader &input)
{
    if (!isReplyName(name, "ModuleParameter"))
        return false;
    size_t length = 0;
    std::string text;
    if (readLength(channel, name, args, input, length))
        input.readText(length, text);
    else
        m_lastError = "malformed reply";

    std::string error;
    if (auto parsed = ScannerParamText::parse(text, &error)) {
        // Only what differs from a fresh parameter set is written: a fresh
        // set holds no values, so a value differs unless it is its kind's
        // zero.
        ScannerParamText changed;
        // A value of 5 is kept, while 0, 0.0, an empty text and an empty list are left out. A key
        // missing from the written file therefore stands for its kind's zero.
        for (const auto &[key, value] : parsed->values)
            if (!(value == zeroLike(value)))
                changed.values[key] = value;
        m_lastError.clear();
        // With an empty path the reply is only parsed and nothing is written.
        if (!m_filePath.isEmpty()) {
            const std::string out = changed.write();
            try {
                replaceFileSafely(m_filePath.toUtf8(), out.data(), out.size());
            } catch (const FileError &e) {
                m_lastError = e.what();
                // The temporary SmartPtr owns the exception while it is reported. The failure does
                // not leave this function, so the reply below is still sent.
                SmartPtr<Exception>(new FileWriteException(e.code(), m_filePath))->report();
            }
        }
    } else if (m_lastError.empty()) {
        m_lastError = error;
    }
    // Sent after a malformed reply or a failed write as well, so its arrival alone does not prove
    // that the file was written.
    sendReply(AttrStrings::key(AttrStrings::ScanPluginRequestModuleParam));
    return true;
}

// ---------------------------------------------------------------- port control

PortCtrlResponseListener::PortCtrlResponseListener(int, double timeOutSeconds, bool stopAfterFirstReply)
    : TimeOutListener<>(timeOutSeconds), m_stopAfterFirst(stopAfterFirstReply)
{
}

// Hex turns the bytes 0A 1F into "0A 1F". Text keeps printable bytes and brackets those below 32,
// so 0D becomes "[0x0D]". For a format that is neither, the result is empty.
String PortCtrlResponseListener::formatResponse(const uint8_t *bytes, size_t count) const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    if (m_format == Hex) {
        for (size_t i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
    } else if (m_format == Text) {
        bool control = false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = bytes[i];
            // The closing zero is dropped only while no control byte has been seen: 4F 4B 00 gives
            // "OK", but 4F 4B 0D 00 gives "OK[0x0D][0x00]". A zero in the middle is shown too and
            // counts as a control byte.
            if (b == 0 && i + 1 == count && !control)
                break; // the answer's terminating zero
            if (b >= 32) {
                out += char(b);
            } else {
                control = true;
                out += "[0x";
                out += digits[b >> 4];
                out += digits[b & 15];
                out += ']';
            }
        }
        // Bytes of 128 and more stand for themselves (Latin-1).
        return String(QString::fromLatin1(out.data(), qsizetype(out.size())));
    }
    return String::fromUtf8(out);
}

bool PortCtrlResponseListener::processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                                            PayloadReader &input)
{
    if (!isReplyName(name, "ComResponse"))
        return false;
    // The port precedes the length among the arguments and is read to get past it; its value is
    // not used.
    int port = 0;
    args.readInt(port);
    size_t length = 0;
    // A malformed or empty answer is consumed without a reply and does not count as the first one,
    // so the listener goes on waiting.
    if (!readLength(channel, name, args, input, length) || length == 0)
        return true;
    std::vector<uint8_t> answer(length);
    input.read(answer.data(), length);
    sendReply(formatResponse(answer.data(), answer.size()));
    if (m_stopAfterFirst)
        stopListening();
    return true;
}

// ---------------------------------------------------------------- log file

SaveLogFileListener::SaveLogFileListener(const String &filePath) : m_filePath(filePath) {}

bool SaveLogFileListener::processReply(SockChannel &channel, const std::string &name, ArgReader &args,
                                       PayloadReader &input)
{
    if (!isReplyName(name, "LogFile"))
        return false;
    size_t length = 0;
    if (!readLength(channel, name, args, input, length))
        return true; // a malformed answer keeps the old file; the request goes on
    // An empty log is treated like a malformed answer: the file is not touched and listening
    // continues.
    if (length == 0)
        return true;
    // Holds the chunk sizes of the latest transfer only.
    m_chunks.clear();
    bool good = true;
    try {
        SafeFileWriter out(m_filePath.toUtf8());
        char chunk[ChunkSize];
        // Copies through a fixed buffer, so memory use does not grow with the log. The last chunk
        // may be shorter: two and a half times ChunkSize makes two full chunks and a half one.
        // readLength has ensured that the payload holds them all.
        for (size_t left = length; left > 0;) {
            const size_t n = std::min(left, ChunkSize);
            input.read(chunk, n);
            m_chunks.push_back(n);
            out.append(chunk, n);
            left -= n;
        }
        // Reached only after every chunk was appended; a FileError before it skips the commit.
        out.commit();
    } catch (const FileError &) {
        good = false;
    }
    if (!good)
        SmartPtr<Exception>(new FileReadException(ChannelCode::ReadFailed, m_filePath))->report();
    // A failed write also ends the request: the exception is reported first, then this same reply
    // goes out.
    sendReply(AttrStrings::key(AttrStrings::LogFileSaved));
    stopListening();
    return true;
}

// ---------------------------------------------------------------- angles

bool ScannerAnglesListener::processReply(SockChannel &, const std::string &name, ArgReader &args, PayloadReader &)
{
    if (!isReplyName(name, "AngleData"))
        return false;
    double h = 0.0, v = 0.0;
    args >> h >> v;
    // Stored before the reply is sent, so a receiver that asks for the angles on hearing of it
    // gets the new ones.
    m_hor = h;
    m_vert = v;
    stopListening();
    sendReply(AttrStrings::key(AttrStrings::AngleData));
    return true;
}

} // namespace Zyv4m8p0i23502t0
