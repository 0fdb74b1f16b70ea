/*
 * Translates between small integers and their texts in both directions, for two unrelated sets.
 * The attribute keys sit in one KeyTable that is built at the first lookup and then only read; the
 * class names sit in a constant array whose positions are the numbers. Both sets treat a text they
 * do not know as an ordinary answer, not as an error.
 */
#include <zylib/model/AttrStrings.h>
#include <zylib/model/KeyTable.h>

namespace Zyv4m8p0i23502t0 {

namespace {
const KeyTable &table()
{
    // Never destroyed: keys are read until the last static goes.
    static const KeyTable *t = [] {
        // C++ runs this initialiser once even when several threads call first: the others wait
        // until it returns, so no caller sees a half-filled table. Filling goes through the
        // non-const `k`; afterwards the table is reachable only as const.
        auto *k = new KeyTable;
        const std::pair<int, const char16_t *> named[] = {
            {AttrStrings::EndOfObject, u"EndOfObject"},
            {AttrStrings::CloseView, u"CloseView"},
            {AttrStrings::OpenScan, u"OpenScan"},
            {AttrStrings::Properties, u"Properties"},
            {AttrStrings::Open, u"Open"},
            {AttrStrings::ProjectSelector, u"ProjectSelector"},
            {AttrStrings::ScanFinished, u"ScanFinished"},
            {AttrStrings::FolderChanged, u"FolderChanged"},
            {AttrStrings::ChildrenChanged, u"ChildrenChanged"},
            {AttrStrings::Select, u"Select"},
            {AttrStrings::ContextChanged, u"ContextChanged"},
            {AttrStrings::ContextRemoved, u"ContextRemoved"},
            {AttrStrings::OpenObject, u"OpenObject"},
            {AttrStrings::ExportScanPoints, u"ExportScanPoints"},
            {AttrStrings::Import, u"Import"},
            {AttrStrings::PlaceScans, u"PlaceScans"},
            {AttrStrings::ViewPointsChanged, u"ViewPointsChanged"},
            {AttrStrings::Closing, u"Closing"},
            {AttrStrings::TrafoChanged, u"TrafoChanged"},
            {AttrStrings::CorrespondencesChanged, u"CorrespondencesChanged"},
            {AttrStrings::ForceCurrentCorrespondences, u"ForceCurrentCorrespondences"},
            {AttrStrings::RawScanLine, u"RawScanLine"},
            {AttrStrings::LogFileSaved, u"LogFileSaved"},
            {AttrStrings::InclinometerCalib, u"InclinometerCalib"},
            {AttrStrings::ScanPluginImportCalib, u"ScanPluginImportCalib"},
            {AttrStrings::ScanPluginExportCalib, u"ScanPluginExportCalib"},
            {AttrStrings::ScanPluginClearCalib, u"ScanPluginClearCalib"},
            {AttrStrings::ScanPluginImportScannerParam, u"ScanPluginImportScannerParam"},
            {AttrStrings::ScanPluginExportScannerParam, u"ScanPluginExportScannerParam"},
            {AttrStrings::ScanPluginRequestParam, u"ScanPluginRequestParam"},
            {AttrStrings::ScanPluginRequestModuleParam, u"ScanPluginRequestModuleParam"},
            {AttrStrings::PortCtrl, u"PortCtrl"},
            {AttrStrings::TimeOut, u"TimeOut"},
            {AttrStrings::ScanPluginSendParam, u"ScanPluginSendParam"},
            {AttrStrings::RawDataScanning, u"RawDataScanning"},
            {AttrStrings::RawDataScanningOff, u"RawDataScanningOff"},
            {AttrStrings::SaveRawDataScanLines, u"SaveRawDataScanLines"},
            {AttrStrings::InstallScannerSetup, u"InstallScannerSetup"},
            {AttrStrings::SetRawDataScanningModes, u"SetRawDataScanningModes"},
            {AttrStrings::AngleData, u"AngleData"},
            {AttrStrings::ResetSysBuffers, u"ResetSysBuffers"},
            {AttrStrings::SendChannelCommand, u"SendChannelCommand"},
        };
        for (const auto &e : named)
            k->addEntry(e.first, String(e.second));
        // Runs after the named entries, because it fills just the numbers that still have no text.
        // Number 6 keeps "CloseView", while 1 is unnamed and becomes "Key1"; the last number tried
        // is 255.
        for (int n = 0; n <= AttrStrings::MaxKey; ++n)
            if (k->tokenToKey(n).isEmpty())
                k->addEntry(n, String(u"Key") + String::number(n));
        return k;
    }();
    return *t;
}
} // namespace

String AttrStrings::key(int n)
{
    return table().tokenToKey(n);
}

int AttrStrings::token(const String &text)
{
    // An empty text is answered here, without building or asking the table.
    if (text.isEmpty())
        return -1;
    return table().keyToToken(text);
}

} // namespace Zyv4m8p0i23502t0

namespace Zyv4m8p0i23502t0 {

namespace {
// The order must follow ClassNames::Index, since the position is the number. Raising Count without
// adding a text would leave a null pointer at the end, which key() and token() would then use as a
// text.
constexpr const char16_t *kClassNames[ClassNames::Count] = {u"Sphere", u"CircularFlatTarget", u"Plane",
                                                            u"CheckerboardTarget", u"Slab"};
}

String ClassNames::key(int n)
{
    // The range test comes before the array access: 4 gives "Slab", while 5 and -1 give an empty
    // text.
    return n >= 0 && n < Count ? String(kClassNames[n]) : String();
}

int ClassNames::token(const String &text)
{
    // Converted once, before the loop, because the comparison that ignores case is done by
    // QString. Nothing is trimmed: "sphere" gives 0, but " sphere" with a leading blank gives -1.
    const QString t = text.toQString();
    for (int n = 0; n < Count; ++n)
        if (t.compare(QString::fromUtf16(kClassNames[n]), Qt::CaseInsensitive) == 0)
            return n;
    return -1;
}

} // namespace Zyv4m8p0i23502t0
