/*
 * Holds the automation type library as plain data and serves it as name lookups, as a COM type
 * library and as XML annotations. build() puts the data together from small helper functions, and
 * typeLibrary() runs it once and keeps the result. The lookups return pointers into that single
 * object, so they stay valid until static destruction. Interfaces store only their own members and
 * name their base; membersOf joins the chain when asked, and the COM and XML forms both go through
 * it. A static object registers the COM form at program start.
 */
#include "TypeLibrary.h"

#include "Interfaces.h"

#include <QStringList>

#include <algorithm>

namespace Automation {

namespace {

using zycom::Guid;

ParamInfo in(const char *name, const char *type) { return {QString::fromLatin1(name), QString::fromLatin1(type), false}; }
// Differs from in() only in the last field, which is true here. The table uses it for parameters
// such as bChildren and the camera coordinates of IView3d.
ParamInfo none(const char *name, const char *type) { return {QString::fromLatin1(name), QString::fromLatin1(type), true}; }

// An empty resultType means that the method returns nothing: the dispatch tables, the COM
// description and the XML all test for exactly that.
MemberInfo method(const char *name, zycom::DISPID id, std::vector<ParamInfo> params = {}, const char *resultType = "",
                  const char *resultName = "", bool restricted = false)
{
    return {QString::fromLatin1(name), Kind::Method, id, std::move(params), QString::fromLatin1(resultType),
            QString::fromLatin1(resultName), restricted};
}
// Parameters come last because few getters have them; item(Key) of the string dictionary is one
// that does.
MemberInfo get(const char *name, zycom::DISPID id, const char *resultType, const char *resultName,
               std::vector<ParamInfo> params = {}, bool restricted = false)
{
    return {QString::fromLatin1(name), Kind::Get, id, std::move(params), QString::fromLatin1(resultType),
            QString::fromLatin1(resultName), restricted};
}
// A setter has one unnamed parameter, the new value, and no result. Its id must equal that of the
// matching getter, since a property is addressed by one DISPID and told apart by kind.
MemberInfo put(const char *name, zycom::DISPID id, const char *type)
{
    return {QString::fromLatin1(name), Kind::Put, id, {{QString(), QString::fromLatin1(type), false}}, {}, {}, false};
}

// The base is kept as a name and looked up later, so it may stand anywhere in the table. A name
// that is not in the table, such as IDispatch, ends the chain.
InterfaceInfo itf(const char *name, Guid iid, const char *base, std::vector<MemberInfo> members, bool extensible = false)
{
    InterfaceInfo i;
    i.name = QString::fromLatin1(name);
    i.iid = iid;
    i.base = QString::fromLatin1(base);
    i.extensible = extensible;
    i.members = std::move(members);
    return i;
}

// A list: GetEnumerator, item (by index) and Count.
InterfaceInfo list(const char *name, Guid iid, const char *item, const char *enumerator)
{
    // Callers pass plain interface names; the star is added here. "IFrame" becomes "IFrame*", and
    // busSignature recognises an object by that star.
    const QByteArray itemPtr = QByteArray(item) + '*';
    const QByteArray enumPtr = QByteArray(enumerator) + '*';
    InterfaceInfo i = itf(name, iid, "IDispatch", {});
    // The ids -4 and 0 are COM's standard DISPIDs for the enumerator and the default member, so
    // scripting clients can loop over a list and index it directly.
    i.members = {{QStringLiteral("GetEnumerator"), Kind::Method, -4, {}, QString::fromLatin1(enumPtr), QStringLiteral("enumerator")},
                 {QStringLiteral("item"), Kind::Get, 0, {in("index", "long")}, QString::fromLatin1(itemPtr), QStringLiteral("item")},
                 get("Count", 513, "long", "Count")};
    // Makes both the COM and the XML description mark the interface as enumerable for .NET
    // clients.
    i.collection = true;
    return i;
}

InterfaceInfo enumerator(const char *name, Guid iid, const char *item)
{
    // As in list(), the item name is given without the star. DISPID 0 makes Current the default
    // member.
    const QByteArray itemPtr = QByteArray(item) + '*';
    return itf(name, iid, "IDispatch",
               {{QStringLiteral("Current"), Kind::Get, 0, {}, QString::fromLatin1(itemPtr), QStringLiteral("item")},
                method("MoveNext", 513, {}, "VARIANT_BOOL", "b"), method("Reset", 514)});
}

// Must not call typeLibrary() or a lookup built on it: the static there is still being initialised
// while this runs.
TypeLibraryInfo build()
{
    TypeLibraryInfo t;
    t.name = QStringLiteral("ZYPLOVALib");
    t.libid = Guid::literal("{D5BD6150-894F-4D55-BA59-1D9473ECF5EA}");
    t.versionMajor = 1;
    t.versionMinor = 1;
    t.lcid = 0x0409;
    t.helpString = QStringLiteral("PLOVA 1.1.408.0 Type Library");
    t.applicationClsid = Guid::literal("{20E606CD-79F4-4CF7-8647-C29247D48AE5}");
    t.applicationHelp = QStringLiteral("Application Class of PLOVA");
    t.forwardedIids = {Guid::literal("{2E2092CF-6741-4F76-8902-20A313DE108F}"),
                       Guid::literal("{04C30767-2E10-4231-802B-F9DF2D5F8C5B}")};

    // A member whose type is one of these names is sent as an integer, because busSignature
    // searches this list. An enum used by a member but left out here would fall through to the
    // variant signature.
    t.enums = {{QStringLiteral("WindowState"), {{QStringLiteral("Normal"), 0}, {QStringLiteral("Maximized"), 1}, {QStringLiteral("Minimized"), -1}}},
               {QStringLiteral("MouseButton"), {{QStringLiteral("Left"), 0}, {QStringLiteral("Middle"), 1}, {QStringLiteral("Right"), 2}}},
               {QStringLiteral("ViewerType"),
                {{QStringLiteral("Unknown"), -1}, {QStringLiteral("Tree"), 1}, {QStringLiteral("View2d"), 2}, {QStringLiteral("View3d"), 3}}}};

    auto &v = t.interfaces;
    // Has no members of its own; the flag below marks it as a pure dispatch interface.
    InterfaceInfo events = itf("IApplicationEvents", Guid::literal("{1293CC71-324D-4FC2-886C-18B9B7C0F881}"), "IDispatch", {});
    events.dispinterface = true;
    v.push_back(events);
    v.push_back(itf("IScreenshot", IID_IScreenshot, "IDispatch",
                    {method("ScreenshotToClipboard", 513, {in("bFrame", "VARIANT_BOOL")})}, true));
    // Ids go on from the base: IScreenshot uses 513, IWindow 514 to 526, and interfaces derived
    // from IWindow start at 527. An id added to IWindow must not be one that a derived interface
    // already uses, because membersOf merges the whole chain into one table.
    v.push_back(itf("IWindow", Guid::literal("{AA9E2C18-9F19-482C-95D8-2491CFB16232}"), "IScreenshot",
                    {get("Handle", 514, "OLE_HANDLE", "Handle"),
                     get("X", 515, "int", "X"), put("X", 515, "int"),
                     get("Y", 516, "int", "Y"), put("Y", 516, "int"),
                     get("Width", 517, "int", "w"), put("Width", 517, "int"),
                     get("Height", 518, "int", "h"), put("Height", 518, "int"),
                     get("ClientX", 519, "int", "X"), get("ClientY", 520, "int", "Y"),
                     get("ClientWidth", 521, "int", "w"), get("ClientHeight", 522, "int", "h"),
                     get("WindowState", 523, "WindowState", "state"), put("WindowState", 523, "WindowState"),
                     method("Activate", 524, {in("bToFront", "VARIANT_BOOL")}),
                     method("Close", 525),
                     method("ExecuteMouseClick", 526, {in("X", "int"), in("Y", "int"), in("button", "MouseButton")})},
                    true));
    v.push_back(itf("IMainWindow", Guid::literal("{EBE7DFE1-04AC-4BE2-AC6E-9FD2589A97B7}"), "IWindow",
                    {get("Visible", 527, "VARIANT_BOOL", "Visible"), put("Visible", 527, "VARIANT_BOOL"),
                     get("Frames", 528, "IFrameList*", "list"),
                     method("ExecuteMenuCommand", 529, {in("menupath", "BSTR"), in("bWait", "VARIANT_BOOL")}),
                     method("ScreenshotMenu", 530, {in("menupath", "BSTR")}, "IScreenshot*", "screenshooter")}));
    v.push_back(itf("IFrame", Guid::literal("{7086248B-40F0-471B-B26C-17BFAD191988}"), "IWindow",
                    {get("Views", 527, "IViewList*", "list"), get("ObjectPath", 528, "BSTR", "path"),
                     method("LocateObject", 529, {in("path", "BSTR")})}));
    // Shares the ids from 527 on with IFrame and IMainWindow. That is no clash, as none of the
    // three derives from another, but an id means something only together with its interface.
    v.push_back(itf("IView", Guid::literal("{2C20A72B-645B-431E-8806-72E36F170F82}"), "IWindow",
                    {get("Frame", 527, "IFrame*", "Frame"), get("ViewerType", 528, "ViewerType", "type"),
                     get("ObjectPath", 529, "BSTR", "path"), method("LocateObject", 530, {in("path", "BSTR")}),
                     method("ExecuteContextMenuCommand", 531,
                            {in("path", "BSTR"), in("menupath", "BSTR"), in("bWait", "VARIANT_BOOL")}),
                     method("ScreenshotContextMenu", 532, {in("path", "BSTR"), in("menupath", "BSTR")}, "IScreenshot*",
                            "screenshooter")}));
    v.push_back(itf("IViewTree", Guid::literal("{7F34B500-DEBE-4CE0-9DA7-033A6014993F}"), "IView",
                    {method("LookAt", 533, {in("path", "BSTR")}),
                     method("CollapseItem", 534, {in("path", "BSTR"), none("bChildren", "VARIANT_BOOL")}),
                     method("ExpandItem", 535, {in("path", "BSTR"), none("bChildren", "VARIANT_BOOL")})}));
    // LookAt has id 533 in all three view interfaces with different parameters, so a caller must
    // know which kind of view it holds.
    v.push_back(itf("IView2d", Guid::literal("{A69E4FB4-AA60-42C3-8D02-4631FA7132C9}"), "IView",
                    {method("LookAt", 533, {in("colFrom", "int"), in("rowFrom", "int"), in("colTo", "int"), in("rowTo", "int")})}));
    v.push_back(itf("IView3d", Guid::literal("{A9D33D44-311E-4304-B891-0F2CC53331AA}"), "IView",
                    {method("LookAt", 533,
                            {none("camX", "double"), none("camY", "double"), none("camZ", "double"), none("objX", "double"),
                             none("objY", "double"), none("objZ", "double")}),
                     method("ActivateViewpoint", 534, {in("viewpoint", "BSTR")})}));
    v.push_back(itf("IDialog", Guid::literal("{FA0B8F1C-68C8-4006-A657-D38F28CB4B1C}"), "IWindow",
                    {get("ObjectPath", 527, "BSTR", "path"), get("ContextToken", 528, "int", "token"),
                     get("ContextKey", 529, "BSTR", "Key"),
                     get("ActiveDialogPageIndex", 530, "int", "index"), put("ActiveDialogPageIndex", 530, "int"),
                     get("ActiveDialogPage", 531, "IDialogPage*", "object"), put("ActiveDialogPage", 531, "IDialogPage*"),
                     get("DialogPages", 532, "IDialogPageList*", "list"),
                     method("ExecuteButton", 533, {in("ctrl", "BSTR")}),
                     get("DialogControls", 534, "IDialogControls*", "object")}));
    // Derives from IScreenshot and not from IWindow, so a page has no position, size or Close, and
    // its ids start at 514.
    v.push_back(itf("IDialogPage", Guid::literal("{BF43FE66-F3CE-4972-918F-4698235CC274}"), "IScreenshot",
                    {get("Dialog", 514, "IDialog*", "object"), get("ContextToken", 515, "int", "token"),
                     get("ContextKey", 516, "BSTR", "Key"), method("ExecuteButton", 517, {in("ctrl", "BSTR")}),
                     get("DialogControls", 518, "IDialogControls*", "object")}));
    // Controls are reached by a text id only. There is no count or enumerator, and the interface
    // is not marked as a collection.
    v.push_back(itf("IDialogControls", Guid::literal("{1B019E7D-F1CF-4A1C-8174-63FB7C22E7D2}"), "IDispatch",
                    {get("item", 0, "IDialogControl*", "object", {in("id", "BSTR")})}));
    v.push_back(itf("IDialogControl", Guid::literal("{DD20AA2F-3B64-4628-A32E-35376D6A1C34}"), "IDispatch",
                    {get("Check", 513, "VARIANT_BOOL", "Value"), put("Check", 513, "VARIANT_BOOL"),
                     get("Text", 514, "BSTR", "Value"), put("Text", 514, "BSTR"),
                     get("Number", 515, "long", "Value"), put("Number", 515, "long")}));
    // Value has DISPID 0 and is thus the default member of a pair.
    v.push_back(itf("IStringPair", IID_IStringPair, "IDispatch",
                    {get("Value", 0, "BSTR", "Value"), put("Value", 0, "BSTR"),
                     get("Key", 513, "BSTR", "Key"), put("Key", 513, "BSTR"),
                     get("ReadOnly", 514, "VARIANT_BOOL", "bReadOnly"), method("Seal", 515, {}, "", "", true)}));
    v.push_back(enumerator("IStringPairEnumerator", IID_IStringPairEnumerator, "IStringPair"));
    {
        // Not made with list(), because item takes a text key here and answers a string. At
        // supplies access by index and is marked restricted, as Seal and InvokeDispatch are.
        InterfaceInfo d = itf("IStringPairDictionary", IID_IStringPairDictionary, "IDispatch",
                              {method("GetEnumerator", -4, {}, "IStringPairEnumerator*", "enumerator"),
                               get("item", 0, "BSTR", "item", {in("Key", "BSTR")}), get("Count", 513, "long", "Count"),
                               get("At", 612, "IStringPair*", "item", {in("index", "long")}, true)});
        d.collection = true;
        v.push_back(d);
    }
    // A list and its enumerator are tied only by the name in the last argument, so the two entries
    // have to be renamed together.
    v.push_back(list("IDialogList", Guid::literal("{7A84AB12-C83F-4E07-BE3A-CD736B0B30A7}"), "IDialog", "IDialogEnumerator"));
    v.push_back(enumerator("IDialogEnumerator", Guid::literal("{2CF5EFBB-2ED8-4173-AB43-B302AB8047DE}"), "IDialog"));
    v.push_back(list("IDialogPageList", Guid::literal("{F6225F22-4A87-4B3F-95B4-2D5B9B521554}"), "IDialogPage",
                     "IDialogPageEnumerator"));
    v.push_back(enumerator("IDialogPageEnumerator", Guid::literal("{404A8BF0-F893-4A1A-8BA2-893CB5D8D4C5}"), "IDialogPage"));
    v.push_back(list("IFrameList", Guid::literal("{DF79CAAB-1885-44B0-816B-69B2F11123AE}"), "IFrame", "IFrameEnumerator"));
    v.push_back(enumerator("IFrameEnumerator", Guid::literal("{9BA8470A-A6D0-431A-B7FD-AF42CBE97BD9}"), "IFrame"));
    v.push_back(list("IViewList", Guid::literal("{9A73F056-EB2B-4AF8-9693-92FDBFEB3873}"), "IView", "IViewEnumerator"));
    v.push_back(enumerator("IViewEnumerator", Guid::literal("{FC063DF3-0BF2-4AF2-947A-C815FE18F0D5}"), "IView"));
    // Built on IScreenshot like IDialogPage, so its own ids start at 514.
    v.push_back(itf("IApplication", IID_IApplication, "IScreenshot",
                    {get("IsModified", 514, "VARIANT_BOOL", "modified"), put("IsModified", 514, "VARIANT_BOOL"),
                     get("MainWindow", 515, "IMainWindow*", "object"), get("Frames", 516, "IFrameList*", "list"),
                     get("Views", 517, "IViewList*", "list"), get("Dialogs", 518, "IDialogList*", "list"),
                     get("Languages", 519, "IStringPairDictionary*", "dictionary"),
                     method("InvokeDispatch", 520,
                            {in("target", "IDispatch*"), in("method", "BSTR"), in("params", "SAFEARRAY(VARIANT)"),
                             in("bWait", "VARIANT_BOOL")},
                            "", "", true)}));
    return t;
}

} // namespace

// Two interfaces have fixed texts: IScreenshot answers its bare name, and the event interface is
// written with a leading underscore. IWindow, for example, gives "IWindow Interface of PLOVA".
QString InterfaceInfo::help() const
{
    if (name == QLatin1String("IScreenshot"))
        return name;
    if (name == QLatin1String("IApplicationEvents"))
        return QStringLiteral("_IApplicationEvents Interface");
    return name + QStringLiteral(" Interface of PLOVA");
}

const TypeLibraryInfo &typeLibrary()
{
    // Being local to the function, the table is built on first use, even when that use comes from
    // the initialiser of another static such as s_typeLibraryHold. C++ also makes this first use
    // safe between threads.
    static const TypeLibraryInfo t = build();
    return t;
}

// Copies the whole schema into the form zycom takes, so the result does not refer back to the
// table.
zycom::ComPtr<zycom::ITypeLib> comTypeLibrary()
{
    const TypeLibraryInfo &t = typeLibrary();
    zycom::LibraryDescription d;
    d.name = t.name.toStdString();
    d.libid = t.libid;
    d.major = std::uint16_t(t.versionMajor);
    d.minor = std::uint16_t(t.versionMinor);
    d.lcid = t.lcid;
    d.help = t.helpString.toStdString();
    for (const InterfaceInfo &itf : t.interfaces) {
        zycom::TypeDescription type{itf.name.toStdString(), itf.iid, itf.help().toStdString(), {}, {}};
        if (itf.collection)
            type.custom.push_back({zycom::GUID_ManagedEnumerable, "System.Collections.IEnumerable"});
        // Inherited members are written out again in each derived type, so its list is complete
        // without following the base. The number of Kind is passed on as it is: 1, 2 and 4 for
        // method, get and put, the values COM uses for its invoke kinds.
        for (const MemberInfo *m : membersOf(itf))
            type.members.push_back({m->id, m->name.toStdString(), std::uint16_t(m->kind),
                                    std::uint32_t(m->params.size()), !m->resultType.isEmpty(), std::string()});
        d.types.push_back(std::move(type));
    }
    return zycom::createTypeLib(std::move(d));
}

namespace {
// The program holds its library from the start: every automation object's
// GetTypeInfo answers from it.
const struct TypeLibraryHold {
    TypeLibraryHold()
    {
        // If no library could be created, nothing is registered and the program starts all the
        // same.
        if (zycom::ComPtr<zycom::ITypeLib> lib = comTypeLibrary())
            zycom::registerTypeLibInProcess(lib.get());
    }
} s_typeLibraryHold;
} // namespace

// The name must match exactly, including case. Null is a normal answer for a base outside the
// table, and SchemaTable turns it into an exception for its own interface.
const InterfaceInfo *findInterface(const QString &name)
{
    for (const InterfaceInfo &i : typeLibrary().interfaces)
        if (i.name == name)
            return &i;
    return nullptr;
}

// Puts base members first, the furthest base in front. IFrame gives 22 entries: 1 from
// IScreenshot, 18 from IWindow and 3 of its own, with a getter and a setter counted apart. The
// recursion ends at a base that findInterface does not know, so the base names must not form a
// circle.
std::vector<const MemberInfo *> membersOf(const InterfaceInfo &itf)
{
    std::vector<const MemberInfo *> all;
    if (const InterfaceInfo *base = findInterface(itf.base))
        all = membersOf(*base);
    // The addresses point into itf itself, so they last only as long as it does and a temporary
    // copy must not be passed.
    for (const MemberInfo &m : itf.members)
        all.push_back(&m);
    return all;
}

// Names are compared without regard to case, as COM clients expect. Kind has to match as well: "x"
// with Put finds the setter of X on IWindow, not the getter listed before it. If a base and a
// derived interface had the same name and kind, the base member would win.
const MemberInfo *findMember(const InterfaceInfo &itf, const QString &name, Kind kind)
{
    for (const MemberInfo *m : membersOf(itf))
        if (m->kind == kind && m->name.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    return nullptr;
}

// Maps a schema type to its D-Bus signature. Examples: "long" and "MouseButton" give "i",
// "OLE_HANDLE" gives the unsigned 64-bit "t", and "IFrame*" gives "o", an object path.
QString busSignature(const QString &type)
{
    if (type == QLatin1String("VARIANT_BOOL"))
        return QStringLiteral("b");
    const auto &enums = typeLibrary().enums;
    // Enum types are known only by their presence in the table, so a new enum there needs no
    // change here.
    const bool isEnum = std::any_of(enums.begin(), enums.end(), [&](const EnumInfo &e) { return e.name == type; });
    if (type == QLatin1String("int") || type == QLatin1String("long") || isEnum)
        return QStringLiteral("i");
    if (type == QLatin1String("double"))
        return QStringLiteral("d");
    if (type == QLatin1String("BSTR"))
        return QStringLiteral("s");
    if (type == QLatin1String("OLE_HANDLE"))
        return QStringLiteral("t");
    if (type == QLatin1String("SAFEARRAY(VARIANT)"))
        return QStringLiteral("av");
    if (type.endsWith(QLatin1Char('*')))
        return QStringLiteral("o");
    // Any other type travels as a variant, so a misspelt type name in the table ends up here
    // without an error.
    return QStringLiteral("v");
}

// Gives one interface element, indented to stand inside a D-Bus introspection node that the caller
// writes around it.
QString describeInterfaceXml(const InterfaceInfo &itf)
{
    // Members are described, not declared: a client calls them through
    // org.dorv.ZyPlova.Dispatch (GetIDsOfNames, then Invoke).
    static const char *const kinds[] = {"", "method", "get", "", "put"};
    QString xml = QStringLiteral("  <interface name=\"org.dorv.ZyPlova.%1\">\n").arg(itf.name);
    xml += QStringLiteral("    <annotation name=\"org.dorv.ZyPlova.IID\" value=\"%1\"/>\n")
               .arg(QString::fromStdString(itf.iid.toString()));
    if (itf.collection)
        xml += QStringLiteral("    <annotation name=\"org.dorv.ZyPlova.Custom\" value=\"%1=System.Collections.IEnumerable\"/>\n")
                   .arg(QString::fromStdString(zycom::GUID_ManagedEnumerable.toString()));
    for (const MemberInfo *m : membersOf(itf)) {
        QStringList params;
        // Setter parameters have an empty name in the table and are shown as "value".
        for (const ParamInfo &p : m->params)
            params << QStringLiteral("%1:%2").arg(p.name.isEmpty() ? QStringLiteral("value") : p.name, busSignature(p.type));
        // The getter of IWindow's X becomes "515 get () -> X:i" and its setter "515 put
        // (value:i)". The kinds array is indexed by the number of Kind, with empty slots at 0 and
        // 3, so a changed Kind value needs a matching change there.
        QString value = QStringLiteral("%1 %2 (%3)").arg(m->id).arg(QLatin1String(kinds[int(m->kind)]), params.join(QLatin1Char(',')));
        if (!m->resultType.isEmpty())
            value += QStringLiteral(" -> %1:%2").arg(m->resultName, busSignature(m->resultType));
        // The member stays in the description; the word only marks it for the reader.
        if (m->restricted)
            value += QStringLiteral(" restricted");
        // The kind is part of the annotation name because a getter and a setter share theirs: X
        // gives Member.X.get and Member.X.put. The value is escaped because the arrow before a
        // result contains a character that is special in XML.
        xml += QStringLiteral("    <annotation name=\"org.dorv.ZyPlova.Member.%1.%2\" value=\"%3\"/>\n")
                   .arg(m->name, QLatin1String(kinds[int(m->kind)]), value.toHtmlEscaped());
    }
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

} // namespace Automation
