/*
 * Stores a colouring choice as a child of the object it applies to, finds it there again, and
 * carries it through copying and the "texture" text line. The colour is packed into one integer in
 * memory but written as three decimal bytes, and readItem packs them again.
 */
#include <zylib/model/TextureSettings.h>

#include <zylib/model/ModelFormat.h>
#include <zylib/model/ResultCodes.h>

#include <string>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(TextureSettings, Object, u"TextureSettings")

TextureSettings::TextureSettings()
{
    setName(String(u"Texture"));
    setObjFlags(Hidden);
}

void TextureSettings::set(Kind kind, std::uint32_t rgb, const String &pictureFile)
{
    m_kind = kind;
    // Drops the top byte, so 0xFF102030 is kept as 0x102030, the same value that three written
    // bytes give back.
    m_rgb = rgb & 0xFFFFFFu;
    m_file = pictureFile;
    noteModelChange();
}

TextureSettings *TextureSettings::of(const Object &object)
{
    // Only direct children are looked at, and the first match wins if there are several.
    for (const auto &c : object.children())
        if (auto *t = classCast<TextureSettings>(c.get()))
            return t;
    return nullptr;
}

void TextureSettings::copyOwnData(const Object &from)
{
    Object::copyOwnData(from);
    if (const auto *t = classCast<const TextureSettings>(&from)) {
        m_kind = t->m_kind;
        m_rgb = t->m_rgb;
        m_file = t->m_file;
    }
}

int TextureSettings::writeOwnData(std::ostream &out, WriteContextBase *ctx) const
{
    const std::string indent(std::size_t(ctx ? ctx->depth : 0) * 2, ' ');
    // The default colour 0xC0C0C0 comes out as "192 192 192".
    out << "\n" << indent << "texture " << int(m_kind) << ' ' << ((m_rgb >> 16) & 255) << ' ' << ((m_rgb >> 8) & 255)
        << ' ' << (m_rgb & 255) << ' ';
    DataOutFormat<String>::put(out, m_file);
    return out ? 0 : RC_WRITE_FAILED;
}

int TextureSettings::readItem(std::istream &in, ReadContextBase *ctx)
{
    if (ctx->currentReader()->keyword() != u"texture")
        return Object::readItem(in, ctx);
    // Everything is parsed into locals first, so a refused line leaves the earlier settings whole.
    int kind = -1, rgb[3] = {-1, -1, -1};
    String file;
    // This range check is what makes the later cast to Kind yield a named value.
    if (!DataInFormat<int>::get(in, kind) || kind < OwnColours || kind > Picture)
        return RC_WRONG_FORMAT;
    for (int &c : rgb)
        if (!DataInFormat<int>::get(in, c) || c < 0 || c > 255)
            return RC_WRONG_FORMAT;
    if (!DataInFormat<String>::get(in, file))
        return RC_WRONG_FORMAT;
    m_kind = Kind(kind);
    m_rgb = std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | std::uint32_t(rgb[2]);
    m_file = file;
    return 0;
}

} // namespace Zyv4m8p0i23502t0
