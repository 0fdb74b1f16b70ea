// Keyed records of the notation: {Key,{base records},{own data}}. Classes
// write and read themselves through these two routines.
#pragma once

#include "base/ParserValue.h"

namespace HarvoIO {

struct SerialisierungListen
{
    List<ParserValue> &basen;
    List<ParserValue> &daten;
};

struct SerialisierungListenConst
{
    const List<ParserValue> &basen;
    const List<ParserValue> &daten;
};

class Serialisierung
{
public:
    // Appends {key,{},{}} to parent and answers its two inner lists.
    static SerialisierungListen write(List<ParserValue> &parent, const Text &key);
    // Checks that record is {expected,...,...} and answers its second and third
    // elements. A different key throws ErrorSerialisierung, a missing element
    // Error("Null pointer dereferenced"), a value of the wrong kind ErrorParser.
    static SerialisierungListenConst Key(const ParserValue &record, const Text &expected);
};

// The interface of classes that write and read themselves as keyed records.
class PersistenzStatusdaten
{
public:
    virtual ~PersistenzStatusdaten() = default;
    virtual void serialize(List<ParserValue> &parent) const = 0;
    virtual void deserialize(const ParserValue &record) = 0;
};

// The element at index of a list, or Error("Null pointer dereferenced").
const ParserValue &elementAt(const List<ParserValue> &list, int64_t index);

} // namespace HarvoIO
