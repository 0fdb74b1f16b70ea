#include "format/PkxDatei.h"

#include "format/DateiBinaerIn.h"
#include "format/DateiBinaerOut.h"

namespace HarvoIO {

namespace {

class Builder : public PkxBaumZiel
{
public:
    std::unique_ptr<PkxElement> root;

    void nodeBegin(const Range &range) override { open(false, range); }
    void leafBegin(const Range &range) override { open(true, range); }
    void point(Punkt *punkt) override { m_open.back()->points.emplace_back(punkt); }
    void elementEnd() override { m_open.pop_back(); }

private:
    void open(bool leaf, const Range &range)
    {
        auto e = std::make_unique<PkxElement>();
        e->leaf = leaf;
        e->range = range;
        PkxElement *raw = e.get();
        if (m_open.empty())
            root = std::move(e);
        else
            m_open.back()->children.push_back(std::move(e));
        m_open.push_back(raw);
    }

    std::vector<PkxElement *> m_open;
};

bool writeElement(DateiBinaerOut &out, const PkxElement &e, const MathPunkt3d &offset)
{
    if (!e.leaf) {
        if (!pkx::writeNodeBegin(out, e.range))
            return false;
        for (const auto &c : e.children)
            if (!c || !writeElement(out, *c, offset))
                return false;
        return pkx::writeNodeEnd(out);
    }
    if (!pkx::writeLeafBegin(out, e.range))
        return false;
    for (const auto &p : e.points)
        if (p && !p->write(out, offset))
            return false;
    return pkx::writeLeafEnd(out);
}

uint64_t count(const PkxElement &e)
{
    uint64_t n = 0;
    for (const auto &p : e.points)
        n += p ? 1 : 0;
    for (const auto &c : e.children)
        n += c ? count(*c) : 0;
    return n;
}

} // namespace

int PkxDatei::read(DateiBinaerIn &in, bool asFloat)
{
    root.reset();
    offset = MathPunkt3d();
    const int r = kopf.read(in);
    if (r != pkxOk)
        return r;
    PkxLeseArt art;
    if (kopf.version == 2 || asFloat) {
        art.modus = PkxLeseArt::floatOffsets;
        art.offset = kopf.range.centre();
    }
    Builder builder;
    const int t = PkxBaumLeser::read(in, kopf.version, art, kopf.pointCount, builder);
    if (t != pkxOk)
        return t;
    root = std::move(builder.root);
    offset = art.offset;
    return pkxOk;
}

bool PkxDatei::write(DateiBinaerOut &out) const
{
    if (!root)
        return false;
    PkxKopf k = kopf;
    k.pointCount = countPoints();
    return k.write(out) && writeElement(out, *root, offset);
}

uint64_t PkxDatei::countPoints() const
{
    return root ? count(*root) : 0;
}

} // namespace HarvoIO
