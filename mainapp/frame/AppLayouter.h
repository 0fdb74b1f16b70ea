#pragma once
// The program's layout builder. A layouter stands for one pane window of a
// host window (a docking viewer pane); splitting its pane turns it into the
// layouter of the new splitter and gives it child layouters for the
// splitter's panes, so the layouters of one host form a tree that mirrors
// the windows below the host.
//
// Failures are recorded on the layouter, never thrown. When the layouter of
// the host's top pane (the root) is deleted it completes the layout (the
// new view gets the focus, becomes the active viewer, updates its title) or,
// after a failure, hands its failures to the workspace root and closes the
// frame that holds the host, so no half-built frame stays. Failures of
// child layouters go with them.
//
// User-interface thread only. Layouters handed out by layouterOf and the
// splits belong to the tree.
#include <frame/PaneWindows.h>

#include <zylib/model/Exception.h>
#include <zylib/ui/BaseLayouter.h>

#include <zybase/ZyClass.h>

#include <QPointer>

#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {
class VisibilityManager;
}

class AppLayouter : public Zy::BaseLayouter
{
    // The record "AppLayouter"; a layouter cannot be created by name.
    ZY_DECLARE_CLASS(AppLayouter)
public:
    using Slot = std::unique_ptr<AppLayouter>;

    // A root layouter for `window`'s top pane (its child with the control
    // id AFX_IDW_PANE_FIRST). Null for a null window, a window without that
    // child, and the program's main window. Without a context, new panes
    // are placeholders.
    static Ptr create(QObject *window, Zy::ExceptionList *list, const AppCreateContext *ctx,
                      PaneWindows &windows = PaneWindows::widgets());
    ~AppLayouter() override;

    // ---- the pane
    int getWidth() const override;
    int getHeight() const override;
    BaseLayouter *layouterOf(Zy::BaseViewer *viewer) override;
    Pair splitColumns(int w) override;
    Pair splitRows(int h) override;
    Quad splitGrid(int w, int h) override;
    bool replaceBy(BaseLayouter *other) override;
    bool swapWith(BaseLayouter *other) override;
    bool exchangeWith(BaseLayouter *other) override;

    // ---- viewers created in the pane
    Zy::BaseViewer *createViewTree(const Zy::SmartPtr<Zy::Object> &obj,
                                   const Zy::SmartPtr<Zy::TreeObject> &tree) override;
    Zy::Base2dViewer *createView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    Zy::Base2dViewer *createViewImg(const Zy::SmartPtr<Zy::Picture> &picture) override;
    Zy::Base3dViewer *createView3d(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                   int role) override;
    Zy::Base3dViewer *createView3dTomograph(const Zy::SmartPtr<Zy::Object> &obj,
                                            const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createLayoutXY(const Zy::SmartPtr<Zy::Object> &obj,
                                     const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createLayoutXYExt(const Zy::SmartPtr<Zy::Object> &obj,
                                        const Zy::SmartPtr<Zy::Object> &obj2) override;
    Zy::Base3dViewer *createCorrespondenceView(const Zy::SmartPtr<Zy::Object> &obj) override;
    Zy::Base3dViewer *createOverviewMap(Zy::Base3dViewer *followed) override;
    Zy::Base3dViewer *createImage3d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    Zy::BaseViewer *createViewWeb(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                  int role) override;
    Zy::BaseViewer *createViewSiteSelection(const Zy::SmartPtr<Zy::Object> &obj,
                                            const Zy::SmartPtr<Zy::Object> &obj2, int role) override;
    Zy::BaseViewer *createViewScannerGui(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                         int role) override;

    QWidget *placeViewTree(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::TreeObject> &tree) override;
    QWidget *placeView2d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    QWidget *placeViewImg(const Zy::SmartPtr<Zy::Picture> &picture) override;
    QWidget *placeView3d(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                         int role) override;
    QWidget *placeView3dTomograph(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) override;
    QWidget *placeLayoutXY(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) override;
    QWidget *placeLayoutXYExt(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2) override;
    QWidget *placeCorrespondenceView(const Zy::SmartPtr<Zy::Object> &obj) override;
    QWidget *placeOverviewMap(Zy::Base3dViewer *followed) override;
    QWidget *placeImage3d(const Zy::SmartPtr<Zy::PtSetObject> &scan) override;
    QWidget *placeViewWeb(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                          int role) override;
    QWidget *placeViewSiteSelection(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                    int role) override;
    QWidget *placeViewScannerGui(const Zy::SmartPtr<Zy::Object> &obj, const Zy::SmartPtr<Zy::Object> &obj2,
                                 int role) override;

    // Places a new viewer of class `cls` (a BaseViewer class made by name)
    // into the pane, taking the pane's place, size and control id; the
    // placeholder goes. Null after recording failure 3 when the class is
    // unknown, not a viewer, or its window could not be made.
    Zy::BaseViewer *placeView(const Zy::ZyClass *cls);
    // The 2-D scan view of class `cls` (a Base2dViewer) for the scan: loads
    // it, or waits for its load, then places the view and gives it the
    // points (failure 25 when the view has none then).
    QWidget *placeView2dOf(const Zy::ZyClass *cls, const Zy::SmartPtr<Zy::PtSetObject> &scan);
    // The 3-D view of class `cls` (a Base3dViewer) in `role` showing `obj`;
    // failure 99 "OpenGL" without an OpenGL viewer. The workspace's
    // modified state is the same afterwards.
    QWidget *placeView3dOf(const Zy::ZyClass *cls, const Zy::SmartPtr<Zy::Object> &obj,
                           const Zy::SmartPtr<Zy::Object> &obj2, int role);
    // The same with an existing viewer, which the layouter then keeps alive
    // with its window.
    bool attachWindow(Zy::BaseViewer *viewer);
    // Makes the workspace's views folder under `root` (a workspace root)
    // when it has none, and a camera visualiser for every open 3-D view.
    // Called without the model lock held.
    static void registerViewsFolder(Zy::Object *root);
    // Moves the 3-D view's camera to the view point of the display object
    // that shows `obj`; false when the view shows none.
    static bool showViewPoint(Zy::Base3dViewer *view, Zy::Object *obj);

    // Waits for a scan that is being loaded, behind a cancellable progress
    // bar, with the model lock released and the user-interface queue
    // running. 0 once no load job is left; RC_CANCELLED when the user gave
    // up waiting (the load itself goes on).
    static int waitForLoadingScan(Zy::PtSetObject *scan);
    // Reads the points of `scan` on this thread behind a progress window;
    // the program's windows keep repainting while a large scan loads. The
    // scan's load result (0, 23 already loaded, or a file error code).
    static int loadShowingProgress(Zy::PtSetObject &scan);
    // The scan's points are there (loaded here behind the progress window
    // when they are not); false after telling the user why not ("The points
    // of ... could not be read (...); <notDone>."), or when the user gave up
    // waiting. Called without the model lock.
    static bool pointsLoaded(Zy::PtSetObject *scan, const QString &notDone);
    // Tells the user why nothing was done, through the error list of the
    // workspace that holds `obj`. Called without the model lock.
    static void reportOnWorkspace(Zy::Object *obj, int code, const QString &why);

    // ---- inspection
    QObject *pane() const { return m_pane; }
    QObject *host() const { return m_host; }
    const Zy::ExceptionList &failures() const { return m_failures; }
    const AppCreateContext &createContext() const { return m_ctx; }

private:
    AppLayouter(QObject *pane, QObject *host, const AppCreateContext &ctx, PaneWindows &windows);
    // Constructs a layouter for `pane` like `like` and puts it into `slot`
    // (it takes over what the slot held as its next sibling).
    static AppLayouter *insertAt(Slot &slot, QObject *pane, const AppLayouter &like);
    AppLayouter *childFor(QObject *window);
    AppLayouter *findLayouter(QObject *window);
    Slot takeChild(AppLayouter *child);
    AppLayouter *checkLayouter(BaseLayouter *other);
    QObject *createSplitter(int rows, int cols);
    std::vector<AppLayouter *> split(int rows, int cols, int w, int h, const std::vector<std::pair<int, int>> &order);
    void recordFailure(int code, const char16_t *info = nullptr);
    // A FileReadException with the code (1 for a load that answered 0), the
    // object's name and its file.
    void recordLoadFailure(int code, const Zy::String &name, const Zy::String &path);
    void complete();

    // The layer visibilities a view placed next starts with: those of the
    // extended plan (XY layout) and of the correspondence view.
    enum class LayerPreset { None, LayoutExt, Correspondence };
    static void applyLayerPreset(Zy::VisibilityManager &vm, LayerPreset preset);

    AppCreateContext m_ctx;
    LayerPreset m_layerPreset = LayerPreset::None;
    QPointer<QObject> m_pane;
    QPointer<QObject> m_host;
    Slot m_nextSibling;
    Slot m_firstChild;
    Zy::ExceptionList m_failures;
    PaneWindows *m_windows;
};
