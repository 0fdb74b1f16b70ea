#pragma once
// The tree-object layer: what an object tree view shows. One TreeObject per
// row; a TreeLinkedObject shows one model object (name, tooltip, image,
// overlay, state image) and makes the rows of its children when expanded.
// TreeObjectModel is the Qt item model over them: each index's internal
// pointer is its TreeObject, so a view reads the tree objects directly.
//
// Threads: tree objects and the item model belong to the user-interface
// thread. Model objects change on any thread under their context's lock;
// they reach the rows only through refresh passes (UpdateTreeObjects) that
// the view runs on the user-interface thread, with that lock held, after
// the context's model-change marker said so. So the item model only ever
// changes between two of Qt's events, with the matching begin/end signals.
//
// The selection belongs to the framework (the root's SelectionList): a
// linked tree object reads whether its object is selected; the view only
// mirrors that into Qt's selection model.
#include <zybase/BaseNode.h>
#include <zybase/String.h>
#include <zylib/model/ClassDecl.h>
#include <zylib/model/Object.h>
#include <zylib/model/Attr.h>

#include <QPointer>

#include <atomic>

#include <QAbstractItemModel>
#include <QHash>
#include <QPersistentModelIndex>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class TreeObjectModel;
class ModelContext;
class RootObject;
class TreeObjectVisitor;

class TreeObject : public BaseNode {
    ZYLIB_CLASS(TreeObject)
public:
    // State flags.
    enum State {
        Expanded = 0x1,        // the row is open in the view
        MayHaveChildren = 0x2, // the row shows an expand button
        ChildrenMade = 0x4,    // the child rows exist
        FixedChildren = 0x8,   // the tree object opens and closes itself: the
                               // view leaves expanding and collapsing to it
        Selected = 0x10,       // the object is in the framework's selection
    };

    TreeObject();
    ~TreeObject() override;
    TreeObject(const TreeObject &) = delete;
    TreeObject &operator=(const TreeObject &) = delete;

    // ---- place in the tree
    TreeObjectModel *inqTreeCtrl() const { return m_model; }
    TreeObject *getParentTreeObject() const { return m_parent; }
    int getNumChildren() const { return int(m_children.size()); }
    TreeObject *getChild(int i) const;
    int indexOfChild(const TreeObject *c) const;
    // The row in its model; invalid when the object is not shown.
    QModelIndex getItem() const;
    // Parent steps to the top (0 for the root).
    int depth() const;

    unsigned getState() const { return m_state; }
    bool hasState(unsigned f) const { return (m_state & f) != 0; }
    void setState(unsigned f, bool on) { m_state = on ? (m_state | f) : (m_state & ~f); }

    // ---- what the row shows
    virtual String getNameText() const { return m_name; }
    void setNameText(const String &name);
    virtual String getTooltipText() const { return String(); }
    // Index into the view's type images (-1: none), overlay number (0: none),
    // state image (0: none).
    virtual int getImage() const { return -1; }
    virtual int getOverlay() const { return 0; }
    virtual int getStateImage() const { return 0; }

    // ---- operations the view calls
    // Makes the child rows (once); with `show` the view opens the row too.
    // Answers whether the row has child rows (a row without any cannot
    // open).
    virtual bool expand(bool show);
    // Closes the row; with `removeChildren` its child rows go as well (they
    // are made again by the next expand). `notify`: tell the view. Answers
    // false for a row that is in no tree.
    virtual bool collapse(bool removeChildren, bool notify);
    // Brings this row (not its children) up to date; true when it changed.
    virtual bool refresh() { return false; }
    // Refreshes the whole tree below an already bound root.
    virtual bool reinit();
    // Visits this object and the ones below (depth-first, pre-order) down to
    // `maxDepth` levels below it (-1: all). A visit answering non-zero stops.
    int accept(TreeObjectVisitor &v, int maxDepth = -1);
    // The user moved the caret to this row (keyboard) or away from it.
    virtual void onSelected() {}
    virtual void onDeselected() {}
    // The user typed a new name; false when it was refused.
    virtual bool rename(const String &name);

    // ---- child rows (user-interface thread; the model is told)
    void insertChild(int row, TreeObject *child);
    void removeChildren(int first, int last);
    void moveChild(int from, int to);

    // ---- lookups
    static TreeObject *itemToObject(const QModelIndex &index);
    static TreeObject *treeRoot(const TreeObjectModel *model);
    // Binds `root` (may be null: no rows) to the model.
    static void setTreeCtrl(TreeObjectModel *model, TreeObject *root);
    // The view of `model` is gone: the tree objects forget it.
    static void informRemoveTreeCtrl(TreeObjectModel *model);

protected:
    // Makes the child rows; the default makes none.
    virtual void createChildren() {}
    // Tells the view that this row's texts or images changed.
    void rowChanged();

private:
    friend class TreeObjectModel;
    void attach(TreeObjectModel *model);
    void detach();
    TreeObjectModel *m_model = nullptr;
    TreeObject *m_parent = nullptr;
    std::vector<SmartPtr<TreeObject>> m_children;
    String m_name;
    unsigned m_state = 0;
};

// A row that shows a model object.
class TreeLinkedObject : public TreeObject {
    ZYLIB_CLASS(TreeLinkedObject)
public:
    explicit TreeLinkedObject(Object *obj = nullptr);
    ~TreeLinkedObject() override;

    Object *getObject() const { return m_object.get(); }
    void setObject(Object *obj);

    String getNameText() const override;
    String getTooltipText() const override;
    int getImage() const override;
    int getOverlay() const override;
    int getStateImage() const override;

    // The name and images are those taken by the last refresh (the first
    // one when the row is made), so the view never reads the model to paint.
    // Texts, images and the selected state from the model object; when the
    // child rows exist, they follow the object's children (added, removed,
    // moved). Caller holds the model lock.
    bool refresh() override;
    void onSelected() override;
    bool rename(const String &name) override;

    static TreeLinkedObject *itemToObject(const QModelIndex &index);
    // The linked tree object that shows `obj` in `model`, or null.
    static TreeLinkedObject *treeObject(const Object *obj, const TreeObjectModel *model);
    static TreeLinkedObject *treeRoot(const TreeObjectModel *model);
    // Makes `root` the model's root; its children are made by expand.
    static void assignRootObjTo(TreeObjectModel *model, TreeLinkedObject *root);

    // Image of a class in the "ObjectTypes" strip: the class or its nearest
    // registered base. Programs register their own classes.
    static void setClassImage(const String &className, int image);
    static int classImage(const Object *obj);

    // Whether a model object gets a row (not hidden).
    static bool isShown(const Object *obj);

protected:
    void createChildren() override;

private:
    friend class TreeObjectModel;
    bool syncChildren();
    static TreeLinkedObject *newRow(Object *obj);
    SmartPtr<Object> m_object;
    bool m_hasShown = false; // the shown name and images below were taken
    String m_shownName;
    int m_shownImage = -1;
    int m_shownOverlay = 0;
};

class TreeObjectVisitor {
public:
    virtual ~TreeObjectVisitor() = default;
    virtual int visit(TreeObject *t) = 0;
};

// Brings every visited tree object up to date (refresh); children made
// meanwhile are visited too. changed() tells whether anything changed.
class UpdateTreeObjects : public TreeObjectVisitor {
public:
    int visit(TreeObject *t) override;
    bool changed() const { return m_changed; }

private:
    bool m_changed = false;
};

// Opens in the target model the rows that are open in the source model, for
// the same model objects (a drag image showing the same tree).
class SynchronizeTrees : public TreeObjectVisitor {
public:
    // Levels `minDepth`..`maxDepth` (-1: all) below the visit's start.
    SynchronizeTrees(TreeObjectModel *target, TreeObjectModel *source, int minDepth = 0, int maxDepth = -1)
        : m_target(target), m_source(source), m_min(minDepth), m_max(maxDepth) {}
    int visit(TreeObject *t) override;

private:
    TreeObjectModel *m_target;
    TreeObjectModel *m_source;
    int m_min;
    int m_max;
};

// Tells a view that the workspace it shows changed: a marker (integer
// attribute) registered with the model context for model changes, and the
// root's selection watched as well. When either changes, on whatever thread,
// one QTimerEvent with `timerId` is queued to `target`; the next is queued
// only after the view took the marker up (takePending), so a burst of changes
// costs one refresh. The marker's value is the view's: 0 means "refresh due".
class ModelChangeWatch : public Observer {
public:
    ModelChangeWatch(ModelContext *context, RootObject *root, QObject *target, int timerId);
    ~ModelChangeWatch() override;
    IntAttr *marker() const { return m_marker.get(); }
    ModelContext *context() const { return m_context.get(); }
    // Called by the view when the event arrives: later changes post again.
    void takePending() { m_pending.store(false); }
    int changedNotify(Observer *changed, Observer *source) override;

private:
    SmartPtr<ModelContext> m_context;
    SmartPtr<RootObject> m_root;
    SmartPtr<IntAttr> m_marker;
    QPointer<QObject> m_target;
    int m_timerId;
    std::atomic<bool> m_pending{false};
};

// The item model of one tree control.
class TreeObjectModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Extra data roles.
    enum Roles { ImageRole = Qt::UserRole + 1, OverlayRole, StateImageRole, TreeObjectRole, BoldRole };

    explicit TreeObjectModel(QObject *parent = nullptr);
    ~TreeObjectModel() override;

    TreeObject *root() const { return m_root.get(); }
    void setRoot(TreeObject *root);
    // The placeholder row shown without a root ("Unloaded", bold); empty
    // text: none.
    void setPlaceholder(const QString &text);
    QString placeholder() const { return m_placeholder; }

    TreeLinkedObject *linkedObjectOf(const Object *obj) const { return m_linked.value(obj, nullptr); }

    QModelIndex indexOf(const TreeObject *t) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // A tree object asks the view to open or close its row.
    void expandRequested(const QModelIndex &index);
    void collapseRequested(const QModelIndex &index);

private:
    friend class TreeObject;
    friend class TreeLinkedObject;
    void linked(TreeObject *t);
    void unlinked(TreeObject *t);
    SmartPtr<TreeObject> m_root;
    QString m_placeholder;
    QHash<const Object *, TreeLinkedObject *> m_linked;
};

} // namespace Zyv4m8p0i23502t0
