#pragma once
// How the 3-D views colour the object this hangs below, as chosen in the
// texture tool: in one colour, or with a picture file laid over its meshes
// (an object in its own colours has none). Hidden in the trees and written
// with the workspace, so the choice comes back with it.
#include <zylib/model/Object.h>

#include <cstdint>

namespace Zyv4m8p0i23502t0 {

class TextureSettings : public Object {
    ZYLIB_CLASS(TextureSettings)
public:
    enum Kind : int { OwnColours = 0, SingleColour = 1, Picture = 2 };

    TextureSettings();

    Kind getKind() const { return m_kind; }
    // Red, green and blue bytes as 0xRRGGBB.
    std::uint32_t getColour() const { return m_rgb; }
    const String &getPictureFile() const { return m_file; }
    void set(Kind kind, std::uint32_t rgb, const String &pictureFile);

    // The settings hanging below `object` (null: none).
    static TextureSettings *of(const Object &object);

    void copyOwnData(const Object &from) override;
    // Written as "texture <kind> <r> <g> <b> "<picture file>"".
    int writeOwnData(std::ostream &out, WriteContextBase *ctx) const override;
    int readItem(std::istream &in, ReadContextBase *ctx) override;

private:
    Kind m_kind = OwnColours;
    std::uint32_t m_rgb = 0xC0C0C0;
    String m_file;
};

} // namespace Zyv4m8p0i23502t0
