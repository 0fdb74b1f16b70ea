/*
 * Each class level writes its own record into the list it is given and hands that record's base
 * list to the level below, so the records nest from the most derived class inwards. Reading
 * unwraps them in the same order. The levels store no values of their own.
 */
#include "format/Bereich.h"

namespace HarvoIO {

void Bereich::writeBereich(List<ParserValue> &parent) const
{
    Serialisierung::write(parent, Text(u"Bereich"));
}

void Bereich::readBereich(const ParserValue &record)
{
    Serialisierung::Key(record, Text(u"Bereich"));
}

void BereichEinzeln::writeEinzeln(List<ParserValue> &parent) const
{
    writeBereich(Serialisierung::write(parent, Text(u"BereichEinzeln")).basen);
}

void BereichEinzeln::readEinzeln(const ParserValue &record)
{
    const auto lists = Serialisierung::Key(record, Text(u"BereichEinzeln"));
    // An empty base list is accepted, and the inner level is then left unread.
    if (!lists.basen.isEmpty())
        readBereich(elementAt(lists.basen, 0));
}

void BereichAllePunkte::serialize(List<ParserValue> &parent) const
{
    writeEinzeln(Serialisierung::write(parent, Text(u"BereichAllePunkte")).basen);
}

void BereichAllePunkte::deserialize(const ParserValue &record)
{
    const auto lists = Serialisierung::Key(record, Text(u"BereichAllePunkte"));
    if (!lists.basen.isEmpty())
        readEinzeln(elementAt(lists.basen, 0));
}

} // namespace HarvoIO
