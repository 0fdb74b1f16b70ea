#pragma once
// The program's 2-D views. CApp2dView is their base: a framework 2-D viewer
// whose window (a scroll area) shows one picture zoomed in whole percents
// (one step 2^(1/3), 1 to 20000 %), turned by quarter turns and scrolled,
// hands every mouse and key event first to the top handler of the
// workspace's handler stack (the 2-D tools), zooms about the cursor with the
// wheel, pans while Ctrl is held and scrolls with the arrow keys. CAppView
// shows a scan's grid as a picture (its colours, else its reflectance in
// grey), the point selections of that scan over it, and the point under the
// mouse in the status bar; CAppImageView a workspace picture, fitted to its
// window. The layouter places them (class names "CAppView",
// "CAppImageView"); the workspace document finds, counts, repaints and
// mirrors them.
//
// User-interface thread only.
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/ScanPicture.h>
#include <zylib/ui/SendToHarvoPickView.h>
#include <zylib/ui/View2dGeometry.h>
#include <zylib/ui/ViewerPrintInterf.h>
#include <zylib/scan/PointSet.h>

#include <QImage>

#include <array>
#include <functional>
#include <thread>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;
class QAction;
class QDrag;
class QMenu;
class ZyView2dDropTarget;

namespace Zyv4m8p0i23502t0 {
class BaseViewParam;
class Object;
class Picture;
class PtSetObject;
class PtSelectionBase;
}

class CApp2dView : public Zyv4m8p0i23502t0::Base2dViewer, public Zyv4m8p0i23502t0::ViewerPrintInterf {
    ZYLIB_CLASS(CApp2dView)
public:
    explicit CApp2dView(int role = Role2dScan);
    ~CApp2dView() override;

    // The point set shown, null when none.
    Zyv4m8p0i23502t0::PointSet *shownPointSet() const { return getPointSet(); }
    // A copy of the picture shown (null image: none).
    QImage shownImage() const;
    // Mirrors the shown picture (left-right for X, top-bottom for Y) and
    // repaints.
    void mirrorImage(bool inX);
    // The frame's caption. The base has no title of its own.
    void updateTitle() override;

    // ---- zoom, scrolling, coordinates (View2dGeometry does the arithmetic)
    const Zyv4m8p0i23502t0::View2dGeometry &geometry() const { return m_geo; }
    int imageToView(int v) const { return m_geo.imageToView(v); }
    int viewToImage(int v) const { return m_geo.viewToImage(v); }
    int getZoomPercent() const { return m_geo.zoomPercent(); }
    void setZoomPercent(int percent) { setZoom(percent * 0.01); }
    double getZoomFactor() const override;
    void setZoom(double factor) override;
    void zoomAt(QPointF imageCentre, double factor) override;
    void zoomOut() override;
    void wheelZoomAt(QPoint client, int delta) override;
    QPoint getScrollPosition() const override { return m_geo.scrollPosition(); }
    void scrollTo(QPoint canvas) override;
    int getClientWidth() const override { return m_geo.clientSize().width(); }
    int getClientHeight() const override { return m_geo.clientSize().height(); }
    QPointF windowToImageF(QPoint client) const override;
    QRect imageToWindowRect(const QRectF &image) const override;
    QTransform imageToWindowTransform() const override;
    // The image pixel under a window point.
    QPointF mouseToViewCoord(const QPoint &point) const override;
    void setOrientation(int quarterTurns) override;
    int getOrientation() const override { return m_geo.orientation(); }
    void rotatePoint(int &x, int &y, bool toImage) const { m_geo.rotatePoint(x, y, toImage); }
    QRect mapOrientationRect(const QRect &canvas) const { return m_geo.mapOrientationRect(canvas); }
    Zyv4m8p0i23502t0::ScanPicture *getBitmap() const override { return m_bitmap.get(); }
    // Whether the picture is fitted to the window (picture views and scans
    // being recorded until the user zooms) instead of zoomed.
    bool isFitToWindow() const { return m_fit; }

    // ---- input modes: the bottom handler is never popped
    std::shared_ptr<Zyv4m8p0i23502t0::EventHandler> popInputMode() override;

    // Status texts for the mouse at a window point; the base empties them.
    virtual void updateStatusTexts(QPoint point);
    QPoint lastMousePos() const { return m_lastMouse; }
    // The view's panes emptied (while it is the active view).
    void clearStatusTexts();
    // The panes anew for the pointer's last place over the view, or emptied
    // once it has left the view.
    void refreshStatusTexts();

    // ---- printing through the print adapter (File > Print, Print Direct,
    // Print Preview while the view is the active viewer). The base prints
    // one empty page; every printed page sets the application's
    // page-printed flag.
    bool onCommand(int id) override;
    bool OnFilePrint(bool direct, QPrinter *printer = nullptr);
    bool OnFilePrintPreview();
    bool preparePrinting(Zyv4m8p0i23502t0::PrintInfo &info) override;
    void beginPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrinting(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void print(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    void endPrintPreview(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info, QPoint point, QWidget *previewView) override;
    void prepareDC(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;

    // ---- what the window hands over (public for the window class)
    void paint(QPainter &painter, const QRect &update);
    void onResize(QSize client);
    void onInput(Zyv4m8p0i23502t0::InputEvent e);
    void onWheel(QPoint client, int delta, Qt::KeyboardModifiers modifiers);
    void onKeyPress(int key, Qt::KeyboardModifiers modifiers);
    void onKeyRelease(int key, Qt::KeyboardModifiers modifiers);
    void onFocusIn();
    void onFocusOut(bool toOtherView = true);
    void onUserScrolled(QPoint position);
    void onPointerLeft();

protected:
    QWidget *createViewerWindow(QWidget *parent) override;
    void setShownImage(const QImage &image);
    void setBitmap(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture> &bitmap);
    void setFitToWindow(bool fit);
    // 100 %, the middle row in the middle of the window and the first
    // column at the left, kept through resizes until the user zooms or
    // scrolls.
    void showFromStart();
    // Sets `title` on the windows from the view's up to its frame.
    void setFrameTitle(const QString &title);
    // Drawn after the picture, before the tools' overlays.
    virtual void paintObjects(QPainter &painter) { (void)painter; }
    // The status-bar pane of logical indicator n (1 to 4), -1 without one.
    static int statusPaneOf(int n);
    static void setStatusPane(int n, const QString &text);
    // "Row:r,Col:c" of an image pixel.
    static QString rowColText(QPoint pixel);
    // Offers an event to the top handler only; true when it consumed it.
    bool toTopHandler(const Zyv4m8p0i23502t0::InputEvent &e);
    // The view's own rules around the top handler: viewInputBefore sees
    // presses and mouse moves before the handler, viewInputAfter what the
    // handler did not consume (releases, double clicks, keys); true ends
    // the event.
    virtual bool viewInputBefore(const Zyv4m8p0i23502t0::InputEvent &e) { (void)e; return false; }
    virtual bool viewInputAfter(const Zyv4m8p0i23502t0::InputEvent &e) { (void)e; return false; }
    void syncWindow();

private:
    class Canvas;
    Canvas *canvas() const;
    void pushMoveHandlerIfEmpty();

    Zyv4m8p0i23502t0::View2dGeometry m_geo;
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture> m_bitmap;
    bool m_fit = false;
    bool m_atStart = false;
    QPoint m_lastMouse;
    bool m_pointerInside = false; // a move heard since the pointer last left
};

// A scan's grid as a picture: column = image column, row = image row.
class CAppView : public CApp2dView, public Zyv4m8p0i23502t0::SendToHarvoPickView {
    ZYLIB_CLASS(CAppView)
public:
    CAppView();
    ~CAppView() override;
    // Shows the scan: waits for its point data at most pointLockTimeout
    // seconds, then paints its picture, shows its selection and puts the
    // middle row in the middle of the window, first column at the left. A
    // scan being recorded (its points held by the recording's thread) is
    // shown through a live picture the recording draws into column by
    // column. When the data stays busy the view keeps what it showed.
    void informNewModel(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PointSet> &pointSet) override;
    Zyv4m8p0i23502t0::ScanPicture *livePicture() const { return m_live.get(); }
    // The scan's name, with ":n" when several views show scans of that name.
    void updateTitle() override;
    // The picture of a point set at contrast level 0.
    static QImage scanImage(const Zyv4m8p0i23502t0::PointSet &points);
    // Paints the scan's picture anew at the contrast level (0 to 6).
    void paintScanImage(int contrastLevel);
    int contrastLevel() const { return m_contrast; }
    // The thread that painted the picture last at a contrast level: this
    // one for a small scan, one of its own for a large one.
    std::thread::id contrastPaintThread() const { return m_paintedOn; }
    // The scan's points changed (a filter): the picture is painted anew.
    void repaintScanImage() override { paintScanImage(m_contrast); }
    // The view settings' contrast level is painted (ViewQuick:AutoContrast#n).
    void applyViewSettings() override;
    // The longest wait for the scan's point data when a scan is shown.
    double pointLockTimeout = 5.0;

    // ---- point selections of this scan, shown over the picture
    int selectPoints(Zyv4m8p0i23502t0::PtSelectionBase *selection) override;
    int deselectPoints(Zyv4m8p0i23502t0::PtSelectionBase *selection) override;
    // A repaint of an image rectangle (null: all) when `obj` is null or the scan.
    void invalidateView(const QRect *imageRect = nullptr, Zyv4m8p0i23502t0::Object *obj = nullptr) override;

    // ---- the point under the mouse
    void updateStatusTexts(QPoint point) override;
    struct Lookup {
        QPoint position{INT_MIN, INT_MIN};
        Zyv4m8p0i23502t0::ScanPt point;
        Zyv4m8p0i23502t0::Polar3d<float> polar;
        std::array<std::uint8_t, 4> color{};
        bool valid = false;
    };
    const Lookup &lookup() const { return m_lookup; }
    // The four indicator texts for the last lookup at `pixel` (indicator 1
    // row and column; 2 angles and distance; 3 workspace coordinates; 4
    // colour or reflectance); empty entries are not written.
    std::array<QString, 5> statusTexts(QPoint pixel);
    // Reflectance of a colour record: its 16-bit value, or for a coloured
    // point (max + min of red, green, blue) x 8.
    static std::uint16_t reflectanceOf(const std::array<std::uint8_t, 4> &record);

    // ---- view parameters: the scan's position, the viewing direction of
    // the window's middle and the window's horizontal angle, exchanged with
    // the 3-D views; a record taken over turns the view to its direction and
    // zooms to its angle (the position is not used: a scan cannot move)
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseViewParam> getBaseViewParam() override;
    int setBaseViewParam(Zyv4m8p0i23502t0::BaseViewParam *param) override;

    // ---- the workspace's 2-D objects over the picture
    // Zooms so the 2-D object fits the window (a text keeps the zoom), centred,
    // and selects it: 0; 26 for no scan or not a 2-D object; 93 when the scan
    // does not show it.
    int locateObject(Zyv4m8p0i23502t0::Object *object);
    bool locate(const std::vector<Zyv4m8p0i23502t0::Object *> &objects, int viewerType) override;
    // The 2-D objects under a window point; (-1, -1): the selected ones shown here.
    std::vector<Zyv4m8p0i23502t0::Object *> inqObjectsAt(const QPoint &point) const override;

    // ---- what the send-to-CAD pick modes ask
    QPoint windowToImage(const QPoint &window) const override;
    double getZoomFactor() const override { return CApp2dView::getZoomFactor(); }
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> getShownObject() const override;

    // ---- printing: up to three landscape pages titled with the scan's
    // name: 1 the panorama in two half strips, 2 the part the window shows,
    // 3 the whole scan, each with its angle scale (page 2 only up to zoom
    // 8). Printed directly, page 1 only. A view without a scan prints
    // nothing.
    bool preparePrinting(Zyv4m8p0i23502t0::PrintInfo &info) override;
    void print(QPainter *dc, Zyv4m8p0i23502t0::PrintInfo &info) override;
    // The picture cells the window shows, within the picture.
    QRect visibleImageRect() const;
    // Page 2's scale is left out above this zoom factor.
    static constexpr double MaxZoomWithScale = 8.0;

    // ---- mouse, keys and context menus
    // The workspace's current point selection when it lies on this scan
    // under a window point; for (-1, -1) when it covers the whole scan.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::PtSelectionBase> hitCurrentSelection(QPoint point) const;
    // The context menu for a window point, (-1, -1) for the keyboard's
    // menu key: the objects there, else the view's menu ("View2dMenu", or
    // "Points2dMenu" over the current point selection). Answers what the
    // chosen command produced.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> showContextMenu(QPoint point);
    // The name of the last menu shown (empty: the objects' own menus).
    QString lastContextMenuName() const { return m_lastMenu; }
    // Chooses in place of the user in the context menus (tests,
    // automation); empty: the user. Answers the previous one.
    using MenuChooser = std::function<QAction *(QMenu *)>;
    static MenuChooser setMenuChooser(MenuChooser chooser);
    static const MenuChooser &menuChooser();
    QPoint pressPoint() const { return m_pressPoint; }
    // A release at most this far from the press (last mouse move) is a click.
    static constexpr int ClickTolerance = 3;

    // ---- drag and drop of 2-D objects (ScanViewDragDrop.cpp)
    // A move this far (in x or y) from the press over a selected 2-D object
    // drags it.
    static constexpr int DragDistance = 4;
    // Runs a prepared drag (tests, automation); empty: QDrag::exec. Answers
    // the previous one.
    using DragRunner = std::function<void(QDrag *)>;
    static DragRunner setDragRunner(DragRunner runner);
    ZyView2dDropTarget *dropTarget() const { return m_dropTarget.get(); }

protected:
    bool viewInputBefore(const Zyv4m8p0i23502t0::InputEvent &e) override;
    bool viewInputAfter(const Zyv4m8p0i23502t0::InputEvent &e) override;
    QWidget *createViewerWindow(QWidget *parent) override;

protected:
    void paintObjects(QPainter &painter) override;

private:
    void printPage(QPainter &dc, const QRect &page, double dotsPerMm, int pageNo);
    // Left-button click: selects the objects at the point (asks which when
    // several), or the scan itself on empty picture.
    void pickAt(QPoint point);
    // Double click: opens the object at the point.
    bool openAt(QPoint point);
    // Right-button release: makes the objects there the selection before
    // the context menu (unless they are selected already).
    void pickContextAt(QPoint point);
    // Shift and Ctrl switch the selection mode while a selection tool is on
    // top and give the saved mode back when released.
    bool modifierPressed(int key);
    void modifierReleased(int key);
    // Ctrl+R removes the jump points of the workspace's current point
    // selection (Filter30); Ctrl+Shift+S fits a sphere to it and adds the
    // sphere under its scan. `held`: the modifiers of the release.
    void selectionKeyReleased(int key, Qt::KeyboardModifiers held);
    // Selects the objects, the first replacing the selection (or all
    // toggled with `toggle`).
    static void selectObjects(const std::vector<Zyv4m8p0i23502t0::Object *> &objects, bool toggle);
    bool m_leftDown = false;
    bool m_rightDown = false;
    QPoint m_pressPoint;
    QString m_lastMenu;
    // Drags the selected 2-D object pressed on when the mouse moved far
    // enough with a button held; true when a drag ran (the move ends there).
    bool startObjectDrag(QPoint point);
    std::unique_ptr<ZyView2dDropTarget> m_dropTarget;

    class NotifyView;
    // The scan's notice CloseView closes the view (frame and all), outside
    // the model lock.
    void watchScan();
    void closeFromModel();
    Zyv4m8p0i23502t0::SmartPtr<NotifyView> m_viewObserver;
    void dropLivePicture();
    // Reads the point at a grid position into the lookup (the read lock is
    // tried, never waited for).
    void lookUp(QPoint pixel);
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture> m_live;
    Lookup m_lookup;
    int m_contrast = 0;
    // A large picture painted again is painted here, beside the one shown,
    // which it then replaces; it keeps the reflectance histogram between
    // paintings.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::ScanPicture> m_beside;
    std::thread::id m_paintedOn;
};

// A workspace picture, fitted to its window until the user zooms. The
// status bar shows the pixel under the mouse and, for a picture that knows
// the directions of its pixels, their two angles.
class CAppImageView : public CApp2dView {
    ZYLIB_CLASS(CAppImageView)
public:
    // Named "Initializing View..." until its picture is set.
    CAppImageView();
    ~CAppImageView() override;
    // The image shown; false for a null image.
    bool setBitmap(const QImage &bitmap);
    // The picture the view stands for (its object); false for none.
    bool setPicture(const Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Picture> &picture);
    Zyv4m8p0i23502t0::Picture *getPicture() const;
    // The picture's name.
    void updateTitle() override;
    // Row and column of the pixel under the mouse (indicator 1) and its
    // angles (indicator 2); outside the picture the panes are emptied.
    void updateStatusTexts(QPoint point) override;
    // The two texts for a pixel: "Row:r,Col:c" and the angles (empty when
    // the picture has none); nothing for a pixel outside the picture.
    std::optional<std::array<QString, 2>> statusTexts(QPoint pixel) const;

    // ---- a blood drop marked by the ellipse tool, until "Create Drop"
    // makes it a drop or another ellipse replaces it (picture pixels; the
    // ellipse starts where the blood came from; the minor axis is `ratio`
    // times the major one)
    struct MarkedEllipse {
        QPointF start, end;
        double ratio = 0.5;
    };
    void setMarkedEllipse(const std::optional<MarkedEllipse> &ellipse);
    const std::optional<MarkedEllipse> &markedEllipse() const { return m_marked; }
    // Makes the marked ellipse a drop of the picture's workspace (answers
    // what ForensicUtils::markDroplet answers, 2 without an ellipse); a
    // made drop takes the ellipse away.
    int createDropFromMarked(Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::Object> *made = nullptr);

    // The view's menu "Image2dMenu" at a window point ((-1, -1): the menu
    // key), acting on the picture; answers what the chosen command produced.
    // CAppView::setMenuChooser answers in place of the user here too.
    Zyv4m8p0i23502t0::SmartPtr<Zyv4m8p0i23502t0::BaseNode> showContextMenu(QPoint point);

protected:
    void paintObjects(QPainter &painter) override;
    bool viewInputBefore(const Zyv4m8p0i23502t0::InputEvent &e) override;
    bool viewInputAfter(const Zyv4m8p0i23502t0::InputEvent &e) override;

private:
    std::optional<MarkedEllipse> m_marked;
    bool m_rightDown = false;
};
