/*
 * Holds the messages exchanged with a web client, the download requests they lead to, and the
 * context that interprets them. A message carries named headers and a body stored as raw UTF-16
 * bytes. After prepare(), interpretMessage() picks a branch by the Type header and replies through
 * the channel; a download is handed to the application as a request whose attributes carry source,
 * destination and completion. Project name and download folder share one mutex.
 */
#include <zylib/web/WebModel.h>

#include <zylib/app/AppInterface.h>

#include <QDir>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(MemBlock, BaseNode, u"MemBlock")
ZY_IMPLEMENT_CLASS(TarqMessage, BaseNode, u"TarqMessage")
ZY_IMPLEMENT_CLASS(FlexDownload, AttrContainer, u"FlexDownload")
ZY_IMPLEMENT_ABSTRACT_CLASS(ModelWebContext, ModelContext, u"ModelWebContext")

// ---- MemBlock

SmartPtr<MemBlock> MemBlock::fromText(const QString &text)
{
    // The size is in bytes, two for each UTF-16 unit: "Ping" takes 8. The terminating zero is not
    // stored, so text() has to work from the block's length.
    return SmartPtr<MemBlock>(new MemBlock(
        QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)))));
}

QString MemBlock::text() const
{
    // Halving turns bytes back into UTF-16 units; an odd last byte is dropped.
    return QString(reinterpret_cast<const QChar *>(m_bytes.constData()), m_bytes.size() / 2);
}

// ---- TarqMessage

TarqMessage::TarqMessage(const String &type, const SmartPtr<MemBlock> &data) : m_data(data)
{
    if (!type.isEmpty())
        setHeader(u"Type", type);
}

String TarqMessage::header(const String &name) const
{
    // Names are compared exactly. An absent header and one with an empty value both answer the
    // empty string, so callers cannot tell them apart.
    for (const auto &[key, value] : m_headers)
        if (key == name)
            return value;
    return String::EMPTY;
}

void TarqMessage::setHeader(const String &name, const String &value)
{
    // Replacing in place keeps each name unique, so the first match in header() is the only one.
    for (auto &[key, old] : m_headers)
        if (key == name) {
            old = value;
            return;
        }
    m_headers.emplace_back(name, value);
}

QString TarqMessage::bodyText() const
{
    return m_data ? m_data->text() : QString();
}

// ---- FlexDownload

FlexDownload::FlexDownload()
{
    define<IntAttr>(AttrDone, u"done", NotifyContainer | NotPersistent);
    define<StringAttr>(AttrSource, u"source", NotifyContainer | NotPersistent);
    define<StringAttr>(AttrDestination, u"destination", NotifyContainer | NotPersistent);
}

// The delegated constructor defines the attributes first; attr() has nothing to store into before
// that.
FlexDownload::FlexDownload(const String &source, const String &destination) : FlexDownload()
{
    attr<StringAttr>(AttrSource)->storeQuietly(source);
    attr<StringAttr>(AttrDestination)->storeQuietly(destination);
}

SmartPtr<FlexDownload> FlexDownload::createFrom(const ModelContext *ctx, const String &name,
                                                const String &destinationFolder)
{
    QString folder;
    if (ctx) {
        const QString file = ctx->getFilePath().toQString();
        // The rightmost separator of either kind ends the folder, and cut + 1 keeps it:
        // "/data/a.prj" with the name "b.bin" gives "/data/b.bin". Without a context or a
        // separator the source is the bare name.
        const qsizetype cut = std::max(file.lastIndexOf(u'/'), file.lastIndexOf(u'\\'));
        if (cut >= 0)
            folder = file.left(cut + 1);
    }
    const QString source = folder + name.toQString();
    QString destination = destinationFolder.toQString();
    if (!destination.isEmpty() && !destination.endsWith(u'/'))
        destination += u'/';
    return SmartPtr<FlexDownload>(new FlexDownload(String(source), String(destination + name.toQString())));
}

String FlexDownload::getSource() const
{
    return attr<StringAttr>(AttrSource)->getValue();
}

String FlexDownload::getDestination() const
{
    return attr<StringAttr>(AttrDestination)->getValue();
}

bool FlexDownload::isDone() const
{
    return attr<IntAttr>(AttrDone)->getValue() == 1;
}

void FlexDownload::setDone()
{
    // Observers of the request see the completion.
    attr<IntAttr>(AttrDone)->setValue(1);
}

// ---- ModelWebContext

ModelWebContext::ModelWebContext(const String &sender, const String &second, const String &clientId,
                                 MessageResponseInterf *channel)
    : m_sender(sender), m_second(second), m_clientId(clientId), m_channel(channel)
{
}

void ModelWebContext::prepare()
{
    m_ready = true;
}

String ModelWebContext::getProjectName() const
{
    // The return value is copied while the lock is held, so a caller gets its own string and not a
    // reference to one being replaced.
    std::lock_guard lock(m_fieldMutex);
    return m_projectName;
}

void ModelWebContext::setProjectName(const String &name)
{
    std::lock_guard lock(m_fieldMutex);
    m_projectName = name;
}

String ModelWebContext::getDownloadFolder() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_downloadFolder;
}

void ModelWebContext::setDownloadFolder(const String &folder)
{
    std::lock_guard lock(m_fieldMutex);
    m_downloadFolder = folder;
}

// Uses m_channel unchecked: interpretMessage() has ruled out a null channel before it gets here,
// and any new caller must do the same.
void ModelWebContext::answer(const String &type, const QString &body, const String &inReplyTo)
{
    SmartPtr<TarqMessage> reply(new TarqMessage(type, MemBlock::fromText(body)));
    reply->setHeader(u"Recipient", m_clientId);
    reply->setHeader(u"Sender", m_sender);
    // A request that came without a MessageId gets a reply without this header, not one with an
    // empty value.
    if (!inReplyTo.isEmpty())
        reply->setHeader(u"InReplyTo", inReplyTo);
    m_channel->sendResponse(reply);
}

int ModelWebContext::interpretMessage(const SmartPtr<TarqMessage> &message)
{
    // These three checks return a code and send no reply. The channel has to be tested before any
    // branch, as each of them answers.
    if (!m_ready)
        return NotReady;
    if (!m_channel)
        return NoChannel;
    if (!message)
        return UnknownType;
    const String type = message->header(u"Type");
    const String id = message->header(u"MessageId");
    if (type == String(u"Ping")) {
        answer(u"Pong", message->bodyText(), id);
        return Handled;
    }
    if (type == String(u"SetProjectName")) {
        setProjectName(String(message->bodyText()));
        answer(u"ProjectName", message->bodyText(), id);
        return Handled;
    }
    if (type == String(u"Download")) {
        // The file is fetched by the web movie; the request's attribute 1
        // tells when it is there.
        const String source = message->header(u"Source");
        // Only the last path component is kept, whichever separator is used: "a/b\c.bin" becomes
        // "b\c.bin", then "c.bin". A destination ending in a separator leaves an empty name and is
        // refused below.
        const QString name = QString(message->header(u"Destination")).section(u'/', -1).section(u'\\', -1);
        if (source.isEmpty() || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
            answer(u"Error", QStringLiteral("A download needs a Source and a Destination file name."), id);
            // Handled means that the type was known and the client got its reply, even when that
            // reply is an Error.
            return Handled;
        }
        AppInterface *app = AppInterface::the();
        // No folder of its own: nowhere safe to put the file.
        if (!app || getDownloadFolder().isEmpty()) {
            answer(u"Error", QStringLiteral("Downloads are not available."), id);
            return Handled;
        }
        SmartPtr<FlexDownload> request(
            new FlexDownload(source, String(getDownloadFolder().toQString() + u'/' + name)));
        app->startFlexDownload(SmartPtr<ModelContext>(this), request);
        // Reports the start only; completion shows later in the request's done attribute. The
        // client learns the destination actually used, which can differ from the one it asked for.
        answer(u"DownloadStarted", request->getDestination().toQString(), id);
        return Handled;
    }
    // Here the client gets an Error and the caller gets UnknownType as well. A message without a
    // Type header also ends here, with an empty name in the text.
    answer(u"Error", QStringLiteral("Unknown message type \"%1\".").arg(type.toQString()), id);
    return UnknownType;
}

} // namespace Zyv4m8p0i23502t0
