#pragma once
// The framing of the scanner channel (see docs/scanner-channel.md): every
// command travels as one frame holding its text and its whole payload, so a
// receiver always knows where the next command starts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct ChannelMessage {
    std::string text;             // "Name (args)", UTF-8
    std::vector<uint8_t> payload; // the bytes that follow the command
};

// The command text split into its name and its argument text; the argument
// text keeps its parentheses: "Test (4;"";)" -> "Test", "(4;"";)".
struct CommandLine {
    std::string name;
    std::string args;
};

namespace ChannelFrame {
constexpr uint8_t Magic[4] = {'Z', 'Y', 'C', '1'};
constexpr size_t HeaderSize = 12;
constexpr size_t MaxText = 65536;
constexpr size_t MaxName = 64;
constexpr size_t DefaultMaxPayload = size_t(64) << 20;

// Appends one frame to out. Answers false (and appends nothing) when the text
// is not a valid command text or a length is above its limit.
bool encode(std::string_view text, const uint8_t *payload, size_t payloadSize, std::vector<uint8_t> &out,
            std::string *error = nullptr, size_t maxPayload = DefaultMaxPayload);

// Checks a command text: UTF-8, no control characters but tab, a name of
// letters, digits and '_' starting with a letter, then nothing or blanks and
// the argument text.
std::optional<CommandLine> splitCommand(std::string_view text, std::string *error = nullptr);

bool isValidUtf8(std::string_view text);
} // namespace ChannelFrame

// Cuts a byte stream into messages. A header with a wrong magic or a length
// beyond its limit breaks the stream (Fatal): nothing after it can be trusted.
// A frame whose text is not a valid command is given back as a rejected
// message, and the stream goes on behind it; so is a frame for which no
// memory can be had (its bytes are passed over as they arrive).
class FrameDecoder {
public:
    enum class Status { Ok, Fatal };

    struct Item {
        ChannelMessage message;
        CommandLine line;     // the text split up, when it was not refused
        std::string rejected; // non-empty: why the text was refused
        bool noMemory = false; // refused because the frame did not fit in memory
    };

    explicit FrameDecoder(size_t maxPayload = ChannelFrame::DefaultMaxPayload) : m_maxPayload(maxPayload) {}

    Status feed(const uint8_t *data, size_t size, std::vector<Item> &out);
    const std::string &error() const { return m_error; }
    // Bytes of a frame that has begun but not ended.
    size_t pendingBytes() const { return m_buffer.size() + m_skipped; }

private:
    // Checks a frame header; false (with the error) when the stream cannot be trusted.
    bool checkHeader(const uint8_t *header, size_t &total);
    // The whole frame at `frame` (its bytes stay the caller's).
    void pushFrame(const uint8_t *frame, std::vector<Item> &out);
    // The whole frame in m_buffer, whose bytes become its payload.
    void pushBuffered(std::vector<Item> &out);
    // the command line split from the frame's text, or why it was refused
    static void pushSplit(Item &&item, std::vector<Item> &out);
    // A frame that could not be held: told as rejected; `have` of its
    // bytes are at `frame`, the rest of its `total` is passed over.
    void refuse(const uint8_t *frame, size_t have, size_t total, std::vector<Item> &out);
    Status fail();

    size_t m_maxPayload;
    std::vector<uint8_t> m_buffer;
    size_t m_skip = 0;    // bytes of a refused frame still to come
    size_t m_skipped = 0; // bytes of it passed over so far
    std::string m_error;
    bool m_broken = false;
};

} // namespace Zyv4m8p0i23502t0
