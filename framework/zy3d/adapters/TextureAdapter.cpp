#include "TextureAdapter.h"

#include <zylib/model/TextureSettings.h>

namespace Zy3dv4m8p0i23502t0 {

_3TextureDescriptor toTextureDescriptor(const Zy::TextureSettings &settings)
{
    _3TextureDescriptor d;
    d.kind = _3TextureDescriptor::Kind(settings.getKind());
    const uint32_t rgb = settings.getColour();
    d.color = QColor(int((rgb >> 16) & 255), int((rgb >> 8) & 255), int(rgb & 255));
    d.imageFile = settings.getPictureFile().toQString();
    return d;
}

void storeTextureDescriptor(Zy::Object &object, const _3TextureDescriptor &d)
{
    Zy::SmartPtr<Zy::TextureSettings> kept(Zy::TextureSettings::of(object));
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
    kept->set(Zy::TextureSettings::Kind(d.kind), uint32_t(c) & 0xFFFFFFu, Zy::String(d.imageFile));
}

int applyStoredTextures(_3Root &root, const Zy::Object &shown)
{
    const Zy::Object *top = shown.findRoot();
    if (!top)
        top = &shown;
    struct Walk : Zy::GeneralVisitor<const Zy::Object *> {
        _3Root *root = nullptr;
        int applied = 0;
        int visit(const Zy::Object *o) override
        {
            if (auto *t = Zy::classCast<const Zy::TextureSettings>(o); t && t->getParent())
                if (auto node = root->lookupMatchToObject(t->getParent())) {
                    toTextureDescriptor(*t).applyTo(*node);
                    ++applied;
                }
            return 0;
        }
    } walk;
    walk.root = &root;
    top->structureVisitor(walk);
    const int applied = walk.applied;
    return applied;
}

} // namespace Zy3dv4m8p0i23502t0
