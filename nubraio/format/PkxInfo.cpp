/*
 * Converts the info values to nested list text and back. Both directions go through a ParserValue
 * tree: an outer list holds one info list, whose sections are lists themselves. The sections for
 * precision and check code carry no names, so toText must append them in the order in which
 * fromText indexes them.
 */
#include "format/PkxInfo.h"

#include "base/Parser.h"
#include "base/Serialisierung.h"

namespace HarvoIO {

Text PkxInfo::toText() const
{
    ParserValue::setInfinity(infinityValue);
    ParserValue root(ParserValue::liste);
    ParserValue *info = root.append(new ParserValue(ParserValue::liste));
    // Each value gets a list of its own: a precision of 0.5 becomes a list holding 0.5, read back
    // as element 0 of element 0.
    info->append(new ParserValue(ParserValue::liste))->append(new ParserValue(precision));
    info->append(new ParserValue(ParserValue::liste))->append(new ParserValue(ParserValue::text, checkCode));
    if (hasGrip) {
        // The name must equal the one given to Key in fromText.
        auto lists = Serialisierung::write(info->getListe(), Text(u"Position"));
        lists.daten.append(new ParserValue(grip.x));
        lists.daten.append(new ParserValue(grip.y));
        lists.daten.append(new ParserValue(grip.z));
    }
    if (hasScanParameters) {
        ParserValue *params = info->append(new ParserValue(ParserValue::liste));
        params->append(new ParserValue(noise));
        params->append(new ParserValue(averageDistance));
    }
    return Parser::toText(root);
}

PkxInfo PkxInfo::fromText(const Text &text)
{
    // Set before parsing, to the same value toText uses, so both directions agree on infinity.
    ParserValue::setInfinity(infinityValue);
    ParserValue root;
    Parser().parse(text, root);
    const List<ParserValue> &info = elementAt(root.getListe(), 0).getListe();

    PkxInfo r;
    r.precision = elementAt(elementAt(info, 0).getListe(), 0).getZahl();
    // Unlike the precision, this section may be absent; checkCode then keeps its default.
    if (const ParserValue *code = info.at(1))
        r.checkCode = elementAt(code->getListe(), 0).getText();
    if (const ParserValue *grip = info.at(2)) {
        const auto lists = Serialisierung::Key(*grip, Text(u"Position"));
        r.grip = MathPunkt3d(elementAt(lists.daten, 0).getZahl(), elementAt(lists.daten, 1).getZahl(),
                             elementAt(lists.daten, 2).getZahl());
        r.hasGrip = true;
    }
    if (const ParserValue *params = info.at(3)) {
        const List<ParserValue> &p = params->getListe();
        r.noise = elementAt(p, 0).getZahl();
        r.averageDistance = elementAt(p, 1).getZahl();
        r.hasScanParameters = true;
    }
    return r;
}

} // namespace HarvoIO
