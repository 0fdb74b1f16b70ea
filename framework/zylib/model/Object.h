#pragma once
// Model objects: attribute containers in a tree. Attribute 1 is the action
// attribute (set it to an AttrStrings key, with the action's parameters
// attached as notify infos, to ask the framework to act), attribute 2 the
// notice attribute (keys that tell observers what happened).
#include <zylib/model/AttrContainer.h>
#include <zylib/model/Attr.h>
#include <zylib/model/Visitors.h>

#include <zybase/MathHelpers.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class RootObject;

class Object : public AttrContainer {
    ZYLIB_CLASS(Object)
public:
    enum AttrNumber { AttrAction = 1, AttrNotice = 2 };
    // addChild flags
    enum AddFlags {
        AddFront = 0x4,       // insert before the other children
        MakeNameUnique = 0x10,// rename the child when a sibling has its name
        NotifyParent = 0x20,  // the parent's notice attribute gets ChildrenChanged
    };
    // setName flags
    enum NameFlags { NameUnique = 0x1 };
    // Object flags
    enum ObjFlags {
        Locked = 0x1,           // no rename, no removal by the user
        Hidden = 0x2,           // not shown in trees
        RegistrationScope = 0x4,// takes part in registration
        Temporary = 0x8,        // not written to workspace files
    };

    Object();
    ~Object() override;

    StringAttr *actionAttr() const { return attr<StringAttr>(AttrAction); }
    StringAttr *noticeAttr() const { return attr<StringAttr>(AttrNotice); }

    // ---- names
    String getName() const override { return m_name; }
    // False when NameUnique is asked and a sibling has the name (it is then
    // made unique instead), or the object is locked.
    virtual bool setName(const String &name, int flags = 0);
    virtual String getDisplayName() const;
    // A name made from the class name, unique among the parent's children.
    String getAutomaticName() const;
    // True when no child other than `except` has the name (case-insensitive).
    bool isNameUnique(const String &name, const Object *except = nullptr) const;
    // `base`, or base with a running number, unused among the children
    // other than `except`.
    String makeUniqueChildName(const String &base, const Object *except = nullptr) const;
    String inqObjPath() const override;
    // The object (or attribute, after a final ".name") that a path made by
    // inqObjPath names in this object's tree; null when none.
    using Observer::inqObserver;
    Observer *inqObserver(const String &path) const;

    // ---- tree
    Object *getParent() const { return m_parent; }
    int numChildren() const { return int(m_children.size()); }
    Object *getChild(int i) const;
    const std::vector<SmartPtr<Object>> &children() const { return m_children; }
    int indexOfChild(const Object *child) const;
    // Adds a child (taken out of its former parent first). False for null,
    // for this object or one of its ancestors.
    virtual bool addChild(Object *child, int flags = 0);
    virtual bool rmChild(Object *child);
    // Removes the object from its parent.
    void remove();
    Object *findRoot() const;
    RootObject *getRootObject() const;
    bool isDescendandOf(const Object *ancestor) const;
    Object *findChild(const String &name, bool recursive = false) const;

    // ---- walks: pre-order from this object; a visit answering non-zero
    // stops the walk (the result is then that answer)
    int structureVisitor(GeneralVisitor<Object *> &v, bool recursive = true);
    int structureVisitor(GeneralVisitor<const Object *> &v, bool recursive = true) const;
    // This object, then its parent, up to the root.
    int parentVisitor(GeneralVisitor<Object *> &v);
    int parentVisitor(GeneralVisitor<const Object *> &v) const;
    // The objects of class `cls` (or derived) below and including this one.
    int classTypeVisitor(const ZyClass *cls, GeneralVisitor<Object *> &v);

    // ---- placement (row vectors: p_parent = p_local * M, translation in m[12..14])
    // The object's own transformation to its parent; false for identity.
    virtual bool getLocalTrafo(Mat4d<double> &m) const;
    // Replaces the object's own transformation; false for an object that
    // has none (it is placed by its parents alone).
    virtual bool setLocalTrafo(const Mat4d<double> &m);
    // The transformation from this object's coordinates to `target`'s (null:
    // the root's). False when the target's transformation cannot be inverted.
    bool calcTrafoTo(const Object *target, Mat4d<double> &result) const;
    Mat4d<double> calcTrafoToRoot() const;

    // ---- flags
    unsigned getObjFlags() const { return m_objFlags; }
    void setObjFlags(unsigned f);
    bool hasObjFlag(unsigned f) const { return (m_objFlags & f) != 0; }
    bool isInRegistrationScope() const { return hasObjFlag(RegistrationScope); }
    void setUsedForRegistration(bool on);

    // ---- copies: create type 2 with the children, 3 without.
    virtual Object *duplicate(int createType = 2) const;
    // Copies the data of a derived class that is no attribute (duplicate).
    virtual void copyOwnData(const Object &from);

    // ---- actions and notices
    // Attaches `info` (may be null) to attribute 1 and sets it to key `key`.
    // Returns the reaction's result (Observer::Done, NotDone).
    int runAction(int key, ObserverInfo *info = nullptr, Observer *source = nullptr);
    // Sets attribute 2 to key `key`.
    void postNotice(int key, Observer *source = nullptr);
    // Result of the last reaction to attribute 1.
    int lastActionResult() const { return m_lastActionResult; }

    // ---- text form. An object is written as
    //   <ClassName> "<name>" { <flags> <attributes> <children> }
    // writeTo writes that; readFrom reads what follows the class name.
    virtual int writeTo(std::ostream &out, WriteContextBase *ctx) const;
    virtual int readFrom(std::istream &in, ReadContextBase *ctx);
    virtual int writeChildren(std::ostream &out, WriteContextBase *ctx) const;
    // Data of a derived class that is no attribute, written after the flags
    // as keyword and values; readItem reads it back.
    virtual int writeOwnData(std::ostream &out, WriteContextBase *ctx) const;
    // Reads one keyword of the object's block (attribute, field, flags, a
    // child's class name). 23 when skipped.
    virtual int readItem(std::istream &in, ReadContextBase *ctx);
    // Reads a whole object: class name, then readFrom. Null and `result`
    // set on failure; an unknown class is skipped (result 23, null).
    static SmartPtr<Object> readObject(std::istream &in, ReadContextBase *ctx, int *result);

    // Passes attribute-1 changes to the registered reactions.
    void attributeChanged(Attribute *attr, Observer *source) override;

    // Tells the model context of the object's tree (if any) that the tree
    // changed, so that views showing it refresh (ModelContext::modelChanged).
    void noteModelChange() const;
    // Tells the model context of the object's tree (if any) that what the
    // workspace stores changed here, which marks it modified
    // (ModelContext::storedFormChanged); nothing for a temporary object or
    // one below it, which are never stored. Classes with data of their own
    // that is no attribute call it when that data changes.
    void noteStoredChange() const;

protected:
    // Called after children were added or removed.
    virtual void structureChanged(Object *child, bool added);

private:
    String m_name;
    Object *m_parent = nullptr;
    std::vector<SmartPtr<Object>> m_children;
    unsigned m_objFlags = 0;
    int m_lastActionResult = NotDone;
};

} // namespace Zyv4m8p0i23502t0
