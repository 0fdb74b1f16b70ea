// Regions consulted by the walks of the point store and the octree. Only the
// region of all points is ever created.
#pragma once

#include "base/Serialisierung.h"
#include "format/Punkt.h"
#include "format/Range.h"

namespace HarvoIO {

class Bereich : public PersistenzStatusdaten
{
public:
    enum Klasse : int { innen = 0, teilweise = 1, aussen = 2 };

    virtual bool contains(const MathPunkt3d &position) const = 0;
    bool contains(const Punkt &punkt) const { return contains(punkt.position()); }
    // 0 wholly inside, 1 partly inside, 2 outside.
    virtual int classify(const Range &box) const = 0;
    virtual Bereich *clone() const = 0;
    virtual Bereich *create() const = 0;

protected:
    // This part's record {Bereich,{},{}}.
    void writeBereich(List<ParserValue> &parent) const;
    void readBereich(const ParserValue &record);
};

class BereichEinzeln : public Bereich
{
protected:
    // {BereichEinzeln,{<Bereich record>},{}}
    void writeEinzeln(List<ParserValue> &parent) const;
    void readEinzeln(const ParserValue &record);
};

class BereichAllePunkte : public BereichEinzeln
{
public:
    using Bereich::contains;
    bool contains(const MathPunkt3d &) const override { return true; }
    int classify(const Range &) const override { return innen; }
    Bereich *clone() const override { return new BereichAllePunkte(*this); }
    Bereich *create() const override { return new BereichAllePunkte(); }

    // {BereichAllePunkte,{{BereichEinzeln,{{Bereich,{},{}}},{}}},{}}
    void serialize(List<ParserValue> &parent) const override;
    void deserialize(const ParserValue &record) override;
};

} // namespace HarvoIO
