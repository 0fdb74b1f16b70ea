/*
 * Implements a tree of named objects with walks, placement, copies, actions and a text form. A
 * parent holds counted references to its children, while a child points back with a plain pointer
 * that addChild, rmChild and the destructor keep in step. Edits are reported by noteModelChange
 * and noteStoredChange, which climb to the root for its context, so the reporting object must be
 * linked in the tree at that moment. Reading recurses between readFrom and readItem, one pair of
 * calls per nested object. An action travels from runAction through attribute 1 to
 * attributeChanged, which leaves its result in m_lastActionResult.
 */
#include <zylib/model/Object.h>
#include <zylib/model/Action.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/ReadLimits.h>

#include <algorithm>
#include <utility>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(Object, AttrContainer, u"Object")

namespace {
// A new instance of `cls`; null when there is no class or it makes no Object.
Object *createObjectOfClass(const ZyClass *cls)
{
    BaseNode *made = cls ? cls->create() : nullptr;
    Object *obj = classCast<Object>(made);
    // The class may make a node that is no Object; nothing owns it yet, so it is deleted here.
    if (!obj)
        delete made;
    return obj;
}
} // namespace

// ---- visitors

int FindObject::visit(Object *obj)
{
    // An empty name and a null class each match everything, so with neither set every visited
    // object is collected.
    if ((m_name.isEmpty() || obj->getName().equalsIgnoreCase(m_name)) && (!m_class || obj->isKindOf(m_class))) {
        m_results.push_back(obj);
        // A negative limit never stops the walk; a limit of 1 stops it at the first match.
        if (m_max >= 0 && int(m_results.size()) >= m_max)
            return VisitStop;
    }
    return VisitContinue;
}

int ConstFindObject::visit(const Object *obj)
{
    if ((m_name.isEmpty() || obj->getName().equalsIgnoreCase(m_name)) && (!m_class || obj->isKindOf(m_class))) {
        m_results.push_back(obj);
        if (m_max >= 0 && int(m_results.size()) >= m_max)
            return VisitStop;
    }
    return VisitContinue;
}

int CreateObjList::visit(Object *obj)
{
    // Without a given start, the first object visited becomes the start; in a pre-order walk that
    // is the object the walk began at.
    if (!m_start)
        m_start = obj;
    int depth = 0;
    // Counts the steps up to the start, which has depth 0, its child 1 and its grandchild 2. With
    // m_min and m_max both 1, just the direct children are listed.
    for (const Object *o = obj; o && o != m_start; o = o->getParent())
        ++depth;
    if (depth >= m_min && (m_max < 0 || depth <= m_max) && (!m_class || obj->isKindOf(m_class)))
        m_list.emplace_back(obj);
    return VisitContinue;
}

int Draw2dVisitor::visit(Object *obj)
{
    if (obj && (!m_accepts || m_accepts(obj))) {
        if (!m_result)
            m_result = std::make_unique<ResultList>();
        m_result->emplace_back(obj);
    }
    return VisitContinue;
}

std::unique_ptr<Draw2dVisitor::ResultList> Draw2dVisitor::takeResult()
{
    // Moving the list out leaves m_result null, so a later visit begins a new list. Without hits
    // the caller gets an empty list, not null.
    return m_result ? std::move(m_result) : std::make_unique<ResultList>();
}

// ---- Object

Object::Object()
{
    // Derived classes define their own attributes in their constructors.
    define<StringAttr>(AttrAction, u"action", NotifyContainer | NotPersistent);
    // Both attributes are NotPersistent, so attributeChanged does not count setting them as a
    // change of the stored workspace.
    define<StringAttr>(AttrNotice, u"notice", NotifyContainer | NotPersistent);
}

Object::~Object()
{
    // A child that others still reference outlives its parent and must not keep a pointer to it.
    for (auto &c : m_children)
        c->m_parent = nullptr;
}

bool Object::setName(const String &name, int flags)
{
    if (hasObjFlag(Locked))
        return false;
    if ((flags & NameUnique) && m_parent && !m_parent->isNameUnique(name, this)) {
        const String unique = m_parent->makeUniqueChildName(name, this);
        // Compared before the assignment: when the unique name is the one the object already had,
        // the stored form stays the same and the workspace is not marked modified.
        const bool renamed = m_name != unique;
        m_name = unique;
        noteModelChange();
        if (renamed)
            noteStoredChange();
        return false;
    }
    if (m_name != name) {
        m_name = name;
        noteModelChange();
        noteStoredChange();
    }
    return true;
}

String Object::getDisplayName() const
{
    return m_name.isEmpty() ? getAutomaticName() : m_name;
}

String Object::getAutomaticName() const
{
    const String base = getClassType()->getName();
    if (!m_parent)
        return base;
    // Stored names are compared, not display names, so an unnamed object does not clash with
    // itself here.
    return m_parent->makeUniqueChildName(base);
}

bool Object::isNameUnique(const String &name, const Object *except) const
{
    for (const auto &c : m_children)
        if (c.get() != except && c->m_name.equalsIgnoreCase(name))
            return false;
    return true;
}

String Object::makeUniqueChildName(const String &base, const Object *except) const
{
    if (isNameUnique(base, except))
        return base;
    String candidate = base;
    // Bounded: there are fewer children than candidates tried.
    for (size_t i = 0; i <= m_children.size(); ++i) {
        // Each step counts on from the last candidate. With 3 children up to 4 candidates are
        // tried, and 3 names cannot block 4 different ones.
        candidate = candidate.incrementIndex();
        if (isNameUnique(candidate, except))
            return candidate;
    }
    return candidate;
}

String Object::inqObjPath() const
{
    String path;
    // The recursion puts the root first: a child "Part" below a root "World" gives "World/Part".
    // Unnamed objects appear with their automatic name, which resolvePath compares as well.
    if (m_parent)
        path = m_parent->inqObjPath() + u"/";
    path << getDisplayName();
    return path;
}

namespace {
const Object *resolvePath(const Object *root, const std::vector<String> &parts)
{
    // The first part must name the root itself. Each further part picks the first child with that
    // display name, ignoring case, and a part without a match ends the search with null.
    if (parts.empty() || !root->getDisplayName().equalsIgnoreCase(parts.front()))
        return nullptr;
    const Object *o = root;
    for (size_t i = 1; i < parts.size() && o; ++i) {
        const Object *next = nullptr;
        for (const auto &c : o->children())
            if (c->getDisplayName().equalsIgnoreCase(parts[i])) {
                next = c.get();
                break;
            }
        o = next;
    }
    return o;
}
} // namespace

// The whole path is tried as an object first, so an object whose name contains a dot wins over an
// attribute. Otherwise "World/Part.b.c" is split at the last dot, into the object "Part.b" and its
// attribute "c".
Observer *Object::inqObserver(const String &path) const
{
    std::vector<String> parts;
    splitString(path, parts, u'/');
    const Object *root = findRoot();
    if (const Object *o = resolvePath(root, parts))
        return const_cast<Object *>(o);
    // Else a final ".name" addresses an attribute of the object.
    if (parts.empty())
        return nullptr;
    const int dot = parts.back().findLast(u'.');
    // Without a dot, or with nothing before it, there is no object name to look up.
    if (dot <= 0)
        return nullptr;
    const String attrName = parts.back().substr(dot + 1);
    parts.back() = parts.back().substr(0, dot);
    const Object *o = resolvePath(root, parts);
    return o ? o->getAttribute(attrName) : nullptr;
}

Object *Object::getChild(int i) const
{
    return (i >= 0 && size_t(i) < m_children.size()) ? m_children[size_t(i)].get() : nullptr;
}

int Object::indexOfChild(const Object *child) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return int(i);
    return -1;
}

// Adding an object that is already a child here takes it out and inserts it again, so it moves to
// the end, or to the front with AddFront.
bool Object::addChild(Object *child, int flags)
{
    // Accepting the object itself or one of its ancestors would close a loop, and the walks up to
    // the root would never end.
    if (!child || child == this || isDescendandOf(child))
        return false;
    // The former parent may hold the last reference, and rmChild gives it up before the new parent
    // has taken one.
    SmartPtr<Object> keep(child);
    if (child->m_parent)
        child->m_parent->rmChild(child);
    // The name is set directly, so a Locked child is renamed too. An unnamed child counts as a
    // clash when another child is unnamed, and then gets a name built from its class.
    if ((flags & MakeNameUnique) && !isNameUnique(child->m_name))
        child->m_name = makeUniqueChildName(child->m_name.isEmpty() ? String(child->getClassType()->getName())
                                                                     : child->m_name);
    if (flags & AddFront)
        m_children.insert(m_children.begin(), keep);
    else
        m_children.push_back(keep);
    child->m_parent = this;
    structureChanged(child, true);
    noteModelChange();
    // Reported from the child once it is linked: the climb reaches the new root, and a Temporary
    // child leaves the workspace unmodified.
    child->noteStoredChange();
    if (flags & NotifyParent)
        postNotice(AttrStrings::ChildrenChanged);
    return true;
}

bool Object::rmChild(Object *child)
{
    const int i = indexOfChild(child);
    if (i < 0)
        return false;
    // Keeps the child alive for structureChanged after the list has dropped its reference.
    SmartPtr<Object> keep(child);
    // Must come before the unlinking, since the climb to the context starts at the child and needs
    // its parent pointer.
    child->noteStoredChange();
    m_children.erase(m_children.begin() + i);
    child->m_parent = nullptr;
    structureChanged(child, false);
    noteModelChange();
    return true;
}

void Object::remove()
{
    if (!m_parent)
        return;
    // The parent's reference may be the last one, and the action attribute is still used after
    // rmChild. An object that nobody counts is not held, as letting go of that single reference
    // would delete it.
    SmartPtr<Object> keep(refCount() > 0 ? this : nullptr);
    m_parent->rmChild(this);
    // Whoever shows the object (a view of it) hears that it goes away.
    if (StringAttr *a = actionAttr())
        a->setValue(AttrStrings::key(AttrStrings::EndOfObject));
}

void Object::structureChanged(Object *, bool)
{
}

Object *Object::findRoot() const
{
    const Object *o = this;
    while (o->m_parent)
        o = o->m_parent;
    return const_cast<Object *>(o);
}

RootObject *Object::getRootObject() const
{
    // Null for a loose tree whose topmost object is no RootObject; such a tree has no context to
    // report to.
    return classCast<RootObject>(findRoot());
}

bool Object::isDescendandOf(const Object *ancestor) const
{
    // Starts at the parent, so an object is not its own descendant.
    for (const Object *p = m_parent; p; p = p->m_parent)
        if (p == ancestor)
            return true;
    return false;
}

Object *Object::findChild(const String &name, bool recursive) const
{
    // All direct children are checked before any deeper level, so a direct child wins over a
    // deeper one of the same name. Unnamed objects are not found by their automatic name.
    for (const auto &c : m_children)
        if (c->m_name.equalsIgnoreCase(name))
            return c.get();
    if (recursive)
        for (const auto &c : m_children)
            if (Object *o = c->findChild(name, true))
                return o;
    return nullptr;
}

namespace {
template <typename O, typename V>
int walk(O *obj, V &v, bool recursive, bool top)
{
    if (const int r = v.visit(obj))
        return r;
    // A walk that is not recursive still covers the direct children of its starting object; it
    // ends below them.
    if (!recursive && !top)
        return 0;
    // A copy of the child list: the visitor may change the tree.
    const std::vector<SmartPtr<Object>> kids = obj->children();
    // The copy was taken after the visit of obj, so children added by that visit are walked too. A
    // child removed by a sibling's visit stays alive in the copy and is still visited.
    for (const auto &c : kids)
        if (const int r = walk<O, V>(c.get(), v, recursive, false))
            return r;
    return 0;
}
} // namespace

int Object::structureVisitor(GeneralVisitor<Object *> &v, bool recursive)
{
    return walk<Object>(this, v, recursive, true);
}

int Object::structureVisitor(GeneralVisitor<const Object *> &v, bool recursive) const
{
    return walk<const Object>(this, v, recursive, true);
}

int Object::parentVisitor(GeneralVisitor<Object *> &v)
{
    // The parent is read after the visit, so a visitor that moves the object also changes the way
    // up.
    for (Object *o = this; o; o = o->m_parent)
        if (const int r = v.visit(o))
            return r;
    return 0;
}

int Object::parentVisitor(GeneralVisitor<const Object *> &v) const
{
    for (const Object *o = this; o; o = o->m_parent)
        if (const int r = v.visit(o))
            return r;
    return 0;
}

int Object::classTypeVisitor(const ZyClass *cls, GeneralVisitor<Object *> &v)
{
    // An object of another class answers 0, so the walk goes on to the objects below it. A null
    // class lets every object through.
    LambdaVisitor filter([&](Object *o) { return (cls && !o->isKindOf(cls)) ? 0 : v.visit(o); });
    return structureVisitor(filter, true);
}

bool Object::getLocalTrafo(Mat4d<double> &) const
{
    return false;
}

bool Object::setLocalTrafo(const Mat4d<double> &)
{
    return false;
}

Mat4d<double> Object::calcTrafoToRoot() const
{
    Mat4d<double> acc = Mat4d<double>::identity();
    // With row vectors each parent's matrix is multiplied on the right. An object shifted by
    // (1,0,0) in a parent shifted by (0,2,0) has its origin at (1,2,0) in the root. Objects
    // without a transformation of their own are passed over as identity.
    for (const Object *o = this; o; o = o->m_parent) {
        Mat4d<double> local;
        if (o->getLocalTrafo(local)) {
            Mat4d<double> next;
            Mat4d<double>::multiply(next, acc, local);
            acc = next;
        }
    }
    return acc;
}

bool Object::calcTrafoTo(const Object *target, Mat4d<double> &result) const
{
    const Mat4d<double> mine = calcTrafoToRoot();
    if (!target) {
        result = mine;
        return true;
    }
    Mat4d<double> inv = target->calcTrafoToRoot();
    try {
        inv.invert();
    } catch (const std::exception &) {
        return false;
    }
    // Goes up to the root and from there down into the target: an object at x = 5 seen from a
    // target at x = 2 is at x = 3. When the inversion fails, result is left as it was.
    Mat4d<double>::multiply(result, mine, inv);
    return true;
}

void Object::setObjFlags(unsigned f)
{
    // The exclusive or leaves the bits that differ: going from 0x2 to 0xA gives 0x8, so Hidden is
    // unchanged and Temporary is new.
    const bool hiddenChanged = ((m_objFlags ^ f) & Hidden) != 0;
    const unsigned old = std::exchange(m_objFlags, f);
    if (hiddenChanged)
        noteModelChange();
    // An object made temporary leaves the stored form, one no longer
    // temporary joins it: its parent's part changed.
    if ((old ^ f) & Temporary) {
        // Reporting from this object would stop at its own Temporary flag when it has just been
        // set, so the parent reports.
        if (m_parent)
            m_parent->noteStoredChange();
    } else if (old != f) {
        noteStoredChange();
    }
}

void Object::noteModelChange() const
{
    if (RootObject *root = getRootObject())
        if (ModelContext *c = root->getContext())
            c->modelChanged();
}

void Object::noteStoredChange() const
{
    const Object *o = this;
    // One Temporary object anywhere on the way up, this one included, ends the report. The topmost
    // object itself is not tested.
    for (; o->m_parent; o = o->m_parent)
        if (o->hasObjFlag(Temporary))
            return;
    if (const RootObject *root = classCast<const RootObject>(o))
        if (ModelContext *c = root->getContext())
            c->storedFormChanged(this);
}

void Object::setUsedForRegistration(bool on)
{
    const unsigned old = m_objFlags;
    m_objFlags = on ? (m_objFlags | RegistrationScope) : (m_objFlags & ~unsigned(RegistrationScope));
    if (old != m_objFlags)
        noteStoredChange();
}

// The copy has no parent, and the caller takes it over. A child whose class cannot make an
// instance is left out together with everything below it.
Object *Object::duplicate(int createType) const
{
    Object *copy = createObjectOfClass(getClassType());
    if (!copy)
        return nullptr;
    copy->copyAttributes(*this);
    copy->copyOwnData(*this);
    // Name and flags are set directly, because setName would refuse once Locked is copied.
    copy->m_name = m_name;
    copy->m_objFlags = m_objFlags;
    if (createType != 3) {
        for (const auto &c : m_children)
            if (Object *cc = c->duplicate(createType))
                copy->addChild(cc);
    }
    return copy;
}

void Object::copyOwnData(const Object &)
{
}

int Object::runAction(int key, ObserverInfo *info, Observer *source)
{
    StringAttr *a = actionAttr();
    if (!a)
        return NoContainer;
    // The reaction may clear the notify infos; this reference keeps info valid until the call
    // returns.
    SmartPtr<ObserverInfo> keepInfo(info);
    if (info)
        a->addNotifyInfo(info);
    // Preset, because attributeChanged overwrites it only when a reaction runs during setValue;
    // otherwise an older action's result would be returned.
    m_lastActionResult = NotDone;
    if (!a->setValue(AttrStrings::key(key), source))
        return NotDone;
    return m_lastActionResult;
}

void Object::postNotice(int key, Observer *source)
{
    if (StringAttr *a = noticeAttr())
        a->setValue(AttrStrings::key(key), source);
}

void Object::attributeChanged(Attribute *attr, Observer *source)
{
    // The second test makes sure the attribute is the one this object holds under that number, not
    // one of another container.
    if (attr && attr->getNumber() == AttrAction && attr == getAttribute(AttrAction)) {
        // The action may remove this object from its tree, and its members are used afterwards.
        SmartPtr<Object> keep(refCount() > 0 ? this : nullptr);
        const int key = AttrStrings::token(attr->getValueString());
        m_lastActionResult = key < 0 ? int(NotDone) : ActionContainer::the().execute(key, *this, *attr, source);
    }
    // A stored attribute given a new value changes the workspace.
    if (attr && attr->touchChangedValue() && !(relationFlags(attr->getNumber()) & NotPersistent)
        && attr == getAttribute(attr->getNumber()))
        noteStoredChange();
    AttrContainer::attributeChanged(attr, source);
}

// ---- text form

int Object::writeTo(std::ostream &out, WriteContextBase *ctx) const
{
    if (!ctx)
        return RC_MISSING_ARGUMENT;
    // A temporary object counts as written without output, which leaves out everything below it as
    // well.
    if (hasObjFlag(Temporary))
        return 0;
    // Two spaces per level: an object at depth 2 is indented by 4, its flags by 6.
    const std::string indent(size_t(ctx->depth) * 2, ' ');
    out << "\n" << indent << getClassType()->getName().toUtf8() << " ";
    DataOutFormat<String>::put(out, m_name);
    out << " {";
    ++ctx->depth;
    if (m_objFlags & ~unsigned(Temporary))
        out << "\n" << indent << "  objflags " << m_objFlags;
    int r = writeOwnData(out, ctx);
    if (filterErrorCode(r) == 0)
        r = writeAttributes(out, ctx);
    if (filterErrorCode(r) == 0)
        r = writeChildren(out, ctx);
    // Depth and closing brace are restored even after a failure, so the caller's context stays
    // balanced; the error is returned afterwards.
    --ctx->depth;
    out << "\n" << indent << "}";
    if (filterErrorCode(r) != 0)
        return r;
    return out ? 0 : RC_WRITE_FAILED;
}

int Object::writeOwnData(std::ostream &, WriteContextBase *) const
{
    return 0;
}

int Object::writeChildren(std::ostream &out, WriteContextBase *ctx) const
{
    for (const auto &c : m_children) {
        const int r = c->writeTo(out, ctx);
        if (filterErrorCode(r) != 0)
            return r;
    }
    return 0;
}

int Object::readFrom(std::istream &in, ReadContextBase *ctx)
{
    ReadContextBase local;
    if (!ctx)
        ctx = &local;
    String name;
    if (!DataInFormat<String>::get(in, name))
        return RC_WRONG_FORMAT;
    m_name = name;
    String open;
    if (!ModelInFormat::readToken(in, open) || open != u"{")
        return RC_WRONG_FORMAT;
    // the levels of this thread's reading (each is a level of its stack)
    static thread_local int t_depth = 0;
    if (t_depth >= kMaxObjectDepth) {
        ctx->warnings.push_back(String(kNestedTooDeeply));
        return RC_WRONG_FORMAT;
    }
    // The destructor lowers the count on every way out, so a failed read does not use up levels
    // for the thread's next one.
    struct Level {
        Level() { ++t_depth; }
        ~Level() { --t_depth; }
    } level;
    ModelInFormat reader(in, ctx);
    int result = 0;
    while (!reader.atEnd() && !reader.isBlockEnd()) {
        const int r = readItem(in, ctx);
        if (filterErrorCode(r) != 0)
            return r;
        // Keeps the first code that is no error, such as that of a skipped item, while reading
        // goes on.
        if (r != 0 && result == 0)
            result = r;
        reader.nextKeyword();
    }
    if (!reader.isBlockEnd())
        return RC_WRONG_FORMAT; // the text ended inside the object
    // Leaves the closing brace to the reader of the enclosing object, where readItem takes it as
    // proof that the child's block was complete.
    reader.setPropagateKeyword();
    return result;
}

int Object::readItem(std::istream &in, ReadContextBase *ctx)
{
    ModelInFormat *reader = ctx->currentReader();
    const String key = reader->keyword();
    if (key == u"objflags") {
        int f = 0;
        if (!DataInFormat<int>::get(in, f))
            return RC_WRONG_FORMAT;
        m_objFlags = unsigned(f);
        return 0;
    }
    // Attribute names are tried before class names, so a keyword that is both is read as an
    // attribute.
    if (key == u"field" || getAttribute(key) || key.startsWith(u"#"))
        return readAttribute(in, ctx);
    // Otherwise a child object named by its class.
    Object *child = createObjectOfClass(ZyClass::lookup(key));
    if (!child) {
        ctx->warnings.push_back(String(u"unknown class ") + key);
        // The name has to be consumed first, so that skipValue starts at the block of the unknown
        // object.
        String name;
        DataInFormat<String>::get(in, name);
        return reader->skipValue() ? RC_SKIPPED : RC_WRONG_FORMAT;
    }
    SmartPtr<Object> keep(child);
    const int r = child->readFrom(in, ctx);
    if (filterErrorCode(r) != 0)
        return r;
    if (reader->takePropagatedKeyword() != u"}")
        return RC_WRONG_FORMAT;
    // Linked directly instead of through addChild: reading calls no structureChanged and does not
    // mark the workspace modified. A child that failed to read never gets here and is released by
    // keep.
    m_children.push_back(keep);
    child->m_parent = this;
    return r;
}

SmartPtr<Object> Object::readObject(std::istream &in, ReadContextBase *ctx, int *result)
{
    ReadContextBase local;
    if (!ctx)
        ctx = &local;
    int dummy = 0;
    int &res = result ? *result : dummy;
    String cls;
    if (!ModelInFormat::readToken(in, cls)) {
        res = RC_WRONG_FORMAT;
        return nullptr;
    }
    SmartPtr<Object> obj(createObjectOfClass(ZyClass::lookup(cls)));
    if (!obj) {
        res = RC_WRONG_FORMAT;
        return nullptr;
    }
    res = obj->readFrom(in, ctx);
    // An object that was only partly understood is still returned, with its non-zero code in res.
    if (filterErrorCode(res) != 0)
        return nullptr;
    return obj;
}

} // namespace Zyv4m8p0i23502t0
