/*
 * Builds and reads list records whose element 0 is the key, element 1 the base records and element
 * 2 the own data. Reading goes by these positions, so write() must append in this order. Both
 * directions hand out references into the value tree, which stay usable only while the record
 * lives.
 */
#include "base/Serialisierung.h"

#include "base/Error.h"

namespace HarvoIO {

SerialisierungListen Serialisierung::write(List<ParserValue> &parent, const Text &key)
{
    ParserValue *record = parent.append(new ParserValue(ParserValue::liste));
    record->append(new ParserValue(ParserValue::key, key));
    ParserValue *basen = record->append(new ParserValue(ParserValue::liste));
    ParserValue *daten = record->append(new ParserValue(ParserValue::liste));
    return {basen->getListe(), daten->getListe()};
}

SerialisierungListenConst Serialisierung::Key(const ParserValue &record, const Text &expected)
{
    const List<ParserValue> &l = record.getListe();
    const Text &found = elementAt(l, 0).getKey();
    // Compared before the two lists are looked up, so a foreign record fails with both keys in the
    // message.
    if (found != expected)
        throw HarvoBase::ErrorSerialisierung(Text(u"Serialisierung::Key \"") + found + Text(u"\" ist ungleich Key \"") +
                                             expected + Text(u"\""));
    return {elementAt(l, 1).getListe(), elementAt(l, 2).getListe()};
}

const ParserValue &elementAt(const List<ParserValue> &list, int64_t index)
{
    const ParserValue *v = list.at(index);
    if (!v)
        throw HarvoBase::nullPointerError();
    return *v;
}

} // namespace HarvoIO
