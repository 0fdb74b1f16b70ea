/*
 * Keeps a tree of reference-counted rows in step with model objects and serves it to Qt views as
 * an item model. Rows hold the structure: they announce insertions, removals and moves to their
 * model, which answers Qt's queries straight from them. Child rows are made on first expansion;
 * afterwards refresh passes compare them with the object's children and alter only what differs.
 * Refresh also caches name, image and overlay, so painting needs no lock. A change on another
 * thread reaches the view as one queued timer event, after which the view runs the next refresh
 * pass.
 */
#include "TreeObject.h"

#include <zylib/model/ModelTranslation.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/ModelContext.h>

#include <QCoreApplication>
#include <QTimerEvent>
#include <zybase/QueuedCall.h>

#include <QFont>

#include <algorithm>
#include <map>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_CLASS(TreeObject, BaseNode, u"TreeObject")
ZY_IMPLEMENT_CLASS(TreeLinkedObject, TreeObject, u"TreeLinkedObject")

// ---- TreeObject

TreeObject::TreeObject() = default;

// Children are reference-counted and may outlive this row, so their back pointers are cleared
// before the vector releases them.
TreeObject::~TreeObject()
{
    for (auto &c : m_children)
        c->m_parent = nullptr;
}

TreeObject *TreeObject::getChild(int i) const
{
    return i >= 0 && i < int(m_children.size()) ? m_children[size_t(i)].get() : nullptr;
}

int TreeObject::indexOfChild(const TreeObject *c) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == c)
            return int(i);
    return -1;
}

// The index is computed anew on each call by searching the parent's children, so it is right only
// until the next structural change.
QModelIndex TreeObject::getItem() const
{
    return m_model ? m_model->indexOf(this) : QModelIndex();
}

int TreeObject::depth() const
{
    int d = 0;
    for (const TreeObject *p = m_parent; p; p = p->m_parent)
        ++d;
    return d;
}

void TreeObject::setNameText(const String &name)
{
    if (m_name == name)
        return;
    m_name = name;
    rowChanged();
}

// Does nothing while the row is in no model, which lets a new row be refreshed before it is
// inserted.
void TreeObject::rowChanged()
{
    if (!m_model)
        return;
    const QModelIndex i = getItem();
    if (i.isValid())
        emit m_model->dataChanged(i, i);
}

bool TreeObject::expand(bool show)
{
    if (!hasState(ChildrenMade)) {
        // Set before the rows are made: inserting them signals the view, and a fetch coming back
        // from it must find the work already claimed rather than make the rows twice.
        setState(ChildrenMade, true);
        createChildren();
    }
    if (show) {
        // The flag is set even for a row without children, but the view is asked to open it only
        // when there is something to show.
        setState(Expanded, true);
        if (m_model && !m_children.empty())
            emit m_model->expandRequested(getItem());
    }
    return !m_children.empty();
}

bool TreeObject::collapse(bool removeChildren, bool notify)
{
    // The view is told to close the row while its children still exist; only then are they
    // removed.
    setState(Expanded, false);
    if (notify && m_model)
        emit m_model->collapseRequested(getItem());
    if (removeChildren && !m_children.empty()) {
        // The parameter hides the method of the same name, hence the explicit this.
        this->removeChildren(0, int(m_children.size()) - 1);
        // Cleared so that the next expand calls createChildren again. MayHaveChildren is left as
        // it was, so the row can keep its expand button.
        setState(ChildrenMade, false);
    }
    return m_model != nullptr;
}

bool TreeObject::reinit()
{
    UpdateTreeObjects update;
    accept(update);
    return update.changed();
}

// Walks with an explicit stack. With maxDepth 0 only this object is visited, with 1 its direct
// children as well. The starting object is not held here, so the caller must keep it alive
// throughout.
int TreeObject::accept(TreeObjectVisitor &v, int maxDepth)
{
    // Iterative, so a deep tree cannot exhaust the stack. Children are read
    // after the visit, which may have made or removed them.
    struct Frame {
        TreeObject *t;
        int depth;
    };
    std::vector<Frame> todo{{this, 0}};
    std::vector<SmartPtr<TreeObject>> keep; // rows removed during the walk stay alive until it ends
    while (!todo.empty()) {
        const Frame f = todo.back();
        todo.pop_back();
        // A non-zero answer ends the whole walk, not just this branch, and is handed to the
        // caller.
        if (const int r = v.visit(f.t))
            return r;
        if (maxDepth >= 0 && f.depth >= maxDepth)
            continue;
        // Pushed last to first, so the first child is popped next and its whole subtree is visited
        // before its siblings.
        for (auto it = f.t->m_children.rbegin(); it != f.t->m_children.rend(); ++it) {
            keep.push_back(*it);
            todo.push_back({it->get(), f.depth + 1});
        }
    }
    return 0;
}

bool TreeObject::rename(const String &name)
{
    setNameText(name);
    return true;
}

// Recurses because a subtree may have been built before it joined a model; every row in it needs
// the pointer and, if it shows an object, an entry in the model's lookup.
void TreeObject::attach(TreeObjectModel *model)
{
    m_model = model;
    if (model)
        model->linked(this);
    for (auto &c : m_children)
        c->attach(model);
}

void TreeObject::detach()
{
    for (auto &c : m_children)
        c->detach();
    // Must come before the pointer is cleared, since the model is reached through it to drop the
    // lookup entry.
    if (m_model)
        m_model->unlinked(this);
    m_model = nullptr;
}

// Takes a reference to child, so a freshly created row can be passed directly. An out-of-range row
// is clamped: with 3 children, 10 appends and -1 puts the child first. A null child is ignored.
void TreeObject::insertChild(int row, TreeObject *child)
{
    if (!child)
        return;
    row = std::clamp(row, 0, int(m_children.size()));
    // Taken before the insertion because Qt must hear of the parent and row range before the
    // structure changes.
    const QModelIndex parentIndex = getItem();
    const bool shown = m_model && (parentIndex.isValid() || m_model->root() == this);
    if (shown)
        m_model->beginInsertRows(parentIndex, row, row);
    m_children.insert(m_children.begin() + row, SmartPtr<TreeObject>(child));
    child->m_parent = this;
    child->attach(m_model);
    if (shown)
        m_model->endInsertRows();
}

// Both ends are inclusive and are clamped to the existing rows; an empty range sends no signals.
void TreeObject::removeChildren(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_children.size()) - 1);
    if (first > last)
        return;
    const bool shown = m_model != nullptr;
    if (shown)
        m_model->beginRemoveRows(getItem(), first, last);
    // These references keep the removed rows alive until after endRemoveRows, as indexes the view
    // still holds during the signals carry raw pointers to them.
    std::vector<SmartPtr<TreeObject>> gone(m_children.begin() + first, m_children.begin() + last + 1);
    m_children.erase(m_children.begin() + first, m_children.begin() + last + 1);
    for (auto &c : gone) {
        c->detach();
        c->m_parent = nullptr;
    }
    if (shown)
        m_model->endRemoveRows();
}

// Here to is the row's final position. With 4 rows, moving 1 to 3 passes 4 to Qt, while moving 3
// to 1 passes 1. Equal or out-of-range positions are ignored, as Qt refuses a move onto itself.
void TreeObject::moveChild(int from, int to)
{
    const int n = int(m_children.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    const QModelIndex p = getItem();
    // Qt counts the destination before the move.
    if (m_model)
        m_model->beginMoveRows(p, from, from, p, to > from ? to + 1 : to);
    // This reference keeps the row alive between the erase and the insert.
    SmartPtr<TreeObject> c = m_children[size_t(from)];
    m_children.erase(m_children.begin() + from);
    m_children.insert(m_children.begin() + to, c);
    if (m_model)
        m_model->endMoveRows();
}

// The index must come from a TreeObjectModel: the internal pointer is cast unchecked, so a proxy
// model's index has to be mapped to its source first. A valid index can still give null, namely
// the placeholder row's.
TreeObject *TreeObject::itemToObject(const QModelIndex &index)
{
    return index.isValid() ? static_cast<TreeObject *>(index.internalPointer()) : nullptr;
}

TreeObject *TreeObject::treeRoot(const TreeObjectModel *model)
{
    return model ? model->root() : nullptr;
}

void TreeObject::setTreeCtrl(TreeObjectModel *model, TreeObject *root)
{
    if (model)
        model->setRoot(root);
}

void TreeObject::informRemoveTreeCtrl(TreeObjectModel *model)
{
    if (model)
        model->setRoot(nullptr);
}

// ---- TreeLinkedObject

namespace {

struct ClassImages {
    std::mutex mutex;
    std::map<String, int> images; // upper-case class names
};

// Created on first use and deliberately not destroyed, so code running during program start or
// exit can still reach the map and its mutex.
ClassImages &classImages()
{
    static auto *c = new ClassImages;
    return *c;
}

} // namespace

TreeLinkedObject::TreeLinkedObject(Object *obj) : m_object(obj)
{
}

TreeLinkedObject::~TreeLinkedObject() = default;

void TreeLinkedObject::setObject(Object *obj)
{
    if (m_object.get() == obj)
        return;
    TreeObjectModel *model = inqTreeCtrl();
    // The lookup entry is found through the row's current object, so it has to go before m_object
    // changes and be added again afterwards.
    if (model)
        model->unlinked(this);
    m_object = obj;
    if (model)
        model->linked(this);
    if (hasState(ChildrenMade))
        syncChildren();
    refresh();
}

// Answers from the cache once a refresh has filled it. Before that, the name is read from the
// model object, or from the row's own text when there is no object.
String TreeLinkedObject::getNameText() const
{
    return m_hasShown ? m_shownName
                      : (m_object ? ModelTranslation::displayName(*m_object) : TreeObject::getNameText());
}

// Reads the model directly, so the caller holds the model lock. An object with three children
// gives its name, its class name and "3 objects" on separate lines; without children the last line
// is left out.
String TreeLinkedObject::getTooltipText() const
{
    if (!m_object)
        return String();
    String text = m_object->getDisplayName();
    text += u"\n";
    text += String(m_object->getClassType()->getName());
    if (const int n = m_object->numChildren()) {
        text += u"\n";
        text += String::number(n);
        text += n == 1 ? u" object" : u" objects";
    }
    return text;
}

void TreeLinkedObject::setClassImage(const String &className, int image)
{
    std::lock_guard<std::mutex> g(classImages().mutex);
    classImages().images[className.toUpper()] = image;
}

// Climbs from the object's class through its bases and takes the first registered image. If only a
// base two levels up is registered, its image is used; -1 means that no class on the way has one.
int TreeLinkedObject::classImage(const Object *obj)
{
    if (!obj)
        return -1;
    ClassImages &c = classImages();
    std::lock_guard<std::mutex> g(c.mutex);
    for (const ZyClass *cls = obj->getClassType(); cls; cls = cls->getParent()) {
        auto it = c.images.find(String(cls->getName()).toUpper());
        if (it != c.images.end())
            return it->second;
    }
    return -1;
}

int TreeLinkedObject::getImage() const
{
    return m_hasShown ? m_shownImage : classImage(m_object.get());
}

int TreeLinkedObject::getOverlay() const
{
    if (m_hasShown)
        return m_shownOverlay;
    // Overlay 2 marks objects the user may not rename or remove.
    return m_object && m_object->hasObjFlag(Object::Locked) ? 2 : 0;
}

int TreeLinkedObject::getStateImage() const
{
    return 0;
}

bool TreeLinkedObject::isShown(const Object *obj)
{
    return obj && !obj->hasObjFlag(Object::Hidden);
}

void TreeLinkedObject::createChildren()
{
    if (!m_object)
        return;
    // Counts shown objects only, so children A, hidden B and C become rows 0 and 1 without a gap.
    int row = 0;
    for (const auto &c : m_object->children())
        if (isShown(c.get()))
            insertChild(row++, newRow(c.get()));
}

// The row is returned with no reference held by this function; insertChild takes ownership.
TreeLinkedObject *TreeLinkedObject::newRow(Object *obj)
{
    // The row knows what it shows before the view first asks.
    auto *t = new TreeLinkedObject(obj);
    t->refresh();
    return t;
}

// Makes the child rows match the object's shown children, reusing existing rows so that open
// branches survive. For rows A B C D and wanted D B E, the first pass removes C and A, leaving B
// D; the second moves D to the front and inserts E. Answers whether anything changed.
bool TreeLinkedObject::syncChildren()
{
    std::vector<Object *> want;
    if (m_object) {
        want.reserve(m_object->children().size());
        for (const auto &c : m_object->children())
            if (isShown(c.get()))
                want.push_back(c.get());
    }
    auto objectAt = [this](int i) {
        // A row that is not linked to an object reads as null here and therefore never counts as
        // wanted.
        auto *l = classCast<TreeLinkedObject>(getChild(i));
        return l ? l->getObject() : nullptr;
    };
    const int n = getNumChildren();
    // The usual case in a refresh pass: same objects in the same order, so no signals are sent and
    // no set is built.
    if (n == int(want.size())) {
        bool same = true;
        for (int i = 0; i < n && same; ++i)
            same = objectAt(i) == want[size_t(i)];
        if (same)
            return false;
    }
    // Rows whose object left (or that show no object) go, in runs from the end.
    QSet<const Object *> wanted;
    wanted.reserve(int(want.size()));
    for (Object *o : want)
        wanted.insert(o);
    // Going from the end keeps the lower row numbers valid after each removal.
    for (int i = getNumChildren() - 1; i >= 0;) {
        if (objectAt(i) && wanted.contains(objectAt(i))) {
            --i;
            continue;
        }
        // Extends the run downwards over neighbouring unwanted rows, so that Qt gets one removal
        // signal for the whole block.
        int first = i;
        while (first > 0 && !(objectAt(first - 1) && wanted.contains(objectAt(first - 1))))
            --first;
        removeChildren(first, i);
        i = first - 1;
    }
    // Then rows are moved into place or made, front to back.
    for (int i = 0; i < int(want.size()); ++i) {
        // Rows before i are already final, so the search for a misplaced row starts at i + 1.
        if (i < getNumChildren() && objectAt(i) == want[size_t(i)])
            continue;
        int found = -1;
        for (int j = i + 1; j < getNumChildren(); ++j)
            if (objectAt(j) == want[size_t(i)]) {
                found = j;
                break;
            }
        if (found >= 0)
            moveChild(found, i);
        else
            insertChild(i, newRow(want[size_t(i)]));
    }
    return true;
}

// Works on this row and the list of its children; the contents of existing child rows are left to
// the walk that visits them. The answer covers structure, selection and appearance alike.
bool TreeLinkedObject::refresh()
{
    bool changed = false;
    const bool mayHave = m_object && m_object->numChildren() > 0;
    if (mayHave != hasState(MayHaveChildren)) {
        setState(MayHaveChildren, mayHave);
        // The view keeps whether a row has children from its last layout: a
        // row that gains its first child (or loses its last) while its
        // children are not made is told, or it shows no expander.
        rowChanged();
        changed = true;
    }
    if (hasState(ChildrenMade))
        changed |= syncChildren();
    bool selected = false;
    if (m_object)
        if (RootObject *root = m_object->getRootObject())
            selected = root->getCurrentSelection().containsObject(m_object.get());
    // A selection change is reported in the result only; no dataChanged is emitted for it.
    if (selected != hasState(Selected)) {
        setState(Selected, selected);
        changed = true;
    }
    // What the row shows is taken here, under the model lock, so painting
    // never reads the model.
    m_hasShown = false;
    // With m_hasShown off, the getters read the live object instead of the cached values;
    // switching it back on afterwards returns painting to the cache.
    const String name = getNameText();
    const int image = getImage();
    const int overlay = getOverlay();
    m_hasShown = true;
    if (name != m_shownName || image != m_shownImage || overlay != m_shownOverlay) {
        m_shownName = name;
        m_shownImage = image;
        m_shownOverlay = overlay;
        rowChanged();
        changed = true;
    }
    return changed;
}

// Only asks the model object to replace the selection. The row's own Selected flag follows at the
// next refresh.
void TreeLinkedObject::onSelected()
{
    if (m_object)
        m_object->runAction(AttrStrings::Select, new SelectionModeInfo(SelectionModeInfo::Replace));
}

bool TreeLinkedObject::rename(const String &name)
{
    if (!m_object)
        return false;
    const bool ok = m_object->setName(name, Object::NameUnique);
    // Runs whether or not the name was accepted, so the row shows the name the object really has.
    refresh();
    return ok;
}

TreeLinkedObject *TreeLinkedObject::itemToObject(const QModelIndex &index)
{
    return classCast<TreeLinkedObject>(TreeObject::itemToObject(index));
}

TreeLinkedObject *TreeLinkedObject::treeObject(const Object *obj, const TreeObjectModel *model)
{
    return model && obj ? model->linkedObjectOf(obj) : nullptr;
}

TreeLinkedObject *TreeLinkedObject::treeRoot(const TreeObjectModel *model)
{
    return classCast<TreeLinkedObject>(TreeObject::treeRoot(model));
}

void TreeLinkedObject::assignRootObjTo(TreeObjectModel *model, TreeLinkedObject *root)
{
    if (!model)
        return;
    model->setRoot(root);
    if (root)
        root->refresh();
}

// ---- visitors

int UpdateTreeObjects::visit(TreeObject *t)
{
    if (t->refresh())
        m_changed = true;
    return 0;
}

// Relies on the walk visiting parents first: opening a row in the target makes and registers its
// child rows, which the lookup for the next level then finds. The level limits are compared with
// the row's depth from the top of its tree.
int SynchronizeTrees::visit(TreeObject *t)
{
    const int d = t->depth();
    if (d < m_min || (m_max >= 0 && d > m_max) || t->inqTreeCtrl() != m_source)
        return 0;
    auto *linked = classCast<TreeLinkedObject>(t);
    if (!linked || !t->hasState(TreeObject::Expanded))
        return 0;
    if (TreeLinkedObject *other = TreeLinkedObject::treeObject(linked->getObject(), m_target))
        other->expand(true);
    return 0;
}

// ---- ModelChangeWatch

ModelChangeWatch::ModelChangeWatch(ModelContext *context, RootObject *root, QObject *target, int timerId)
    : m_context(context), m_root(root), m_marker(new CustAttr<int>(0)), m_target(target), m_timerId(timerId)
{
    m_marker->addObserver(this);
    if (m_root)
        m_root->getCurrentSelection().addObserver(this);
    if (m_context)
        m_context->registerForModelChanges(m_marker.get());
}

ModelChangeWatch::~ModelChangeWatch()
{
    // Unregistered first, so that the context stops using the marker before this observer goes
    // away.
    if (m_context)
        m_context->unregisterForModelChanges(m_marker.get());
    stopObserving();
}

int ModelChangeWatch::changedNotify(Observer *changed, Observer *)
{
    if (changed != m_marker.get()) {
        // The selection changed: the rows' selected state is due.
        if (m_marker->getValue() != 0)
            m_marker->setValue(0);
        return Done;
    }
    // The atomic exchange lets just one of several threads queue an event; the others see true and
    // leave it at that until takePending resets the flag.
    if (m_marker->getValue() == 0 && !m_pending.exchange(true))
        if (QObject *t = m_target.data()) {
            // The event is made on the target's thread: a posted one would be
            // handed over by Qt's queue alone, which the thread sanitizer cannot see.
            invokeQueued(t, [t, id = m_timerId] {
                QTimerEvent event(id);
                QCoreApplication::sendEvent(t, &event);
            });
        }
    return Done;
}

// ---- TreeObjectModel

TreeObjectModel::TreeObjectModel(QObject *parent) : QAbstractItemModel(parent)
{
}

TreeObjectModel::~TreeObjectModel()
{
    // Rows may be referenced elsewhere and outlive the model, so they must lose their pointer to
    // it.
    if (m_root)
        m_root->detach();
}

// Null leaves the model without rows, apart from the placeholder. The old tree is detached, so its
// rows stay usable but no longer send signals.
void TreeObjectModel::setRoot(TreeObject *root)
{
    if (m_root.get() == root)
        return;
    beginResetModel();
    // Holds the new root while the old tree is released, in case that tree held the only reference
    // to it.
    SmartPtr<TreeObject> keep(root);
    if (m_root)
        m_root->detach();
    m_root = root;
    m_linked.clear();
    if (m_root)
        m_root->attach(this);
    endResetModel();
}

void TreeObjectModel::setPlaceholder(const QString &text)
{
    if (m_placeholder == text)
        return;
    // The placeholder is hidden while a root is bound, so storing the text needs no reset. Without
    // a root, the change can add or remove the only row.
    if (m_root) {
        m_placeholder = text;
        return;
    }
    beginResetModel();
    m_placeholder = text;
    endResetModel();
}

// If two rows show the same object, the one linked last is the one the lookup returns.
void TreeObjectModel::linked(TreeObject *t)
{
    if (auto *l = classCast<TreeLinkedObject>(t))
        if (l->getObject())
            m_linked.insert(l->getObject(), l);
}

void TreeObjectModel::unlinked(TreeObject *t)
{
    if (auto *l = classCast<TreeLinkedObject>(t)) {
        auto it = m_linked.find(l->getObject());
        // A row may erase only its own entry, not that of another row which has since taken over
        // the same object.
        if (it != m_linked.end() && it.value() == l)
            m_linked.erase(it);
    }
}

// Gives an invalid index for a row of another model and for one with neither a parent nor the
// root's place. The cost grows with the number of siblings.
QModelIndex TreeObjectModel::indexOf(const TreeObject *t) const
{
    if (!t || t->m_model != this)
        return QModelIndex();
    if (t == m_root.get())
        return createIndex(0, 0, const_cast<TreeObject *>(t));
    if (!t->m_parent)
        return QModelIndex();
    const int row = t->m_parent->indexOfChild(t);
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<TreeObject *>(t));
}

// The top level holds at most one row: the root, or the placeholder when there is no root. The
// placeholder's index is valid but carries a null pointer, by which the other methods recognise
// it.
QModelIndex TreeObjectModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid()) {
        if (m_root)
            return row == 0 ? createIndex(0, 0, m_root.get()) : QModelIndex();
        return row == 0 && !m_placeholder.isEmpty() ? createIndex(0, 0, nullptr) : QModelIndex();
    }
    TreeObject *p = TreeObject::itemToObject(parent);
    TreeObject *c = p ? p->getChild(row) : nullptr;
    return c ? createIndex(row, 0, c) : QModelIndex();
}

QModelIndex TreeObjectModel::parent(const QModelIndex &child) const
{
    TreeObject *t = TreeObject::itemToObject(child);
    if (!t || t == m_root.get())
        return QModelIndex();
    return indexOf(t->m_parent);
}

int TreeObjectModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_root ? 1 : (m_placeholder.isEmpty() ? 0 : 1);
    TreeObject *t = TreeObject::itemToObject(parent);
    return t ? t->getNumChildren() : 0;
}

int TreeObjectModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Answers true for a row whose children are not made yet but expected, although rowCount is still
// 0; this is what gives it an expander.
bool TreeObjectModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount(parent) > 0;
    TreeObject *t = TreeObject::itemToObject(parent);
    if (!t || parent.column() > 0)
        return false;
    return t->getNumChildren() > 0 || (!t->hasState(TreeObject::ChildrenMade) && t->hasState(TreeObject::MayHaveChildren));
}

// Qt asks this before calling fetchMore, which is how opening a row in the view gets its children
// made.
bool TreeObjectModel::canFetchMore(const QModelIndex &parent) const
{
    TreeObject *t = TreeObject::itemToObject(parent);
    return t && !t->hasState(TreeObject::ChildrenMade) && t->hasState(TreeObject::MayHaveChildren);
}

void TreeObjectModel::fetchMore(const QModelIndex &parent)
{
    TreeObject *t = TreeObject::itemToObject(parent);
    if (!t || t->hasState(TreeObject::ChildrenMade))
        return;
    // The new rows read the model.
    AllocMain lock(true);
    // Called with false because the view is already asking for the rows; sending expandRequested
    // back to it is not wanted.
    t->expand(false);
    // New rows show their own state at once.
    for (int i = 0; i < t->getNumChildren(); ++i)
        t->getChild(i)->refresh();
}

QVariant TreeObjectModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    TreeObject *t = TreeObject::itemToObject(index);
    if (!t) { // the placeholder row
        switch (role) {
        case Qt::DisplayRole:
            return m_placeholder;
        case Qt::FontRole: {
            QFont f;
            f.setBold(true);
            return f;
        }
        case BoldRole:
            return true;
        default:
            return QVariant();
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // For linked rows the text and images come from the last refresh, so these roles take no
        // lock.
        return t->getNameText().toQString();
    case Qt::ToolTipRole: {
        // Asked on hovering only: read from the model under its lock.
        AllocMain lock(true);
        const String tip = t->getTooltipText();
        return tip.isEmpty() ? QVariant() : QVariant(tip.toQString());
    }
    case ImageRole:
        return t->getImage();
    case OverlayRole:
        return t->getOverlay();
    case StateImageRole:
        return t->getStateImage();
    case TreeObjectRole:
        // Stored as a void pointer to TreeObject, so a reader must cast back to exactly that type
        // before going on to a derived one.
        return QVariant::fromValue(static_cast<void *>(t));
    default:
        return QVariant();
    }
}

bool TreeObjectModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TreeObject *t = TreeObject::itemToObject(index);
    if (!t || role != Qt::EditRole)
        return false;
    // No dataChanged is emitted here, because rename reports a changed row itself through
    // rowChanged.
    return t->rename(String(value.toString()));
}

Qt::ItemFlags TreeObjectModel::flags(const QModelIndex &index) const
{
    // An invalid index stands for the empty area of the view, which accepts drops.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    TreeObject *t = TreeObject::itemToObject(index);
    // The placeholder can be neither selected, dragged nor edited.
    if (!t)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Whether a label may really be edited is the view's decision (its
    // rename command); the model only offers it for linked rows.
    if (classCast<TreeLinkedObject>(t))
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace Zyv4m8p0i23502t0
