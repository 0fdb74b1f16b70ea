/*
 * Keeps an image in the workspace tree whose pixels come from an image file or from PNG bytes
 * stored in the workspace archive. The setters and readItem replace that source under m_mutex and
 * raise m_generation; load() copies the source, decodes it unlocked and stores the result only if
 * the generation still matches. Reading a workspace fetches embedded bytes but decodes nothing, so
 * load() has to run before getImage() or pixelAngles() can answer. Saving writes a "file" item or
 * an archive entry with an "embedded" item naming it, and readItem takes either back.
 */
#include <zylib/storage/Picture.h>

#include <zylib/model/ResultCodes.h>
#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/WorkspaceContext.h>
#include <zylib/storage/ZipArchive.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Picture, FileDataObject, u"Picture")

namespace {

// The most bytes a PNG image of w x h pixels as `head` (its signature and
// IHDR chunk) describes them can take: the rows unpacked, one filter byte
// each (twice for interlacing), an eighth for deflate blocks and chunk
// framing, and a megabyte of other chunks. 0 when head is no PNG.
std::uint64_t pngBytesAtMost(const unsigned char *head, std::size_t n, std::uint32_t &w, std::uint32_t &h,
                             int &bitsPerPixel)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 33 bytes cover the signature (8) and the whole IHDR chunk: length (4), type (4), data (13)
    // and checksum (4). Hence the type at offset 12, the width at 16, the height at 20, and depth
    // and colour type at 24 and 25.
    if (n < 33 || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return 0;
    auto be32 = [&](int at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8
            | head[at + 3];
    };
    w = be32(16);
    h = be32(20);
    const int depth = head[24], type = head[25];
    // Grey and palette images have one channel, grey with alpha two, RGB three and RGBA four; 0
    // marks a colour type PNG does not define and is refused below.
    const int channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : type == 6 ? 4 : 0;
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || channels == 0
        || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return 0;
    bitsPerPixel = channels * depth;
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2. For 100 x 50 pixels of 8-bit
    // RGB, row is 300, raw is 50 * 302 = 15100, and the answer is 15100 + 1887 + 1048576 = 1065563
    // bytes.
    const std::uint64_t row = (std::uint64_t(w) * std::uint64_t(bitsPerPixel) + 7) / 8;
    const std::uint64_t raw = std::uint64_t(h) * (row + 2);
    return raw + raw / 8 + (std::uint64_t(1) << 20);
}

// An embedded picture entry, read once per load and shared by every picture
// naming it. It must be a PNG image this program can show, hold no more than
// such an image can, and keep the load's embedded entries within the memory
// bound; memory follows the bytes that arrive, never the size a header claims.
QByteArray readEmbeddedPng(WorkspaceReadContext &rc, const std::string &entry)
{
    // QByteArray shares its data between copies, so further pictures naming this entry cost no
    // more memory and are not added to embeddedBytes again.
    if (const auto it = rc.embedded.find(entry); it != rc.embedded.end()) return it->second;
    // readItem records refusals here. A later picture naming the same entry gets the same message
    // without another read, though with BadFormat whatever the first code was.
    if (const auto it = rc.refusedEntries.find(entry); it != rc.refusedEntries.end())
        throw FileError(FileCode::BadFormat, it->second);
    const std::string what = "Workspace \"" + rc.archive.name() + "\": picture entry \"" + entry + "\"";
    unsigned char head[33];
    std::uint64_t stated = 0;
    std::streamsize got = 0;
    {
        // Only the head is read here, and the scope ends this stream before readSlices goes
        // through the entry from its start.
        ZipArchive::EntryBuf in(rc.archive, entry);
        stated = in.statedSize();
        got = in.sgetn(reinterpret_cast<char *>(head), sizeof head);
        if (in.failed()) throw FileError(FileCode::BadFormat, in.error());
    }
    std::uint32_t w = 0, h = 0;
    int bits = 0;
    // A negative count becomes 0, which pngBytesAtMost refuses as too short. The call also fills
    // w, h and bits, which the checks below need.
    const std::uint64_t most = pngBytesAtMost(head, std::size_t(std::max<std::streamsize>(got, 0)), w, h, bits);
    if (most == 0) throw FileError(FileCode::BadFormat, what + " is not a PNG image");
    const std::string pixels = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    // decoded as 32-bit pixels, 64-bit for 16-bit channels
    const std::uint64_t decoded = std::uint64_t(w) * h * (bits > 32 ? 8 : 4);
    // Qt gives this limit in megabytes, with 0 for no limit. With a limit of 256, an 8-bit RGB
    // image of 10000 x 10000 pixels is refused: 400000000 bytes decoded against 268435456.
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && decoded > (std::uint64_t(limitMb) << 20))
        throw FileError(FileCode::NoMemory, what + " of " + pixels + " is larger than any picture this program shows");
    if (stated > most)
        throw FileError(FileCode::BadFormat, what + " holds " + std::to_string(stated >> 20)
                                                 + " MB, more than a PNG image of " + pixels + " can");
    // The bound is asked for once and kept in the context, so the entries of one load are measured
    // against the same figure.
    if (!rc.memoryBound) rc.memoryBound = importMemoryBound();
    // Entries taken earlier count as well, so many small pictures are held to the same bound as
    // one large one.
    requireImportMemory(what, rc.embeddedBytes + stated, rc.memoryBound, "it is not loaded");
    QByteArray bytes;
    try {
        // The limit passed on comes from the image's dimensions, since the stated size is only a
        // claim.
        rc.archive.readSlices(entry, most, [&](const char *p, std::size_t n) { bytes.append(p, qsizetype(n)); });
    } catch (const std::bad_alloc &) {
        throw FileError(FileCode::NoMemory, what + " does not fit in memory");
    }
    // Counts the bytes that arrived, not the stated size, and only once the whole entry was read;
    // a refused entry adds nothing.
    rc.embeddedBytes += std::uint64_t(bytes.size());
    rc.embedded.emplace(entry, bytes);
    return bytes;
}

} // namespace

Picture::Picture() = default;

Picture::Picture(const String &name)
{
    setName(name);
}

String Picture::getFilePath() const
{
    std::lock_guard g(m_mutex);
    return m_path;
}

void Picture::setFilePath(const String &path)
{
    std::lock_guard g(m_mutex);
    m_path = path;
    // Every other source is dropped, so at most one of path, embedded bytes and refusal reason is
    // set. Setting the same path again also discards the image, and the next load() reads the file
    // anew.
    m_embedded.clear();
    m_unreadable = String();
    m_image = QImage();
    ++m_generation;
}

bool Picture::isLoaded() const
{
    std::lock_guard g(m_mutex);
    return !m_image.isNull();
}

int Picture::load()
{
    // Decoding takes long: it runs without the lock, so the getters stay quick,
    // and its result is kept only if the picture's source did not change meanwhile.
    for (;;) {
        String path, unreadable;
        QByteArray embedded;
        std::uint64_t generation;
        {
            std::lock_guard g(m_mutex);
            if (!m_image.isNull()) return RC_SKIPPED;
            path = m_path;
            embedded = m_embedded;
            unreadable = m_unreadable;
            // Taken under the same lock as the source, so the number belongs to exactly the path
            // and bytes copied here.
            generation = m_generation;
        }
        QImage img;
        int result = 0;
        String error;
        if (!embedded.isEmpty()) {
            img.loadFromData(embedded, "PNG");
        } else if (path.isEmpty() && !unreadable.isEmpty()) {
            // The entry was refused when the workspace was read; its reason is repeated here
            // instead of a message about a missing file.
            error = unreadable;
            result = FileCode::BadFormat;
        } else if (path.isEmpty() || !QFileInfo(path.toQString()).isFile()) {
            error = String(u"Picture file \"") + path + String(u"\" cannot be found");
            result = FileCode::CannotOpenRead;
        } else {
            img.load(path.toQString());
        }
        if (result == 0 && img.isNull()) {
            error = String(u"Picture \"") + (path.isEmpty() ? getName() : path) + String(u"\" is not a readable image");
            result = FileCode::BadFormat;
        }
        std::lock_guard g(m_mutex);
        // The source was replaced during decoding: this result is dropped and the loop starts over
        // with the new source.
        if (generation != m_generation) continue;
        if (!m_image.isNull()) return RC_SKIPPED; // another load was quicker
        // A failed decode stores a null image with its error, so a later load() tries again; a
        // success clears the previous error text.
        m_image = img;
        m_error = error;
        return result;
    }
}

void Picture::unload()
{
    std::lock_guard g(m_mutex);
    // The source is unchanged, so m_generation stays as it is and a load() already decoding still
    // stores its image.
    if (!m_path.isEmpty()) m_image = QImage(); // an embedded image has nowhere else to come from
}

String Picture::getErrorText() const
{
    std::lock_guard g(m_mutex);
    return m_error;
}

QImage Picture::getImage() const
{
    std::lock_guard g(m_mutex);
    // QImage is implicitly shared: the copy made under the lock is cheap, and a caller changing
    // its copy does not alter this one.
    return m_image;
}

void Picture::setImage(const QImage &image)
{
    // The PNG is encoded before the lock is taken, so getters do not wait for the compression. The
    // image itself is kept too and needs no load().
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    std::lock_guard g(m_mutex);
    m_path = String();
    m_image = image;
    m_embedded = png;
    m_unreadable = String();
    ++m_generation;
}

void Picture::setAngularExtent(double h0, double h1, double v0, double v1)
{
    std::lock_guard g(m_mutex);
    m_angles[0] = h0;
    m_angles[1] = h1;
    m_angles[2] = v0;
    m_angles[3] = v1;
    m_hasAngles = true;
}

bool Picture::hasAngularExtent() const
{
    std::lock_guard g(m_mutex);
    return m_hasAngles;
}

bool Picture::pixelAngles(int col, int row, double &horizontal, double &vertical) const
{
    horizontal = vertical = 0.0;
    std::lock_guard g(m_mutex);
    // The size comes from the decoded image, so a picture that is not loaded has width 0 and
    // answers false.
    const QSize size = m_image.size();
    if (!m_hasAngles || col < 0 || row < 0 || col >= size.width() || row >= size.height())
        return false;
    // The half addresses the pixel's centre: with 4 columns from 0 to 2 radians, column 0 gives
    // 0.25 and column 3 gives 1.75.
    horizontal = m_angles[0] + (m_angles[1] - m_angles[0]) * (col + 0.5) / size.width();
    vertical = m_angles[2] + (m_angles[3] - m_angles[2]) * (row + 0.5) / size.height();
    return true;
}

int Picture::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx->depth) * 2, ' ');
    auto *wc = dynamic_cast<WorkspaceWriteContext *>(ctx);
    std::lock_guard g(m_mutex);
    // A path takes precedence over embedded bytes. Without a workspace context there is no archive
    // to hold the bytes, so no item is written for them.
    if (!m_path.isEmpty()) {
        out << "\n" << indent << "file ";
        DataOutFormat<String>::put(out, String::fromUtf8(pathForWorkspace(m_path.toUtf8(), wc ? wc->folder : std::string())));
    } else if (!m_embedded.isEmpty() && wc) {
        // numbered afresh in every save: each save writes a new archive
        const std::string entry = "Pictures/" + std::to_string(wc->nextEntry++) + ".png";
        // The entry is written before the item that names it; if it fails, the model text gets no
        // reference to it.
        try {
            wc->archive.write(entry, m_embedded.toStdString(), false); // PNG is compressed already
        } catch (const FileError &) {
            return RC_WRITE_FAILED;
        }
        out << "\n" << indent << "embedded ";
        DataOutFormat<String>::put(out, String::fromUtf8(entry));
    }
    if (m_hasAngles) {
        out << "\n" << indent << "angles";
        for (double a : m_angles) {
            out << ' ';
            DataOutFormat<double>::put(out, a);
        }
    }
    // Stream errors stay set, so this one test covers all the output above.
    return out ? 0 : RC_WRITE_FAILED;
}

int Picture::readItem(std::istream &in, ReadContextBase *ctx)
{
    const String key = ctx->currentReader()->keyword();
    if (key == u"file" || key == u"embedded") {
        String stored;
        if (!DataInFormat<String>::get(in, stored)) return RC_WRONG_FORMAT;
        const auto *rc = dynamic_cast<const WorkspaceReadContext *>(ctx);
        if (key == u"file") {
            setFilePath(String::fromUtf8(pathFromWorkspace(stored.toUtf8(), rc ? rc->folder : std::string())));
            return 0;
        }
        auto *wc = dynamic_cast<WorkspaceReadContext *>(ctx);
        // The name has already been taken from the stream, so the reader can go on with the next
        // item.
        if (!wc) return RC_SKIPPED;
        QByteArray bytes;
        try {
            bytes = readEmbeddedPng(*wc, stored.toUtf8());
        } catch (const FileError &e) {
            // the picture stays empty and says why; the rest of the workspace loads
            ctx->warnings.push_back(String::fromUtf8(e.what()));
            // emplace keeps the first reason for an entry, while refusedPictures counts pictures:
            // two naming one bad entry count as 2.
            wc->refusedEntries.emplace(stored.toUtf8(), e.what());
            ++wc->refusedPictures;
            std::lock_guard g(m_mutex);
            m_path = String();
            m_embedded = QByteArray();
            m_image = QImage();
            m_unreadable = String::fromUtf8(e.what());
            ++m_generation;
            return RC_SKIPPED;
        }
        std::lock_guard g(m_mutex);
        m_path = String();
        // Just the PNG bytes are kept; load() decodes them when the image is wanted.
        m_embedded = bytes;
        m_image = QImage();
        m_unreadable = String();
        ++m_generation;
        return 0;
    }
    if (key == u"angles") {
        double a[4];
        // All four values are read before any is stored, so a bad one leaves the previous extent
        // in place. NaN and infinity are refused because pixelAngles would pass them on.
        for (double &v : a)
            if (!DataInFormat<double>::get(in, v) || !std::isfinite(v))
                return RC_WRONG_FORMAT;
        setAngularExtent(a[0], a[1], a[2], a[3]);
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
