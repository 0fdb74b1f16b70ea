/*
 * Turns data blocks into XML and back, and keeps the current content of a fixed set of named
 * blocks behind one mutex. Arriving text is first cut at its zero byte, then parsed into a
 * separate block, and only a fully accepted block is swapped into the store, after which the
 * notifiers get the new and the previous content. Going out, a block is copied from the store and
 * its header and body are made from that one copy. Parsing and callbacks run without the mutex,
 * which is not recursive, so callbacks may use the store again.
 */
#include <zylib/remote/RemoteDataBlocks.h>

#include <zylib/model/ResultCodes.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

namespace {

// Entries a list block may hold; more is taken for damage, not for data.
constexpr size_t kMaxEntries = 100000;

// Expects the reader on an attr start element and leaves it on the matching end, so the caller's
// loop can go on with the next sibling. An id that is missing, negative or not a number is
// refused; when an id comes twice, the later text wins.
bool readAttr(QXmlStreamReader &xml, std::map<int, QString> &attrs)
{
    bool ok = false;
    const int id = xml.attributes().value(QLatin1String("id")).toInt(&ok);
    if (!ok || id < 0)
        return false;
    // An element inside the value raises a reader error instead of being flattened into text; the
    // hasError check below turns that into a refusal.
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError())
        return false;
    attrs[id] = text;
    return true;
}

} // namespace

QString DataBlock::attr(int number) const
{
    // Looks the number up without operator[], which would insert an empty attribute and is not
    // possible on a const map.
    const auto it = attrs.find(number);
    return it == attrs.end() ? QString() : it->second;
}

QString XMLSupport::toXML(const DataBlock &block)
{
    QString out;
    QXmlStreamWriter xml(&out);
    // The map yields the ids in ascending order, so equal blocks give equal text.
    auto writeAttrs = [&](const std::map<int, QString> &attrs) {
        for (const auto &[id, text] : attrs) {
            xml.writeStartElement(QStringLiteral("attr"));
            xml.writeAttribute(QStringLiteral("id"), QString::number(id));
            // A carriage return written as it stands would read back as a
            // line feed: it goes as a character reference.
            const QStringList parts = text.split(QLatin1Char('\r'));
            // The text "a\r\nb" is split into "a" and "\nb" and written as a, the reference &#13;,
            // then the line feed and b. Text without a carriage return is a single part and gets
            // no reference.
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i)
                    xml.writeEntityReference(QStringLiteral("#13"));
                xml.writeCharacters(parts[i]);
            }
            xml.writeEndElement();
        }
    };
    xml.writeStartElement(QStringLiteral("block"));
    xml.writeAttribute(QStringLiteral("name"), block.name);
    writeAttrs(block.attrs);
    // Only an entry's attributes are written; a name or entries of its own would be lost here.
    for (const DataBlock &entry : block.entries) {
        xml.writeStartElement(QStringLiteral("entry"));
        writeAttrs(entry.attrs);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    return out;
}

int XMLSupport::fromXML(const QString &text, DataBlock &out)
{
    QXmlStreamReader xml(text);
    // Filled apart from `out`, so that each early return leaves the caller's block as it was.
    DataBlock block;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("block"))
        return RC_WRONG_FORMAT;
    block.name = xml.attributes().value(QLatin1String("name")).toString();
    if (block.name.isEmpty() || (!out.name.isEmpty() && block.name != out.name))
        return RC_WRONG_FORMAT;
    // Moves from child to child of the block, skipping text between them. It ends at the block's
    // end tag, but also on a reader error.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("attr")) {
            if (!readAttr(xml, block.attrs))
                return RC_WRONG_FORMAT;
        } else if (xml.name() == QLatin1String("entry")) {
            // Tested before adding, so entry 100000 is still taken and the next one refuses the
            // whole text.
            if (block.entries.size() >= kMaxEntries)
                return RC_WRONG_FORMAT;
            DataBlock entry;
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("attr") || !readAttr(xml, entry.attrs))
                    return RC_WRONG_FORMAT;
            }
            block.entries.push_back(std::move(entry));
        } else {
            return RC_WRONG_FORMAT;
        }
    }
    // Tells a block that was closed properly from one cut off or malformed, since both end the
    // loops above in the same way.
    if (xml.hasError())
        return RC_WRONG_FORMAT;
    // Nothing but white space may follow the block.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() || (xml.isCharacters() && !xml.isWhitespace()))
            return RC_WRONG_FORMAT;
    }
    // A premature end inside the block was refused above, so here it can only concern what follows
    // the closed block and is let through.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return RC_WRONG_FORMAT;
    out = std::move(block);
    return RC_OK;
}

QString XMLSupport::headerXML(const DataBlock &block)
{
    QString out;
    QXmlStreamWriter xml(&out);
    xml.writeStartElement(QStringLiteral("header"));
    xml.writeAttribute(QStringLiteral("name"), block.name);
    xml.writeAttribute(QStringLiteral("entries"), QString::number(block.entries.size()));
    xml.writeEndElement();
    return out;
}

int XMLSupport::headerToContainer(const QString &text, std::vector<std::pair<QString, QString>> &attrs)
{
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("header"))
        return RC_WRONG_FORMAT;
    // Collected apart, so `attrs` keeps its content when the rest of the header turns out
    // malformed.
    std::vector<std::pair<QString, QString>> read;
    for (const QXmlStreamAttribute &a : xml.attributes())
        read.emplace_back(a.name().toString(), a.value().toString());
    xml.skipCurrentElement();
    if (xml.hasError())
        return RC_WRONG_FORMAT;
    attrs = std::move(read);
    return RC_OK;
}

bool XMLSupport::readMessageText(std::istream &in, QString &text)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Takes whole buffers, so the stream may stand beyond the zero byte afterwards. A short
        // last read still counts: gcount gives its size, and the next round gets 0 and ends the
        // loop.
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        const char *end = std::find(buffer, buffer + n, '\0');
        bytes.append(buffer, size_t(end - buffer));
        // Exactly 16777216 bytes still pass. The check runs after each buffer, so memory stays
        // bounded however long the stream is; `text` is untouched on refusal.
        if (bytes.size() > maxMessageBytes)
            return false;
        if (end != buffer + n)
            break;
    }
    text = QString::fromUtf8(bytes);
    return true;
}

const std::vector<QString> &RemoteDataBlocks::blockNames()
{
    static const std::vector<QString> names = {
        QString::fromLatin1(GuiAction),       QString::fromLatin1(ScannerFolder),  QString::fromLatin1(Status),
        QString::fromLatin1(GeneralSettings), QString::fromLatin1(ScanProfiles),   QString::fromLatin1(ScanningProfile),
        QString::fromLatin1(ScanFiles),       QString::fromLatin1(Operators),      QString::fromLatin1(ScanProjects),
        QString::fromLatin1(ServiceSettings), QString::fromLatin1(Wallpapers),     QString::fromLatin1(BackupName),
        QString::fromLatin1(ImportSettings),  QString::fromLatin1(Snapshots),      QString::fromLatin1(DisplaySettings),
    };
    return names;
}

RemoteDataBlocks::RemoteDataBlocks()
{
    // Makes the only keys the map ever gets: the other methods look names up and never insert, so
    // a name outside blockNames stays unknown. Key and block name are equal from here on.
    for (const QString &name : blockNames())
        m_blocks[name].name = name;
}

RemoteDataBlocks &RemoteDataBlocks::the()
{
    static RemoteDataBlocks store;
    return store;
}

void RemoteDataBlocks::cleanup()
{
    RemoteDataBlocks &s = the();
    std::lock_guard lock(s.m_mutex);
    // Keeps the keys and the registered notifiers, and tells nobody.
    for (auto &[name, block] : s.m_blocks)
        block = DataBlock{name, {}, {}};
}

bool RemoteDataBlocks::hasBlock(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return m_blocks.count(name) != 0;
}

DataBlock RemoteDataBlocks::block(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_blocks.find(name);
    return it == m_blocks.end() ? DataBlock{name, {}, {}} : it->second;
}

bool RemoteDataBlocks::setBlock(const DataBlock &block)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_blocks.find(block.name);
    if (it == m_blocks.end())
        return false;
    it->second = block;
    return true;
}

int RemoteDataBlocks::updateDataBlock(const QString &name, std::istream &in)
{
    QString text;
    if (!XMLSupport::readMessageText(in, text))
        return RC_WRONG_FORMAT;
    return updateDataBlock(name, text);
}

int RemoteDataBlocks::updateDataBlock(const QString &name, const QString &xml)
{
    // Carries the expected name into fromXML, which then refuses a block named otherwise. Parsing
    // comes before the lookup, so malformed text gives RC_WRONG_FORMAT even for an unknown name.
    DataBlock arrived{name, {}, {}};
    // An empty text empties the block.
    if (!xml.trimmed().isEmpty() && XMLSupport::fromXML(xml, arrived) != RC_OK)
        return RC_WRONG_FORMAT;
    DataBlock previous;
    std::vector<RemoteDataBlockArrivedNotifier *> notifiers;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_blocks.find(name);
        if (it == m_blocks.end())
            return RC_MISSING_ARGUMENT;
        // Taking the old content and storing the new under one lock gives the notifiers a matching
        // pair, even when two arrivals for one block overlap.
        previous = std::move(it->second);
        it->second = arrived;
        // The copy lets a notifier add or remove notifiers during its call; such a change counts
        // from the next arrival.
        notifiers = m_notifiers;
    }
    for (RemoteDataBlockArrivedNotifier *n : notifiers) {
        if (name == QLatin1String(GuiAction)) {
            if (!arrived.attr(1).isEmpty())
                n->guiActionRequested(arrived.attr(1), arrived.attr(2));
        } else if (name == QLatin1String(ScannerFolder)) {
            // Reports only the change from set to empty: "/media/card" followed by no attribute 1
            // is reported, a second empty block is not.
            if (arrived.attr(1).isEmpty() && !previous.attr(1).isEmpty())
                n->scannerFolderGone();
        }
        n->dataBlockArrived(arrived, previous);
    }
    return RC_OK;
}

void RemoteDataBlocks::flush(const QString &name, RemoteDataBlocksFlushAdapter &adapter) const
{
    // Header and body come from the same copy, so the entry count in the header fits the body even
    // if the block is replaced meanwhile.
    const DataBlock b = block(name);
    adapter.flushDataBlock(String(), String(XMLSupport::headerXML(b)), String(), XMLSupport::toXML(b));
}

void RemoteDataBlocks::flushAll(RemoteDataBlocksFlushAdapter &adapter) const
{
    // Each block is copied under its own lock, so an update may fall between two blocks of one
    // run.
    for (const QString &name : blockNames())
        flush(name, adapter);
}

void RemoteDataBlocks::addNotifier(RemoteDataBlockArrivedNotifier *notifier)
{
    std::lock_guard lock(m_mutex);
    // A notifier added twice is still called once per arrival, and one removal is enough.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end())
        m_notifiers.push_back(notifier);
}

void RemoteDataBlocks::removeNotifier(RemoteDataBlockArrivedNotifier *notifier)
{
    std::lock_guard lock(m_mutex);
    m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

} // namespace Zyv4m8p0i23502t0
