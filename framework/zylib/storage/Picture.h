#pragma once
// An image in the workspace tree: read from its image file, or (when it has
// no file, e.g. a camera picture) kept inside the workspace file as a PNG.
#include <zylib/model/FileDataObject.h>

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

class Picture : public FileDataObject {
    ZYLIB_CLASS(Picture)
public:
    Picture();
    explicit Picture(const String &name);

    String getFilePath() const override;
    void setFilePath(const String &path); // the image is read from there on load()

    bool isLoaded() const override;
    // Decodes the image: 0, 23 (already loaded), 13 (file missing), 11 (not an image).
    int load();
    void unload();
    String getErrorText() const;
    QImage getImage() const;
    // An image without a file: it is stored inside the workspace.
    void setImage(const QImage &image);

    // A panorama taken with the scanner knows the direction of its pixels:
    // horizontal angles from h0 (left edge) to h1 (right edge), vertical
    // ones from v0 (top edge) to v1 (bottom edge), radians. Kept with the
    // workspace.
    void setAngularExtent(double h0, double h1, double v0, double v1);
    bool hasAngularExtent() const;
    // The angles of a pixel's centre; false (both 0) without an extent or
    // for a pixel outside the picture.
    bool pixelAngles(int col, int row, double &horizontal, double &vertical) const;

    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    mutable std::mutex m_mutex;
    String m_path;
    QImage m_image;
    QByteArray m_embedded; // PNG bytes of an image without a file
    String m_error;
    String m_unreadable; // why the embedded entry named by the workspace was not read
    double m_angles[4] = {0, 0, 0, 0};
    bool m_hasAngles = false;
    std::uint64_t m_generation = 0; // counts changes of the source (path or embedded bytes)
};

} // namespace Zyv4m8p0i23502t0
