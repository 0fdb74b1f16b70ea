/*
 * Packs a command and its payload into a binary frame and cuts a received byte stream back into
 * such frames. A frame is the magic, the text length, the payload length, the text and the
 * payload. Sender and receiver judge the text by the same splitCommand. The decoder accepts pieces
 * of any size: whole frames are read straight from the input, while unfinished ones gather in
 * m_buffer across calls. Bad text or lack of memory costs one frame, but a bad header ends
 * decoding, since the next frame's start is then unknown.
 */
#include "ChannelFrame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace Zyv4m8p0i23502t0 {

namespace {
// The most significant byte goes first whatever the host's byte order, and getU32 reads it back
// the same way: 300 becomes 00 00 01 2C.
void putU32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

uint32_t getU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '_'; }

void setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}
} // namespace

bool ChannelFrame::isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = uint8_t(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n counts the continuation bytes and cp gathers the code point, six bits from each: E2 82
        // AC starts with 2, becomes 0x82 and ends as 0x20AC.
        size_t n;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the last continuation byte, so a sequence cut off by the end of
        // the text is refused before it is read.
        if (i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Each length has a smallest code point, which rules out overlong forms: C0 80 decodes to
        // 0, below 0x80, and is refused. Surrogates are refused too.
        const uint32_t minimum = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::optional<CommandLine> ChannelFrame::splitCommand(std::string_view text, std::string *error)
{
    if (text.empty()) {
        setError(error, "empty command text");
        return std::nullopt;
    }
    if (text.size() > MaxText) {
        setError(error, "command text longer than " + std::to_string(MaxText) + " bytes");
        return std::nullopt;
    }
    if (!isValidUtf8(text)) {
        setError(error, "command text is not valid UTF-8");
        return std::nullopt;
    }
    for (char c : text) {
        // The cast matters where char is signed: bytes of non-ASCII characters would otherwise be
        // negative and count as control characters.
        if ((uint8_t(c) < 0x20 && c != '\t') || c == 0x7F) {
            setError(error, "command text holds a control character");
            return std::nullopt;
        }
    }
    if (!isNameStart(text[0])) {
        setError(error, "command name must start with a letter");
        return std::nullopt;
    }
    size_t i = 1;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    if (i > MaxName) {
        setError(error, "command name longer than " + std::to_string(MaxName) + " characters");
        return std::nullopt;
    }
    CommandLine line;
    line.name.assign(text.substr(0, i));
    size_t a = i;
    while (a < text.size() && (text[a] == ' ' || text[a] == '\t'))
        ++a;
    // Right after the name only a blank, a tab, an opening bracket or the end may follow:
    // "Scan(1)" yields the arguments "(1)", "Scan 1" yields "1", and "Scan-1" is refused.
    if (a < text.size() && a == i && text[a] != '(') {
        setError(error, "command name holds an invalid character");
        return std::nullopt;
    }
    line.args.assign(text.substr(a));
    return line;
}

bool ChannelFrame::encode(std::string_view text, const uint8_t *payload, size_t payloadSize, std::vector<uint8_t> &out,
                          std::string *error, size_t maxPayload)
{
    if (!splitCommand(text, error))
        return false;
    // The length field has 32 bits, so a larger maxPayload cannot raise the limit past that. Both
    // refusals come before out is touched; a failed call leaves it as it was.
    if (payloadSize > maxPayload || payloadSize > 0xFFFFFFFFu) {
        setError(error, "payload of " + std::to_string(payloadSize) + " bytes is above the limit of " +
                            std::to_string(maxPayload));
        return false;
    }
    out.reserve(out.size() + HeaderSize + text.size() + payloadSize);
    out.insert(out.end(), Magic, Magic + 4);
    putU32(out, uint32_t(text.size()));
    putU32(out, uint32_t(payloadSize));
    out.insert(out.end(), text.begin(), text.end());
    if (payloadSize)
        out.insert(out.end(), payload, payload + payloadSize);
    return true;
}

// Needs HeaderSize readable bytes at h. The announced lengths are checked before anything is
// reserved or copied by them; total is set only on success and covers header, text and payload.
bool FrameDecoder::checkHeader(const uint8_t *h, size_t &total)
{
    if (std::memcmp(h, ChannelFrame::Magic, 4) != 0) {
        m_error = "frame does not start with the channel magic \"ZYC1\"";
        return false;
    }
    const uint32_t textLen = getU32(h + 4);
    const uint32_t payloadLen = getU32(h + 8);
    if (textLen == 0 || textLen > ChannelFrame::MaxText) {
        m_error = "frame announces a command text of " + std::to_string(textLen) + " bytes (allowed 1 to " +
                  std::to_string(ChannelFrame::MaxText) + ")";
        return false;
    }
    if (payloadLen > m_maxPayload) {
        m_error = "frame announces a payload of " + std::to_string(payloadLen) + " bytes (limit " +
                  std::to_string(m_maxPayload) + ")";
        return false;
    }
    total = ChannelFrame::HeaderSize + size_t(textLen) + size_t(payloadLen);
    return true;
}

// The whole frame must lie at h. If copying it runs out of memory, refuse gets total as have too,
// so nothing remains to be skipped and the caller moves on by total.
void FrameDecoder::pushFrame(const uint8_t *h, std::vector<Item> &out)
{
    const uint32_t textLen = getU32(h + 4);
    const uint32_t payloadLen = getU32(h + 8);
    Item item;
    try {
        const auto *t = reinterpret_cast<const char *>(h + ChannelFrame::HeaderSize);
        item.message.text.assign(t, textLen);
        const uint8_t *p = h + ChannelFrame::HeaderSize + textLen;
        item.message.payload.assign(p, p + payloadLen);
    } catch (const std::bad_alloc &) {
        const size_t total = ChannelFrame::HeaderSize + size_t(textLen) + size_t(payloadLen);
        refuse(h, total, total, out);
        return;
    }
    pushSplit(std::move(item), out);
}

// A frame whose text is refused still goes to out, with the reason in rejected: its lengths were
// valid, so the stream continues at the next frame.
void FrameDecoder::pushSplit(Item &&item, std::vector<Item> &out)
{
    std::string why;
    if (auto line = ChannelFrame::splitCommand(item.message.text, &why))
        item.line = std::move(*line);
    else
        item.rejected = why;
    out.push_back(std::move(item));
}

// Expects exactly one whole frame in m_buffer. The text is copied out before the erase, which
// moves the payload down over it. The buffer must end up empty, because feed takes a filled one
// for an unfinished frame.
void FrameDecoder::pushBuffered(std::vector<Item> &out)
{
    const uint32_t textLen = getU32(m_buffer.data() + 4);
    Item item;
    const auto *t = reinterpret_cast<const char *>(m_buffer.data() + ChannelFrame::HeaderSize);
    item.message.text.assign(t, textLen);
    // the frame's own bytes become the payload: a large one is never held twice
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(ChannelFrame::HeaderSize + textLen));
    item.message.payload = std::move(m_buffer);
    m_buffer = std::vector<uint8_t>();
    pushSplit(std::move(item), out);
}

// have is how many of the frame's total bytes have arrived. The command is named only if its text
// is among them.
void FrameDecoder::refuse(const uint8_t *h, size_t have, size_t total, std::vector<Item> &out)
{
    const uint32_t textLen = getU32(h + 4);
    const uint32_t payloadLen = getU32(h + 8);
    std::string what = "a frame";
    if (have >= ChannelFrame::HeaderSize + textLen) {
        const std::string_view text(reinterpret_cast<const char *>(h + ChannelFrame::HeaderSize), textLen);
        if (auto line = ChannelFrame::splitCommand(text))
            what = "the frame of command \"" + line->name + "\"";
    }
    Item item;
    item.rejected = what + " with a payload of " + std::to_string(payloadLen) +
                    " bytes does not fit in memory and was skipped";
    item.noMemory = true;
    out.push_back(std::move(item));
    // h may point into m_buffer, so everything needed from the frame has to be read before this.
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    // With a total of 1000 and 40 bytes here, 960 remain to be skipped and m_skipped starts at 40;
    // after 500 more they are 460 and 540.
    m_skip = total - have;
    m_skipped = m_skip > 0 ? have : 0;
}

FrameDecoder::Status FrameDecoder::fail()
{
    m_broken = true;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    return Status::Fatal;
}

// Items finished before a bad header stay in out although Fatal is returned; later calls then
// return Fatal at once.
FrameDecoder::Status FrameDecoder::feed(const uint8_t *data, size_t size, std::vector<Item> &out)
{
    if (m_broken)
        return Status::Fatal;
    // Room for a frame is asked for once its header is whole; a peer may
    // announce more than this process can have, and that frame alone is
    // refused.
    auto roomFor = [this](size_t total) {
        try {
            m_buffer.reserve(total);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    };
    size_t pos = 0;
    while (pos < size) {
        // Tested first, because these bytes belong to a refused payload and must not be read as a
        // header.
        if (m_skip > 0) {
            // the rest of a refused frame
            const size_t take = std::min(m_skip, size - pos);
            m_skip -= take;
            m_skipped = m_skip > 0 ? m_skipped + take : 0;
            pos += take;
            continue;
        }
        if (!m_buffer.empty()) {
            // A frame begun in earlier bytes takes only what it still lacks.
            if (m_buffer.size() < ChannelFrame::HeaderSize) {
                const size_t take = std::min(ChannelFrame::HeaderSize - m_buffer.size(), size - pos);
                m_buffer.insert(m_buffer.end(), data + pos, data + pos + take);
                pos += take;
                if (m_buffer.size() < ChannelFrame::HeaderSize)
                    break;
            }
            // The total is not kept between calls but worked out again from the buffered header.
            size_t total = 0;
            if (!checkHeader(m_buffer.data(), total))
                return fail();
            // the command text first (small): a frame that is refused is named by it
            const size_t head = ChannelFrame::HeaderSize + getU32(m_buffer.data() + 4);
            if (m_buffer.size() < head) {
                const size_t take = std::min(head - m_buffer.size(), size - pos);
                m_buffer.insert(m_buffer.end(), data + pos, data + pos + take);
                pos += take;
                if (m_buffer.size() < head)
                    break;
            }
            // A failed reserve leaves the buffer unchanged, so refuse can still read the header
            // and text from it. The next round then skips the rest of the frame.
            if (m_buffer.capacity() < total && !roomFor(total)) {
                refuse(m_buffer.data(), m_buffer.size(), total, out);
                continue;
            }
            // This can be 0: without a payload, the text step above has already completed the
            // frame.
            const size_t take = std::min(total - m_buffer.size(), size - pos);
            m_buffer.insert(m_buffer.end(), data + pos, data + pos + take);
            pos += take;
            if (m_buffer.size() < total)
                break;
            pushBuffered(out);
            continue;
        }
        if (size - pos >= ChannelFrame::HeaderSize) {
            size_t total = 0;
            if (!checkHeader(data + pos, total))
                return fail();
            if (size - pos >= total) {
                // a whole frame straight from the bytes given: its payload is copied once
                pushFrame(data + pos, out);
                pos += total;
                continue;
            }
            // the start of a frame: room for all of it at once, once its text is there
            if (size - pos >= ChannelFrame::HeaderSize + getU32(data + pos + 4) && !roomFor(total)) {
                refuse(data + pos, size - pos, total, out);
                pos = size;
                break;
            }
        }
        // m_buffer is empty here and pos is at a frame's first byte, so a filled buffer begins
        // with a header, whole or partial.
        m_buffer.insert(m_buffer.end(), data + pos, data + size);
        pos = size;
    }
    return Status::Ok;
}

} // namespace Zyv4m8p0i23502t0
