/*
 * Converts between an object's settings child and a texture descriptor, and applies stored
 * settings to display nodes during a workspace walk. Kinds are cast by number both ways, so the
 * two enums must keep matching values.
 */
#include "TextureAdapter.h"

#include <zylib/model/TextureSettings.h>

namespace Zy3dv4m8p0i23502t0 {

_3TextureDescriptor toTextureDescriptor(const Zy::TextureSettings &settings)
{
    _3TextureDescriptor d;
    d.kind = _3TextureDescriptor::Kind(settings.getKind());
    // Red is the high byte: 0xFF8000 unpacks to 255, 128, 0.
    const uint32_t rgb = settings.getColour();
    d.color = QColor(int((rgb >> 16) & 255), int((rgb >> 8) & 255), int(rgb & 255));
    d.imageFile = settings.getPictureFile().toQString();
    return d;
}

void storeTextureDescriptor(Zy::Object &object, const _3TextureDescriptor &d)
{
    Zy::SmartPtr<Zy::TextureSettings> kept(Zy::TextureSettings::of(object));
    // Own colours are stored as the absence of a settings child.
    if (d.kind == _3TextureDescriptor::OwnColours) {
        if (kept)
            object.rmChild(kept.get());
        return;
    }
    if (!kept) {
        kept = new Zy::TextureSettings;
        object.addChild(kept.get());
    }
    const QRgb c = d.color.rgb();
    // The mask drops the alpha byte that QRgb carries on top.
    kept->set(Zy::TextureSettings::Kind(d.kind), uint32_t(c) & 0xFFFFFFu, Zy::String(d.imageFile));
}

int TextureDescriptorVisitor::visit(const Zy::Object *obj)
{
    if (auto *t = Zy::classCast<const Zy::TextureSettings>(obj); t && t->getParent())
        if (auto node = m_root.lookupMatchToObject(t->getParent())) {
            toTextureDescriptor(*t).applyTo(*node);
            ++m_applied;
        }
    return Zy::VisitContinue;
}

} // namespace Zy3dv4m8p0i23502t0
