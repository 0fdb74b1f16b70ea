#pragma once
// The object tree view: one class for the workspace tree (role 1,
// "Structure"), the task tree (role 2) and the scanner-administration tree
// (role 15, "Scanner Administration"). The rows are the framework's tree
// objects (zylib/ui/TreeObject.h); the view binds a root, refreshes the rows
// after model changes (once per change, while shown and enabled), turns
// clicks into the framework's select action (the framework owns the
// selection, Qt's selection model only mirrors it), runs context menus by
// role, renames in place when "Object:Rename" allows it, opens objects on a
// double-click and starts drags of the selected objects.
//
// CAppTreeView is the viewer (a reference-counted BaseViewer); its window is
// the tree control CAppTreeCtrl, a QTreeView made by create() and destroyed
// by destroyWindow(), which hands its events to the view.
//
// Everything runs on the user-interface thread except locate(), which may be
// called from any thread and then defers itself to the user-interface queue.
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/TreeObject.h>
#include <zylib/ui/TreeSelectionRange.h>

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class EventHandler;
class FileSystemObject;
class MultiObjectDropSource;
class Object;
class PtSetObject;
class StateContext;
}

class CAppTreeView;
class QHelpEvent;
class QMenu;
class ZyTreeDropTarget;

// The tree control: a QTreeView that passes its events to its view first.
class CAppTreeCtrl : public QTreeView
{
    Q_OBJECT
public:
    CAppTreeCtrl(CAppTreeView *view, QWidget *parent);
    ~CAppTreeCtrl() override;
    using QTreeView::edit;
    CAppTreeView *view() const { return m_view; }
    Zy::TreeObjectModel *treeModel() const { return m_model; }
    // The label editor while a rename is open, else null.
    QWidget *editControl() const;

    // The control's own handling of an event ("default processing").
    void defaultMousePress(QMouseEvent *e) { QTreeView::mousePressEvent(e); }
    void defaultMouseRelease(QMouseEvent *e) { QTreeView::mouseReleaseEvent(e); }
    void defaultDoubleClick(QMouseEvent *e) { QTreeView::mouseDoubleClickEvent(e); }
    void defaultKeyPress(QKeyEvent *e) { QTreeView::keyPressEvent(e); }
    bool defaultEdit(const QModelIndex &i, EditTrigger t, QEvent *e) { return QTreeView::edit(i, t, e); }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    // Both logged (Info) for support and for tests that type into a tree.
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget *editor) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    CAppTreeView *m_view;
    Zy::TreeObjectModel *m_model;
    QPoint m_pressPos;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    bool m_dragStarted = false;
    QPointer<QWidget> m_editor;
};

class CAppTreeView : public Zy::BaseViewer, public Zy::EventTarget
{
    ZYLIB_CLASS(CAppTreeView)
public:
    // Timer id of the refresh after model changes (posted by the model-change watch).
    enum { RefreshTimerId = 0x7EE1 };
    // Message posted to the active 3-D viewer when the tree's selection changed.
    enum { MsgSelectionChanged = 1035 };
    // Results of locate.
    enum { LocateNoObject = 26, LocateOutside = 93, LocateNoRow = 3 };

    CAppTreeView();
    ~CAppTreeView() override;

    CAppTreeCtrl *treeCtrl() const;
    Zy::TreeObjectModel *treeModel() const;

    // ---- filling
    // Builds or refreshes the tree: an already bound root is refreshed, else
    // `root` (and `treeObject`) are bound; the root opens, and with it its
    // scan folders (else its transforms); all rows follow the model; the
    // title is set; `registerDropTarget` registers the drop target (once).
    void initTree(Zy::Object *root, Zy::TreeObject *treeObject, bool registerDropTarget);
    void setRootObject(Zy::Object *root, Zy::TreeObject *treeObject);
    void updateTitle() override;
    // What the pane of the tree is titled ("Structure", "Scanner
    // Administration").
    QString paneTitle() const;
    // The single bold row "Unloaded" while no root is bound.
    virtual int showEmptyTree();
    virtual int removeEmptyTree();
    // The model-change marker (made on first use once a workspace is shown);
    // 0 means a refresh is due.
    Zy::IntAttr *getModelChangeMarker();
    // The refresh pass the model-change timer runs: only when the marker is
    // 0, the rows follow the model when the control is visible and enabled,
    // and the marker becomes 1 either way. True when it refreshed.
    bool onRefreshTimer();
    // The rows follow the model now. For trees outside a workspace (the
    // scanner administration), which no model-change watch tells.
    void refreshRows();

    // ---- viewer operations
    // The model object of the row whose icon or label is at `pos` (viewport
    // coordinates); none elsewhere.
    std::vector<Zy::Object *> inqObjectsAt(const QPoint &pos) const override;
    std::vector<Zy::SmartPtr<Zy::Object>> objectsAt(const QPoint &pos) const;
    bool inqViewRectOf(const Zy::Object *obj, QRect &rect) const override;
    // Selects and reveals the object's row, opening the rows on its way:
    // 0 (also when deferred to the user-interface thread, or for the root
    // itself), LocateNoObject, LocateOutside or LocateNoRow.
    int locate(Zy::Object *obj, int viewerType);
    bool locate(const std::vector<Zy::Object *> &objects, int viewerType) override;
    void setViewerRole(int role) override;
    void onMadeActiveViewer() override;
    void destroyWindow() override;

    // ---- input handlers of the current model context
    static Zy::EventHandler *topInputHandler();
    // Pops the top handler when two or more are on the stack (the last one
    // stays): false when fewer than two; true when it popped one or there
    // is no stack.
    static bool popActiveInputHandler();

    // ---- selection
    void clearSelection();
    // Shows the row and moves the caret to it as the user's click would:
    // its object becomes the selection. False for a row not in this tree.
    bool selectItem(const QModelIndex &item);
    const std::vector<Zy::SelectionRange> &selectionRanges() const { return m_selectionRanges; }
    // Qt's selection shows the framework's selection (rows of objects in the
    // workspace root's selection list) and the caret.
    void mirrorSelection();
    Zy::MultiObjectDropSource *dragSource() const { return m_dragSource; }
    bool isLabelEditing() const { return m_labelEditing; }
    ZyTreeDropTarget *dropTarget() const { return m_dropTarget.get(); }

    // ---- drops
    // The row whose icon or label is at `pos` (viewport coordinates); an
    // invalid index elsewhere (indent, right of the label, no row).
    QModelIndex itemAt(const QPoint &pos) const;
    // The row drawn as the drop target while a drag hovers over it.
    void setDropHighlight(const QModelIndex &item);
    QModelIndex dropHighlight() const { return m_dropHighlight; }
    // Local files dropped at `pos`: on the scanner-administration tree they
    // are copied into the folder under the cursor (copyDroppedFiles); on the
    // other trees each opens, in drop order, through the application's
    // open-or-import a tenth of a second later, when the drag has ended.
    void OnDropFiles(const QStringList &paths, const QPoint &pos);
    // Copies the files, last dropped first, into the folder `target` (kind
    // 138); setup packages ("TarqSetup") go into its "Updates" folder, made
    // when missing. A failed copy names both paths to the user and the next
    // file follows. Then the folders are told to refresh and the target is
    // selected. Nothing happens without such a target.
    void copyDroppedFiles(Zy::FileSystemObject *target, const std::vector<Zy::String> &paths);
    // Asked before a copy replaces an existing file (default: the user).
    using ReplaceQuestion = std::function<bool(const Zy::String &target)>;
    void setReplaceQuestion(ReplaceQuestion q) { m_replaceQuestion = std::move(q); }
    static constexpr int DropOpenDelayMs = 100;

    // ---- tips
    // The balloon tip of a row: its label as the title with the row's type
    // image, and its tree object's tooltip cut before the 17th line feed
    // with "[...]" appended. False off rows or without a text.
    struct RowTip {
        QString title;
        QPixmap icon; // null: the information icon
        QString text;
    };
    bool rowTipAt(const QPoint &pos, RowTip &tip);
    // With Shift held: the path of the row's object from the tree's root
    // object, shortened to `bufferSize` - 1 characters when it would not
    // fit; empty without Shift or object.
    QString infoTipAt(const QPoint &pos, bool shiftHeld, int bufferSize = 1024) const;
    // Cuts a tip before its 17th line feed and appends "[...]".
    static QString limitTipLines(const QString &text);
    static constexpr int MaxTipLines = 17;
    static constexpr int MaxTipWidth = 500;
    // The balloon shown (null when none).
    QWidget *tipWindow() const;
    int tipIconImage() const { return m_tipIconImage; }

    // The image strips ("ObjectTypes" 49 of 16 x 16, "ObjectStates" 19 of
    // 8 x 16); null pixmaps when the bitmaps are missing.
    const QPixmap &typeImages() const { return m_typeImages; }
    const QPixmap &stateImages() const { return m_stateImages; }
    // The row's icon: state image, type image and overlay in one pixmap.
    QPixmap rowIcon(int image, int overlay, int stateImage) const;

    // Tests and the rename command: the pass a label edit takes.
    int beginRename(const QModelIndex &item);
    void endRename(const QModelIndex &item, const Zy::String *newText);

protected:
    QWidget *createViewerWindow(QWidget *parent) override;

private:
    friend class CAppTreeCtrl;
    // Handlers of the control's events; false: the control's own handling runs.
    bool onClick(QMouseEvent *e);
    bool onRightClick(const QPoint &clientPos);
    void onContextMenu(const QPoint &globalPos, bool keyboard);
    bool onDoubleClick(const QPoint &pos, Qt::KeyboardModifiers mods);
    bool onKeyDown(QKeyEvent *e);
    void onSelChanged(const QModelIndex &current, const QModelIndex &previous);
    void onSetFocus();
    void onBeginDrag(bool rightButton, const QPoint &pos);
    bool onToolTip(QHelpEvent *e);
    void hideTip();
    void onTimer(int id);
    void onDestroy();

    bool loadImages();
    void syncCaretWithSelection(const QModelIndex &item, bool selected);
    void selectObjects(const std::vector<Zy::SmartPtr<Zy::Object>> &objs, int mode, bool firstReplaces = false);
    bool allSelected(const std::vector<Zy::SmartPtr<Zy::Object>> &objs) const;
    Zy::Object *caretParent() const;
    QModelIndex caret() const;
    void setCaret(const QModelIndex &item);
    Zy::SmartPtr<Zy::StateContext> prepareState();

    std::unique_ptr<ZyTreeDropTarget> m_dropTarget;
    Zy::MultiObjectDropSource *m_dragSource = nullptr;
    QPixmap m_typeImages;
    QPixmap m_stateImages;
    std::unique_ptr<Zy::ModelChangeWatch> m_watch;
    QPoint m_lastMousePoint;
    bool m_activatedByFocus = false;
    bool m_labelEditing = false;
    int m_editTimer = 0;
    QPersistentModelIndex m_editItem;
    Zy::BaseViewer *m_previousViewer = nullptr;
    Zy::SmartPtr<Zy::Object> m_rootObject;
    std::vector<Zy::SelectionRange> m_selectionRanges;
    QPointer<CAppTreeCtrl> m_ctrl;
    bool m_mirroring = false;
    bool m_userSelChange = false;

    QPersistentModelIndex m_dropHighlight;
    ReplaceQuestion m_replaceQuestion;
    // Tips: the row under the mouse, the cached title icon and its image.
    QPersistentModelIndex m_tipItem;
    int m_tipIconImage = -1;
    QPixmap m_tipIcon;
    QString m_tipText;
    QPointer<QWidget> m_tipWindow;
};

// The first row that reads `name`, searched depth first below `parent`
// (rows not fetched yet are fetched); invalid when none does.
QModelIndex treeRowNamed(QAbstractItemModel &model, const QString &name, const QModelIndex &parent = {});
// For the program's self-checks: waits (bounded, the user-interface queue
// running) until a tree below `frame` shows a row named `name`; answers
// whether one did, with the tree and the row.
bool waitForTreeRow(QWidget *frame, const QString &name, QTreeView *&tree, QModelIndex &row);
// For the program's self-checks: follows `path` through the popup menus a
// right click opens, by keys as a user does (the item made current, Right
// into a sub-menu, Return on the last). Called on a timer while the click's
// menu runs: `step` answers whether a popup was open (and so handled); a
// missing or grey item sets `trouble` and closes every level.
struct PopupPathWalk {
    explicit PopupPathWalk(QStringList items) : path(std::move(items)) {}
    QStringList path;
    int at = 0;
    QMenu *opened = nullptr;
    bool chosen = false;
    bool grey = false; // the last item was there but grey (`trouble` says so)
    QString trouble;
    bool step();
};
// For the program's self-checks: a right click on the label of `row` of
// `tree` (scrolled to and laid out first) and `path` walked through the
// menus by keys (PopupPathWalk). `then`, when given, runs on the walk's
// timer once the item is chosen and no popup is open, until it answers true
// (the chosen command's dialog answered, say); the walk waits for it.
// Answers why the walk failed, empty when it got through; `grey` tells
// whether it ended on a grey item.
QString walkTreeRowMenu(QTreeView *tree, const QModelIndex &row, const QStringList &path,
                        const std::function<bool()> &then = {}, bool *grey = nullptr);
// The same on the first row named `rowName` of a tree below `frame`.
QString walkTreeRowMenu(QWidget *frame, const QString &rowName, const QStringList &path,
                        const std::function<bool()> &then = {}, bool *grey = nullptr);
// The start of a self-check that changes the workspace through the first
// scan's tree row, so runs only when named ("-unittest,<check>"): the main
// window shown, the scan and its row, scrolled to. `start` answers why it
// cannot run; empty with no scan: the check was not named.
struct ScanRowCheck {
    Zy::SmartPtr<Zy::ModelContext> ctx;
    QWidget *frame = nullptr;
    Zy::SmartPtr<Zy::PtSetObject> scan;
    QString name; // the scan's
    QTreeView *tree = nullptr;
    QModelIndex row;
    QString start(const QString &check);
};
