#include <zylib/storage/Picture.h>

#include <zylib/model/ResultCodes.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/WorkspaceContext.h>
#include <zylib/storage/ZipArchive.h>

#include <QBuffer>
#include <cmath>
#include <QFileInfo>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Picture, FileDataObject, u"Picture")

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
        String path;
        QByteArray embedded;
        std::uint64_t generation;
        {
            std::lock_guard g(m_mutex);
            if (!m_image.isNull()) return RC_SKIPPED;
            path = m_path;
            embedded = m_embedded;
            generation = m_generation;
        }
        QImage img;
        int result = 0;
        String error;
        if (!embedded.isEmpty()) {
            img.loadFromData(embedded, "PNG");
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
        if (generation != m_generation) continue;
        if (!m_image.isNull()) return RC_SKIPPED; // another load was quicker
        m_image = img;
        m_error = error;
        return result;
    }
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
    const QSize size = m_image.size();
    if (!m_hasAngles || col < 0 || row < 0 || col >= size.width() || row >= size.height())
        return false;
    horizontal = m_angles[0] + (m_angles[1] - m_angles[0]) * (col + 0.5) / size.width();
    vertical = m_angles[2] + (m_angles[3] - m_angles[2]) * (row + 0.5) / size.height();
    return true;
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
    if (m_hasAngles) {
        out << "\n" << indent << "angles";
        for (double a : m_angles) {
            out << ' ';
            DataOutFormat<double>::put(out, a);
        }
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
        ++m_generation;
        return 0;
    }
    if (key == u"angles") {
        double a[4];
        for (double &v : a)
            if (!DataInFormat<double>::get(in, v) || !std::isfinite(v))
                return RC_WRONG_FORMAT;
        setAngularExtent(a[0], a[1], a[2], a[3]);
        return 0;
    }
    return Object::readItem(in, ctx);
}

} // namespace Zyv4m8p0i23502t0
