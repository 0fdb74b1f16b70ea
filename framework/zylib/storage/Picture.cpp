#include <zylib/storage/Picture.h>

#include <zylib/model/ResultCodes.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/WorkspaceContext.h>
#include <zylib/storage/ZipArchive.h>

#include <QBuffer>
#include <QFileInfo>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Picture, Object, u"Picture")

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
    m_embedded.clear();
    m_image = QImage();
}

bool Picture::isLoaded() const
{
    std::lock_guard g(m_mutex);
    return !m_image.isNull();
}

int Picture::load()
{
    std::lock_guard g(m_mutex);
    if (!m_image.isNull()) return RC_SKIPPED;
    QImage img;
    if (!m_embedded.isEmpty()) {
        img.loadFromData(m_embedded, "PNG");
    } else {
        const QString p = m_path.toQString();
        if (p.isEmpty() || !QFileInfo(p).isFile()) {
            m_error = String(u"Picture file \"") + m_path + String(u"\" cannot be found");
            return FileCode::CannotOpenRead;
        }
        img.load(p);
    }
    if (img.isNull()) {
        m_error = String(u"Picture \"") + (m_path.isEmpty() ? getName() : m_path) + String(u"\" is not a readable image");
        return FileCode::BadFormat;
    }
    m_image = img;
    m_error = String();
    return 0;
}

void Picture::unload()
{
    std::lock_guard g(m_mutex);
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
    return m_image;
}

void Picture::setImage(const QImage &image)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    std::lock_guard g(m_mutex);
    m_path = String();
    m_image = image;
    m_embedded = png;
}

int Picture::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx->depth) * 2, ' ');
    auto *wc = dynamic_cast<WorkspaceWriteContext *>(ctx);
    std::lock_guard g(m_mutex);
    if (!m_path.isEmpty()) {
        out << "\n" << indent << "file ";
        DataOutFormat<String>::put(out, String::fromUtf8(pathForWorkspace(m_path.toUtf8(), wc ? wc->folder : std::string())));
    } else if (!m_embedded.isEmpty() && wc) {
        // numbered afresh in every save: each save writes a new archive
        const std::string entry = "Pictures/" + std::to_string(wc->nextEntry++) + ".png";
        try {
            wc->archive.write(entry, m_embedded.toStdString(), false); // PNG is compressed already
        } catch (const FileError &) {
            return RC_WRITE_FAILED;
        }
        out << "\n" << indent << "embedded ";
        DataOutFormat<String>::put(out, String::fromUtf8(entry));
    }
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
        if (!rc) return RC_SKIPPED;
        std::string bytes;
        try {
            bytes = rc->archive.read(stored.toUtf8());
        } catch (const FileError &e) {
            ctx->warnings.push_back(String::fromUtf8(e.what()));
            return RC_SKIPPED; // the picture stays empty; the rest of the workspace loads
        }
        std::lock_guard g(m_mutex);
        m_path = String();
        m_embedded = QByteArray(bytes.data(), qsizetype(bytes.size()));
        m_image = QImage();
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
