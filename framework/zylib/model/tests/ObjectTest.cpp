/*
 * Checks the object tree of a workspace: its structure rules, visitors, text form, selection,
 * actions, paths and the marking of a context as modified. Many tests start from makeTree, whose
 * fixed shape and names explain the expected lists. Parents hold their children through counted
 * references, while findChild hands out plain pointers that last as long as something holds the
 * object. Actions run on an object and find their reaction through its class chain, with
 * parameters attached for the duration of the call. Contexts come from the shared Models registry
 * and are removed at the end of the tests that make them.
 */
#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace Zy = Zyv4m8p0i23502t0;
using namespace Zy;

namespace {

class Plane : public Object {
    ZYLIB_CLASS(Plane)
public:
    // The attribute is defined in the constructor, so each plane has it from the start. Tests and
    // paths reach it by number 4.
    Plane() { define<DoubleAttr>(4, u"distance"); }
};
ZY_IMPLEMENT_CLASS(Plane, Object, u"TestPlane")

class Scan : public Object {
    ZYLIB_CLASS(Scan)
public:
    Scan() = default;
};
ZY_IMPLEMENT_CLASS(Scan, Object, u"TestScan")

SmartPtr<Object> named(Object *o, const char16_t *name)
{
    // Takes over a freshly made object. The returned pointer holds it until a parent does, so
    // nothing is lost if it is never added.
    o->setName(name);
    return SmartPtr<Object>(o);
}

// root
//  +- Transform "t"
//  |   +- Plane "p1"
//  |   +- Scan "s1"
//  |       +- Plane "p2"
//  +- Folder "f"
SmartPtr<RootObject> makeTree()
{
    // The local pointers end with this function; from then on the parents alone keep the objects.
    // Transform t is added before folder f, and the visitor tests depend on that order.
    SmartPtr<RootObject> root(new RootObject);
    auto t = named(new Transform, u"t");
    auto f = named(new Folder, u"f");
    auto p1 = named(new Plane, u"p1");
    auto s1 = named(new Scan, u"s1");
    auto p2 = named(new Plane, u"p2");
    root->addChild(t.get());
    root->addChild(f.get());
    t->addChild(p1.get());
    t->addChild(s1.get());
    s1->addChild(p2.get());
    return root;
}

std::vector<String> names(const std::vector<SmartPtr<Object>> &l)
{
    std::vector<String> n;
    for (auto &o : l)
        n.push_back(o->getName());
    return n;
}

TEST(ZyLibObject, TreeRules)
{
    auto root = makeTree();
    Object *t = root->findChild(u"t");
    Object *s1 = root->findChild(u"s1", true);
    ASSERT_TRUE(t && s1);
    EXPECT_EQ(s1->findRoot(), root.get());
    EXPECT_EQ(s1->getRootObject(), root.get());
    EXPECT_TRUE(s1->isDescendandOf(root.get()));
    // No cycles, no self, no null.
    EXPECT_FALSE(s1->addChild(t));
    EXPECT_FALSE(t->addChild(t));
    EXPECT_FALSE(t->addChild(nullptr));
    // Moving a child takes it out of its former parent.
    EXPECT_TRUE(root->addChild(s1));
    // The move must show on both sides: s1 names the root as its parent, and t, which had p1 and
    // s1, is left with one child.
    EXPECT_EQ(s1->getParent(), root.get());
    EXPECT_EQ(t->numChildren(), 1);
    EXPECT_EQ(t->indexOfChild(s1), -1);
    // Unique names among siblings.
    SmartPtr<Object> dup(new Folder(u"f"));
    // A folder f exists already, so the new one is given a number and becomes "f 1" instead of
    // being refused.
    root->addChild(dup.get(), Object::MakeNameUnique);
    EXPECT_EQ(dup->getName(), String(u"f 1"));
    // False means the wanted name was not free, not that nothing happened: the object is renamed
    // all the same, to the free form "F 1".
    EXPECT_FALSE(dup->setName(u"F", Object::NameUnique)); // case-insensitive clash
    EXPECT_EQ(dup->getName(), String(u"F 1"));
    // The object itself is passed along to be left out of the comparison; otherwise its own name
    // would count as a clash.
    EXPECT_TRUE(root->isNameUnique(u"F 1", dup.get()));
}

// Depth 0 is the object the walk starts from, 1 its children, and -1 as the upper bound means no
// limit. Parents come before their children, so p2 appears before the folder f that stands beside
// t.
TEST(ZyLibObject, VisitorsTable)
{
    auto root = makeTree();
    struct Case {
        int minDepth, maxDepth;
        const ZyClass *cls;
        std::vector<String> expected;
    } cases[] = {
        {1, -1, nullptr, {u"t", u"p1", u"s1", u"p2", u"f"}},
        {0, 0, nullptr, {u"Workspace"}},
        {1, 1, nullptr, {u"t", u"f"}},
        {2, 2, nullptr, {u"p1", u"s1"}},
        {1, -1, Plane::Class(), {u"p1", u"p2"}},
    };
    for (const Case &c : cases) {
        CreateObjList list(c.minDepth, c.maxDepth, c.cls);
        root->structureVisitor(list, true);
        EXPECT_EQ(names(list.getList()), c.expected);
    }
    CollectingVisitorTemplate<Plane> planes;
    root->structureVisitor(planes);
    ASSERT_EQ(planes.collected().size(), 2u);
    EXPECT_EQ(planes.collected()[1]->getName(), String(u"p2"));

    FindObject find(u"P2");
    // The search ignores case, and VisitStop shows that the walk ended at the match instead of
    // going on through the rest of the tree.
    EXPECT_EQ(root->structureVisitor(find), VisitStop);
    ASSERT_TRUE(find.getResult());
    ConstFindObject up(u"t");
    // Walks upwards from p2 through s1 to t, so it finds an object by name among the ancestors
    // without knowing the depth.
    find.getResult()->parentVisitor(up);
    EXPECT_EQ(up.getResult(), root->findChild(u"t"));
    // Non-recursive walk sees only the direct children.
    CreateObjList direct(1, -1);
    // The maximum depth is unlimited here, so it is the false argument that keeps the walk to t
    // and f.
    root->structureVisitor(direct, false);
    EXPECT_EQ(direct.size(), 2);
}

TEST(ZyLibObject, Draw2dVisitorHandsItsResultOverAndStartsEmpty)
{
    auto root = makeTree();
    Draw2dVisitor planes([](Object *o) { return o->isKindOf(Plane::Class()); });
    root->structureVisitor(planes);
    EXPECT_EQ(planes.numResults(), 2);
    // Ownership of the list passes to the caller. The visitor goes on with an empty list, so a
    // second call gives a valid empty result and not null.
    std::unique_ptr<Draw2dVisitor::ResultList> taken = planes.takeResult();
    ASSERT_TRUE(taken);
    EXPECT_EQ(names(*taken), (std::vector<String>{u"p1", u"p2"}));
    EXPECT_EQ(planes.numResults(), 0);
    auto again = planes.takeResult();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    // The taken list keeps its objects when the tree lets them go.
    Object *p2 = root->findChild(u"p2", true);
    // After this the taken list is what still holds p2, since the tree has let it go. The root is
    // dropped next to show that the list needs nothing of the tree.
    p2->getParent()->rmChild(p2);
    root.reset();
    EXPECT_EQ((*taken)[1]->getName(), String(u"p2"));
}

TEST(ZyLibObject, TextRoundTripAndDuplicate)
{
    auto root = makeTree();
    auto *t = static_cast<Transform *>(root->findChild(u"t"));
    t->setTranslation(1.5, -2, 3);
    // A value below the top level is changed, so the check covers attributes of nested objects and
    // not merely those of the root.
    static_cast<Plane *>(root->findChild(u"p2", true))->attr<DoubleAttr>(4)->setValue(2.25);
    root->findChild(u"f")->setObjFlags(Object::Hidden);

    std::stringstream text;
    WriteContextBase w;
    ASSERT_EQ(root->writeTo(text, &w), 0);
    int result = -1;
    ReadContextBase r;
    SmartPtr<Object> back = Object::readObject(text, &r, &result);
    ASSERT_TRUE(back) << text.str();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(back->isKindOf(RootObject::Class()));
    CreateObjList all(1, -1);
    back->structureVisitor(all);
    EXPECT_EQ(names(all.getList()), (std::vector<String>{u"t", u"p1", u"s1", u"p2", u"f"}));
    auto *p2 = static_cast<Plane *>(back->findChild(u"p2", true));
    EXPECT_EQ(p2->attr<DoubleAttr>(4)->getValue(), 2.25);
    EXPECT_TRUE(back->findChild(u"f")->hasObjFlag(Object::Hidden));
    Mat4d<double> m;
    // Null as the target means up to the top of the tree. Plane p2 has no placement of its own, so
    // the 1.5 and -2 found in the last matrix row come from t, two levels up.
    ASSERT_TRUE(p2->calcTrafoTo(nullptr, m));
    EXPECT_EQ(m.m[12], 1.5);
    EXPECT_EQ(m.m[13], -2);

    // Duplicates: 2 with children, 3 without.
    SmartPtr<Object> deep(t->duplicate(2));
    SmartPtr<Object> flat(t->duplicate(3));
    // Both copies are made from t, which has p1 and s1 as children. The placement belongs to t
    // itself, so the copy still carries it.
    EXPECT_EQ(deep->numChildren(), 2);
    EXPECT_EQ(flat->numChildren(), 0);
    Mat4d<double> dm;
    deep->getLocalTrafo(dm);
    EXPECT_EQ(dm.m[12], 1.5);
}

// The automatic-name mark is an object flag: written with the others, read
// back, copied; a text from before it knew the mark reads without it.
TEST(ZyLibObject, AutomaticNameMarkIsKeptAndOlderTextsHaveNone)
{
    auto root = makeTree();
    Object *p1 = root->findChild(u"p1", true);
    Object *p2 = root->findChild(u"p2", true);
    setAutomaticName(*p1, true);
    // The mark is switched on and off on an object that is also hidden, so clearing it by
    // resetting all flags would be noticed.
    p2->setObjFlags(Object::Hidden);
    setAutomaticName(*p2, true);
    setAutomaticName(*p2, false);
    EXPECT_TRUE(hasAutomaticName(*p1));
    EXPECT_FALSE(hasAutomaticName(*p2));
    EXPECT_EQ(p2->getObjFlags(), unsigned(Object::Hidden)) << "switching the mark leaves the other flags";

    std::stringstream text;
    WriteContextBase w;
    ASSERT_EQ(root->writeTo(text, &w), 0);
    // The number 16 is the mark standing alone among the flags. The test fixes it because stored
    // texts contain it: changing the value would make old files read differently.
    EXPECT_NE(text.str().find("TestPlane \"p1\" {\n      objflags 16\n"), std::string::npos) << text.str();
    int result = -1;
    ReadContextBase r;
    SmartPtr<Object> back = Object::readObject(text, &r, &result);
    ASSERT_TRUE(back) << text.str();
    EXPECT_TRUE(hasAutomaticName(*back->findChild(u"p1", true)));
    EXPECT_FALSE(hasAutomaticName(*back->findChild(u"p2", true)));
    // The duplicate belongs to the caller, so it is put into a pointer at once and released at the
    // end of the statement.
    EXPECT_TRUE(hasAutomaticName(*SmartPtr<Object>(back->findChild(u"p1", true)->duplicate(3))));

    std::istringstream old("RootObject \"w\" { Transform \"t\" { TestPlane \"p1\" { } } }");
    back = Object::readObject(old, nullptr, &result);
    ASSERT_TRUE(back);
    EXPECT_FALSE(hasAutomaticName(*back->findChild(u"p1", true)));
}

TEST(ZyLibObject, DamagedTextFailsWithoutCrash)
{
    auto root = makeTree();
    std::stringstream text;
    WriteContextBase w;
    ASSERT_EQ(root->writeTo(text, &w), 0);
    const std::string full = text.str();
    // Every cut of the text either fails cleanly or (cut after the end) reads.
    for (size_t cut = 0; cut < full.size(); cut += 7) {
        std::istringstream in(full.substr(0, cut));
        int result = 0;
        SmartPtr<Object> o = Object::readObject(in, nullptr, &result);
        EXPECT_FALSE(o) << cut;
        EXPECT_NE(result, 0);
    }
    // An unknown class inside is skipped with a warning, the rest is read.
    std::istringstream odd("RootObject \"w\" { NoSuchClass \"x\" { a { value 1 } } Folder \"f\" { } }");
    ReadContextBase r;
    int result = 0;
    SmartPtr<Object> o = Object::readObject(odd, &r, &result);
    ASSERT_TRUE(o);
    // Code 23 is a warning and counts as success in filterErrorCode, so a caller has to look at
    // the object and the warnings, not just compare the result with 0.
    EXPECT_EQ(result, 23);
    EXPECT_EQ(o->numChildren(), 1);
    EXPECT_FALSE(r.warnings.empty());
}

// The steps run on one selection, so each expected list follows from the row before. Toggling p1
// takes it out of {p1, p2}; toggling it again appends it at the end, giving {p2, p1}. Adding p2
// when it is already selected makes no second entry.
TEST(ZyLibObject, SelectActionModes)
{
    auto root = makeTree();
    Object *p1 = root->findChild(u"p1", true);
    Object *p2 = root->findChild(u"p2", true);
    SelectionList &sel = root->getCurrentSelection();
    struct Step {
        Object *obj;
        int mode;
        std::vector<Object *> expected;
    } steps[] = {
        {p1, SelectionModeInfo::Replace, {p1}},
        {p2, SelectionModeInfo::Add, {p1, p2}},
        {p1, SelectionModeInfo::Toggle, {p2}},
        {p1, SelectionModeInfo::Toggle, {p2, p1}},
        {p2, SelectionModeInfo::Replace, {p2}},
        {p2, SelectionModeInfo::Add, {p2}},
    };
    SmartPtr<SelectionModeInfo> info(new SelectionModeInfo);
    for (const Step &s : steps) {
        info->setMode(s.mode);
        EXPECT_EQ(s.obj->runAction(AttrStrings::Select, info.get()), Observer::Done);
        // The size is asserted first, so the loop below does not ask for entries that are not
        // there.
        ASSERT_EQ(sel.size(), int(s.expected.size()));
        for (size_t i = 0; i < s.expected.size(); ++i)
            EXPECT_EQ(sel.get(int(i)), s.expected[i]);
        // The parameters are gone once the action ran.
        EXPECT_TRUE(s.obj->actionAttr()->notifyInfos().empty());
    }
    // Without an info the object replaces the selection.
    p1->runAction(AttrStrings::Select);
    EXPECT_EQ(sel.size(), 1);
    EXPECT_EQ(sel.get(0), p1);
}

// A workspace that is closed or replaced goes with its whole tree, also when
// its selections hold the root itself.
TEST(ZyLibObject, ATreeLetGoByItsContextGoesWhateverIsSelected)
{
    struct Root : RootObject {
        bool *gone = nullptr;
        // Sets the caller's flag when the root is destroyed. The pointer must therefore be filled
        // in before the root can go, which is done directly after it is made.
        ~Root() override { *gone = true; }
    };
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "closed");
        bool gone = false;
        const int id = Models::instance()->newContext(u"test", false, false);
        SmartPtr<ModelContext> ctx = Models::instance()->context(id);
        ASSERT_TRUE(ctx);
        // A plain pointer is kept on purpose: a counted one here would hold the root and hide
        // whether the context let it go.
        auto *root = new Root;
        root->gone = &gone;
        ctx->setRoot(root);
        SmartPtr<Object> scan(new Scan);
        root->addChild(scan.get());
        // The root now holds a selection that holds the root, a cycle that reference counting
        // alone would never free. Letting go of the tree has to break it, in both selections.
        root->getCurrentSelection().set({SmartPtr<Object>(root), scan});
        root->getCurrentSelection2d().add(root);
        scan = nullptr;
        if (replaced)
            ctx->createModel();
        // The test's own reference to the context goes first; otherwise the context could outlive
        // its removal from the registry and keep its root.
        ctx = nullptr;
        Models::instance()->rmContext(id);
        EXPECT_TRUE(gone);
    }
}

// Both reactions fit a plane, since Plane derives from Object. For p1 the one registered for Plane
// runs alone; s1 is no plane and falls back to the one for Object. The lambdas refer to seen and
// objectCalls, which are declared first and so outlive the registrations.
TEST(ZyLibObject, NearestClassReactionWinsAndSeesInfos)
{
    auto root = makeTree();
    Object *p1 = root->findChild(u"p1", true);
    Object *s1 = root->findChild(u"s1", true);
    String seen;
    int objectCalls = 0;
    ActionRegistration onObject(AttrStrings::Import, Object::Class(), [&](Object &, Attribute &, Observer *) {
        ++objectCalls;
        return int(Action::Done);
    });
    ActionRegistration onPlane(AttrStrings::Import, Plane::Class(), [&](Object &o, Attribute &a, Observer *) {
        // Parameters are looked up by their type on the attribute that triggered the action, and
        // null is expected when the caller gave none.
        auto *m = a.lookupNotifyInfo<InfoStringMap>();
        seen = o.getName() + u":" + (m ? m->getInfo(u"path") : String(u"-"));
        return int(Action::Done);
    });
    SmartPtr<InfoStringMap> params(new InfoStringMap);
    params->setInfo(u"path", u"/tmp/a.xyz");
    EXPECT_EQ(p1->runAction(AttrStrings::Import, params.get()), Observer::Done);
    EXPECT_EQ(seen, String(u"p1:/tmp/a.xyz"));
    EXPECT_EQ(objectCalls, 0);
    EXPECT_EQ(s1->runAction(AttrStrings::Import), Observer::Done);
    EXPECT_EQ(objectCalls, 1);
    // No reaction for a key: not done.
    EXPECT_EQ(s1->runAction(AttrStrings::ExportScanPoints), Observer::NotDone);
}

// The framework's fallback reaction runs only when no ordinary reaction
// exists in the object's class chain, even one of a base class: a fallback
// for planes yields to a program reaction for every object, and takes over
// again once that one is gone.
TEST(ZyLibObject, FallbackReactionsYieldToOrdinaryOnes)
{
    auto root = makeTree();
    Object *p1 = root->findChild(u"p1", true);
    Object *s1 = root->findChild(u"s1", true);
    std::vector<std::string> calls;
    // Makes a reaction that notes who ran and on which object. The name is captured by value
    // because it is a parameter that ends with the outer call, while the list is shared by
    // reference.
    auto record = [&calls](const char *who) {
        return [&calls, who](Object &o, Attribute &, Observer *) {
            calls.push_back(std::string(who) + ":" + o.getName().toQString().toStdString());
            return int(Action::Done);
        };
    };
    ActionRegistration fallback(ActionRegistration::Fallback{}, AttrStrings::Open, Plane::Class(),
                                record("framework"));
    EXPECT_EQ(p1->runAction(AttrStrings::Open), Observer::Done);
    EXPECT_EQ(s1->runAction(AttrStrings::Open), Observer::NotDone); // no plane, no reaction
    {
        // This reaction is registered for the base class, further from Plane than the fallback,
        // and still wins. It ends with the inner block, after which the fallback answers for p1
        // again.
        ActionRegistration program(AttrStrings::Open, Object::Class(), record("program"));
        EXPECT_EQ(p1->runAction(AttrStrings::Open), Observer::Done);
        EXPECT_EQ(s1->runAction(AttrStrings::Open), Observer::Done);
    }
    EXPECT_EQ(p1->runAction(AttrStrings::Open), Observer::Done);
    EXPECT_EQ(calls, (std::vector<std::string>{"framework:p1", "program:p1", "program:s1", "framework:p1"}));
}

TEST(ZyLibObject, PathRoundTrip)
{
    auto root = makeTree();
    // A dot also separates an object from its attribute in a path, as in "p2.nosuch", so a name
    // with a dot checks that the two are kept apart.
    SmartPtr<Object> dotted(new Folder(u"scan.1"));
    root->findChild(u"f")->addChild(dotted.get());
    Object *p2 = root->findChild(u"p2", true);
    Attribute *dist = p2->getAttribute(4);
    struct Case {
        Observer *target;
    } cases[] = {{root.get()}, {p2}, {dotted.get()}, {dist}, {p2->actionAttr()}};
    for (const Case &c : cases) {
        const String path = c.target->inqObjPath();
        SCOPED_TRACE(path.toUtf8());
        // The lookup starts at p2 for targets all over the tree, because a path begins with the
        // root's name and does not depend on the object asked.
        EXPECT_EQ(p2->inqObserver(path), c.target);
    }
    EXPECT_EQ(p2->inqObjPath(), String(u"Workspace/t/s1/p2"));
    EXPECT_EQ(root->inqObserver(u"Workspace/t/nothing"), nullptr);
    EXPECT_EQ(root->inqObserver(u"Other/t"), nullptr);
    EXPECT_EQ(root->inqObserver(u"Workspace/t/s1/p2.nosuch"), nullptr);
    EXPECT_EQ(root->inqObserver(String()), nullptr);
}

TEST(ZyLibAttrStrings, KeysAndTokensAreOneTable)
{
    // The numbers include both ends of the range, 0 and 255; the next ones outside, -1 and 256,
    // must give an empty key and not read past the table.
    for (int n : {0, 10, 15, 20, 31, 32, 33, 50, 63, 64, 117, 150, 151, 255}) {
        const String k = AttrStrings::key(n);
        EXPECT_FALSE(k.isEmpty());
        EXPECT_EQ(AttrStrings::token(k), n);
        EXPECT_EQ(AttrStrings::token(k.toLower()), n);
    }
    EXPECT_TRUE(AttrStrings::key(-1).isEmpty());
    EXPECT_TRUE(AttrStrings::key(256).isEmpty());
    EXPECT_EQ(AttrStrings::token(u"not a key"), -1);
    EXPECT_EQ(AttrStrings::token(String()), -1);
}

} // namespace

// What the workspace stores changing marks its context modified, whoever
// changes it: objects added, removed, renamed, re-flagged or placed, a
// stored attribute given a new value. Selections, actions, notices, writes
// of the value held, temporary objects and trees of no context leave it.
TEST(ZyLibObject, ChangesOfTheStoredFormMarkTheContextModified)
{
    const int id = Models::instance()->newContext(u"marks", false, false);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    ASSERT_TRUE(ctx);
    SmartPtr<RootObject> root = makeTree();
    // The tree is built before it is given to the context, so neither building it nor attaching it
    // may set the mark.
    ctx->setRoot(root.get());
    EXPECT_FALSE(ctx->isModified()) << "a tree coming in is no change";
    Object *t = root->findChild(u"t", true), *p1 = root->findChild(u"p1", true), *f = root->findChild(u"f");
    auto *distance = p1->attr<DoubleAttr>(4);
    // The matrix is made by a lambda called on the spot, so it can be const. Two rows below use
    // it: the first moves t, the second stores the same placement and must leave the mark alone.
    const Mat4d<double> moved = [] {
        Mat4d<double> m = Mat4d<double>::identity();
        m.m[12] = 2.0;
        return m;
    }();
    // Held here as well, because the rows add it to the folder, remove it and add it again;
    // without this reference the removal would destroy it.
    SmartPtr<Object> temporary(new Plane);
    temporary->setObjFlags(Object::Temporary);
    // The rows run in order on one tree and rely on what earlier ones left behind. Renaming to
    // "wall" marks the first time and not the second, and touch marks after storeQuietly has put
    // in 4.5 but not when called alone.
    const struct Case {
        const char *what;
        std::function<void()> change;
        bool marks;
    } cases[] = {
        {"child added", [&] { f->addChild(new Plane); }, true},
        {"child removed", [&] { f->rmChild(f->getChild(0)); }, true},
        {"renamed", [&] { p1->setName(u"wall"); }, true},
        {"renamed to its name", [&] { p1->setName(u"wall"); }, false},
        {"hidden", [&] { p1->setObjFlags(Object::Hidden); }, true},
        {"in registration", [&] { t->setUsedForRegistration(true); }, true},
        {"placed", [&] { t->setLocalTrafo(moved); }, true},
        {"placed where it is", [&] { t->setLocalTrafo(moved); }, false},
        {"stored attribute", [&] { distance->setValue(2.5); }, true},
        {"stored attribute, same value", [&] { distance->setValue(2.5); }, false},
        {"stored attribute from text", [&] { distance->assignFrom(u"3.5"); }, true},
        {"stored quietly, told later", [&] { distance->storeQuietly(4.5); distance->touch(); }, true},
        {"touched alone", [&] { distance->touch(); }, false},
        {"selected", [&] { p1->runAction(AttrStrings::Select); }, false},
        {"notice", [&] { p1->postNotice(AttrStrings::ChildrenChanged); }, false},
        {"temporary object added", [&] { f->addChild(temporary.get()); }, false},
        {"below a temporary object", [&] { temporary->addChild(new Plane); }, false},
        {"temporary object removed", [&] { f->rmChild(temporary.get()); }, false},
        {"temporary object made lasting", [&] { f->addChild(temporary.get()); temporary->setObjFlags(0); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The mark is cleared before each change, so a row cannot pass because of what an earlier
        // one did.
        ctx->setModified(false);
        c.change();
        EXPECT_EQ(ctx->isModified(), c.marks);
    }
    // A tree no context holds marks nothing (a workspace being read).
    ctx->setModified(false);
    // This tree has the same shape but no context. Its changes must not be credited to some other
    // context that happens to exist.
    SmartPtr<RootObject> loose = makeTree();
    loose->findChild(u"f")->addChild(new Plane);
    loose->findChild(u"t")->setLocalTrafo(moved);
    EXPECT_FALSE(ctx->isModified());
    ctx = nullptr;
    Models::instance()->rmContext(id);
}

// A watch apart from one object (a scan being recorded) counts every other
// change of the workspace and every setting of the mark (a save), not the
// object's own changes nor those below it; an object moved out of it or
// into it changes another place too. None counted, the workspace is as it
// was once the object has left again.
TEST(ZyLibObject, AWatchApartFromAnObjectCountsEveryOtherChange)
{
    const int id = Models::instance()->newContext(u"watch", false, false);
    SmartPtr<ModelContext> ctx = Models::instance()->context(id);
    ASSERT_TRUE(ctx);
    SmartPtr<RootObject> root = makeTree();
    ctx->setRoot(root.get());
    Object *t = root->findChild(u"t", true), *s1 = root->findChild(u"s1", true), *f = root->findChild(u"f");
    Object *p1 = root->findChild(u"p1", true), *p2 = root->findChild(u"p2", true);
    const SmartPtr<Object> held(s1); // while out of the tree
    // The rows share one tree and their order matters: p2 has to be below s1 when its attribute is
    // changed and when it is moved out, and p1 is still under t until it is moved in.
    const struct Case {
        const char *what;
        std::function<void()> change;
        bool counted;
    } cases[] = {
        {"the object renamed", [&] { s1->setName(u"Scan001"); }, false},
        {"a child added below it", [&] { s1->addChild(new Plane); }, false},
        {"its child's attribute", [&] { p2->attr<DoubleAttr>(4)->setValue(1.5); }, false},
        {"the object removed", [&] { t->rmChild(s1); }, false},
        {"the object added again", [&] { t->addChild(s1); }, false},
        {"a sibling renamed", [&] { p1->setName(u"wall"); }, true},
        {"its parent placed", [&] {
             // Placing t moves s1 along with it, yet the change belongs to the parent, which lies
             // outside the watched object, so it counts.
             Mat4d<double> m = Mat4d<double>::identity();
             m.m[13] = 3.0;
             t->setLocalTrafo(m);
         }, true},
        {"an object made elsewhere", [&] { f->addChild(new Plane); }, true},
        {"a child moved out of it", [&] { f->addChild(p2); }, true},
        {"an object moved into it", [&] { s1->addChild(p1); }, true},
        {"the mark set", [&] { ctx->setModified(true); }, true},
        {"the mark cleared (saved)", [&] { ctx->setModified(false); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The watch begins right before the change and ends right after it, so its count covers
        // this row alone.
        const int watch = ctx->watchMarksApart(s1);
        // This second watch leaves out f instead of s1 and runs at the same time. If the two
        // shared their state, the excluded object or the count of the first would be wrong.
        const int other = ctx->watchMarksApart(f); // watches are apart from each other
        c.change();
        EXPECT_EQ(ctx->endMarkWatch(watch) != 0, c.counted);
        ctx->endMarkWatch(other);
    }
    // Answering 1 errs towards having changed: a caller with an id that is not known must not
    // conclude that the workspace is as it was.
    EXPECT_EQ(ctx->endMarkWatch(12345), 1u) << "an unknown watch counts as changed";
    ctx = nullptr;
    Models::instance()->rmContext(id);
}
