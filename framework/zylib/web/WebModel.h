#pragma once
// The framework side of web publishing. A Flex client (a movie in a web or
// project-selection view) is served by one ModelWebContext, a model context
// named after the client's identifier. The client's messages reach the
// context as TarqMessages (headers and a UTF-16 body); the context answers
// through its MessageResponseInterf, naming the client in the "Recipient"
// header. Files the context needs are fetched through FlexDownload requests
// the application hands to the web movie (AppInterface::startFlexDownload).
// docs/web-publishing.md describes the message types and the request.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/model/ModelContext.h>

#include <QByteArray>
#include <QString>

#include <mutex>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

// A block of bytes (a message body: UTF-16 characters, no terminating zero).
class MemBlock : public BaseNode {
    ZYLIB_CLASS(MemBlock)
public:
    MemBlock() = default;
    explicit MemBlock(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    static SmartPtr<MemBlock> fromText(const QString &text);
    const QByteArray &bytes() const { return m_bytes; }
    int size() const { return int(m_bytes.size()); }
    // The bytes read as UTF-16 text (size / 2 characters).
    QString text() const;

private:
    QByteArray m_bytes;
};

// One message between a Flex client and its web context: text headers in
// the order they were added (a name appears once) and a data block.
class TarqMessage : public BaseNode {
    ZYLIB_CLASS(TarqMessage)
public:
    using Headers = std::vector<std::pair<String, String>>;

    TarqMessage() = default;
    TarqMessage(const String &type, const SmartPtr<MemBlock> &data);

    const Headers &getHeaderAttrs() const { return m_headers; }
    void setHeaderAttrs(Headers headers) { m_headers = std::move(headers); }
    // The header's value; the empty text when there is none.
    String header(const String &name) const;
    // Sets the header (replacing an earlier value in place).
    void setHeader(const String &name, const String &value);
    const SmartPtr<MemBlock> &getData() const { return m_data; }
    void setData(const SmartPtr<MemBlock> &data) { m_data = data; }
    // The body as text (empty without data).
    QString bodyText() const;

private:
    Headers m_headers;
    SmartPtr<MemBlock> m_data;
};

// Where a web context sends its answers.
class MessageResponseInterf {
public:
    virtual ~MessageResponseInterf() = default;
    // Delivers `message` to the client its "Recipient" header names.
    virtual void sendResponse(SmartPtr<TarqMessage> message) = 0;
};

// A file the web movie fetches for a context. Attribute 1 (integer) is set
// to 1 once the whole file is at its destination; attribute 2 is the
// source path or URL, attribute 3 the destination file path.
class FlexDownload : public AttrContainer {
    ZYLIB_CLASS(FlexDownload)
public:
    enum AttrNumber { AttrDone = 1, AttrSource = 2, AttrDestination = 3 };

    FlexDownload();
    FlexDownload(const String &source, const String &destination);
    // A request for the file `name` beside the context's workspace file
    // (its folder joined with `name`, "/" kept), to be stored as `name` in
    // `destinationFolder`.
    static SmartPtr<FlexDownload> createFrom(const ModelContext *ctx, const String &name,
                                             const String &destinationFolder);

    String getSource() const;
    String getDestination() const;
    bool isDone() const;
    void setDone();
};

// The model context of one Flex client. Made with the application name,
// a second text (unused here) and the client's identifier; it must be made
// ready (prepare) before it interprets messages.
class ModelWebContext : public ModelContext {
    ZYLIB_CLASS(ModelWebContext)
public:
    // Results of interpretMessage.
    enum Result { Handled = 0, UnknownType = 1, NotReady = 2, NoChannel = 3 };

    ModelWebContext(const String &sender, const String &second, const String &clientId,
                    MessageResponseInterf *channel);

    // Makes the context ready for messages.
    virtual void prepare();
    bool isReady() const { return m_ready; }

    // Runs the client's message (the "Type" header names it) and answers
    // through the channel when the type asks for an answer.
    virtual int interpretMessage(const SmartPtr<TarqMessage> &message);

    String getClientId() const { return m_clientId; }
    String getProjectName() const;
    void setProjectName(const String &name);
    // Where downloads of this context are stored; empty (the default): the
    // context refuses downloads.
    String getDownloadFolder() const;
    void setDownloadFolder(const String &folder);

private:
    void answer(const String &type, const QString &body, const String &inReplyTo);

    const String m_sender;
    const String m_second;
    const String m_clientId;
    MessageResponseInterf *const m_channel;
    bool m_ready = false;
    mutable std::mutex m_fieldMutex;
    String m_projectName;
    String m_downloadFolder;
};

} // namespace Zyv4m8p0i23502t0
