#pragma once
// The window operations the pane layouter needs, kept small so that the
// layout logic runs over any window tree: the program's widgets
// (WidgetPaneWindows: docking panes, splitters and views) or a tree of
// plain objects in tests. Windows are named by QObject handles.
//
// Panes are laid out as in a static splitter: a splitter of r rows and c
// columns holds its panes in cells, and a pane's control id names its cell
// (AFX_IDW_PANE_FIRST + 16 * row + column); giving a pane of a splitter
// another cell id moves it there. A window without a parent is detached
// (the layouter destroys such windows).
#include <zybase/String.h>

#include <QRect>
#include <QSize>

#include <vector>

class QObject;
class CAppDoc;

namespace Zyv4m8p0i23502t0 {
class BaseViewer;
}

// The creation record of new panes: what a split puts into its new cells
// and the workspace the views belong to.
struct AppCreateContext {
    // CAppPlaceholderWnd, the name of a viewer class, or empty (a split then
    // makes no new panes).
    Zyv4m8p0i23502t0::String viewClass;
    CAppDoc *currentDoc = nullptr;
};

class PaneWindows {
public:
    enum : int { AFX_IDW_PANE_FIRST = 0xE900 };
    static int paneId(int row, int col) { return AFX_IDW_PANE_FIRST + 16 * row + col; }

    virtual ~PaneWindows();

    // ---- tree
    // The window's parent in the pane tree (null: detached or top-level).
    virtual QObject *parentOf(QObject *w) const = 0;
    // Moves `w` under `parent` (null detaches it); false when it cannot.
    virtual bool setParentOf(QObject *w, QObject *parent) = 0;
    // The child windows in the pane tree.
    virtual std::vector<QObject *> childrenOf(QObject *w) const = 0;
    // The first window with `id` below `w`: its children first, then each
    // child's windows in turn.
    QObject *findDescendant(QObject *w, int id) const;

    // ---- id and placement
    int idOf(const QObject *w) const;
    virtual void setIdOf(QObject *w, int id);
    // The window's rectangle in its parent's client coordinates.
    virtual QRect placementOf(QObject *w) const = 0;
    virtual void setPlacementOf(QObject *w, const QRect &r) = 0;
    virtual QSize clientSizeOf(QObject *w) const = 0;

    // ---- splitters
    // A splitter of rows x cols under `parent` with control id `id`, or null.
    virtual QObject *createSplitter(QObject *parent, int rows, int cols, int id) = 0;
    // A new pane of the context's view class in cell (row, col), initially
    // `size`; null when none can be made.
    virtual QObject *createPane(QObject *splitter, int row, int col, const QSize &size,
                                const AppCreateContext &ctx) = 0;
    virtual void setColumnInfo(QObject *splitter, int col, int ideal, int min) = 0;
    virtual void setRowInfo(QObject *splitter, int row, int ideal, int min) = 0;
    // The splitter's border on each side and the gap between two cells.
    virtual int splitterBorder() const = 0;
    virtual int splitterGap() const = 0;

    // ---- windows and viewers
    virtual void destroy(QObject *w) = 0;
    // The viewer whose window is exactly `w`, or null.
    virtual Zyv4m8p0i23502t0::BaseViewer *viewerOf(QObject *w) const = 0;
    virtual void setFocus(QObject *w) = 0;
    // Closes the frame that holds `host` (its child frame, or the host
    // itself when it has none).
    virtual void closeFrameOf(QObject *host) = 0;

    // The program's widgets.
    static PaneWindows &widgets();
};

// PaneWindows over the program's widgets: docking panes take their one
// content window, splitters are CAppSplitterWnd, views are viewers' windows.
class WidgetPaneWindows : public PaneWindows {
public:
    QObject *parentOf(QObject *w) const override;
    bool setParentOf(QObject *w, QObject *parent) override;
    std::vector<QObject *> childrenOf(QObject *w) const override;
    void setIdOf(QObject *w, int id) override;
    QRect placementOf(QObject *w) const override;
    void setPlacementOf(QObject *w, const QRect &r) override;
    QSize clientSizeOf(QObject *w) const override;
    QObject *createSplitter(QObject *parent, int rows, int cols, int id) override;
    QObject *createPane(QObject *splitter, int row, int col, const QSize &size, const AppCreateContext &ctx) override;
    void setColumnInfo(QObject *splitter, int col, int ideal, int min) override;
    void setRowInfo(QObject *splitter, int row, int ideal, int min) override;
    int splitterBorder() const override;
    int splitterGap() const override;
    void destroy(QObject *w) override;
    Zyv4m8p0i23502t0::BaseViewer *viewerOf(QObject *w) const override;
    void setFocus(QObject *w) override;
    void closeFrameOf(QObject *host) override;
};
