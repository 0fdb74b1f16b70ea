/*
 * Defines the parameter set's two text attributes, and carries the scanner's values along when a
 * set is initialised from another or duplicated.
 */
#include <zylib/scan/ScannerParam.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(ScannerParam, AttrContainer, u"ScannerParam")

void ScannerParam::initAttributes()
{
    define<StringAttr>(TokAction, String(u"Action"));
    define<StringAttr>(TokNotice, String(u"Notice"));
}

void ScannerParam::init(int createType, const AttrContainer *source)
{
    AttrContainer::init(createType, source);
    // The base class knows nothing of m_values, so they are copied here, and only from another
    // ScannerParam; createType 3 copies none.
    if (auto *same = classCast<const ScannerParam>(source); same && createType != 3)
    {
        m_values = same->m_values;
    }
}

ScannerParam *ScannerParam::duplicate(int createType) const
{
    auto *copy = new ScannerParam();
    copy->init(createType, createType == 3 ? nullptr : this);
    return copy;
}

Observer *ScannerParam::inqObserver(const String &path)
{
    const int slash = path.find(u'/');
    const String head = slash < 0 ? path : path.left(slash);
    return getAttribute(head);
}

} // namespace Zyv4m8p0i23502t0
