/*
 * Shows the workspace's objects as a tree and turns clicks, keys, renames, drags and drops into
 * actions on those objects. CAppTreeCtrl is the Qt widget and hands its events to CAppTreeView,
 * which finds the object behind a row and works on the model under the AllocMain lock. The
 * workspace's selection is the authority: a click changes it through the objects' actions, and
 * mirrorSelection then copies it to the rows. A watch on the model asks for a refresh through a
 * timer event. The functions at the end find rows and walk context menus for the program's self
 * checks.
 */
#include "AppTreeView.h"

#include <document/AppServices.h>
#include <document/ScanFolderPaths.h>
#include <document/SelfCheckSupport.h>
#include <frame/ZyTreeDropTarget.h>

#include <zybase/File.h>
#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zybase/QueuedCall.h>
#include <zylib/algo/ScanManager.h>
#include <zylib/app/AppObject.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/Timer.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AutomaticName.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/FileDataObject.h>
#include <zylib/model/FileSystemObject.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/ObserverInfo.h>
#include <zylib/model/RootObject.h>
#include <view3d/App3dView.h>
#include <zylib/model/Transform.h>
#include <zylib/ui/ViewParam.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/RegistrationFolder.h>
#include <zylib/storage/ShellFileOp.h>
#include <zylib/ui/DragSources.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/MessageBox.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTimerEvent>
#include <QToolTip>

using namespace Zy;

ZY_IMPLEMENT_CLASS(CAppTreeView, BaseViewer, u"CAppTreeView")

namespace {

// String ids of the program's resources.
constexpr unsigned IDS_UNLOADED = 6604;
constexpr unsigned IDS_STRUCTURE = 6605;
constexpr unsigned IDS_SCANNER_ADMINISTRATION = 6632;

// The overlay images: overlay n is image n of the type strip.
constexpr int kOverlays[] = {1, 2, 4, 5, 7, 8, 6, 9, 10};

// The fallback stands in when the resource module has no string of this id.
QString resString(unsigned id, const char *fallback)
{
    return getResourceModule()->loadString(id).value_or(QString::fromLatin1(fallback));
}

// A context menu the view posted itself (the mouse's own menu event on
// this platform is not used: the right click decides).
class PostedContextMenuEvent : public QContextMenuEvent {
public:
    PostedContextMenuEvent(Reason r, const QPoint &pos, const QPoint &global) : QContextMenuEvent(r, pos, global) {}
};

// Rows draw their combined icon (state image, type image, overlay).
class TreeRowDelegate : public QStyledItemDelegate {
public:
    explicit TreeRowDelegate(CAppTreeView *view, QObject *parent) : QStyledItemDelegate(parent), m_view(view) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The order matters: the drop highlight sets the selected state first, so the test for a
        // hidden transform leaves the text colour of a hovered row alone.
        QStyledItemDelegate::initStyleOption(option, index);
        // The row a drag hovers over is drawn as selected.
        if (index.isValid() && index == m_view->dropHighlight())
            option->state |= QStyle::State_Selected;
        // A transform the active 3-D view does not show is written grey.
        if (!(option->state & QStyle::State_Selected) && isHiddenTransform(index))
            option->palette.setColor(QPalette::Text, QColor(130, 130, 130));
        const QVariant image = index.data(TreeObjectModel::ImageRole);
        if (!image.isValid())
            return;
        // rowIcon answers an image number outside the strip with a null pixmap, and the row is
        // then drawn without an icon from here.
        const QPixmap icon = m_view->rowIcon(image.toInt(), index.data(TreeObjectModel::OverlayRole).toInt(),
                                             index.data(TreeObjectModel::StateImageRole).toInt());
        if (!icon.isNull()) {
            option->icon = QIcon(icon);
            option->decorationSize = icon.size();
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }

private:
    static bool isHiddenTransform(const QModelIndex &index)
    {
        // The answer depends on the viewer that is active while the row is painted. With no active
        // 3-D viewer, or with a quick view, no row is greyed.
        BaseViewer *active = BaseViewer::getActiveViewer(nullptr, BaseWindowDef::Type3d, 0);
        if (!active || active->getViewerType() != BaseWindowDef::Type3d
            || active->getViewerRole() == BaseWindowDef::RoleQuickView)
            return false;
        auto *view = dynamic_cast<CApp3dView *>(active);
        auto *l = view ? TreeLinkedObject::itemToObject(index) : nullptr;
        auto *transform = l ? classCast<Transform>(l->getObject()) : nullptr;
        return transform && view->isHiddenInView(transform);
    }

    CAppTreeView *m_view;
};

// Images of the framework's classes in the "ObjectTypes" strip (images 1, 2
// and 4..10 are overlays); classes without one show their base's.
const struct ClassImages {
    // Runs when the static object below is constructed, so the table is registered without a call
    // from the views.
    ClassImages()
    {
        const std::pair<const char16_t *, int> images[] = {
            {u"Object", 3},       {u"RootObject", 0},  {u"Folder", 11},   {u"PtSetFolder", 12}, {u"PtSetObject", 13},
            {u"FileDataObject", 14}, {u"Picture", 15}, {u"Transform", 16}, {u"Views", 17},
        };
        for (const auto &[name, image] : images)
            TreeLinkedObject::setClassImage(String(name), image);
    }
} s_classImages;

// The returned raw pointer is backed by `keep`, so the caller has to hold `keep` as long as it
// uses the pointer. Null means there is no current context.
ModelContext *currentContext(SmartPtr<ModelContext> &keep)
{
    keep = Models::instance()->context();
    return keep.get();
}

RootObject *workspaceRoot()
{
    return Models::instance()->theRoot();
}

} // namespace

// ======================================================================
// CAppTreeCtrl

CAppTreeCtrl::CAppTreeCtrl(CAppTreeView *view, QWidget *parent)
    : QTreeView(parent), m_view(view), m_model(new TreeObjectModel(this))
{
    setModel(m_model);
    setHeaderHidden(true);
    // Qt then measures one row and takes its height for all of them, which spares it asking the
    // delegate about each row of a large tree.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt must not open an editor by itself. A label edit starts with an explicit call of edit(),
    // which asks the view for permission first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new TreeRowDelegate(view, this));
    // Moves without a pressed button are needed too: mouseMoveEvent uses them to take the tip away
    // when the pointer leaves its row.
    setMouseTracking(true);
    connect(m_model, &TreeObjectModel::expandRequested, this, [this](const QModelIndex &i) { expand(i); });
    connect(m_model, &TreeObjectModel::collapseRequested, this, [this](const QModelIndex &i) { collapse(i); });
    // Opening and closing by the user: the tree object follows, unless it
    // opens and closes itself.
    connect(this, &QTreeView::expanded, this, [](const QModelIndex &i) {
        // The index may belong to a row without a tree object, such as the placeholder of an empty
        // tree, hence the null test.
        if (TreeObject *t = TreeObject::itemToObject(i); t && !t->hasState(TreeObject::FixedChildren)) {
            AllocMain lock(true);
            t->expand(false);
            t->setState(TreeObject::Expanded, true);
        }
    });
    connect(this, &QTreeView::collapsed, this, [](const QModelIndex &i) {
        if (TreeObject *t = TreeObject::itemToObject(i); t && !t->hasState(TreeObject::FixedChildren))
            t->collapse(false, false);
    });
}

CAppTreeCtrl::~CAppTreeCtrl() = default;

QWidget *CAppTreeCtrl::editControl() const
{
    return m_editor.data();
}

void CAppTreeCtrl::mousePressEvent(QMouseEvent *e)
{
    // Position and button are kept for mouseMoveEvent, which measures the drag distance from them.
    // A left press goes to the view first, and Qt's own handling runs when onClick returns false;
    // mirrorSelection then puts the rows back in step with the workspace, since Qt may have
    // selected rows by itself. A right press is not passed to Qt at all.
    m_pressPos = e->position().toPoint();
    m_pressButton = e->button();
    m_dragStarted = false;
    if (e->button() == Qt::LeftButton) {
        if (!m_view->onClick(e)) {
            defaultMousePress(e);
            m_view->mirrorSelection();
        }
        return;
    }
    if (e->button() == Qt::RightButton) {
        m_view->onRightClick(m_pressPos);
        return;
    }
    QTreeView::mousePressEvent(e);
}

void CAppTreeCtrl::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressButton != Qt::NoButton && (e->buttons() & m_pressButton) && !m_dragStarted
        && (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Set even when the press hit no row, so that one press makes at most one attempt to start
        // a drag.
        m_dragStarted = true;
        if (indexAt(m_pressPos).isValid()) {
            const Qt::MouseButton button = m_pressButton;
            // Cleared before the call because onBeginDrag returns after the drag has ended. A
            // release that arrives afterwards is then not taken for the end of a click.
            m_pressButton = Qt::NoButton;
            m_view->onBeginDrag(button == Qt::RightButton, m_pressPos);
        }
        return;
    }
    // Moves with a button held are kept from QTreeView, so it starts neither a drag nor a
    // selection by dragging of its own.
    if (e->buttons() == Qt::NoButton) {
        // A tip belongs to its row: moving off the row takes it away.
        if (m_view->tipWindow() && m_view->itemAt(e->position().toPoint()) != QModelIndex(m_view->m_tipItem))
            m_view->hideTip();
        QTreeView::mouseMoveEvent(e);
    }
}

void CAppTreeCtrl::mouseReleaseEvent(QMouseEvent *e)
{
    const Qt::MouseButton pressed = m_pressButton;
    m_pressButton = Qt::NoButton;
    // Qt sees the release of a left press that did not turn into a drag. Releases of the right
    // button, or after a drag, are dropped here.
    if (e->button() == Qt::LeftButton && pressed == Qt::LeftButton)
        QTreeView::mouseReleaseEvent(e);
}

void CAppTreeCtrl::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_view->onDoubleClick(e->position().toPoint(), e->modifiers()))
        QTreeView::mouseDoubleClickEvent(e);
}

void CAppTreeCtrl::keyPressEvent(QKeyEvent *e)
{
    if (m_view->onKeyDown(e))
        return;
    // currentChanged passes a caret move on to onSelChanged while this flag is set, so it brackets
    // just the time in which Qt handles the key. The rows Qt selected meanwhile are then replaced
    // by the workspace's selection.
    m_view->m_userSelChange = true;
    QTreeView::keyPressEvent(e);
    m_view->m_userSelChange = false;
    m_view->mirrorSelection();
}

void CAppTreeCtrl::contextMenuEvent(QContextMenuEvent *e)
{
    // The platform's own menu event of a right click is dropped: the right
    // click posted its own. The keyboard's menu key comes through.
    const bool posted = dynamic_cast<PostedContextMenuEvent *>(e) != nullptr;
    if (!posted && e->reason() != QContextMenuEvent::Keyboard) {
        e->accept();
        return;
    }
    // An event that was not posted by the view can only be the keyboard's at this point, so
    // `!posted` serves as the keyboard flag.
    m_view->onContextMenu(e->globalPos(), !posted);
}

void CAppTreeCtrl::timerEvent(QTimerEvent *e)
{
    QTreeView::timerEvent(e);
    m_view->onTimer(e->timerId());
}

void CAppTreeCtrl::focusInEvent(QFocusEvent *e)
{
    Log::write(Log::Info, "AppTreeView", __LINE__,
               QStringLiteral("Keyboard focus on the \"%1\" tree").arg(m_view->paneTitle()));
    m_view->onSetFocus();
    QTreeView::focusInEvent(e);
}

void CAppTreeCtrl::focusOutEvent(QFocusEvent *e)
{
    // Where the focus went tells a lost window focus from a click elsewhere.
    const char *why = e->reason() == Qt::ActiveWindowFocusReason ? "the window lost the keyboard focus"
                      : e->reason() == Qt::PopupFocusReason      ? "a menu took it"
                                                                 : "another part of the window took it";
    Log::write(Log::Info, "AppTreeView", __LINE__,
               QStringLiteral("Keyboard focus left the \"%1\" tree (%2)").arg(m_view->paneTitle(), QLatin1String(why)));
    QTreeView::focusOutEvent(e);
}

bool CAppTreeCtrl::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Every label edit asks the view first (the rename command's rule).
    if (trigger == QAbstractItemView::AllEditTriggers || trigger == QAbstractItemView::EditKeyPressed) {
        // Zero means the rename is allowed. beginRename has then set m_labelEditing, which
        // endRename needs to accept the text.
        if (m_view->beginRename(index) != 0)
            return false;
        if (!QTreeView::edit(index, trigger, event)) {
            // beginRename had already marked the edit as running; with no editor open, nothing
            // else would take the mark back.
            m_view->m_labelEditing = false;
            return false;
        }
        m_editor = indexWidget(index);
        if (!m_editor) // the delegate's editor is a child of the viewport
            for (QLineEdit *le : viewport()->findChildren<QLineEdit *>())
                if (le->isVisible())
                    m_editor = le;
        if (m_editor) {
            // Keys typed into the editor never reach the frame's accelerators.
            m_editor->installEventFilter(this);
            if (auto *le = qobject_cast<QLineEdit *>(m_editor.data())) {
                AllocMain lock(true);
                // The editor starts with the tree object's name text, the same text endRename
                // compares with, so confirming it unchanged renames nothing.
                if (TreeObject *t = TreeObject::itemToObject(index))
                    le->setText(t->getNameText().toQString());
                le->selectAll();
            }
        }
        return true;
    }
    return QTreeView::edit(index, trigger, event);
}

bool CAppTreeCtrl::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_editor && e->type() == QEvent::ShortcutOverride) {
        // The editor takes every key itself, so no shortcut of the frame
        // fires while a label is edited.
        e->accept();
        return false;
    }
    return QTreeView::eventFilter(o, e);
}

bool CAppTreeCtrl::viewportEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::ToolTip:
        if (m_view->onToolTip(static_cast<QHelpEvent *>(e)))
            return true;
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::Hide:
        m_view->hideTip();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(e);
}

void CAppTreeCtrl::commitData(QWidget *editor)
{
    // The view renames through the tree object; the model is not written.
    if (auto *le = qobject_cast<QLineEdit *>(editor)) {
        // Enter, or a loss of focus that commits, arrives here before closeEditor. endRename
        // clears m_labelEditing, so the closing that follows does not report the edit a second
        // time.
        const String text(le->text());
        m_view->endRename(currentIndex(), &text);
        return;
    }
    QTreeView::commitData(editor);
}

void CAppTreeCtrl::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Esc: the edit ends without a text.
    if (hint == QAbstractItemDelegate::RevertModelCache && m_view->isLabelEditing())
        m_view->endRename(currentIndex(), nullptr);
    // Cleared for each way an edit can end, not just Esc, so the next one starts from a clean
    // state.
    m_view->m_labelEditing = false;
    m_editor = nullptr;
    QTreeView::closeEditor(editor, hint);
}

void CAppTreeCtrl::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // Two flags filter the caret moves: m_userSelChange admits those caused by keys or by Qt's
    // handling of a click, and m_mirroring shuts out those made by setCaret and mirrorSelection.
    // Without the second, the view would react to its own updates.
    if (m_view->m_userSelChange && !m_view->m_mirroring)
        m_view->onSelChanged(current, previous);
}

bool CAppTreeCtrl::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // F2 renames in the tree; elsewhere it is the frame's key for the
        // next view point.
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_F2 && !(k->modifiers() & ~Qt::KeypadModifier)) {
            // Accepting the override makes Qt deliver F2 as an ordinary key press, which reaches
            // onKeyDown, instead of firing the frame's shortcut.
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::Timer) {
        // Refresh events posted by the model-change watch carry no Qt timer.
        auto *t = static_cast<QTimerEvent *>(e);
        if (t->timerId() == CAppTreeView::RefreshTimerId) {
            // Handled here because QTreeView's own timer handling knows nothing of this id.
            m_view->onTimer(t->timerId());
            return true;
        }
    }
    return QTreeView::event(e);
}

// ======================================================================
// CAppTreeView

CAppTreeView::CAppTreeView() : BaseViewer(TypeTree, RoleNone)
{
}

CAppTreeView::~CAppTreeView()
{
    // The call below runs this class's destroyWindow even during destruction, so onDestroy still
    // detaches a control that is left.
    m_rootObject = nullptr;
    destroyWindow();
}

CAppTreeCtrl *CAppTreeView::treeCtrl() const
{
    return m_ctrl.data();
}

TreeObjectModel *CAppTreeView::treeModel() const
{
    // Null as long as there is no control; callers test for this before they touch the tree.
    return m_ctrl ? m_ctrl->treeModel() : nullptr;
}

bool CAppTreeView::loadImages()
{
    // A strip must have exactly the expected size, because rowIcon computes offsets without
    // looking at it: 49 type images of 16 pixels make 784 x 16, and 19 state images of 8 pixels
    // make 152 x 16. White pixels become transparent. A strip that fails leaves its member
    // untouched, and loadImages returns false.
    auto load = [](const char *name, QSize expected, QPixmap &out) {
        QPixmap pm(QStringLiteral(":/zyplova/bitmaps/%1.bmp").arg(QLatin1String(name)));
        if (pm.isNull() || pm.size() != expected)
            return false;
        pm.setMask(pm.createMaskFromColor(Qt::white));
        out = pm;
        return true;
    };
    return load("ObjectTypes", QSize(49 * 16, 16), m_typeImages) && load("ObjectStates", QSize(19 * 8, 16), m_stateImages);
}

QPixmap CAppTreeView::rowIcon(int image, int overlay, int stateImage) const
{
    // One cache serves all tree views, which works because they load the same strips.
    static QHash<quint32, QPixmap> cache;
    if (image < 0 || image >= 49 || m_typeImages.isNull())
        return QPixmap();
    const bool withState = stateImage > 0 && stateImage < 19;
    // The three numbers are packed into one key: image in bits 0 to 7, overlay in bits 8 to 15,
    // state image from bit 16 on. Image 13 with overlay 2 and state 3 gives 13 + 512 + 196608 =
    // 197133. A state number outside the strip counts as 0, so it shares the entry of the icon
    // without a state.
    const quint32 key = quint32(image) | quint32(overlay & 0xFF) << 8 | quint32(withState ? stateImage : 0) << 16;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // With a state image the icon is 24 pixels wide, the state in the first 8 and the type image
    // after it; without one it is 16 wide.
    const int x0 = withState ? 8 : 0;
    QPixmap pm(x0 + 16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (withState)
        p.drawPixmap(0, 0, m_stateImages, stateImage * 8, 0, 8, 16);
    p.drawPixmap(x0, 0, m_typeImages, image * 16, 0, 16, 16);
    // The overlay is painted over the finished type image. Numbers not in the list, such as 0,
    // draw nothing.
    if (std::find(std::begin(kOverlays), std::end(kOverlays), overlay) != std::end(kOverlays))
        p.drawPixmap(x0, 0, m_typeImages, overlay * 16, 0, 16, 16);
    p.end();
    cache.insert(key, pm);
    return pm;
}

QWidget *CAppTreeView::createViewerWindow(QWidget *parent)
{
    // Without its images the control is not made.
    if (!loadImages())
        return nullptr;
    auto *ctrl = new CAppTreeCtrl(this, parent);
    m_ctrl = ctrl;
    // Attaches the model without a root object. The rows come later through initTree or
    // setRootObject, and until then the placeholder is shown.
    TreeObject::setTreeCtrl(ctrl->treeModel(), nullptr);
    showEmptyTree();
    // A role set before the control existed was merely stored; setting it again applies it to the
    // new control.
    if (getViewerRole() != RoleNone)
        setViewerRole(getViewerRole());
    return ctrl;
}

void CAppTreeView::destroyWindow()
{
    // onDestroy needs the living control and its model, so it runs before the base class takes the
    // window down.
    if (m_ctrl)
        onDestroy();
    BaseViewer::destroyWindow();
}

void CAppTreeView::onDestroy()
{
    // References to model objects go first, then whatever hangs on the control: the edit timer,
    // the drop target and the tip. The tree objects are detached from the model under the lock,
    // and showEmptyTree also drops the model watch. The selection ranges hold indexes into this
    // tree, so they are emptied as well.
    m_rootObject = nullptr;
    setObject(nullptr);
    if (m_editTimer && m_ctrl)
        m_ctrl->killTimer(m_editTimer);
    m_editTimer = 0;
    m_dropTarget.reset();
    hideTip();
    m_tipIcon = QPixmap();
    m_tipIconImage = -1;
    {
        AllocMain lock(true);
        TreeObject::informRemoveTreeCtrl(treeModel());
        showEmptyTree();
    }
    m_selectionRanges.clear();
}

// ---- filling

void CAppTreeView::setRootObject(Object *root, TreeObject *treeObject)
{
    // There are three outcomes. A root gets its existing linked tree object or a new one; a passed
    // tree object that is not a TreeLinkedObject is attached as it is; with neither, the
    // placeholder returns. The placeholder is removed first, because removeEmptyTree acts just
    // while the model has no root.
    TreeObjectModel *model = treeModel();
    if (!model)
        return;
    if (!TreeObject::treeRoot(model))
        removeEmptyTree();
    SmartPtr<TreeLinkedObject> linked;
    if (treeObject)
        linked = classCast<TreeLinkedObject>(treeObject);
    else if (root) {
        linked = TreeLinkedObject::treeObject(root, model);
        if (!linked)
            linked = new TreeLinkedObject;
    }
    if (root) {
        m_rootObject = root;
        setObject(root);
    }
    if (linked) {
        if (root)
            linked->setObject(root);
        TreeLinkedObject::assignRootObjTo(model, linked.get());
    } else if (treeObject) {
        TreeObject::setTreeCtrl(model, treeObject);
    } else {
        showEmptyTree();
    }
}

void CAppTreeView::initTree(Object *root, TreeObject *treeObject, bool registerDropTarget)
{
    // Holds both arguments for the whole call, whatever the rebuilding of the tree releases.
    SmartPtr<Object> keepRoot(root);
    SmartPtr<TreeObject> keepTree(treeObject);
    TreeObjectModel *model = treeModel();
    if (!model)
        return;
    AllocMain lock(true);
    TreeObject *top = TreeObject::treeRoot(model);
    if (top) {
        // A tree that already has a root is rebuilt in place, and the root and tree object passed
        // in are not used.
        top->reinit();
    } else {
        setRootObject(root, treeObject);
        top = TreeObject::treeRoot(model);
    }
    if (top) {
        top->expand(true);
        if (auto *l = classCast<TreeLinkedObject>(top); l && l->getObject()) {
            // The scan folders right below the root open; without any, the transforms.
            CreateObjList folders(1, 1, PtSetFolder::Class());
            l->getObject()->structureVisitor(folders, true);
            std::vector<SmartPtr<Object>> open = folders.getList();
            if (open.empty()) {
                CreateObjList transforms(1, 1, Transform::Class());
                l->getObject()->structureVisitor(transforms, true);
                open = transforms.getList();
            }
            // Opens the direct children of the top row whose object was found; an object deeper
            // down is not searched for.
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                for (int i = top->getNumChildren() - 1; i >= 0; --i)
                    if (auto *c = classCast<TreeLinkedObject>(top->getChild(i)); c && c->getObject() == it->get())
                        c->expand(true);
        }
        UpdateTreeObjects update;
        top->accept(update);
        // Up to date now: the next change of the model notifies the tree.
        if (IntAttr *marker = getModelChangeMarker())
            marker->setValue(1);
    }
    updateTitle();
    if (registerDropTarget && !m_dropTarget && m_ctrl)
        m_dropTarget = std::make_unique<ZyTreeDropTarget>(this);
    // Released before mirrorSelection, which takes the lock itself while it reads the selection
    // and changes the rows without it.
    lock.release();
    mirrorSelection();
}

QString CAppTreeView::paneTitle() const
{
    return getViewerRole() == RoleScannerAdminTree ? resString(IDS_SCANNER_ADMINISTRATION, "Scanner Administration")
                                                   : resString(IDS_STRUCTURE, "Structure");
}

void CAppTreeView::updateTitle()
{
    const QString title = paneTitle();
    QWidget *ctrl = m_ctrl.data();
    if (!ctrl)
        return;
    // The hosting pane (or frame) carries the title.
    for (QWidget *w = ctrl->parentWidget(); w; w = w->parentWidget()) {
        if (w->isWindow())
            break;
        if (w->inherits("QDockWidget")) {
            if (w->windowTitle() != title)
                w->setWindowTitle(title);
            break;
        }
    }
}

int CAppTreeView::showEmptyTree()
{
    // The watch belongs to the root shown so far, so it goes in any case. The placeholder is set
    // just when the model really has no root, which makes the call harmless on a filled tree.
    m_watch.reset();
    if (TreeObjectModel *model = treeModel(); model && !TreeObject::treeRoot(model))
        model->setPlaceholder(resString(IDS_UNLOADED, "Unloaded"));
    return 0;
}

int CAppTreeView::removeEmptyTree()
{
    if (TreeObjectModel *model = treeModel(); model && !TreeObject::treeRoot(model))
        model->setPlaceholder(QString());
    return 0;
}

// Creates the watch on first use and returns its marker: 0 stands for a model that has changed, 1
// for a tree that is up to date. Returns null while the top row has no object, or while that
// object's root has no context, so callers must test the result.
IntAttr *CAppTreeView::getModelChangeMarker()
{
    if (!m_watch && m_ctrl) {
        AllocMain lock(true);
        auto *top = TreeLinkedObject::treeRoot(treeModel());
        Object *obj = top ? top->getObject() : nullptr;
        RootObject *root = obj ? classCast<RootObject>(obj->findRoot()) : nullptr;
        if (SmartPtr<ModelContext> ctx = root ? Models::instance()->theContext(root) : nullptr)
            m_watch = std::make_unique<ModelChangeWatch>(ctx.get(), root, m_ctrl.data(), RefreshTimerId);
    }
    return m_watch ? m_watch->marker() : nullptr;
}

bool CAppTreeView::onRefreshTimer()
{
    if (!m_watch || !m_ctrl)
        return false;
    m_watch->takePending();
    AllocMain lock(m_watch->context());
    auto *top = TreeLinkedObject::treeRoot(treeModel());
    IntAttr *marker = m_watch->marker();
    // A value other than 0 means nothing has changed since the last refresh, so a surplus timer
    // event costs little.
    if (!top || marker->getValue() != 0)
        return false;
    bool refreshed = false;
    if (m_ctrl->isVisible() && m_ctrl->isEnabled()) {
        UpdateTreeObjects update;
        top->accept(update);
        if (update.changed())
            m_ctrl->viewport()->update();
        refreshed = true;
    }
    // Back to 1, so that the next change of the model is noticed again.
    marker->setValue(1);
    lock.release();
    if (refreshed)
        mirrorSelection();
    return refreshed;
}

// Updates the rows at once, whatever the change marker says, and leaves the marker as it is. The
// viewport is repainted when the update changed something.
void CAppTreeView::refreshRows()
{
    if (!m_ctrl)
        return;
    AllocMain lock(true);
    auto *top = TreeLinkedObject::treeRoot(treeModel());
    if (!top)
        return;
    UpdateTreeObjects update;
    top->accept(update);
    if (update.changed())
        m_ctrl->viewport()->update();
}

void CAppTreeView::onTimer(int id)
{
    // An m_editTimer of 0 means no timer is running, hence the second test. The label opens for
    // editing when the caret is still on the row the timer was started for.
    if (id == m_editTimer && m_editTimer) {
        if (m_ctrl && m_editItem.isValid() && m_ctrl->currentIndex() == m_editItem)
            m_ctrl->edit(m_editItem);
        m_ctrl->killTimer(m_editTimer);
        m_editTimer = 0;
        return;
    }
    // Timers that QTreeView runs for itself end up here too; onRefreshTimer returns early for them
    // unless the model has changed.
    onRefreshTimer();
}

// ---- viewer operations

namespace {
// Where in a row a point lies: on the icon or label, left of it (indent,
// expand button) or right of the label.
enum HitFlags { HitNowhere = 0, HitOnItem = 1, HitIndent = 2, HitRight = 4 };

struct Hit {
    QModelIndex index;
    int flags = HitNowhere;
};

Hit hitTest(const CAppTreeCtrl *ctrl, const QPoint &pos)
{
    Hit h;
    // indexAt answers for the whole width of a row, so the rest of the function works out which
    // part of the row was hit.
    h.index = ctrl->indexAt(pos);
    if (!h.index.isValid())
        return h;
    const QRect r = ctrl->visualRect(h.index);
    if (pos.x() < r.left()) {
        h.flags = HitIndent;
        return h;
    }
    const QString text = h.index.data(Qt::DisplayRole).toString();
    int iconWidth = 0;
    if (auto *view = ctrl->view(); view && h.index.data(TreeObjectModel::ImageRole).toInt() >= 0)
        iconWidth = view->rowIcon(h.index.data(TreeObjectModel::ImageRole).toInt(), 0,
                                  h.index.data(TreeObjectModel::StateImageRole).toInt())
                        .width()
                    + 6;
    // For a row starting at x = 40 with a 16 pixel icon and a 50 pixel label, the limit is 40 +
    // (16 + 6) + 50 + 8 = 120. A point at 39 is in the indent, 120 still counts as on the item,
    // and 121 is to its right.
    const int labelRight = r.left() + iconWidth + ctrl->fontMetrics().horizontalAdvance(text) + 8;
    h.flags = pos.x() > labelRight ? HitRight : HitOnItem;
    return h;
}
} // namespace

std::vector<Object *> CAppTreeView::inqObjectsAt(const QPoint &pos) const
{
    // The result carries no references, so the objects have to be kept alive by the model while
    // the caller uses them.
    std::vector<Object *> out;
    for (const auto &o : objectsAt(pos))
        out.push_back(o.get());
    return out;
}

std::vector<SmartPtr<Object>> CAppTreeView::objectsAt(const QPoint &pos) const
{
    if (!m_ctrl)
        return {};
    // Yields one object at most, and none for the indent or the space right of the label. It takes
    // the lock itself, which is why callers that hold the lock release it around the call.
    const Hit h = hitTest(m_ctrl, pos);
    if (h.flags != HitOnItem)
        return {};
    AllocMain lock(true);
    auto *l = TreeLinkedObject::itemToObject(h.index);
    if (!l || !l->getObject())
        return {};
    return {SmartPtr<Object>(l->getObject())};
}

bool CAppTreeView::inqViewRectOf(const Object *obj, QRect &rect) const
{
    if (!m_ctrl || !obj)
        return BaseViewer::inqViewRectOf(obj, rect);
    AllocMain lock(true);
    // Climbs from the object towards the root until a row with a visible rectangle is found, since
    // a row inside a closed parent has none. The rectangle of an ancestor is handed back too, but
    // the result is true just for the object's own row.
    for (const Object *o = obj; o; o = o->getParent()) {
        if (TreeLinkedObject *t = TreeLinkedObject::treeObject(o, treeModel())) {
            const QModelIndex i = t->getItem();
            const QRect r = i.isValid() ? m_ctrl->visualRect(i) : QRect();
            if (r.isValid()) {
                rect = QRect(0, r.top(), m_ctrl->viewport()->width(), r.height());
                return o == obj;
            }
        }
        if (o == m_rootObject.get())
            break;
    }
    return BaseViewer::inqViewRectOf(obj, rect);
}

bool CAppTreeView::locate(const std::vector<Object *> &objects, int viewerType)
{
    // Locates the first object alone. The other overload returns 0 for success, which becomes true
    // here.
    return !objects.empty() && locate(objects.front(), viewerType) == 0;
}

int CAppTreeView::locate(Object *obj, int viewerType)
{
    // Expanding rows and moving the caret need the main thread and a lock that can really be
    // released. Off the main thread, or when the probe shows that the caller already holds the
    // lock, the work is queued and 0 is returned before the outcome is known. The queued call
    // holds references to the view and the object.
    bool defer = !MainThreadIdContainer::isMainThread();
    if (!defer) {
        AllocMain probe(false);
        defer = probe.isNested();
    }
    if (defer) {
        SmartPtr<CAppTreeView> self(this);
        SmartPtr<Object> keep(obj);
        auto f = makeFunctor([self, keep, viewerType] {
            // A view closed meanwhile is left alone.
            if (BaseViewer::getViewerIndex(self.get()) != -1)
                self->locate(keep.get(), viewerType);
        });
        getDelayedOperations().delayOperation(f, true, "AppTreeView", 694);
        return 0;
    }
    AllocMain lock(true);
    if (!obj)
        return LocateNoObject;
    auto *top = TreeLinkedObject::treeRoot(treeModel());
    Object *rootObj = top ? top->getObject() : nullptr;
    // The object must be the tree's root object or lie below it; otherwise it has no place in this
    // tree.
    if (!rootObj || (obj != rootObj && !obj->isDescendandOf(rootObj)))
        return LocateOutside;
    if (obj == rootObj)
        return 0;
    std::vector<Object *> path; // from below the root down to the object
    for (Object *o = obj; o && o != rootObj; o = o->getParent())
        path.insert(path.begin(), o);
    TreeObject *cur = top;
    // Goes down one level for each entry: for root / A / B the path is {A, B}. Each parent is
    // expanded before its children are searched, because their rows may not exist until then. An
    // entry without a row ends the search, but the parents opened so far stay open.
    for (Object *entry : path) {
        if (!cur->hasState(TreeObject::Expanded))
            cur->expand(true);
        TreeObject *next = nullptr;
        for (int i = cur->getNumChildren() - 1; i >= 0 && !next; --i)
            if (auto *c = classCast<TreeLinkedObject>(cur->getChild(i)); c && c->getObject() == entry)
                next = c;
        if (!next)
            return LocateNoRow;
        cur = next;
    }
    const QModelIndex item = cur->getItem();
    // The control is used without the lock from here on. Just the caret moves; the workspace's
    // selection stays as it is.
    lock.release();
    if (item.isValid() && m_ctrl) {
        m_ctrl->scrollTo(item);
        setCaret(item);
    }
    return 0;
}

void CAppTreeView::setViewerRole(int role)
{
    // The base class keeps the role even when there is no control yet, and createViewerWindow
    // applies it later.
    BaseViewer::setViewerRole(role);
    if (!m_ctrl)
        return;
    // The task tree draws without connecting lines and opens rows smoothly.
    m_ctrl->setAnimated(role == RoleTaskTree);
    m_ctrl->setRootIsDecorated(true);
}

void CAppTreeView::onMadeActiveViewer()
{
    if (!m_ctrl)
        return;
    if (isActiveViewer()) {
        // Remembered for the moment the tree is left, and reset to null then, so one activation
        // hands the value over at most once.
        m_previousViewer = BaseViewer::getViewer(1);
        return;
    }
    // Left for the view it was opened beside: a view that asks to be
    // followed (flags bits 0 or 1) gets the tree's follow value.
    BaseViewer *other = BaseViewer::getViewer(1);
    if (other && other == m_previousViewer) {
        SmartPtr<BaseViewParam> mine = getBaseViewParam();
        SmartPtr<BaseViewParam> theirs = other->getBaseViewParam();
        AllocMain lock(true);
        auto *flags = theirs ? theirs->attr<IntAttr>(BaseViewParam::AttrFollowFlags) : nullptr;
        auto *value = theirs ? theirs->attr<IntAttr>(BaseViewParam::AttrFollowValue) : nullptr;
        auto *own = mine ? mine->attr<IntAttr>(BaseViewParam::AttrFollowFlags) : nullptr;
        // Written when both views have the attributes needed and the other view has one of the two
        // bits set.
        if (flags && value && own && (flags->getValue() & 3) != 0)
            value->setValue(own->getValue());
    }
    m_previousViewer = nullptr;
}

// ---- input handlers

EventHandler *CAppTreeView::topInputHandler()
{
    // Null when there is no context, no stack or an empty stack. The mouse and key handlers ask
    // this handler first, so an active tool can use the input before the tree does.
    SmartPtr<ModelContext> keep;
    ModelContext *ctx = currentContext(keep);
    if (!ctx)
        return nullptr;
    AllocMain lock(ctx);
    std::shared_ptr<EventHandlerStack> stack = ctx->getEventHandlerStack();
    return stack && !stack->empty() ? stack->top().get() : nullptr;
}

bool CAppTreeView::popActiveInputHandler()
{
    SmartPtr<ModelContext> keep;
    ModelContext *ctx = currentContext(keep);
    if (!ctx)
        return true;
    std::shared_ptr<EventHandlerStack> stack;
    {
        // The lock covers fetching the stack; the pop itself runs without it.
        AllocMain lock(ctx);
        stack = ctx->getEventHandlerStack();
    }
    if (!stack)
        return true;
    // The last handler stays on the stack; false tells the caller that there was nothing to pop.
    if (stack->size() < 2)
        return false;
    stack->pop();
    return true;
}

// ---- selection

QModelIndex CAppTreeView::caret() const
{
    return m_ctrl ? m_ctrl->currentIndex() : QModelIndex();
}

bool CAppTreeView::selectItem(const QModelIndex &item)
{
    // An index of another model would mean nothing to this control, so it is refused.
    if (!m_ctrl || !item.isValid() || item.model() != m_ctrl->model())
        return false;
    m_ctrl->scrollTo(item);
    const QModelIndex before = caret();
    setCaret(item);
    // setCaret suppresses the notice of the move, so onSelChanged is called by hand.
    if (before != item) {
        onSelChanged(item, before);
    } else if (TreeObject *t = TreeObject::itemToObject(item)) {
        // The caret was there already: the object is made the selection all the same.
        AllocMain lock(true);
        t->onSelected();
    }
    // The row also becomes the starting range for a later Shift+click.
    m_selectionRanges = {SelectionRange(item, item)};
    mirrorSelection();
    return caret() == item;
}

void CAppTreeView::setCaret(const QModelIndex &item)
{
    if (!m_ctrl)
        return;
    // Moves the current row without selecting it and without a notice: NoUpdate leaves the
    // selected rows alone, and m_mirroring makes currentChanged ignore the move.
    m_mirroring = true;
    if (item.isValid())
        m_ctrl->selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
    else
        m_ctrl->selectionModel()->clearCurrentIndex();
    m_mirroring = false;
}

Object *CAppTreeView::caretParent() const
{
    // Null both when no row is current and when the current object has no parent.
    auto *l = TreeLinkedObject::itemToObject(caret());
    return l && l->getObject() ? l->getObject()->getParent() : nullptr;
}

void CAppTreeView::mirrorSelection()
{
    if (!m_ctrl)
        return;
    // The rows are collected under the lock and applied without it. Selected objects that have no
    // row in this tree are passed over, so the rows may show fewer objects than the workspace has
    // selected.
    QItemSelection sel;
    {
        AllocMain lock(true);
        if (RootObject *root = workspaceRoot())
            for (const auto &o : root->getCurrentSelection().objects())
                if (TreeLinkedObject *t = TreeLinkedObject::treeObject(o.get(), treeModel()))
                    if (const QModelIndex i = t->getItem(); i.isValid())
                        sel.select(i, i);
    }
    m_mirroring = true;
    // Replaces whatever Qt had selected by itself. The flag around it keeps a resulting notice
    // from being taken for the user's choice.
    m_ctrl->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    m_mirroring = false;
}

void CAppTreeView::selectObjects(const std::vector<SmartPtr<Object>> &objs, int mode, bool firstReplaces)
{
    // One info serves the click; its mode may change between objects.
    SmartPtr<SelectionModeInfo> info(new SelectionModeInfo(mode));
    bool first = true;
    for (const auto &o : objs) {
        if (!o)
            continue;
        // With firstReplaces, three objects are handled as Replace, Add, Add: the first clears the
        // old selection and the others join it. Without it, each object gets the mode passed in.
        info->setMode(firstReplaces ? (first ? SelectionModeInfo::Replace : SelectionModeInfo::Add) : mode);
        first = false;
        o->runAction(AttrStrings::Select, info.get());
        // The info is taken off this object's action attribute again, as the same one goes on to
        // the next object.
        o->actionAttr()->removeNotifyInfo(info.get(), false);
    }
}

bool CAppTreeView::allSelected(const std::vector<SmartPtr<Object>> &objs) const
{
    RootObject *root = workspaceRoot();
    if (!root)
        return false;
    // An empty list counts as selected, provided there is a workspace.
    for (const auto &o : objs)
        if (root->getCurrentSelection().find(o.get()) < 0)
            return false;
    return true;
}

// Called after a click has changed the selection, to place the caret. A selected row gets the
// caret and becomes the one range. After a deselection the caret goes to the object selected last,
// if it has a row here, or disappears when nothing is selected.
void CAppTreeView::syncCaretWithSelection(const QModelIndex &item, bool selected)
{
    if (selected) {
        // Qt ignores a request for the row that is already current, so the caret is cleared first
        // to make the second call take effect.
        setCaret(QModelIndex());
        setCaret(item);
        m_selectionRanges = {SelectionRange(item, item)};
        return;
    }
    m_selectionRanges.clear();
    RootObject *root = workspaceRoot();
    if (!root || root->getCurrentSelection().isEmpty()) {
        setCaret(QModelIndex());
        return;
    }
    Object *last = root->getCurrentSelection().get(root->getCurrentSelection().size() - 1);
    if (TreeLinkedObject *t = TreeLinkedObject::treeObject(last, treeModel()))
        if (const QModelIndex i = t->getItem(); i.isValid()) {
            m_selectionRanges = {SelectionRange(i, i)};
            setCaret(QModelIndex());
            setCaret(i);
        }
}

void CAppTreeView::clearSelection()
{
    {
        AllocMain lock(true);
        if (RootObject *root = workspaceRoot())
            root->getCurrentSelection().removeAll();
        // The ranges describe selected rows, so they go together with the selection.
        m_selectionRanges.clear();
    }
    setCaret(QModelIndex());
    mirrorSelection();
}

// Decides what a left press does to the workspace's selection. True means the click is dealt with;
// on false, mousePressEvent lets Qt handle it. Plain, Ctrl, Shift and Ctrl+Shift clicks take
// separate paths, and the ranges kept from earlier clicks give Shift+click its anchor. The lock is
// taken here and has to be released before the rows are touched by mirrorSelection.
bool CAppTreeView::onClick(QMouseEvent *e)
{
    if (!m_ctrl)
        return false;
    TreeViewNavigator nav(m_ctrl);
    AllocMain lock(true);
    m_lastMousePoint = e->position().toPoint();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool activatedByFocus = m_activatedByFocus;
    // Good for one click: onSetFocus sets it when the focus made this view active, so the click
    // that did so does not clear the selection when it lands on empty space.
    m_activatedByFocus = false;

    // Runs whose rows a model change removed are dropped, never walked.
    std::erase_if(m_selectionRanges, [](const SelectionRange &r) { return !r.isValid(); });
    const Hit hit = hitTest(m_ctrl, m_lastMousePoint);
    // Taken before the input handler and the selection code run, since both may move the caret.
    // Shift and Ctrl clicks are judged against this old position.
    const QModelIndex oldCaret = caret();
    Object *oldCaretParent = caretParent();
    std::vector<SmartPtr<Object>> objs;
    {
        ReleaseAllocMain unlocked(lock);
        objs = objectsAt(m_lastMousePoint);
    }
    bool handled = false;
    if (hit.index.isValid()) {
        // The handler is asked just for clicks that hit a row. Its answer becomes the result when
        // no object was hit; for an object the selection goes on below.
        if (EventHandler *h = topInputHandler()) {
            ReleaseAllocMain unlocked(lock);
            InputEvent ie;
            ie.type = InputEvent::Release;
            ie.pos = m_lastMousePoint;
            ie.button = Qt::LeftButton;
            if (h->handleEvent(*this, ie))
                handled = true;
        }
    }
    bool result = handled;
    auto finish = [&](bool r) {
        lock.release();
        mirrorSelection();
        return r;
    };
    RootObject *root = workspaceRoot();
    if (objs.empty()) {
        // A click on no object.
        m_selectionRanges.clear();
        if (hit.index.isValid() && !(hit.flags & (HitIndent | HitRight)))
            return result; // the control's own handling (expand buttons, rows without objects)
        if (hit.flags & HitIndent)
            return result; // the expand button and the indentation behave as usual
        // The click merely brought the focus here, so the selection survives it.
        if (activatedByFocus)
            return finish(true);
        const bool removed = root && !root->getCurrentSelection().isEmpty();
        if (root)
            root->getCurrentSelection().removeAll();
        // The caret is left where it is when there was nothing to deselect.
        if (removed)
            setCaret(QModelIndex());
        return finish(removed || result);
    }
    Object *first = objs.front().get();
    RootObject *ownRoot = first->getRootObject();
    if (!ctrl && !shift && ownRoot && ownRoot->getCurrentSelection().containsObject(first)) {
        // A plain click on a selected object: the control's own handling
        // (the caret moves; the selection follows through the notices).
        m_selectionRanges = {SelectionRange(hit.index, hit.index)};
        // Lets currentChanged report this caret move to onSelChanged, which takes the lock itself;
        // that is why the lock is released before Qt handles the press. Qt reduces the rows to the
        // clicked one, and mirrorSelection restores the others, so a selection of several rows can
        // still be dragged.
        m_userSelChange = true;
        lock.release();
        m_ctrl->defaultMousePress(e);
        m_userSelChange = false;
        mirrorSelection();
        return true;
    }
    // Ranges are kept among siblings. When a clicked object has another parent than the old
    // caret's object, Shift starts anew with that object, and Ctrl resets the range to one row.
    auto differentParent = [&] {
        for (const auto &o : objs)
            if (o->getParent() != oldCaretParent)
                return true;
        return false;
    };
    if (shift && !ctrl) {
        if (differentParent()) {
            selectObjects(objs, SelectionModeInfo::Replace);
            syncCaretWithSelection(hit.index, allSelected(objs));
            return finish(true);
        }
        if (hit.index == oldCaret)
            return finish(true);
        setCaret(hit.index);
        SelectionRange range;
        // An existing range is extended from its place. Without one, the range runs between the
        // old caret and the clicked row, always top first: caret on row 2 and click on row 5 give
        // 2 to 5, while a click on row 0 gives 0 to 2. With neither, it is the clicked row alone.
        if (!m_selectionRanges.empty())
            range = extendRange(nav, hit.index, oldCaret, m_selectionRanges.back());
        else if (!oldCaret.isValid())
            range = extendRange(nav, hit.index, QModelIndex(), SelectionRange(hit.index, hit.index));
        else
            range = nav.isAbove(hit.index, oldCaret) ? SelectionRange(hit.index, oldCaret)
                                                      : SelectionRange(oldCaret, hit.index);
        m_selectionRanges = {range};
        // The range replaces the old selection, so the list is emptied first and each object in
        // the range is then added. Rows without an object are passed over.
        if (root)
            root->getCurrentSelection().removeAll();
        std::vector<SmartPtr<Object>> inRange;
        for (const QModelIndex &i : range.items(nav))
            if (auto *l = TreeLinkedObject::itemToObject(i); l && l->getObject())
                inRange.emplace_back(l->getObject());
        selectObjects(inRange, SelectionModeInfo::Add);
        return finish(true);
    }
    if (ctrl && !shift) {
        selectObjects(objs, SelectionModeInfo::Toggle);
        const bool other = differentParent();
        const bool selected = allSelected(objs);
        if (other) {
            syncCaretWithSelection(hit.index, selected);
            return finish(true);
        }
        // The caret follows when the toggle selected the object and stays when it deselected it.
        if (selected)
            setCaret(hit.index);
        bool contained = false;
        for (const auto &r : m_selectionRanges)
            contained |= r.contains(nav, hit.index);
        if (contained) {
            // The ranges that hold the clicked row are gathered first, because the loop after this
            // one erases from m_selectionRanges and could not iterate over it at the same time.
            std::vector<SelectionRange> cut;
            for (const auto &r : m_selectionRanges)
                if (nav.isAtOrBelow(hit.index, r.first()) && nav.isAtOrBelow(r.last(), hit.index))
                    cut.push_back(r);
            std::vector<SelectionRange> pieces;
            for (const auto &r : cut) {
                std::erase_if(m_selectionRanges, [&](const SelectionRange &x) { return x.sameAs(r); });
                // What remains of a range on both sides of the row is kept: rows 2 to 6 without
                // row 4 become 2 to 3 and 5 to 6.
                r.subtract(nav, SelectionRange(hit.index, hit.index), pieces);
            }
            m_selectionRanges.insert(m_selectionRanges.end(), pieces.begin(), pieces.end());
        } else {
            m_selectionRanges.emplace_back(hit.index, hit.index);
        }
        return finish(true);
    }
    // Ctrl+Shift, or a plain click on an object not selected.
    selectObjects(objs, SelectionModeInfo::Replace);
    syncCaretWithSelection(hit.index, allSelected(objs));
    return finish(true);
}

bool CAppTreeView::onRightClick(const QPoint &clientPos)
{
    // A pending label edit would open its editor under the menu.
    if (m_editTimer && m_ctrl) {
        m_ctrl->killTimer(m_editTimer);
        m_editTimer = 0;
    }
    m_activatedByFocus = false;
    if (!m_ctrl)
        return false;
    const QPoint global = m_ctrl->viewport()->mapToGlobal(clientPos);
    if (EventHandler *h = topInputHandler()) {
        InputEvent ie;
        ie.type = InputEvent::Release;
        ie.pos = clientPos;
        ie.button = Qt::RightButton;
        // A handler that takes the click ends it here: the selection stays as it is and no menu
        // opens.
        if (h->handleEvent(*this, ie))
            return true;
    }
    // With Ctrl held the selection is left alone, whatever was clicked.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)) {
        const std::vector<SmartPtr<Object>> objs = objectsAt(clientPos);
        AllocMain lock(true);
        if (!objs.empty()) {
            RootObject *root = objs.front()->getRootObject();
            // A click on a row that is already selected keeps the whole selection, so the menu
            // acts on all of it. Otherwise the clicked object replaces the selection. Without a
            // root, allIn is false from the start, and the loop does not touch the null pointer.
            bool allIn = root != nullptr;
            for (const auto &o : objs)
                allIn = allIn && root->getCurrentSelection().containsObject(o.get());
            if (!allIn)
                selectObjects(objs, SelectionModeInfo::Replace, true);
        }
    }
    mirrorSelection();
    QWidget *viewport = m_ctrl->viewport();
    // The menu opens after the press has been fully handled. The event's type lets
    // contextMenuEvent tell it from the platform's own menu event.
    invokeQueued(viewport, [viewport, clientPos, global] {
        PostedContextMenuEvent e(QContextMenuEvent::Mouse, clientPos, global);
        QCoreApplication::sendEvent(viewport, &e);
    });
    return true;
}

SmartPtr<StateContext> CAppTreeView::prepareState()
{
    SmartPtr<ModelContext> keep;
    ModelContext *ctx = currentContext(keep);
    SmartPtr<StateContext> state(ctx ? ctx->getStateContext() : new StateContext);
    // The context hands out a state that may still carry values of an earlier command, so it is
    // reset before the viewer and the selection go in. The callers read and fill it under the
    // lock.
    state->resetState();
    state->setViewers(this);
    // Commands see the workspace's selection.
    if (RootObject *root = workspaceRoot())
        state->setSelectedObjects(root->getCurrentSelection().objects());
    return state;
}

void CAppTreeView::onContextMenu(const QPoint &globalPos, bool keyboard)
{
    if (!m_ctrl)
        return;
    AllocMain lock(true);
    std::vector<SmartPtr<Object>> objs;
    // For the menu key there is no pointer position, so the menu goes below the caret's row, or to
    // the top left corner of the viewport when there is no caret.
    QPoint menuPoint = globalPos;
    if (keyboard) {
        menuPoint = m_ctrl->viewport()->mapToGlobal(QPoint(0, 0));
        const QModelIndex c = caret();
        if (c.isValid()) {
            m_ctrl->scrollTo(c);
            const QRect r = m_ctrl->visualRect(c);
            {
                ReleaseAllocMain unlocked(lock);
                // A point 30 pixels into the row stands for the click, which finds the object
                // through the same path as the mouse.
                objs = objectsAt(QPoint(r.left() + 30, r.center().y()));
            }
            menuPoint = m_ctrl->viewport()->mapToGlobal(r.bottomLeft());
        }
    } else {
        ReleaseAllocMain unlocked(lock);
        objs = objectsAt(m_ctrl->viewport()->mapFromGlobal(globalPos));
    }
    String name;
    switch (getViewerRole()) {
    case RoleTaskTree:
        name = u"ViewTaskMenu";
        break;
    case RoleScannerAdminTree:
        name = u"ScannerAdmin";
        break;
    default:
        // The tree's general menu is for empty space. With an object, or with Ctrl held, the name
        // stays empty.
        if (objs.empty() && !(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
            name = u"ViewTreeMenu";
        break;
    }
    SmartPtr<StateContext> state = prepareState();
    state->setContextObjects(objs);
    if (!objs.empty())
        state->setDropTarget(objs.front().get());
    state->setCallContext(StateContext::CallAutomation);
    // The menu runs its own event loop and the chosen command may need the lock, so it must be
    // free by then.
    lock.release();
    auto *app = dynamic_cast<AppObject *>(AppInterface::the());
    if (!app)
        return;
    SmartPtr<BaseNode> result = app->runContextMenu(state.get(), name, menuPoint, m_ctrl);
    // When the command returns an object, for example one it has created, the tree moves to its
    // row.
    if (auto *obj = classCast<Object>(result.get()))
        locate(obj, 0);
}

// Returning false lets QTreeView handle the double click as well, while true ends it here. The
// active input handler is asked before the tree looks at the row.
bool CAppTreeView::onDoubleClick(const QPoint &pos, Qt::KeyboardModifiers mods)
{
    if (m_editTimer && m_ctrl) {
        m_ctrl->killTimer(m_editTimer);
        m_editTimer = 0;
    }
    m_lastMousePoint = pos;
    if (EventHandler *h = topInputHandler()) {
        InputEvent ie;
        ie.type = InputEvent::DoubleClick;
        ie.pos = pos;
        ie.button = Qt::LeftButton;
        if (h->handleEvent(*this, ie))
            return true;
    }
    const QModelIndex item = m_ctrl ? m_ctrl->indexAt(pos) : QModelIndex();
    AllocMain lock(true);
    TreeObject *t = TreeObject::itemToObject(item);
    if (!t)
        return false;
    auto *l = classCast<TreeLinkedObject>(t);
    Object *obj = l ? l->getObject() : nullptr;
    if (!obj) {
        // A row without an object can merely show its children.
        t->expand(true);
        return false;
    }
    HandleExceptions scope(obj->getRootObject(), true);
    // Shift on a file object skips this branch, so it gets the OpenObject action like other
    // objects.
    if (!(mods & Qt::ShiftModifier) && obj->isKindOf(FileDataObject::Class())) {
        obj->runAction(AttrStrings::Open);
        return true;
    }
    if (obj->isKindOf(RootObject::Class())) {
        // The root row only opens or closes.
        lock.release();
        // The expanded and collapsed signals lead to handlers that work on the tree object, and
        // the one for expanding takes the lock itself, so it has been released.
        m_ctrl->setExpanded(item, !m_ctrl->isExpanded(item));
        return true;
    }
    obj->runAction(AttrStrings::OpenObject);
    return true;
}

bool CAppTreeView::onKeyDown(QKeyEvent *e)
{
    // The input handler sees the key first. After that, Esc pops a handler and is always consumed;
    // the other keys listed choose a command by name, and a key with no command returns false so
    // that QTreeView can use it.
    if (EventHandler *h = topInputHandler()) {
        InputEvent ie;
        ie.type = InputEvent::KeyPress;
        ie.key = e->key();
        ie.modifiers = e->modifiers();
        if (h->handleEvent(*this, ie))
            return true;
    }
    const bool ctrlShift = (e->modifiers() & Qt::ControlModifier) && (e->modifiers() & Qt::ShiftModifier);
    String action;
    switch (e->key()) {
    case Qt::Key_Escape:
        popActiveInputHandler();
        return true;
    case Qt::Key_Delete:
        action = u"Delete";
        break;
    case Qt::Key_F2:
        if (!(e->modifiers() & ~Qt::KeypadModifier))
            action = u"Rename";
        break;
    case Qt::Key_A:
        if (ctrlShift)
            action = u"SetAttributes";
        break;
    case Qt::Key_I:
        if (ctrlShift)
            action = u"InspectAttributes";
        break;
    default:
        break;
    }
    if (action.isEmpty())
        return false;
    SmartPtr<ModelContext> keep;
    if (!currentContext(keep))
        return false;
    SmartPtr<StateContext> state;
    Command *command = nullptr;
    {
        AllocMain lock(true);
        state = prepareState();
        const ZyClass *common = nullptr;
        for (const auto &o : state->getSelectedObjects()) {
            const ZyClass *c = o->getClassType();
            if (!common)
                common = c;
            // Finds the nearest class that all selected objects share. With a Transform and a
            // Picture selected, it starts at Transform and climbs until Picture derives from it
            // too. The command is then looked up for that class, or for Object when nothing is
            // selected.
            while (common && !c->isDerivedFrom(common))
                common = common->getParent();
        }
        command = UIDispatcher::the().getCommand(action, common ? common : Object::Class());
    }
    // A command that is not enabled leaves the key unhandled.
    if (!command || command->evaluated(state.get()).accessibility != Enabled)
        return false;
    command->execute(state.get());
    return true;
}

void CAppTreeView::onSelChanged(const QModelIndex &current, const QModelIndex &previous)
{
    TreeObject *oldT = TreeObject::itemToObject(previous);
    TreeObject *newT = TreeObject::itemToObject(current);
    // Also covers two rows without tree objects, where both pointers are null.
    if (oldT == newT)
        return;
    {
        AllocMain lock(true);
        // The old object is told first, so it no longer counts as selected when the new one learns
        // of its turn.
        if (oldT)
            oldT->onDeselected();
        if (newT)
            newT->onSelected();
    }
    AppInterface *app = AppInterface::the();
    // An active 3-D view gets a message of its own to follow the new selection.
    if (BaseViewer *v = app ? app->getActiveMDIViewer() : nullptr; v && v->getViewerType() == Type3d)
        v->postMessage(MsgSelectionChanged, 0, 0);
}

void CAppTreeView::onSetFocus()
{
    if (BaseViewer::getNumViewers() == 0 || BaseViewer::getActiveViewer() != this) {
        makeActiveViewer();
        // Read and cleared by the next click, see onClick.
        m_activatedByFocus = true;
    }
}

void CAppTreeView::onBeginDrag(bool rightButton, const QPoint &pos)
{
    if (!m_ctrl)
        return;
    AllocMain lock(true);
    m_lastMousePoint = pos;
    const QModelIndex item = m_ctrl->indexAt(pos);
    bool inRange = false;
    TreeViewNavigator nav(m_ctrl);
    std::erase_if(m_selectionRanges, [](const SelectionRange &r) { return !r.isValid(); });
    for (const auto &r : m_selectionRanges)
        inRange |= r.contains(nav, item);
    // The ranges tell whether the row belongs to the current selection. If not, a plain left click
    // is simulated, for a right-button drag too, so the drag carries what the user sees selected.
    // onClick takes the lock itself, so it is released around the call.
    if (!inRange) {
        // Dragging an unselected row selects it first, as a click would.
        lock.release();
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(pos), m_ctrl->viewport()->mapToGlobal(QPointF(pos)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        onClick(&click);
        lock.lock();
    }
    if (m_editTimer) {
        m_ctrl->killTimer(m_editTimer);
        m_editTimer = 0;
    }
    auto *l = TreeLinkedObject::itemToObject(item);
    SmartPtr<ModelContext> keep;
    if (!l || !l->getObject() || !currentContext(keep))
        return;
    RootObject *root = workspaceRoot();
    std::vector<SmartPtr<Object>> selected = root ? root->getCurrentSelection().objects() : std::vector<SmartPtr<Object>>();
    // The click may not have selected the object, for example when its action refused. Then there
    // is nothing to drag.
    if (std::find(selected.begin(), selected.end(), SmartPtr<Object>(l->getObject())) == selected.end())
        return;
    MultiObjectDropSource source;
    // The source lives on the stack, so the pointer is valid just while the drag runs and is reset
    // right after it.
    m_dragSource = &source;
    auto *data = new MultiObjectDataSource;
    data->setObjects(selected);
    source.setDataSource(data);
    if (rightButton)
        source.setRightButtonDrag(true);
    {
        // exec returns when the drag is over. Meanwhile events go on, and a drop on the program's
        // own views needs the lock.
        ReleaseAllocMain unlocked(lock);
        source.buildListDragImage(selected, m_ctrl, pos);
        auto *drag = new QDrag(m_ctrl);
        // The QDrag takes ownership of the data, so it is not deleted here.
        drag->setMimeData(data);
        if (!source.dragImage().isNull()) {
            drag->setPixmap(source.dragImage());
            drag->setHotSpot(source.hotSpot());
        }
        drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
    m_dragSource = nullptr;
    m_ctrl->viewport()->update();
}

// ---- rename

int CAppTreeView::beginRename(const QModelIndex &item)
{
    // Returns 0 when the label may be edited and 1 when not. A timer still waiting to start an
    // edit is stopped first, since the edit is starting now.
    if (m_editTimer && m_ctrl) {
        m_ctrl->killTimer(m_editTimer);
        m_editTimer = 0;
    }
    AllocMain lock(true);
    auto *l = TreeLinkedObject::itemToObject(item);
    Object *obj = l ? l->getObject() : nullptr;
    if (!obj)
        return 1;
    Command *command = UIDispatcher::the().getCommand(String(u"Rename"), obj->getClassType());
    if (!command)
        return 1;
    SmartPtr<ModelContext> keep;
    ModelContext *ctx = currentContext(keep);
    SmartPtr<StateContext> state(ctx ? ctx->getStateContext() : new StateContext);
    state->resetState();
    state->setViewers(this);
    // The Rename command is judged for this row's object alone, whatever else is selected.
    state->setSelectedObjects({SmartPtr<Object>(obj)});
    if (command->evaluated(state.get()).accessibility < Enabled)
        return 1;
    m_labelEditing = true;
    return 0;
}

void CAppTreeView::endRename(const QModelIndex &item, const String *newText)
{
    if (!m_labelEditing)
        return;
    // Cleared before the rename runs, so a closing editor that calls back in finds the edit
    // already finished.
    m_labelEditing = false;
    AllocMain lock(true);
    auto *l = TreeLinkedObject::itemToObject(item);
    Object *obj = l ? l->getObject() : nullptr;
    // A null text means the edit was cancelled. An unchanged name also ends here, so it does not
    // mark the workspace as modified.
    if (!newText || !l || !obj || newText->compare(l->getNameText()) == 0)
        return;
    HandleExceptions scope(obj->getRootObject(), true);
    l->rename(*newText);
    // A registration target named by the program keeps the user's name from
    // now on.
    if (isRegistrationTarget(obj) && liesInRegistrationScope(obj) && hasAutomaticName(*obj))
        setAutomaticName(*obj, false);
    if (getViewerRole() != RoleScannerAdminTree)
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
            ctx->setModified(true);
}

// ---- drops

QModelIndex CAppTreeView::itemAt(const QPoint &pos) const
{
    if (!m_ctrl)
        return QModelIndex();
    const Hit h = hitTest(m_ctrl, pos);
    // Stricter than indexAt: the indent and the space right of the label count as no row, for tips
    // as well as for drops.
    return h.flags == HitOnItem ? h.index : QModelIndex();
}

void CAppTreeView::setDropHighlight(const QModelIndex &item)
{
    if (!m_ctrl || QModelIndex(m_dropHighlight) == item)
        return;
    const QModelIndex old = m_dropHighlight;
    // The delegate reads this index while painting, so the old and the new row are repainted; the
    // other rows are left alone.
    m_dropHighlight = item;
    if (old.isValid())
        m_ctrl->viewport()->update(m_ctrl->visualRect(old));
    if (item.isValid())
        m_ctrl->viewport()->update(m_ctrl->visualRect(item));
}

namespace {

// Opens dropped files once the drag has ended, in drop order, each through
// the application's open-or-import (which reports its own errors).
class DelayOpenFilesTimer : public Timer {
public:
    explicit DelayOpenFilesTimer(std::vector<String> paths)
        : Timer(CAppTreeView::DropOpenDelayMs), m_paths(std::move(paths)) {}
    void onTimer() override
    {
        for (const String &path : m_paths) {
            // Fetched for each path, so each SyncAll works with the context that is current when
            // its file is opened.
            SmartPtr<ModelContext> ctx = Models::instance()->context();
            SyncAll sync(false, ctx.get());
            if (AppInterface *app = AppInterface::the())
                app->openOrImportFile(path);
        }
    }

private:
    std::vector<String> m_paths;
};

// A path as the copy takes it: without one final separator.
String withoutFinalSeparator(const String &path)
{
    QString p = path.toQString();
    // "/data/scans/" becomes "/data/scans", while "/" keeps its one character.
    if (p.size() > 1 && (p.endsWith(u'\\') || p.endsWith(u'/')))
        p.chop(1);
    return String(p);
}

} // namespace

void CAppTreeView::OnDropFiles(const QStringList &paths, const QPoint &pos)
{
    if (!m_ctrl)
        return;
    Log::write(Log::Info, "AppTreeView", __LINE__,
               QStringLiteral("%1 file(s) dropped on the tree of role %2").arg(paths.size()).arg(getViewerRole()));
    m_ctrl->activateWindow();
    std::vector<String> list;
    for (const QString &p : paths)
        list.emplace_back(p);
    SmartPtr<Object> target;
    {
        AllocMain lock(true);
        const QModelIndex item = itemAt(pos);
        if (auto *l = TreeLinkedObject::itemToObject(item); l && l->getObject()) {
            target = l->getObject();
            // setCaret works on the control and is called without the lock, as elsewhere. The
            // smart pointer keeps the target alive meanwhile.
            lock.release();
            setCaret(item);
        }
    }
    // In the scanner administration, files are copied into the folder under the pointer at once.
    // The other roles open or import them, which waits for a timer so that the drop can finish
    // first.
    if (getViewerRole() == RoleScannerAdminTree) {
        copyDroppedFiles(classCast<FileSystemObject>(target.get()), list);
        return;
    }
    SmartPtr<DelayOpenFilesTimer> timer(new DelayOpenFilesTimer(std::move(list)));
    timer->schedule(); // the scheduled timer keeps itself until it fired
}

// Copies each dropped path into the target folder, or into its updates folder for setup files, and
// then tells the model what changed. The lock is given up during the copies and the notices, so
// `keep` holds the target throughout. A target that is no folder, or whose directory does not
// exist, ends the call without a message.
void CAppTreeView::copyDroppedFiles(FileSystemObject *target, const std::vector<String> &paths)
{
    if (!target || target->getKind() != FileSystemObject::KindFolder)
        return;
    SmartPtr<FileSystemObject> keep(target);
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    AllocMain lock(true, ctx);
    SmartPtr<Directory> folder = Directory::fromString(target->getSystemPath());
    if (!folder || !folder->exists())
        return;
    // A notice inside a SyncAll scope that ends with the lock released, so
    // the work it queued may take the lock.
    auto notice = [&](Object *o, int key) {
        auto sync = std::make_unique<SyncAll>(false, ctx.get());
        o->postNotice(key);
        lock.release();
        sync.reset();
        lock.lock();
    };
    // A question set from outside is used in place of the message box, so the copy can run without
    // a user.
    const ReplaceQuestion ask = m_replaceQuestion ? m_replaceQuestion : [](const String &existing) {
        return SyncMessageBoxUserDecide(String::format(u"%s already exists.\nDo you want to replace it?", existing),
                                        MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        SmartPtr<File> file = File::fromString(*it);
        const bool setup = file && file->exists() && file->getExtension().compare(String(u"TarqSetup")) == 0;
        SmartPtr<Directory> dest = folder;
        if (setup) {
            dest = Directory::fromString(ScanFolderPaths(target->getSystemPath()).getUpdatesFolder());
            // The updates folder is created on demand; if that fails, this file is skipped and the
            // others go on.
            if (!dest || (!dest->exists() && !dest->create()))
                continue;
        }
        ShellFileOp op(ShellFileOp::Copy);
        op.addSourceFile(withoutFinalSeparator(file ? file->getPath() : *it));
        op.addTargetFile(withoutFinalSeparator(dest->getPath()));
        op.setReplaceQuestion(ask);
        {
            // The copy may take long and may ask whether to replace a file, so the lock is free
            // meanwhile. A failure is logged and shown, and the loop goes on with the next path.
            ReleaseAllocMain unlocked(lock);
            if (!op.execute()) {
                Log::write(Log::Warning, "AppTreeView", __LINE__, op.errorText().toQString());
                SyncMessageBoxUserInform(String::format(String(resString(6637, "Error copying file %s to %s!")), *it,
                                                        dest->getPath()),
                                         MB_ICONEXCLAMATION, 0);
            }
        }
        if (setup) {
            // The notice to the target comes first, so the tree can learn of an updates folder
            // that was just created. The visitor then looks for the objects with that path, and
            // each one found is told to read its content again.
            notice(target, AttrStrings::FolderChanged);
            FindFileSystemObjectVisitor found(dest->getPath(), 0, UINT_MAX);
            target->structureVisitor(found, true);
            const auto results = found.getResults();
            for (auto f = results.rbegin(); f != results.rend(); ++f)
                notice(f->get(), AttrStrings::FolderChanged);
        }
    }
    if (Object *parent = target->getParent()) {
        SmartPtr<Object> keepParent(parent);
        notice(parent, AttrStrings::ChildrenChanged);
        notice(parent, AttrStrings::FolderChanged);
    }
    // clearSelection takes the lock for itself and then changes the rows, so it is called
    // unlocked. The target is selected last, after its own notice.
    lock.release();
    clearSelection();
    lock.lock();
    notice(target, AttrStrings::FolderChanged);
    target->runAction(AttrStrings::Select);
}

// ---- tips

namespace {

// The balloon: the row's icon and label as a bold title over the tip text,
// at most CAppTreeView::MaxTipWidth pixels wide. Texts are shown as they are
// (no markup, no mnemonics).
class TreeTipBalloon : public QFrame {
public:
    TreeTipBalloon(QWidget *owner, const CAppTreeView::RowTip &tip) : QFrame(owner, Qt::ToolTip)
    {
        setObjectName(QStringLiteral("TreeTip"));
        // Closing the balloon also deletes it, which is what hideTip relies on.
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::Box);
        setPalette(QToolTip::palette());
        setAutoFillBackground(true);
        setMaximumWidth(CAppTreeView::MaxTipWidth);
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(6, 4, 6, 6);
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("TreeTipIcon"));
        // A row without an image of its own shows the style's information icon.
        icon->setPixmap(!tip.icon.isNull() ? tip.icon
                                           : style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
        auto *title = new QLabel(this);
        title->setObjectName(QStringLiteral("TreeTipTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setText(tip.title);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *text = new QLabel(this);
        text->setObjectName(QStringLiteral("TreeTipText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setText(tip.text);
        // The 12 pixels are the left and right margins of the grid, 6 each.
        text->setMaximumWidth(CAppTreeView::MaxTipWidth - 12);
        grid->addWidget(icon, 0, 0);
        grid->addWidget(title, 0, 1);
        grid->addWidget(text, 1, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
};

} // namespace

QString CAppTreeView::limitTipLines(const QString &text)
{
    qsizetype at = -1;
    // Looks for the line break that ends the last line allowed. If MaxTipLines were 3, "a", "b",
    // "c", "d" on four lines would become the first three with "[...]" after "c". Text with fewer
    // breaks comes back whole.
    for (int n = 0; n < MaxTipLines; ++n) {
        at = text.indexOf(u'\n', at + 1);
        if (at < 0)
            return text;
    }
    return text.left(at) + QStringLiteral("[...]");
}

bool CAppTreeView::rowTipAt(const QPoint &pos, RowTip &tip)
{
    const QModelIndex item = itemAt(pos);
    // Stored even when there is no tip, so onToolTip and mouseMoveEvent compare with the row that
    // was asked about last.
    m_tipItem = item;
    if (!item.isValid())
        return false;
    int image = -1;
    {
        AllocMain lock(true);
        TreeObject *t = TreeObject::itemToObject(item);
        if (!t)
            return false;
        m_tipText = limitTipLines(t->getTooltipText().toQString());
        if (m_tipText.isEmpty())
            return false;
        tip.title = t->getNameText().toQString();
        image = t->getImage();
    }
    tip.text = m_tipText;
    tip.icon = QPixmap();
    // The image must lie wholly inside the strip: in a strip 784 pixels wide, 48 is the last one
    // that fits, since 49 * 16 = 784.
    if (image >= 0 && (image + 1) * 16 <= m_typeImages.width()) {
        // Taken from the image strip only when the image differs from the last tip's.
        if (image != m_tipIconImage) {
            m_tipIcon = m_typeImages.copy(image * 16, 0, 16, 16);
            m_tipIconImage = image;
        }
        tip.icon = m_tipIcon;
    }
    return true;
}

QString CAppTreeView::infoTipAt(const QPoint &pos, bool shiftHeld, int bufferSize) const
{
    if (!shiftHeld || bufferSize <= 0)
        return QString();
    const QModelIndex item = itemAt(pos);
    AllocMain lock(true);
    auto *l = TreeLinkedObject::itemToObject(item);
    const Object *obj = l ? l->getObject() : nullptr;
    if (!obj)
        return QString();
    const TreeLinkedObject *top = TreeLinkedObject::treeRoot(treeModel());
    const Object *ref = top && top->getObject() ? top->getObject() : obj->findRoot();
    QStringList names;
    const Object *o = obj;
    // Collects the names from the object up to the tree's root object. An object two levels down
    // gives "Root/Folder/Scan", and the root object itself gives just its name. If the climb ends
    // without meeting the root object, the object's own path is used.
    for (; o && o != ref; o = o->getParent())
        names.prepend(o->getDisplayName().toQString());
    String path = o ? String(names.isEmpty() ? ref->getDisplayName().toQString()
                                             : ref->getDisplayName().toQString() + u'/' + names.join(u'/'))
                    : obj->inqObjPath();
    // The text has to stay below bufferSize characters, so a longer path is shortened to
    // bufferSize - 1.
    if (path.length() >= bufferSize)
        path = path.shortenString(bufferSize - 1, 10);
    return path.toQString();
}

QWidget *CAppTreeView::tipWindow() const
{
    return m_tipWindow.data();
}

void CAppTreeView::hideTip()
{
    if (m_tipWindow)
        m_tipWindow->close();
    // Closing deletes the balloon later, through the event loop, so the pointer is cleared here at
    // once.
    m_tipWindow = nullptr;
}

bool CAppTreeView::onToolTip(QHelpEvent *e)
{
    if (!m_ctrl)
        return false;
    const QPoint pos = e->pos();
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    // With Shift the object's path is shown in Qt's own tip instead of the balloon. Returning
    // false, when there is no path, leaves the event to QTreeView.
    if (shift) {
        hideTip();
        const QString path = infoTipAt(pos, true);
        if (path.isEmpty())
            return false;
        QToolTip::showText(e->globalPos(), path, m_ctrl->viewport());
        return true;
    }
    // Read before rowTipAt, which overwrites m_tipItem with the row under the pointer.
    const QModelIndex before = m_tipItem;
    RowTip tip;
    if (!rowTipAt(pos, tip)) {
        hideTip();
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    // Still on the same row with its balloon open: it stays where it is instead of being built
    // anew.
    if (m_tipWindow && before == QModelIndex(m_tipItem))
        return true;
    hideTip();
    auto *balloon = new TreeTipBalloon(m_ctrl, tip);
    balloon->adjustSize();
    balloon->move(e->globalPos() + QPoint(2, 18));
    balloon->show();
    m_tipWindow = balloon;
    return true;
}

QModelIndex treeRowNamed(QAbstractItemModel &model, const QString &name, const QModelIndex &parent)
{
    // Searches depth first, a row before its children and its children before the next sibling,
    // and returns the first match. Models that load children on demand are asked to fetch them, or
    // rows not yet opened would be missed.
    if (model.canFetchMore(parent))
        model.fetchMore(parent);
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        if (i.data().toString() == name)
            return i;
        if (const QModelIndex below = treeRowNamed(model, name, i); below.isValid())
            return below;
    }
    return {};
}

bool waitForTreeRow(QWidget *frame, const QString &name, QTreeView *&tree, QModelIndex &row)
{
    return UnitTest::waitUntil([&] {
        // Looks through the frame's trees until one has the row. The two references are written on
        // success alone, so after a timeout they keep what the caller put in.
        for (QTreeView *t : frame->findChildren<QTreeView *>())
            if (t->model())
                if (const QModelIndex i = treeRowNamed(*t->model(), name); i.isValid()) {
                    tree = t, row = i;
                    return true;
                }
        return false;
    });
}

// Does one move along the path each time it is called, so that the menus can react in between.
// Returns true while a popup is open and false when there is none. For the path {"New", "Folder"},
// one call opens the submenu of "New" and a later one, when that submenu is the active popup,
// chooses "Folder".
bool PopupPathWalk::step()
{
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!popup)
        return false;
    // While the menu whose submenu was requested is still the active popup, the submenu has not
    // appeared yet, so this call just waits.
    if (popup == opened || chosen || !trouble.isEmpty())
        return true;
    // Reduces a menu text to what the user reads: "&Open", a tab and "Ctrl+O" become "Open".
    auto plain = [](QString text) { return text.section(u'\t', 0, 0).remove(u'&'); };
    auto key = [](QWidget *w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    };
    for (QAction *a : popup->actions()) {
        if (a->isSeparator() || plain(a->text()) != path.at(at))
            continue;
        popup->setActiveAction(a);
        if (at + 1 < path.size()) {
            // Noted before the key is sent, so the next calls recognise the old menu and wait for
            // the submenu.
            opened = popup;
            ++at;
            key(popup, Qt::Key_Right);
        } else if (a->isEnabled()) {
            chosen = true;
            key(popup, Qt::Key_Return);
        } else {
            grey = true;
            trouble = QStringLiteral("\"%1\" is grey").arg(path.join(u'/'));
        }
        break;
    }
    // No entry matched. The message lists what the menu does offer, which helps to find a renamed
    // entry.
    if (!chosen && popup != opened && trouble.isEmpty()) {
        QStringList items;
        for (QAction *a : popup->actions())
            items << plain(a->text());
        trouble = QStringLiteral("the menu has no \"%1\": %2").arg(path.at(at), items.join(u'|'));
    }
    // All popups are closed after a failure, since an open menu would keep its caller waiting.
    if (!trouble.isEmpty())
        while (QWidget *w = QApplication::activePopupWidget())
            w->close();
    return true;
}

QString walkTreeRowMenu(QTreeView *tree, const QModelIndex &row, const QStringList &path,
                        const std::function<bool()> &then, bool *grey)
{
    const QString rowName = row.data().toString();
    tree->scrollTo(row);
    // The row has to be laid out and really be found under its own centre, or the click would hit
    // something else.
    if (!UnitTest::waitUntil([&] {
            return tree->visualRect(row).isValid() && tree->indexAt(tree->visualRect(row).center()) == row;
        }))
        return QStringLiteral("the row \"%1\" is not shown").arg(rowName);
    PopupPathWalk walk {path};
    // Without a follow-up condition there is nothing more to wait for once the entry is chosen.
    bool thenDone = !then;
    QTimer drive;
    // A timer drives the walk because the menu runs its own event loop, in which the timer still
    // fires. When the entry is chosen and no popup is open, `then` is asked on each tick until it
    // returns true.
    QObject::connect(&drive, &QTimer::timeout, [&] {
        if (walk.step() || !walk.chosen || thenDone)
            return;
        thenDone = then();
    });
    drive.start(20);
    // On the row's label, past its icon.
    const QPoint at(tree->visualRect(row).left() + 26, tree->visualRect(row).center().y());
    // The press alone makes the view queue its context menu; the release completes the click.
    sendMouse(tree->viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(tree->viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    // Ends on trouble, or when the entry was chosen, `then` is satisfied and the last popup has
    // closed. The results below tell these cases from a wait that ran out.
    UnitTest::waitUntil(
        [&] { return !walk.trouble.isEmpty() || (walk.chosen && thenDone && !QApplication::activePopupWidget()); },
        60000);
    drive.stop();
    if (grey)
        *grey = walk.grey;
    if (!walk.trouble.isEmpty())
        return walk.trouble;
    if (!walk.chosen)
        return QStringLiteral("no menu with \"%1\" opened on \"%2\"").arg(path.join(u'/'), rowName);
    return thenDone ? QString() : QStringLiteral("\"%1\" of \"%2\" was not seen through").arg(path.join(u'/'), rowName);
}

QString walkTreeRowMenu(QWidget *frame, const QString &rowName, const QStringList &path,
                        const std::function<bool()> &then, bool *grey)
{
    QTreeView *tree = nullptr;
    QModelIndex row;
    if (!waitForTreeRow(frame, rowName, tree, row))
        return QStringLiteral("no tree row \"%1\"").arg(rowName);
    return walkTreeRowMenu(tree, row, path, then, grey);
}

QString ScanRowCheck::start(const QString &check)
{
    // The empty result has two meanings: this check was not asked for on the command line, or all
    // is ready and the frame, tree, row and scan are filled in. `scan` is assigned last, after
    // each test has passed. Any other result is the reason for the failure.
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,") + check, Qt::CaseInsensitive))
        return {};
    ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    frame = appServices().getMainWnd();
    if (!root || !frame)
        return QStringLiteral("no workspace or no main window");
    frame->show();
    SmartPtr<PtSetObject> first = firstScanOf(ctx.get(), root);
    if (!first)
        return QStringLiteral("the workspace has no scan");
    name = first->getName().toQString();
    waitForTreeRow(frame, name, tree, row);
    // The result of the wait shows in the tree pointer, which is set just when the row was found.
    if (!tree)
        return QStringLiteral("the scan has no row in the tree");
    tree->scrollTo(row);
    scan = first;
    return {};
}
