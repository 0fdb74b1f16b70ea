#pragma once
// The dialog of a picture fit (opened by the fit's action key 13,
// AttrStrings::Properties): the pairs of matching points (a pixel of the
// picture and the workspace point it shows) that place the picture, edited
// in a table or clicked in the 2-D views, the surface the picture lies on,
// and how well the camera fits.
//
// "Associate Points" opens the picture's view and the scan the surface
// belongs to, and puts PhotoFitPointHandler on the workspace's handler
// stack: a click in the picture view takes a pixel, a click on a scan point
// in a scan view the point; each pixel and point make a pair. "Done" ends the
// clicking. The camera is fitted again after every change of the pairs once
// there are enough of them (PhotoFit::kMinPairs).
//
// User-interface thread only; the fit is read and changed under the model
// lock.
#include <zylib/algo/PhotoFit.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/EventHandler.h>

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace Zyv4m8p0i23502t0 {

class Base2dViewer;

// Takes a pixel in the view of a picture and a scan point in a scan view,
// in either order; the two make a pair, handed to `onPair`. A right click or
// Esc forgets a half-made pair. The picture view shows the pairs' pixels
// (numbered) and the pending one.
class PhotoFitPointHandler : public EventHandler {
public:
    // Its input-mode number (past the viewers' own modes).
    static constexpr int Mode = 60;
    using PairFn = std::function<void(double u, double v, const Vec3d<double> &point)>;
    using StatusFn = std::function<void(const QString &text)>;
    PhotoFitPointHandler(PhotoFit *fit, PairFn onPair, StatusFn onStatus);

    bool handleEvent(EventTarget &target, const InputEvent &e) override;
    void drawOn(QPainter &painter, EventTarget &target) override;
    bool isViewerSupported(const EventTarget &target) const override;
    void resetInput() override;
    // Ends the clicking: events pass through from now on.
    void finish() { m_finished = true; resetInput(); }
    bool isFinished() const { return m_finished; }

    const std::optional<QPointF> &pendingPixel() const { return m_pixel; }
    const std::optional<Vec3d<double>> &pendingPoint() const { return m_point; }

    // The workspace point a scan view shows at a window point (a measured
    // cell only).
    static std::optional<Vec3d<double>> scanPointAt(const Base2dViewer &view, QPoint point);
    // A release at most this far from its press is a click.
    static constexpr int ClickTolerance = 3;

private:
    bool showsPicture(const Base2dViewer &view) const;
    void pairUp();
    void repaintViews() const;

    SmartPtr<PhotoFit> m_fit;
    PairFn m_onPair;
    StatusFn m_onStatus;
    std::optional<QPointF> m_pixel;
    std::optional<Vec3d<double>> m_point;
    QPoint m_press;
    bool m_pressed = false;
    bool m_finished = false;
};

class DlgPhotoFit : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgPhotoFit)
public:
    enum : int {
        IdPairs = 1001, IdAssociate = 1002, IdDone = 1003, IdRemove = 1004, IdSurface = 1005, IdStatus = 1006
    };
    // The table's columns.
    enum Column { ColU = 0, ColV, ColX, ColY, ColZ, ColError, ColCount };

    DlgPhotoFit(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgPhotoFit() override;

    // Shows the dialog of `fit` modeless (the open one of that fit is
    // raised); null while dialogs are blocked.
    static DlgPhotoFit *open(PhotoFit *fit);
    // The open dialog of `fit`, else null.
    static DlgPhotoFit *openFor(const PhotoFit *fit);

    PhotoFit *fit() const;
    // "Associate Points" and "Done" (callable from code).
    void startAssociating();
    void stopAssociating();
    bool isAssociating() const { return m_handler && !m_handler->isFinished(); }
    PhotoFitPointHandler *pointHandler() const { return m_handler.get(); }
    // Removes pairs by row (the selected rows of the table).
    void removePairs(std::vector<int> rows);
    // Adds a pair and fits the camera again.
    void addPair(double u, double v, const Vec3d<double> &point);
    // The surfaces offered (tree paths of the workspace's planes and loaded
    // scans) and the one chosen; false when it cannot be the surface.
    bool chooseSurface(const QString &path);
    QString statusText() const;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Fits the camera when there are enough pairs; shows the table and the
    // state.
    void pairsChanged();
    void showPairs();
    void showStatus(const QString &extra = QString());
    void fillSurfaces();
    void cellEdited(int row, int column);
    // The scan whose view the points are clicked in: the surface, or the
    // scan the surface plane lies under.
    PtSetObject *pickScan() const;

    std::shared_ptr<PhotoFitPointHandler> m_handler;
    bool m_showing = false; // the table is being filled: edits are not the user's
};

} // namespace Zyv4m8p0i23502t0
