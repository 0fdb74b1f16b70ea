// The program's own check of the forensic wizard ("forensic" of
// "-unittest"), on the open workspace's first scan as a user goes: the tools
// refused without a 2-D view; the shot road with two trajectories clicked
// between spheres in a scan view; a plane from a rectangle dragged in the
// view and "Match Plane"; the picture fit on it; drops on the placed
// picture and the blood-spatter origin. An empty answer: passed. A
// workspace without a scanner scan (nothing to click on) is skipped, with a
// line in the log.
#include <dialogs/DlgForensicWizardSheet.h>
#include <dialogs/ForensicWizard.h>

#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/MainFrm.h>
#include <view2d/App2dView.h>
#include <view2d/Tools2dSelfCheck.h>

#include <zylib/algo/ForensicUtils.h>
#include <zylib/algo/PhotoFit.h>
#include <zylib/app/AppInterface.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Droplet.h>
#include <zylib/model/Folder.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Sphere.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/PolarConverter.h>

#include <zybase/Log.h>
#include <zylib/storage/Picture.h>
#include <zylib/ui/DlgBaseBlockLift.h>
#include <zylib/ui/DlgPhotoFit.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ObjectPairHandler.h>
#include <zylib/ui/ShotdirectionHandler.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <cmath>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;
using V = Zy::Vec3d<double>;

namespace {

// The size of the picture placed on the scan.
constexpr int kPictureWidth = 1200, kPictureHeight = 900;

// Runs the event loop until `cond` holds (at most 30 s).
template <typename F>
bool waitUntil(F cond)
{
    QDeadlineTimer deadline(30000);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The cell with a point nearest to `cell` (searched outward); (-1, -1) when none.
QPoint pointCell(const Zy::PointSet &p, QPoint cell)
{
    for (int r = 0; r < 20; ++r)
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const QPoint c = cell + QPoint(dx, dy);
                if (c.x() >= 0 && c.y() >= 0 && c.x() < p.sizeCols() && c.y() < p.sizeRows() && p.isPoint(c.x(), c.y()))
                    return c;
            }
    return {-1, -1};
}

V pointOf(const Zy::PointSet &p, QPoint cell)
{
    const Zy::ScanPt s = p.getScanPt(cell.x(), cell.y());
    return {s.x, s.y, s.z};
}

// The window system's events of a drag from one cell to another.
void dragCells(CAppView *view, QPoint from, QPoint to)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(view->getWindow());
    QWidget *vp = area ? area->viewport() : nullptr;
    if (!vp)
        return;
    auto at = [&](QPoint cell) { return view->imageToWindowTransform().map(QPointF(cell) + QPointF(0.5, 0.5)); };
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, p, vp->mapToGlobal(p), b, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (at(from) + at(to)) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, at(to), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
}

void pressButton(DlgForensicWizardSheet *s, int id)
{
    if (auto *b = s->findChild<QPushButton *>(QString::number(id)))
        b->click();
    QCoreApplication::processEvents();
}

// The point nearest to two lines (a + s u, b + t v): the middle of their
// common perpendicular.
V nearestToTwo(V a, V u, V b, V v)
{
    const V w = a - b;
    const double uu = u.dot(u), uv = u.dot(v), vv = v.dot(v), uw = u.dot(w), vw = v.dot(w);
    const double den = uu * vv - uv * uv;
    const double s = (uv * vw - vv * uw) / den, t = (uu * vw - uv * uw) / den;
    return ((a + u * s) + (b + v * t)) * 0.5;
}

QString runCheck(CAppView *view, const SmartPtr<Zy::PtSetObject> &scan, QStringList &messages)
{
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    const int wizardId = Zy::UIDispatcher::the().getGlobalID(Zy::String(u"Forensic:Wizard"));
    if (!frame || wizardId <= 0 || !frame->OnCmdMsg(wizardId))
        return QStringLiteral("Tools > Forensic Wizard did not run");
    DlgForensicWizardSheet *s = currentForensicWizardSheet();
    if (!s || s->GetActiveIndex() != 0)
        return QStringLiteral("the wizard is not shown at page 0");
    SmartPtr<Zy::ModelContext> ctx = Zy::Models::instance()->context();
    Zy::RootObject *root = ctx->getRoot();
    const Zy::PointSet &points = *scan->getPointSet();

    // ---- the shot road: spheres at four scan points, two trajectories
    const QPoint mid(points.sizeCols() / 2, points.sizeRows() / 2);
    const int dx = std::max(3, points.sizeCols() / 8), dy = std::max(3, points.sizeRows() / 8);
    QPoint cells[4] = {pointCell(points, mid + QPoint(-dx, -dy)), pointCell(points, mid + QPoint(dx, dy / 2)),
                       pointCell(points, mid + QPoint(-dx, dy)), pointCell(points, mid + QPoint(dx / 2, -dy))};
    V centres[4];
    for (int i = 0; i < 4; ++i) {
        if (cells[i].x() < 0)
            return QStringLiteral("no scan point for sphere %1").arg(i + 1);
        centres[i] = pointOf(points, cells[i]);
        Zy::AllocMain lock(ctx.get());
        SmartPtr<Zy::Sphere> sphere(new Zy::Sphere);
        sphere->setName(Zy::String(u"Forensic check sphere"));
        sphere->set(centres[i], 0.02);
        scan->addChild(sphere.get(), Zy::Object::MakeNameUnique);
        // click where the view shows the sphere
        const std::optional<QPointF> shown = Zy::ObjectPairHandler::windowPointOf(*view, *sphere);
        if (!shown)
            return QStringLiteral("the scan view does not show sphere %1").arg(i + 1);
        const QPointF image = view->windowToImageF(shown->toPoint());
        cells[i] = QPoint(int(std::floor(image.x())), int(std::floor(image.y())));
    }
    pressButton(s, 8213);
    if (s->GetActiveIndex() != 8)
        return QStringLiteral("\"Calculate shot origin\" did not show page 8");
    messages.clear();
    pressButton(s, 8211);
    if (s->GetActiveIndex() != 9 || !messages.isEmpty())
        return QStringLiteral("the shot-direction tool was not started (%1)").arg(messages.join(u'|'));
    if (!waitUntil([&] { return view->getTopInputModeId() == Zy::ShotdirectionHandler::Mode; }))
        return QStringLiteral("the scan view did not take the shot-direction tool");
    for (const QPoint &c : cells)
        clickCell(view, c, false);
    Zy::Object *shots = root->findChild(Zy::String(u"Shot Trajectories"));
    if (!shots || shots->numChildren() < 2)
        return QStringLiteral("the clicks made no two trajectories");
    s->pressNext();
    QComboBox *box = s->GetPage(8)->item<QComboBox>(DlgForensicWizardSheet::comboId(8));
    const int at = box ? box->findText(shots->inqObjPath().toQString()) : -1;
    if (s->GetActiveIndex() != 8 || at < 0)
        return QStringLiteral("page 8 does not offer the trajectories");
    box->setCurrentIndex(at);
    s->pressNext();
    auto *origin = Zy::classCast<Zy::Origin>(shots->findChild(Zy::String(u"Origin")));
    if (s->GetActiveIndex() != 12 || !origin)
        return QStringLiteral("no shot origin (%1)").arg(messages.join(u'|'));
    const Zy::Mat4d<double> toRoot = scan->calcTrafoToRoot();
    auto inRoot = [&](const V &p) {
        return V{toRoot.at(3, 0) + p.x * toRoot.at(0, 0) + p.y * toRoot.at(1, 0) + p.z * toRoot.at(2, 0),
                 toRoot.at(3, 1) + p.x * toRoot.at(0, 1) + p.y * toRoot.at(1, 1) + p.z * toRoot.at(2, 1),
                 toRoot.at(3, 2) + p.x * toRoot.at(0, 2) + p.y * toRoot.at(1, 2) + p.z * toRoot.at(2, 2)};
    };
    const V expected = nearestToTwo(inRoot(centres[0]), inRoot(centres[1]) - inRoot(centres[0]), inRoot(centres[2]),
                                    inRoot(centres[3]) - inRoot(centres[2]));
    if ((origin->getPosition() - expected).length() > 1e-6)
        return QStringLiteral("the shot origin is %1 m off").arg((origin->getPosition() - expected).length());
    s->pressNext();
    if (s->GetActiveIndex() != 0)
        return QStringLiteral("Next on page 12 did not start again");

    // ---- the picture road: a picture, the scan, a plane from a rectangle
    SmartPtr<Zy::Picture> picture(new Zy::Picture(Zy::String(u"Forensic check picture")));
    picture->setImage(QImage(kPictureWidth, kPictureHeight, QImage::Format_RGB32));
    {
        Zy::AllocMain lock(ctx.get());
        root->addChild(picture.get(), Zy::Object::MakeNameUnique);
    }
    s->pressNext();          // 1
    pressButton(s, 8205);    // 2
    auto choose = [&](int page, const Zy::Object *o) {
        QComboBox *b = s->GetPage(page)->item<QComboBox>(DlgForensicWizardSheet::comboId(page));
        const int i = b ? b->findText(o->inqObjPath().toQString()) : -1;
        if (i >= 0)
            b->setCurrentIndex(i);
        return i >= 0;
    };
    if (s->GetActiveIndex() != 2 || !choose(2, picture.get()))
        return QStringLiteral("page 2 does not offer the picture");
    pressButton(s, 8206);    // 3
    s->pressNext();          // 4
    if (s->GetActiveIndex() != 4 || !choose(4, scan.get()))
        return QStringLiteral("page 4 does not offer the scan");
    s->pressNext();          // 6
    pressButton(s, 8210);    // the rectangle tool, page 13
    if (s->GetActiveIndex() != 13)
        return QStringLiteral("the plane button did not show page 13 (%1)").arg(messages.join(u'|'));
    if (!waitUntil([&] { return view->getTopInputModeId() == Zy::BaseWindowDef::ModeSelectRect2d; }))
        return QStringLiteral("the scan view did not take the rectangle tool");
    dragCells(view, mid - QPoint(dx / 2, dy / 2), mid + QPoint(dx / 2, dy / 2));
    const int matchPlane = Zy::UIDispatcher::the().getGlobalID(Zy::String(u"View2d:MatchPlane"));
    if (matchPlane <= 0 || !frame->OnCmdMsg(matchPlane))
        return QStringLiteral("\"Match Plane\" did not run on the rectangle");
    s->pressNext();          // back to 6
    Zy::Plane *plane = nullptr;
    for (const auto &c : scan->children())
        if (auto *p = Zy::classCast<Zy::Plane>(c.get()))
            plane = p;
    if (s->GetActiveIndex() != 6 || !plane || !choose(6, plane))
        return QStringLiteral("page 6 does not offer the matched plane");
    s->pressNext();          // the fit, page 11
    Zy::PhotoFit *fit = Zy::PhotoFit::getActiveIn(picture.get());
    if (s->GetActiveIndex() != 11 || !fit || fit->getDepthSource() != plane)
        return QStringLiteral("no picture fit on the plane (%1)").arg(messages.join(u'|'));

    // the association in the fit's dialog, opened by Next: points clicked in
    // the picture and in the scan, as a camera a metre in front of the plane
    // sees them
    Zy::DlgPhotoFit *dlg = Zy::DlgPhotoFit::openFor(fit);
    if (!dlg)
        return QStringLiteral("Next on page 6 did not open the picture fit's dialog");
    dlg->item<QPushButton>(Zy::DlgPhotoFit::IdAssociate)->click();
    CAppImageView *pictureView = nullptr;
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList(Zy::BaseWindowDef::Type2d, Zy::BaseWindowDef::RolePicture,
                                                           picture.get()))
        pictureView = pictureView ? pictureView : dynamic_cast<CAppImageView *>(v);
    if (!pictureView || !waitUntil([&] { return pictureView->getTopInputModeId() == Zy::PhotoFitPointHandler::Mode; }))
        return QStringLiteral("\"Associate Points\" did not show the picture for clicking");
    // the run's windows may be hidden (no size to fit the picture to): a
    // zoom of its own
    pictureView->setZoomPercent(50);
    double po[3], pn[3];
    plane->inRootFrame(po, pn);
    V o{po[0], po[1], po[2]}, n{pn[0], pn[1], pn[2]};
    V e1 = n.cross(std::abs(n.z) < 0.9 ? V{0, 0, 1} : V{1, 0, 0});
    e1.normalize();
    const V e2 = n.cross(e1);
    const QPoint marks[] = {mid + QPoint(-dx / 3, -dy / 3), mid + QPoint(dx / 3, -dy / 3), mid + QPoint(dx / 3, dy / 3),
                            mid + QPoint(-dx / 3, dy / 3), mid + QPoint(0, dy / 4), mid + QPoint(-dx / 4, 0)};
    QPoint markCells[6];
    double reach = 0.3;
    for (int i = 0; i < 6; ++i) {
        markCells[i] = pointCell(points, marks[i]);
        if (markCells[i].x() < 0)
            return QStringLiteral("no point to associate near cell %1,%2").arg(marks[i].x()).arg(marks[i].y());
        reach = std::max(reach, (inRoot(pointOf(points, markCells[i])) - o).length());
    }
    // far enough in front of the plane to see all the marks
    const V eye = o + n * (2.2 * reach) + e1 * (0.2 * reach);
    Zy::PhotoFit truth;
    truth.setImageSize(kPictureWidth, kPictureHeight);
    truth.setCamera(Zy::PhotoFit::rotationLookingAt(eye, o, e2), eye, 1000);
    int clicked = 0;
    for (const QPoint &cell : markCells) {
        double u, v;
        if (!truth.project(inRoot(pointOf(points, cell)), u, v) || u < 0 || v < 0 || u > kPictureWidth ||
            v > kPictureHeight)
            return QStringLiteral("cell %1,%2 is not in the picture").arg(cell.x()).arg(cell.y());
        // the last ones scan first: the picture view is the active one after
        if (clicked < 3) {
            clickImagePoint(pictureView, {u, v});
            clickImagePoint(view, QPointF(cell) + QPointF(0.5, 0.5));
        } else {
            clickImagePoint(view, QPointF(cell) + QPointF(0.5, 0.5));
            clickImagePoint(pictureView, {u, v});
        }
        ++clicked;
    }
    if (int(fit->getPairs().size()) != clicked || !fit->isSolved()) {
        QStringList pairs;
        for (const Zy::PhotoFit::Pair &p : fit->getPairs())
            pairs << QStringLiteral("%1,%2 -> %3,%4,%5").arg(p.u).arg(p.v).arg(p.point.x).arg(p.point.y).arg(p.point.z);
        return QStringLiteral("the clicked points did not place the picture (%1; %2)")
            .arg(dlg->statusText(), pairs.join(u'|'));
    }
    dlg->item<QPushButton>(Zy::DlgPhotoFit::IdDone)->click();
    dlg->closeDialog(true);

    messages.clear();
    s->pressNext();          // 7: the ellipse tool in the picture view
    if (s->GetActiveIndex() != 7 || !messages.isEmpty())
        return QStringLiteral("page 7 did not start the ellipse tool (%1)").arg(messages.join(u'|'));
    if (!waitUntil([&] { return pictureView->getTopInputModeId() == Zy::BaseWindowDef::ModeSelectEllipse2d; }))
        return QStringLiteral("the picture view did not take the ellipse tool");

    // drops from a source half a metre before the plane, drawn on the
    // picture with the mouse (zoomed in on each) and made with "Create Drop"
    const V source = o + n * 0.5 - e2 * 0.4;
    const CAppView::MenuChooser oldChooser = CAppView::setMenuChooser([](QMenu *menu) -> QAction * {
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Create Drop") && a->isEnabled())
                return a;
        return nullptr;
    });
    int made = 0;
    for (const V &at : {o + e1 * 0.1, o - e1 * 0.15 + e2 * 0.1, o + e2 * 0.2, o - e2 * 0.15 + e1 * 0.05}) {
        V ray = at - source;
        ray.normalize();
        V travel = ray - n * ray.dot(n);
        travel.normalize();
        // as the user sees it on the picture
        Zy::Droplet seen(Zy::String(u"seen"), at, travel, n, 0.08, 0.08 * std::abs(ray.dot(n)));
        double u0, v0, u1, v1, ratio;
        if (!Zy::ForensicUtils::dropletInPicture(*fit, seen, u0, v0, u1, v1, ratio))
            break;
        pictureView->zoomAt(QPointF(u0 + u1, v0 + v1) / 2, 4.0);
        drawEllipseByMouse(pictureView, {u0, v0}, {u1, v1}, ratio);
        clickImagePoint(pictureView, QPointF(u0 + u1, v0 + v1) / 2, Qt::RightButton);
        Zy::Object *folder = root->findChild(Zy::String(Zy::ForensicUtils::kDropFolderName));
        if (!folder || folder->numChildren() != ++made)
            break;
    }
    CAppView::setMenuChooser(oldChooser);
    SmartPtr<Zy::Object> drops(root->findChild(Zy::String(Zy::ForensicUtils::kDropFolderName)));
    if (made != 4 || !drops || drops->numChildren() != 4)
        return QStringLiteral("the ellipses drawn on the picture made %1 drops (%2)").arg(made).arg(messages.join(u'|'));
    s->pressNext();          // 1
    if (s->GetActiveIndex() != 1 || !choose(1, drops.get()))
        return QStringLiteral("page 1 does not offer the drops");
    s->pressNext();          // trajectories and origin, page 10
    Zy::Object *trajectories = root->findChild(drops->getName() + Zy::String(u" Trajectories"));
    auto *spatter = trajectories ? Zy::classCast<Zy::Origin>(trajectories->findChild(Zy::String(u"Origin"))) : nullptr;
    if (s->GetActiveIndex() != 10 || !spatter)
        return QStringLiteral("no blood-spatter origin (%1)").arg(messages.join(u'|'));
    // as near as ellipses drawn with the mouse (the wheel sets the width in
    // hundredths) can tell
    if ((spatter->getPosition() - source).length() > 0.02)
        return QStringLiteral("the blood-spatter origin is %1 m off").arg((spatter->getPosition() - source).length());
    s->closeDialog(false);
    {
        Zy::AllocMain lock(ctx.get());
        for (Zy::Object *o2 : {static_cast<Zy::Object *>(picture.get()), static_cast<Zy::Object *>(drops.get()), trajectories, shots})
            root->rmChild(o2);
    }
    return {};
}

// Whether the scan knows the directions of its cells, so a view of it shows
// objects where it sees them (a scanner's scan; not a bare grid of points).
bool showsObjects(const Zy::PointSet &points)
{
    const QPoint c = pointCell(points, QPoint(points.sizeCols() / 2, points.sizeRows() / 2));
    if (c.x() < 0)
        return false;
    const V p = pointOf(points, c);
    double col = 0, row = 0;
    return points.imagePosition(Zy::ScanPolar3dGen<double>::makePolar3d(p.x, p.y, p.z), col, row)
           && std::abs(col - c.x()) <= 1 && std::abs(row - c.y()) <= 1;
}

QString checkForensicWizard()
{
    QString why;
    SmartPtr<Zy::PtSetObject> scan = firstLoadedScan(why);
    if (!scan || !showsObjects(*scan->getPointSet())) {
        // nothing to click on: said in the log, so a run that expects the
        // check can tell
        ZY_LOG_INFO(Zy::String(u"forensic: skipped, the workspace has no scanner scan"));
        return {};
    }
    // the run is hidden; the wizard and its boxes are shown all the same and
    // answered here
    Zy::DlgBaseBlockLift lift;
    QStringList messages;
    const Zy::MessageBoxResponder old = Zy::setMessageBoxResponder([&](const Zy::String &text, const Zy::String &, unsigned) {
        messages << text.toQString();
        return Zy::IDOK;
    });
    QString failure;
    // without a 2-D view the tools are refused
    if (!dynamic_cast<CAppView *>(Zy::AppInterface::the()->getActiveMDIViewer())) {
        messages.clear();
        if (sendToActivePlanarView(DlgForensicWizardSheet::IdSelectEllipse) || messages.size() != 1)
            failure = QStringLiteral("a tool start without a 2-D view was not refused");
    }
    auto *view = failure.isEmpty() ? dynamic_cast<CAppView *>(appServices().createView2d(scan)) : nullptr;
    if (failure.isEmpty() && (!view || !view->getPointSet()))
        failure = QStringLiteral("no scan view");
    if (failure.isEmpty()) {
        view->onFocusIn();
        QCoreApplication::processEvents();
        failure = runCheck(view, scan, messages);
    }
    if (DlgForensicWizardSheet *s = currentForensicWizardSheet())
        s->closeDialog(false);
    Zy::setMessageBoxResponder(old);
    return failure;
}

Zy::UnitTest::Registration s_forensic(Zy::String(u"forensic"), checkForensicWizard, SelfCheckRank::Forensic);

} // namespace
