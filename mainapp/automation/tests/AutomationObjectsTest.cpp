// The automation object model in process: the type library's tables, the
// Application object, string pairs, dictionaries, enumerators and deferred
// calls.
#include "TestHost.h"
#include "TestObjects.h"

#include <automation/CoApplication.h>
#include <automation/TypeLibrary.h>

#include <zybase/Module.h>
#include <zylib/app/AppObject.h>
#include <zylib/model/Models.h>

#include <zycom/SafeArray.h>

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

using namespace zycom;
using namespace Automation;
using automationtest::AppWithMainWindow;
using automationtest::OuterPart;
using automationtest::Recorder;

namespace {

// The kind is part of a member's identity: a property that can be read and written has a Get row
// and a Put row with one name and one DISPID.
constexpr Kind M = Kind::Method, G = Kind::Get, P = Kind::Put;

// One expected member, found by interface, name and kind together. Interface and name are not
// enough, since IWindow.X stands twice, as Get and as Put, both with 515.
struct Row
{
    const char *itf;
    const char *member;
    Kind kind;
    DISPID id;
};

// Every member of the type library with its DISPID, as the library fixes them.
std::vector<Row> expectedRows()
{
    // Each member stands under the interface that declares it, so Activate appears for IWindow and
    // is not repeated for others. DISPIDs overlap between interfaces: 527 is Visible in
    // IMainWindow but Views in IFrame. A number therefore means something only together with its
    // interface.
    std::vector<Row> rows = {
        {"IScreenshot", "ScreenshotToClipboard", M, 513},
        {"IWindow", "Handle", G, 514}, {"IWindow", "X", G, 515}, {"IWindow", "X", P, 515}, {"IWindow", "Y", G, 516},
        {"IWindow", "Y", P, 516}, {"IWindow", "Width", G, 517}, {"IWindow", "Width", P, 517}, {"IWindow", "Height", G, 518},
        {"IWindow", "Height", P, 518}, {"IWindow", "ClientX", G, 519}, {"IWindow", "ClientY", G, 520},
        {"IWindow", "ClientWidth", G, 521}, {"IWindow", "ClientHeight", G, 522}, {"IWindow", "WindowState", G, 523},
        {"IWindow", "WindowState", P, 523}, {"IWindow", "Activate", M, 524}, {"IWindow", "Close", M, 525},
        {"IWindow", "ExecuteMouseClick", M, 526},
        {"IMainWindow", "Visible", G, 527}, {"IMainWindow", "Visible", P, 527}, {"IMainWindow", "Frames", G, 528},
        {"IMainWindow", "ExecuteMenuCommand", M, 529}, {"IMainWindow", "ScreenshotMenu", M, 530},
        {"IFrame", "Views", G, 527}, {"IFrame", "ObjectPath", G, 528}, {"IFrame", "LocateObject", M, 529},
        {"IView", "Frame", G, 527}, {"IView", "ViewerType", G, 528}, {"IView", "ObjectPath", G, 529},
        {"IView", "LocateObject", M, 530}, {"IView", "ExecuteContextMenuCommand", M, 531},
        {"IView", "ScreenshotContextMenu", M, 532},
        {"IViewTree", "LookAt", M, 533}, {"IViewTree", "CollapseItem", M, 534}, {"IViewTree", "ExpandItem", M, 535},
        {"IView2d", "LookAt", M, 533},
        {"IView3d", "LookAt", M, 533}, {"IView3d", "ActivateViewpoint", M, 534},
        {"IDialog", "ObjectPath", G, 527}, {"IDialog", "ContextToken", G, 528}, {"IDialog", "ContextKey", G, 529},
        {"IDialog", "ActiveDialogPageIndex", G, 530}, {"IDialog", "ActiveDialogPageIndex", P, 530},
        {"IDialog", "ActiveDialogPage", G, 531}, {"IDialog", "ActiveDialogPage", P, 531}, {"IDialog", "DialogPages", G, 532},
        {"IDialog", "ExecuteButton", M, 533}, {"IDialog", "DialogControls", G, 534},
        {"IDialogPage", "Dialog", G, 514}, {"IDialogPage", "ContextToken", G, 515}, {"IDialogPage", "ContextKey", G, 516},
        {"IDialogPage", "ExecuteButton", M, 517}, {"IDialogPage", "DialogControls", G, 518},
        {"IDialogControls", "item", G, 0},
        {"IDialogControl", "Check", G, 513}, {"IDialogControl", "Check", P, 513}, {"IDialogControl", "Text", G, 514},
        {"IDialogControl", "Text", P, 514}, {"IDialogControl", "Number", G, 515}, {"IDialogControl", "Number", P, 515},
        {"IStringPair", "Value", G, 0}, {"IStringPair", "Value", P, 0}, {"IStringPair", "Key", G, 513},
        {"IStringPair", "Key", P, 513}, {"IStringPair", "ReadOnly", G, 514}, {"IStringPair", "Seal", M, 515},
        {"IStringPairDictionary", "GetEnumerator", M, -4}, {"IStringPairDictionary", "item", G, 0},
        {"IStringPairDictionary", "Count", G, 513}, {"IStringPairDictionary", "At", G, 612},
        {"IApplication", "IsModified", G, 514}, {"IApplication", "IsModified", P, 514}, {"IApplication", "MainWindow", G, 515},
        {"IApplication", "Frames", G, 516}, {"IApplication", "Views", G, 517}, {"IApplication", "Dialogs", G, 518},
        {"IApplication", "Languages", G, 519}, {"IApplication", "InvokeDispatch", M, 520},
    };
    // These four lists share the same three members, with the standard DISPIDs -4 for the
    // enumerator and 0 for the default member. IStringPairDictionary has its rows above because it
    // also has At.
    for (const char *list : {"IDialogList", "IDialogPageList", "IFrameList", "IViewList"})
        rows.insert(rows.end(), {{list, "GetEnumerator", M, -4}, {list, "item", G, 0}, {list, "Count", G, 513}});
    // Enumerators are numbered alike too: Current is the default member 0, and the two methods
    // follow from 513.
    for (const char *e : {"IStringPairEnumerator", "IDialogEnumerator", "IDialogPageEnumerator", "IFrameEnumerator", "IViewEnumerator"})
        rows.insert(rows.end(), {{e, "Current", G, 0}, {e, "MoveNext", M, 513}, {e, "Reset", M, 514}});
    return rows;
}

// Gives back an owning string, so text("x").get() can be written inside a call. The temporary
// lives until the end of that full expression; a pointer kept beyond it would dangle.
Bstr text(const char *s) { return Bstr(s); }

} // namespace

// Every member of the library answers its DISPID, and the library has no
// member the table lacks.
TEST(AutomationTypeLibrary, EveryMemberHasItsDispid)
{
    // Collects the addresses of the members found, not their names. The reverse check further down
    // relies on findInterface and typeLibrary handing out the same stored members, not copies.
    std::set<const MemberInfo *> seen;
    for (const Row &r : expectedRows()) {
        SCOPED_TRACE(std::string(r.itf) + "." + r.member);
        const InterfaceInfo *itf = findInterface(QString::fromLatin1(r.itf));
        // The assertion has to stop the test here, because the loop below reads through the
        // pointer.
        ASSERT_NE(itf, nullptr);
        const MemberInfo *m = nullptr;
        // The search runs on after a match, so of two entries with the same name and kind the last
        // one wins. The earlier one then stays out of seen and is reported by the reverse check.
        for (const MemberInfo &own : itf->members)
            if (own.name == QLatin1String(r.member) && own.kind == r.kind)
                m = &own;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, r.id);
        seen.insert(m);
    }
    // The other direction: a member added to the library without a row in the table fails here,
    // although every row still matches.
    for (const InterfaceInfo &itf : typeLibrary().interfaces)
        for (const MemberInfo &m : itf.members)
            EXPECT_TRUE(seen.count(&m)) << itf.name.toStdString() << "." << m.name.toStdString() << " is not in the table";

    // Hidden members, bases, identifiers and enumerations.
    std::set<QString> restricted;
    // The whole set is compared, so the test fails both when one of the hidden members becomes
    // visible and when a further member becomes hidden.
    for (const InterfaceInfo &itf : typeLibrary().interfaces)
        for (const MemberInfo &m : itf.members)
            if (m.restricted)
                restricted.insert(itf.name + QLatin1Char('.') + m.name);
    EXPECT_EQ(restricted, (std::set<QString>{QStringLiteral("IStringPair.Seal"), QStringLiteral("IStringPairDictionary.At"),
                                             QStringLiteral("IApplication.InvokeDispatch")}));
    // The base is the direct parent. IApplication derives from IScreenshot, which owns 513, and so
    // its own members begin at 514.
    EXPECT_EQ(findInterface(QStringLiteral("IView3d"))->base, QStringLiteral("IView"));
    EXPECT_EQ(findInterface(QStringLiteral("IApplication"))->base, QStringLiteral("IScreenshot"));
    EXPECT_EQ(findInterface(QStringLiteral("IApplication"))->iid.toString(), "{31CDE6DB-1FF5-4A84-AFC6-27AB9CE45BFB}");
    EXPECT_EQ(findInterface(QStringLiteral("IStringPairDictionary"))->help(), QStringLiteral("IStringPairDictionary Interface of PLOVA"));
    EXPECT_EQ(typeLibrary().libid.toString(), "{D5BD6150-894F-4D55-BA59-1D9473ECF5EA}");
    EXPECT_EQ(typeLibrary().applicationClsid.toString(), "{20E606CD-79F4-4CF7-8647-C29247D48AE5}");
    // Compared by position below: the enumerations, and the values in each of them, must stand in
    // the library in this order.
    const std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> enums = {
        {QStringLiteral("WindowState"), {{QStringLiteral("Normal"), 0}, {QStringLiteral("Maximized"), 1}, {QStringLiteral("Minimized"), -1}}},
        {QStringLiteral("MouseButton"), {{QStringLiteral("Left"), 0}, {QStringLiteral("Middle"), 1}, {QStringLiteral("Right"), 2}}},
        {QStringLiteral("ViewerType"),
         {{QStringLiteral("Unknown"), -1}, {QStringLiteral("Tree"), 1}, {QStringLiteral("View2d"), 2}, {QStringLiteral("View3d"), 3}}}};
    // Must be fatal, since the loop indexes the library's enumerations up to the expected size and
    // would read past the end of a shorter list.
    ASSERT_EQ(typeLibrary().enums.size(), enums.size());
    for (std::size_t i = 0; i < enums.size(); ++i) {
        EXPECT_EQ(typeLibrary().enums[i].name, enums[i].first);
        EXPECT_EQ(typeLibrary().enums[i].values, enums[i].second);
    }
    // The parameter order of the deferred call, and an input without direction.
    const MemberInfo *invoke = findMember(*findInterface(QStringLiteral("IApplication")), QStringLiteral("InvokeDispatch"), M);
    // The order matters to callers that pass arguments by position, such as the bus test, which
    // sends the target path, the method name, the array and the wait flag in this order.
    QStringList names;
    for (const ParamInfo &p : invoke->params)
        names << p.name;
    EXPECT_EQ(names, QStringList({"target", "method", "params", "bWait"}));
    EXPECT_TRUE(findMember(*findInterface(QStringLiteral("IViewTree")), QStringLiteral("ExpandItem"), M)->params[1].directionless);
}

// The server objects' dispatch tables cover their interfaces, and names
// resolve through IDispatch as a late-bound client asks (hidden members too).
TEST(AutomationTypeLibrary, ObjectsAnswerEveryMemberByName)
{
    EXPECT_TRUE(CoApplication::schemaTable().unbound().empty());
    EXPECT_TRUE(CoStringPair::schemaTable().unbound().empty());
    EXPECT_TRUE(CoStringPairDictionary::schemaTable().unbound().empty());
    EXPECT_TRUE(CoStringPairEnumerator::schemaTable().unbound().empty());

    CoApplication *raw = nullptr;
    // createInstance hands over a pointer that already carries one reference. Adopting it takes
    // that reference without adding another, so the object goes when the last ComPtr does.
    ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
    auto app = ComPtr<IApplication>::adopt(raw);
    ComPtr<IStringPairDictionary> dict;
    ASSERT_EQ(app->get_Languages(dict.put()), S_OK);
    // The rows cover more than plain names: "ismodified" shows that case is ignored,
    // ScreenshotToClipboard that the inherited interface is searched, and At and InvokeDispatch
    // that hidden members still resolve.
    const struct
    {
        IDispatch *object;
        const char16_t *name;
        DISPID id;
    } cases[] = {{app.get(), u"InvokeDispatch", 520}, {app.get(), u"ismodified", 514}, {app.get(), u"Languages", 519},
                 {app.get(), u"ScreenshotToClipboard", 513}, {dict.get(), u"At", 612}, {dict.get(), u"GetEnumerator", -4},
                 {dict.get(), u"item", 0}, {dict.get(), u"Count", 513}};
    for (const auto &c : cases) {
        // GetIDsOfNames takes pointers to writable characters, so the literal is copied into a
        // string of its own first.
        std::u16string n(c.name);
        OLECHAR *names[] = {n.data()};
        DISPID id = 0;
        EXPECT_EQ(c.object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, c.id);
    }
    // Paired with an id preset to 0; the result code is what tells a caller that the name is
    // unknown, as 0 is itself a valid DISPID, that of the default member.
    std::u16string unknown(u"NoSuchMember");
    OLECHAR *names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(app->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    std::uint32_t count = 0;
    EXPECT_EQ(app->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    // Their type information: the interface of ZYPLOVALib 1.1 with its help
    // string and its members' DISPIDs, at index 0 only. The Application's
    // further indices belong to the outside component: none here.
    const struct
    {
        IDispatch *object;
        const char *itf;
        const char16_t *member;
        DISPID id;
        // The expected answer for index 1, the first one past the object's own type information.
        // The two objects refuse it with different codes.
        HRESULT second;
    } infos[] = {{app.get(), "IApplication", u"InvokeDispatch", 520, E_FAIL},
                 {dict.get(), "IStringPairDictionary", u"At", 612, DISP_E_BADINDEX}};
    for (const auto &c : infos) {
        SCOPED_TRACE(c.itf);
        ComPtr<ITypeInfo> info;
        // Index 0 is valid, so the refusal can come only from the missing output pointer.
        EXPECT_EQ(c.object->GetTypeInfo(0, 0x409, nullptr), E_POINTER);
        EXPECT_EQ(c.object->GetTypeInfo(1, 0x409, info.put()), c.second);
        ASSERT_EQ(c.object->GetTypeInfo(0, 0x409, info.put()), S_OK);
        // The caller provides the structure and the call fills it in. On Windows the same method
        // hands out a pointer that must be given back with ReleaseTypeAttr.
        TYPEATTR attr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr.guid, findInterface(QString::fromLatin1(c.itf))->iid);
        Bstr name, help;
        // MEMBERID_NIL asks about the interface itself instead of one of its members. In the same
        // way, index -1 further down asks about the library instead of one of its types.
        ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), help.put()), S_OK);
        EXPECT_EQ(name.toUtf8(), c.itf);
        EXPECT_EQ(help.toUtf8(), std::string(c.itf) + " Interface of PLOVA");
        std::u16string n(c.member);
        OLECHAR *memberNames[] = {n.data()};
        DISPID described = 0;
        EXPECT_EQ(info->GetIDsOfNames(memberNames, 1, &described), S_OK);
        EXPECT_EQ(described, c.id);
        ComPtr<ITypeLib> lib;
        ASSERT_EQ(info->GetContainingTypeLib(lib.put(), nullptr), S_OK);
        TLIBATTR libAttr;
        ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
        EXPECT_EQ(libAttr.guid, typeLibrary().libid);
        EXPECT_EQ(libAttr.wMajorVerNum, 1);
        EXPECT_EQ(libAttr.wMinorVerNum, 1);
        ASSERT_EQ(lib->GetDocumentation(-1, name.put(), help.put()), S_OK);
        EXPECT_EQ(name.toUtf8(), "ZYPLOVALib");
        // Collections say they are enumerable; other interfaces carry no
        // custom attribute.
        Bstr custom;
        // The null output pointer is refused before the attribute matters: the Application gives
        // E_POINTER here too, although it has no such attribute.
        EXPECT_EQ(info->GetCustData(GUID_ManagedEnumerable, nullptr), E_POINTER);
        const HRESULT found = info->GetCustData(GUID_ManagedEnumerable, custom.put());
        if (c.object == dict.get()) {
            EXPECT_EQ(found, S_OK);
            EXPECT_EQ(custom.toUtf8(), "System.Collections.IEnumerable");
        } else {
            EXPECT_EQ(found, TYPE_E_ELEMENTNOTFOUND);
        }
    }
    // The five collection interfaces, and only they, in the library.
    QStringList enumerable;
    // Looks up each interface by its identifier, so this also proves that the COM view of the
    // library knows every interface in the tables.
    for (const InterfaceInfo &i : typeLibrary().interfaces) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(comTypeLibrary()->GetTypeInfoOfGuid(i.iid, info.put()), S_OK);
        Bstr custom;
        if (info->GetCustData(GUID_ManagedEnumerable, custom.put()) == S_OK)
            enumerable << i.name + u'=' + QString::fromStdString(custom.toUtf8());
    }
    // Sorted so that the comparison does not depend on the order of the interfaces in the library.
    enumerable.sort();
    EXPECT_EQ(enumerable.join(u' '),
              QStringLiteral("IDialogList=System.Collections.IEnumerable IDialogPageList=System.Collections.IEnumerable "
                             "IFrameList=System.Collections.IEnumerable IStringPairDictionary=System.Collections.IEnumerable "
                             "IViewList=System.Collections.IEnumerable"));
}

// Pairs seal for good; the dictionary answers in key order, E_FAIL for an At
// outside it and a null string for a missing key.
TEST(AutomationStringPairs, DictionaryAndPairRules)
{
    auto dict = ComPtr<CoStringPairDictionary>::adopt(CoStringPairDictionary::create());
    // Given in reverse order on purpose: index 0 must answer "a" and not the pair that was passed
    // first.
    dict->setPairs({{u"b", u"2"}, {u"a", u"1"}});
    // Adds to the list and does not replace it. After both calls it holds a=1, b=2 and c=3, hence
    // a count of 3 and not 4.
    dict->setPairs({{u"a", u"changed"}, {u"c", u"3"}}); // a present key keeps its value
    std::int32_t n = 0;
    ASSERT_EQ(dict->get_Count(&n), S_OK);
    ASSERT_EQ(n, 3);

    // With three pairs the valid indexes are 0 to 2. The rows take both ends of that range and the
    // first index outside it on either side.
    const struct
    {
        std::int32_t index;
        HRESULT hr;
        const char16_t *key;
        const char16_t *value;
    } at[] = {{0, S_OK, u"a", u"1"}, {2, S_OK, u"c", u"3"}, {3, E_FAIL, nullptr, nullptr}, {-1, E_FAIL, nullptr, nullptr}};
    for (const auto &c : at) {
        SCOPED_TRACE(c.index);
        ComPtr<IStringPair> pair;
        ASSERT_EQ(dict->get_At(c.index, pair.put()), c.hr);
        // A refused index must also leave the output pointer empty, so that a caller who overlooks
        // the result code holds no object.
        if (FAILED(c.hr)) {
            EXPECT_FALSE(pair);
            continue;
        }
        Bstr key, value;
        VARIANT_BOOL ro = VARIANT_FALSE;
        EXPECT_EQ(pair->get_Key(key.put()), S_OK);
        EXPECT_EQ(pair->get_Value(value.put()), S_OK);
        EXPECT_EQ(pair->get_ReadOnly(&ro), S_OK);
        EXPECT_EQ(key.view(), c.key);
        EXPECT_EQ(value.view(), c.value);
        // Clients have to test for non-zero; a comparison with VARIANT_TRUE, which is -1, would
        // take this answer for false.
        EXPECT_EQ(ro, 1); // booleans are 1, not -1
        // Pairs handed out by the dictionary are already sealed, so a client cannot change the
        // dictionary's contents through them.
        EXPECT_EQ(pair->put_Value(text("x").get()), E_FAIL);
        EXPECT_EQ(pair->put_Key(text("x").get()), E_FAIL);
    }

    Bstr found;
    EXPECT_EQ(dict->get_item(text("b").get(), found.put()), S_OK);
    EXPECT_EQ(found.toUtf8(), "2");
    // A missing key is not an error: the call gives S_OK, and the null string alone tells it apart
    // from a hit. A null key, two lines on, is refused.
    EXPECT_EQ(dict->get_item(text("zz").get(), found.put()), S_OK);
    EXPECT_EQ(found.get(), nullptr);
    EXPECT_EQ(dict->get_item(nullptr, found.put()), E_INVALIDARG);
    EXPECT_EQ(dict->get_Count(nullptr), E_INVALIDARG);

    // A fresh pair is writable until sealed; nothing stored reads as null.
    auto pair = ComPtr<CoStringPair>::adopt(CoStringPair::create());
    Bstr value;
    EXPECT_EQ(pair->get_Value(value.put()), S_OK);
    EXPECT_EQ(value.get(), nullptr);
    EXPECT_EQ(pair->put_Value(text("v").get()), S_OK);
    // Sealing stops writes but not reads: "w" is refused and "v" is still returned. The type
    // library gives ReadOnly no Put, so a client cannot lift the seal through it.
    EXPECT_EQ(pair->Seal(), S_OK);
    EXPECT_EQ(pair->put_Value(text("w").get()), E_FAIL);
    EXPECT_EQ(pair->get_Value(value.put()), S_OK);
    EXPECT_EQ(value.toUtf8(), "v");
    EXPECT_EQ(pair->get_Value(nullptr), E_INVALIDARG);
}

// The enumerator starts before the first item, stops at the end for good,
// starts again on Reset and reads the live count.
TEST(AutomationStringPairs, EnumeratorFollowsTheLiveList)
{
    auto dict = ComPtr<CoStringPairDictionary>::adopt(CoStringPairDictionary::create());
    dict->setPairs({{u"k1", u"v1"}, {u"k2", u"v2"}});
    ComPtr<IStringPairEnumerator> e;
    ASSERT_EQ(dict->GetEnumerator(e.put()), S_OK);
    ComPtr<IStringPair> current;
    EXPECT_EQ(e->get_Current(current.put()), E_FAIL); // index -1: nothing yet

    // Reads on from wherever the enumerator stands and does not reset it first. The later calls
    // depend on this: after the list has grown, the same helper returns the new key alone.
    auto keysOf = [&] {
        QStringList keys;
        VARIANT_BOOL more = VARIANT_FALSE;
        // Both conditions are needed: at the end MoveNext still answers S_OK and reports the end
        // through the flag, while a real failure shows in the result code.
        while (e->MoveNext(&more) == S_OK && more) {
            EXPECT_EQ(more, 1);
            EXPECT_EQ(e->get_Current(current.put()), S_OK);
            Bstr key;
            current->get_Key(key.put());
            keys << QString::fromStdString(key.toUtf8());
        }
        return keys;
    };
    EXPECT_EQ(keysOf(), QStringList({"k1", "k2"}));
    // Moving repeatedly at the end must not push the position any further. If each attempt
    // counted, k3, which is added next at index 2, would be passed over.
    for (int i = 0; i < 3; ++i) {
        VARIANT_BOOL more = VARIANT_TRUE;
        EXPECT_EQ(e->MoveNext(&more), S_OK);
        EXPECT_EQ(more, 0);
        EXPECT_EQ(e->get_Current(current.put()), E_FAIL);
    }
    // The new key sorts after the two already visited, so it lands where the enumerator has yet to
    // go.
    dict->setPairs({{u"k3", u"v3"}}); // the list grows under the enumerator
    EXPECT_EQ(keysOf(), QStringList({"k3"}));
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(keysOf(), QStringList({"k1", "k2", "k3"}));
    EXPECT_EQ(e->MoveNext(nullptr), E_INVALIDARG);

    // An enumerator without a list cannot move.
    auto lonely = ComPtr<CoStringPairEnumerator>::adopt(CoStringPairEnumerator::create());
    // Made directly and not through GetEnumerator, so no list is attached. That is a failure,
    // E_FAIL, and not an empty walk, which would give S_OK with a false flag.
    VARIANT_BOOL more = VARIANT_FALSE;
    EXPECT_EQ(lonely->MoveNext(&more), E_FAIL);
}

// Languages: every module once, each with "ENU"; a resource library named
// shorter than its module carries no suffix.
TEST(AutomationApplication, LanguagesOfTheModules)
{
    // Must exist before Languages is read, so that the list of modules includes it. It is given no
    // resource name and therefore reports "ENU", like the empty row in the cases below.
    Zy::Module extra(QStringLiteral("AutomationTestModule"), QString());
    CoApplication *raw = nullptr;
    ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
    auto app = ComPtr<IApplication>::adopt(raw);
    ComPtr<IStringPairDictionary> dict;
    ASSERT_EQ(app->get_Languages(dict.put()), S_OK);
    std::int32_t n = 0;
    dict->get_Count(&n);
    // A set, because the dictionary keeps one entry for each name: two modules with the same name
    // count once on both sides.
    std::set<QString> names;
    for (Zy::Module *m = Zy::Module::head(); m; m = m->next())
        names.insert(m->getName());
    EXPECT_EQ(n, std::int32_t(names.size()));
    Bstr value;
    EXPECT_EQ(dict->get_item(text("AutomationTestModule").get(), value.put()), S_OK);
    EXPECT_EQ(value.toUtf8(), "ENU");
    EXPECT_EQ(app->get_Languages(nullptr), E_INVALIDARG);

    // The language is what the resource name has beyond the module name: "ZyPlovaDEU" is three
    // characters longer than "ZyPlova", which leaves "DEU". With equal length, as for "ZyPlova"
    // twice, nothing is left and the answer falls back to "ENU".
    const struct
    {
        const char *module, *resource, *language;
    } cases[] = {{"ZyPlova", "ZyPlovaDEU", "DEU"}, {"ZyPlova", "", "ENU"}, {"ZyPlova", "ZyPlova", "ENU"},
                 {"ZyPlova", "Zy", "ENU"}, {"ZyPlova", "ZyPlov", "ENU"}, {"Lib", "LibFRA", "FRA"}};
    for (const auto &c : cases)
        EXPECT_EQ(moduleLanguage(QString::fromLatin1(c.module), QString::fromLatin1(c.resource)), QString::fromLatin1(c.language))
            << c.module << " / " << c.resource;
}

// With the outside component, its names answer with bit 31 set and calls with
// that bit reach it cleared (-4 arrives as 0x7FFFFFFC); its interfaces are
// Application's. Without it, Application is made all the same.
TEST(AutomationApplication, OuterComponentMembersAreForwarded)
{
    // A plain pointer for looking into the component, without a reference of its own. The
    // reference goes to the Application through the returned inner unknown, so part may be used
    // only while app lives.
    OuterPart *part = nullptr;
    CoApplication::setOuterComponentFactory([&](IUnknown *outer) {
        part = OuterPart::create();
        // Usual COM aggregation: the component learns its outer object, while the creator keeps
        // the inner unknown to control its lifetime.
        part->setOuter(outer);
        return ComPtr<IUnknown>::adopt(part->innerUnknown());
    });
    CoApplication *raw = nullptr;
    const HRESULT made = CoApplication::createInstance(&raw);
    // Cleared before the result is asserted. The factory captures the local variable part by
    // reference; if a failed assertion left the test with the factory still set, a later
    // createInstance would write to a dead variable.
    CoApplication::setOuterComponentFactory(nullptr);
    ASSERT_EQ(made, S_OK);
    auto app = ComPtr<IApplication>::adopt(raw);
    ASSERT_NE(part, nullptr);

    // One for the Application's own interface and one for the component, so index 2 is past the
    // end.
    std::uint32_t infos = 0;
    EXPECT_EQ(app->GetTypeInfoCount(&infos), S_OK);
    EXPECT_EQ(infos, 2u);
    // Index 1 is the component's index 0 (it carries no library here).
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(app->GetTypeInfo(1, 0x409, info.put()), DISP_E_BADINDEX);
    EXPECT_EQ(app->GetTypeInfo(2, 0x409, info.put()), DISP_E_BADINDEX);
    ASSERT_EQ(app->GetTypeInfo(0, 0x409, info.put()), S_OK);
    std::u16string open(u"Open");
    OLECHAR *names[] = {open.data()};
    DISPID id = 0;
    ASSERT_EQ(app->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // The component's own 7 with bit 31 added: 0x80000000 + 7. The mark keeps it apart from the
    // Application's members, whose DISPIDs are small positive numbers.
    EXPECT_EQ(std::uint32_t(id), 0x80000007u);

    // Negative DISPIDs have bit 31 set already: -4 is 0xFFFFFFFC, so it goes to the component
    // without being marked, and clearing the bit leaves 0x7FFFFFFC. The id found by name,
    // 0x80000007, arrives as 7.
    const struct
    {
        DISPID sent, arrived;
        std::int32_t answer;
    } calls[] = {{id, 7, 7}, {-4, 0x7FFFFFFC, -4}};
    for (const auto &c : calls) {
        Variant result;
        EXPECT_EQ(dispatchCallId(app.get(), c.sent, DISPATCH_METHOD, {}, &result), S_OK);
        ASSERT_FALSE(part->invoked.empty());
        EXPECT_EQ(part->invoked.back(), c.arrived);
        EXPECT_EQ(result.toInt64(), c.answer);
    }
    // Application's own members still come first.
    Variant modified;
    EXPECT_EQ(dispatchCall(app.get(), "IsModified", DISPATCH_PROPERTYGET, {}, &modified), S_OK);
    // The component's interface is reached by querying the Application, so a client sees a single
    // object.
    ComPtr<automationtest::IOuterPart> asPart = app.query<automationtest::IOuterPart>();
    EXPECT_TRUE(asPart);

    // Created after the factory was cleared, so it has no component, while the first Application
    // still has its own. The name is unknown here, and an id with bit 31 set finds nobody to take
    // it.
    CoApplication *plain = nullptr;
    ASSERT_EQ(CoApplication::createInstance(&plain), S_OK);
    auto without = ComPtr<IApplication>::adopt(plain);
    EXPECT_EQ(without->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(dispatchCallId(without.get(), DISPID(0x80000007u), DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_FALSE(without.query<automationtest::IOuterPart>());
}

// Every automation object holds the module while it lives.
TEST(AutomationApplication, ObjectsCountWhileTheyLive)
{
    // Everything is measured against this starting value, so that objects which are already alive
    // elsewhere do not upset the counts.
    const long before = zycom::module::lockCount().load();
    {
        CoApplication *raw = nullptr;
        ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
        auto app = ComPtr<IApplication>::adopt(raw);
        ComPtr<IStringPairDictionary> dict;
        app->get_Languages(dict.put());
        ComPtr<IStringPairEnumerator> e;
        dict->GetEnumerator(e.put());
        EXPECT_EQ(zycom::module::lockCount().load(), before + 3);
        // Both pointers are dropped but the count falls by one only, from 3 to 2: the Application
        // goes, while the dictionary stays until the enumerator is released at the end of the
        // block.
        app.reset();
        dict.reset();
        EXPECT_EQ(zycom::module::lockCount().load(), before + 2); // the enumerator holds its list
    }
    EXPECT_EQ(zycom::module::lockCount().load(), before);
}

// Runs each test with a started application and a main window, because InvokeDispatch answers
// E_FAIL to a queued call without one. The Recorder is the target and notes the calls that reach
// it, so tests can tell an accepted request from one that has run.
class DeferredCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host = std::make_unique<AppWithMainWindow>(u"AutomationTest");
        ASSERT_TRUE(m_host->started);
        CoApplication *raw = nullptr;
        ASSERT_EQ(CoApplication::createInstance(&raw), S_OK);
        m_app = ComPtr<IApplication>::adopt(raw);
        m_recorder = ComPtr<Recorder>::adopt(Recorder::create());
    }
    void TearDown() override
    {
        // The automation objects are released before the host. Google Test calls TearDown even
        // after a fatal failure in SetUp, so any of these may still be empty, which reset accepts.
        m_app.reset();
        m_recorder.reset();
        m_host.reset();
    }

    // Packs the arguments into an array of variants with the first at index 0, unlike DISPPARAMS,
    // which holds them in reverse. Returns the answer of InvokeDispatch, which is not the result
    // of the target method.
    HRESULT invoke(IDispatch *target, const char *method, std::vector<Variant> args, bool wait)
    {
        SafeArray a(VT_VARIANT, std::uint32_t(args.size()));
        for (std::size_t i = 0; i < args.size(); ++i)
            a.put(std::int32_t(i), args[i]);
        // The variant takes over the array and frees it when this helper returns. A queued call
        // runs after that, so InvokeDispatch must have its own hold on the arguments by then.
        Variant params = Variant::adoptArray(a.detach(), VT_VARIANT);
        return m_app->InvokeDispatch(target, text(method).get(), params.raw(), answerBool(wait));
    }

    // Declared first and therefore destroyed last, after the two COM pointers, the same order that
    // TearDown follows.
    std::unique_ptr<AppWithMainWindow> m_host;
    ComPtr<IApplication> m_app;
    ComPtr<Recorder> m_recorder;
};

// Queued calls run only on a later turn of the event loop, in the order they
// were made, with their arguments in natural order; a waited one has run on
// return. A failing method still answers S_OK.
TEST_F(DeferredCalls, QueuedCallsRunLaterInOrder)
{
    EXPECT_EQ(invoke(m_recorder.get(), "Note", {Variant("a"), Variant("b")}, false), S_OK);
    EXPECT_EQ(invoke(m_recorder.get(), "Note", {Variant("c"), Variant("d")}, false), S_OK);
    EXPECT_EQ(invoke(m_recorder.get(), "Fail", {}, false), S_OK);
    // Still empty although three requests were accepted: S_OK for a queued call says that it was
    // taken, not that it has run.
    EXPECT_TRUE(m_recorder->calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_recorder->calls, QStringList({"a,b", "c,d", "Fail"}));

    EXPECT_EQ(invoke(m_recorder.get(), "Note", {Variant("now"), Variant("1")}, true), S_OK);
    EXPECT_EQ(m_recorder->calls.back(), QStringLiteral("now,1"));
    // The lower-case name still finds the method. Its failure does not reach the caller even
    // though the call was waited for, so S_OK is no proof of success.
    EXPECT_EQ(invoke(m_recorder.get(), "fail", {}, true), S_OK);

    // The target is held until its call has run.
    const long before = zycom::module::lockCount().load();
    {
        // The local reference ends with the block while the call is still waiting. The count stays
        // one higher until the event loop has run the call, and then falls back.
        auto transient = ComPtr<Recorder>::adopt(Recorder::create());
        EXPECT_EQ(invoke(transient.get(), "Note", {Variant("x"), Variant("y")}, false), S_OK);
    }
    EXPECT_EQ(zycom::module::lockCount().load(), before + 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(zycom::module::lockCount().load(), before);
}

// What can be checked before the call is made, such as the target, the method name, the form of
// the arguments and the main window, comes back as an error code. Trouble inside the call itself
// does not.
TEST_F(DeferredCalls, RefusedRequests)
{
    // No arguments at all is fine; a wrong count fails inside, unseen.
    Variant none;
    EXPECT_EQ(m_app->InvokeDispatch(m_recorder.get(), text("Note").get(), none.raw(), VARIANT_TRUE), S_OK);
    EXPECT_TRUE(m_recorder->calls.isEmpty());

    EXPECT_EQ(invoke(nullptr, "Note", {}, true), E_INVALIDARG);
    EXPECT_EQ(invoke(m_recorder.get(), "NoSuchMethod", {}, true), DISP_E_UNKNOWNNAME);
    Variant notAnArray(std::int32_t(5));
    EXPECT_EQ(m_app->InvokeDispatch(m_recorder.get(), text("Note").get(), notAnArray.raw(), VARIANT_TRUE), E_INVALIDARG);
    // Kept for the end because the window is not put back. The request is otherwise valid, with
    // two arguments for Note, so the missing window is the reason for E_FAIL; running the event
    // loop then proves that nothing was queued.
    m_host->app->setMainWnd(nullptr);
    EXPECT_EQ(invoke(m_recorder.get(), "Note", {Variant("a"), Variant("b")}, false), E_FAIL);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_recorder->calls.isEmpty());
}

// Without a workspace nothing is modified: clearing is accepted, setting is not.
TEST_F(DeferredCalls, IsModifiedWithoutAWorkspace)
{
    // Starts as true so that the check for 0 proves the call wrote the answer.
    VARIANT_BOOL modified = VARIANT_TRUE;
    EXPECT_EQ(m_app->get_IsModified(&modified), S_OK);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(m_app->put_IsModified(VARIANT_FALSE), S_OK);
    EXPECT_EQ(m_app->put_IsModified(VARIANT_BOOL(1)), E_FAIL);
    // The object's own properties refuse a null output with E_INVALIDARG, whereas GetTypeInfo and
    // GetCustData answer E_POINTER.
    EXPECT_EQ(m_app->get_IsModified(nullptr), E_INVALIDARG);
    EXPECT_EQ(m_app->get_MainWindow(nullptr), E_INVALIDARG);
    EXPECT_EQ(m_app->get_Frames(nullptr), E_INVALIDARG);
    EXPECT_EQ(m_app->get_Views(nullptr), E_INVALIDARG);
}
