/*
 * Places a picture by pairs of points, each a pixel in the picture and the same spot in a scan.
 * PhotoFitPointHandler collects the two clicks in either order and hands a finished pair to the
 * dialog through a callback. The dialog stores it in the PhotoFit object, and pairsChanged() then
 * solves the fit and refreshes table, status text and views; removing and editing pairs end in the
 * same call. The PhotoFit holds the pairs and is read and written under the model lock, while the
 * table only mirrors it.
 */
#include "DlgPhotoFit.h"

#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/GatherTrafo.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Plane.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/MessageBox.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPhotoFit, DlgBase, u"DlgPhotoFit")

namespace {

// Key 13 on a picture fit shows its dialog; views and dialogs belong to the
// user-interface thread, so a key set elsewhere is queued there.
const ActionRegistration g_showDialog(ActionRegistration::Fallback{}, AttrStrings::Properties, PhotoFit::Class(),
                                      [](Object &obj, Attribute &, Observer *) {
                                          // The smart pointer is captured by the queued call, so
                                          // the fit stays alive until that call runs. In the
                                          // queued case Done is returned before the dialog is
                                          // open.
                                          SmartPtr<PhotoFit> fit(classCast<PhotoFit>(&obj));
                                          if (!fit)
                                              return int(Action::NotDone);
                                          if (MainThreadIdContainer::isMainThread())
                                              DlgPhotoFit::open(fit.get());
                                          else
                                              Zy::invokeQueued(
                                                  QCoreApplication::instance(),
                                                  [fit] { DlgPhotoFit::open(fit.get()); });
                                          return int(Action::Done);
                                      });

// A fit belongs to the picture that is its parent; the result is null when the parent is something
// else.
Picture *pictureOf(const PhotoFit *fit)
{
    return fit ? classCast<Picture>(fit->getParent()) : nullptr;
}

} // namespace

// ---- the clicks

PhotoFitPointHandler::PhotoFitPointHandler(PhotoFit *fit, PairFn onPair, StatusFn onStatus)
    : EventHandler(Mode), m_fit(fit), m_onPair(std::move(onPair)), m_onStatus(std::move(onStatus))
{
}

bool PhotoFitPointHandler::isViewerSupported(const EventTarget &target) const
{
    return dynamic_cast<const Base2dViewer *>(&target) != nullptr;
}

bool PhotoFitPointHandler::showsPicture(const Base2dViewer &view) const
{
    // Both role and object have to match: a view of another picture is not a place to click pixels
    // for this fit.
    return view.getViewerRole() == BaseWindowDef::RolePicture && m_fit && view.getObject() == pictureOf(m_fit.get());
}

std::optional<Vec3d<double>> PhotoFitPointHandler::scanPointAt(const Base2dViewer &view, QPoint point)
{
    AllocMain lock(true);
    PointSet *points = view.getPointSet();
    PtSetObject *scan = points ? points->getContainer() : nullptr;
    if (!scan)
        return std::nullopt;
    const QPointF image = view.windowToImageF(point);
    // Floor gives the cell that contains the click: 12.7 becomes 12. It matters left of and above
    // the image, where -0.3 becomes -1 while a plain cast would make it 0 and pick the first
    // column or row.
    const int c = int(std::floor(image.x())), r = int(std::floor(image.y()));
    if (!points->isPoint(c, r))
        return std::nullopt;
    const ScanPt p = points->getScanPt(c, r);
    // The pair keeps the point in root coordinates, so points clicked in scans with different
    // placements under one root share a frame.
    return transformPoint(scan->calcTrafoToRoot(), Vec3d<double>{p.x, p.y, p.z});
}

bool PhotoFitPointHandler::handleEvent(EventTarget &target, const InputEvent &e)
{
    auto *view = dynamic_cast<Base2dViewer *>(&target);
    // True means the event is used up, false passes it on. Once finished, the handler lets
    // everything through, even if it is still on a view's stack.
    if (m_finished || !view)
        return false;
    switch (e.type) {
    case InputEvent::Press:
        if (e.button != Qt::LeftButton)
            return false;
        m_press = e.pos;
        m_pressed = true;
        return true; // the left button belongs to the clicking (no pan)
    case InputEvent::Release: {
        if (e.button == Qt::RightButton) {
            // A right click drops a half-made pair. With nothing pending it is passed on, so its
            // usual meaning in the view remains.
            if (!m_pixel && !m_point)
                return false;
            resetInput();
            return true;
        }
        // The exchange clears the flag whatever follows, so one press yields at most one click,
        // and a release without a press seen here is not used.
        if (e.button != Qt::LeftButton || !std::exchange(m_pressed, false))
            return false;
        // A release further than ClickTolerance from the press, in either direction, is a drag: it
        // sets no point but is still consumed, as its press was.
        if (std::abs(e.pos.x() - m_press.x()) > ClickTolerance || std::abs(e.pos.y() - m_press.y()) > ClickTolerance)
            return true;
        if (showsPicture(*view)) {
            const QPointF pixel = view->windowToImageF(e.pos);
            Picture *picture = pictureOf(m_fit.get());
            // Without a picture this is the default QSize, -1 by -1, so the range test below turns
            // every pixel away.
            const QSize size = picture ? QSize(m_fit->getImageWidth(), m_fit->getImageHeight()) : QSize();
            if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() > size.width() || pixel.y() > size.height()) {
                m_onStatus(QStringLiteral("Click inside the picture."));
                return true;
            }
            // Clicking again in the same kind of view replaces the earlier half, so a misplaced
            // first click can be corrected before the pair is complete.
            m_pixel = pixel;
        } else if (view->getPointSet()) {
            const std::optional<Vec3d<double>> p = scanPointAt(*view, e.pos);
            if (!p) {
                m_onStatus(QStringLiteral("There is no scan point there: click a measured point."));
                return true;
            }
            m_point = p;
        } else {
            return true;
        }
        pairUp();
        repaintViews();
        return true;
    }
    case InputEvent::KeyPress:
        // Escape is consumed only while half a pair is pending; otherwise it goes on to other
        // handlers.
        if (e.key != Qt::Key_Escape || (!m_pixel && !m_point))
            return false;
        resetInput();
        return true;
    case InputEvent::DoubleClick:
        // Does not set m_pressed, so a release that follows a double click is not taken as another
        // click.
        return true;
    default:
        return false;
    }
}

void PhotoFitPointHandler::pairUp()
{
    if (m_pixel && m_point) {
        // Both halves are copied and cleared before the callback, so whatever it triggers, such as
        // a repaint or the end of the clicking, already finds the handler ready for the next pair.
        const QPointF pixel = *m_pixel;
        const Vec3d<double> point = *m_point;
        m_pixel.reset();
        m_point.reset();
        m_onPair(pixel.x(), pixel.y(), point);
        return;
    }
    m_onStatus(m_pixel ? QStringLiteral("Now click the same point in the scan.")
                       : QStringLiteral("Now click the same point in the picture."));
}

void PhotoFitPointHandler::resetInput()
{
    const bool had = m_pixel || m_point;
    m_pixel.reset();
    m_point.reset();
    // Also forgets a press in progress, so its release will not count as a click.
    m_pressed = false;
    if (had)
        repaintViews();
}

void PhotoFitPointHandler::repaintViews() const
{
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d))
        if (auto *area = qobject_cast<QAbstractScrollArea *>(v->getWindow()))
            area->viewport()->update();
}

void PhotoFitPointHandler::drawOn(QPainter &painter, EventTarget &target)
{
    auto *view = dynamic_cast<Base2dViewer *>(&target);
    if (m_finished || !view || !showsPicture(*view))
        return;
    const QTransform t = view->imageToWindowTransform();
    auto cross = [&](QPointF image, const QColor &colour, const QString &label) {
        // The position is mapped to the window first and the arms are added there, so a cross
        // keeps its size of 12 pixels at any zoom. Pen width 0 is Qt's one-pixel cosmetic line.
        const QPointF w = t.map(image);
        painter.setPen(QPen(colour, 0));
        painter.drawLine(w - QPointF(6, 0), w + QPointF(6, 0));
        painter.drawLine(w - QPointF(0, 6), w + QPointF(0, 6));
        if (!label.isEmpty())
            painter.drawText(w + QPointF(5, -5), label);
    };
    std::vector<PhotoFit::Pair> pairs;
    {
        // The pairs are copied under the lock and drawn after it is released. The labels count
        // from 1, in the order of the table's rows.
        AllocMain lock(true);
        pairs = m_fit->getPairs();
    }
    for (std::size_t i = 0; i < pairs.size(); ++i)
        cross({pairs[i].u, pairs[i].v}, QColor(0, 255, 0), QString::number(i + 1));
    if (m_pixel)
        cross(*m_pixel, QColor(255, 255, 0), QString());
}

// ---- the dialog

DlgPhotoFit::DlgPhotoFit(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent)
{
}

DlgPhotoFit::~DlgPhotoFit()
{
    // A view's stack may still share the handler after the dialog is gone; finishing it makes it
    // ignore further events.
    if (m_handler)
        m_handler->finish();
}

DlgPhotoFit *DlgPhotoFit::openFor(const PhotoFit *fit)
{
    for (DlgBase *d : DlgBase::instances())
        if (auto *dlg = dynamic_cast<DlgPhotoFit *>(d); dlg && fit && dlg->getObject() == fit)
            return dlg;
    return nullptr;
}

DlgPhotoFit *DlgPhotoFit::open(PhotoFit *fit)
{
    if (!fit)
        return nullptr;
    // One dialog per fit: a second request brings the existing one to the front.
    if (DlgPhotoFit *dlg = openFor(fit)) {
        dlg->raise();
        dlg->activateWindow();
        return dlg;
    }
    auto *dlg = new DlgPhotoFit(frameworkMainWindow(), DlgTemplate{Class()->getName(), 0}, Class()->getModule());
    SmartPtr<DlgPhotoFit> keep(dlg);
    // Set before the window is shown, because OnInitDialog() takes title, surfaces and pairs from
    // the object. The caller gets null if the window does not show.
    dlg->setObject(fit);
    // The framework keeps the dialog while it is open.
    return dlg->showWindow(SW_SHOW) ? dlg : nullptr;
}

PhotoFit *DlgPhotoFit::fit() const
{
    return classCast<PhotoFit>(getObject());
}

bool DlgPhotoFit::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (Picture *picture = pictureOf(fit()))
        setWindowTitle(QStringLiteral("Picture Fit: ") + picture->getName().toQString());
    if (auto *table = item<QTableWidget>(IdPairs)) {
        table->setColumnCount(ColCount);
        const QString unit = LengthConverterOnUsage().getUnitAbbrev(true).toQString();
        table->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Row"), QStringLiteral("X ") + unit,
                                          QStringLiteral("Y ") + unit, QStringLiteral("Z ") + unit,
                                          QStringLiteral("Error [px]")});
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // cellChanged also fires when code sets an item; m_showing tells cellEdited() to ignore
        // those that come from showPairs().
        connect(table, &QTableWidget::cellChanged, this, [this](int row, int column) { cellEdited(row, column); });
    }
    if (auto *b = item<QPushButton>(IdAssociate))
        connect(b, &QPushButton::clicked, this, [this] { startAssociating(); });
    if (auto *b = item<QPushButton>(IdDone))
        connect(b, &QPushButton::clicked, this, [this] { stopAssociating(); });
    if (auto *b = item<QPushButton>(IdRemove))
        connect(b, &QPushButton::clicked, this, [this] {
            std::vector<int> rows;
            if (auto *table = item<QTableWidget>(IdPairs))
                for (const QModelIndex &i : table->selectionModel()->selectedRows())
                    rows.push_back(i.row());
            removePairs(rows);
        });
    fillSurfaces();
    // activated fires on the user's choice, not when code changes the index. After a refused
    // choice the list is refilled, which selects the fit's actual surface again.
    if (auto *box = item<QComboBox>(IdSurface))
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            if (!chooseSurface(box->itemText(index)))
                fillSurfaces();
        });
    showPairs();
    showStatus();
    return true;
}

void DlgPhotoFit::OnOK()
{
    // Ends the clicking while the dialog and its controls still exist, since this refreshes table
    // and status text.
    stopAssociating();
    DlgBase::OnOK();
}

void DlgPhotoFit::OnCancel()
{
    stopAssociating();
    DlgBase::OnCancel();
}

void DlgPhotoFit::fillSurfaces()
{
    auto *box = item<QComboBox>(IdSurface);
    PhotoFit *f = fit();
    if (!box || !f)
        return;
    const QSignalBlocker block(box);
    box->clear();
    AllocMain lock(true);
    Object *root = f->findRoot();
    if (root) {
        QStringList paths;
        // Planes are listed without a further test, scans only if checkDepthSource() accepts them.
        // An entry is the object's path, which chooseSurface() uses to find the object again.
        LambdaVisitor v([&](Object *o) {
            if (classCast<Plane>(o) || (classCast<PtSetObject>(o) && PhotoFit::checkDepthSource(o)))
                paths << o->inqObjPath().toQString();
            return VisitContinue;
        });
        root->structureVisitor(v, true);
        paths.sort(Qt::CaseInsensitive);
        box->addItems(paths);
    }
    Object *source = f->getDepthSource();
    // Index -1 leaves the box without a selection, both when no surface is set and when the set
    // one is not in the list.
    box->setCurrentIndex(source ? box->findText(source->inqObjPath().toQString()) : -1);
}

bool DlgPhotoFit::chooseSurface(const QString &path)
{
    PhotoFit *f = fit();
    if (!f)
        return false;
    bool ok;
    {
        AllocMain lock(true);
        Object *root = f->findRoot();
        Object *o = root ? classCast<Object>(root->inqObserver(String(path))) : nullptr;
        // The result leaves the block in ok, so the message box below opens after the lock is
        // released and does not hold up other users of the model.
        ok = o && f->setDepthSource(o);
    }
    if (!ok) {
        SyncMessageBoxUserInform(String(QStringLiteral("\"%1\" cannot carry the picture: choose a plane or a loaded scan.")
                                            .arg(path)));
        return false;
    }
    fillSurfaces();
    showStatus();
    return true;
}

PtSetObject *DlgPhotoFit::pickScan() const
{
    PhotoFit *f = fit();
    // Walks from the chosen surface up through its parents. A plane below a scan leads to that
    // scan; a plane outside any scan gives null, and startAssociating() then opens just the
    // picture. The caller holds the model lock.
    for (Object *o = f ? f->getDepthSource() : nullptr; o; o = o->getParent())
        if (auto *scan = classCast<PtSetObject>(o))
            return scan;
    return nullptr;
}

void DlgPhotoFit::startAssociating()
{
    PhotoFit *f = fit();
    SmartPtr<Picture> picture(pictureOf(f));
    AppInterface *app = AppInterface::the();
    if (!f || !picture || !app)
        return;
    if (isAssociating())
        return;
    SmartPtr<PtSetObject> scan;
    {
        AllocMain lock(true);
        scan = pickScan();
    }
    if (scan)
        app->openView2d(scan);
    // the picture's view last: the clicking starts there
    BaseViewer *view = app->openViewImg(picture);
    if (!view) {
        showStatus(QStringLiteral("The picture's view could not be opened."));
        return;
    }
    // The handler may outlive the dialog on a view's stack; the QPointer becomes null when the
    // dialog is deleted, so late callbacks do nothing.
    QPointer<DlgPhotoFit> self(this);
    m_handler = std::make_shared<PhotoFitPointHandler>(
        f,
        [self](double u, double v, const Vec3d<double> &p) {
            if (self)
                self->addPair(u, v, p);
        },
        [self](const QString &text) {
            if (self)
                self->showStatus(text);
        });
    view->pushInputMode(m_handler);
    showStatus();
}

void DlgPhotoFit::stopAssociating()
{
    if (!m_handler)
        return;
    // m_handler is cleared first, so a nested call returns at the top. The local pointer keeps the
    // handler alive until it has been compared with the stacks and removed.
    std::shared_ptr<PhotoFitPointHandler> handler = std::exchange(m_handler, nullptr);
    handler->finish();
    // off the stack when it is on top; below others it passes events on
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d))
        if (std::shared_ptr<EventHandlerStack> stack = v->getEventHandlerStack(); stack && stack->top() == handler) {
            // Popped only where this handler is on top, as popping elsewhere would remove someone
            // else's input mode.
            v->popInputMode();
            break;
        }
    // Besides refreshing the dialog, this repaints the picture views, where the finished handler
    // no longer draws its crosses.
    pairsChanged();
}

void DlgPhotoFit::addPair(double u, double v, const Vec3d<double> &point)
{
    if (PhotoFit *f = fit()) {
        AllocMain lock(true);
        f->addPair(u, v, point);
    }
    pairsChanged();
}

void DlgPhotoFit::removePairs(std::vector<int> rows)
{
    PhotoFit *f = fit();
    if (!f || rows.empty())
        return;
    {
        AllocMain lock(true);
        std::vector<PhotoFit::Pair> pairs = f->getPairs();
        // Erasing from the highest row down keeps the remaining indices valid, and duplicates are
        // dropped first. Rows 1, 3, 3 become 3, 1; going upwards, erasing 1 first would shift the
        // pairs, and 3 would then hit the one that was at 4.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int r : rows)
            if (r >= 0 && r < int(pairs.size()))
                pairs.erase(pairs.begin() + r);
        f->setPairs(std::move(pairs));
    }
    pairsChanged();
}

void DlgPhotoFit::pairsChanged()
{
    if (PhotoFit *f = fit()) {
        AllocMain lock(true);
        // Solving comes before showPairs() and showStatus(), because the error column and the
        // status text are taken from the solution. With fewer than kMinPairs pairs no solve is
        // tried.
        if (int(f->getPairs().size()) >= PhotoFit::kMinPairs)
            f->solve();
        f->postNotice(AttrStrings::ChildrenChanged);
    }
    showPairs();
    showStatus();
    for (BaseViewer *v : BaseViewer::getViewerList(BaseWindowDef::Type2d, BaseWindowDef::RolePicture))
        if (auto *area = qobject_cast<QAbstractScrollArea *>(v->getWindow()))
            area->viewport()->update();
}

void DlgPhotoFit::showPairs()
{
    auto *table = item<QTableWidget>(IdPairs);
    PhotoFit *f = fit();
    if (!table || !f)
        return;
    const LengthConverterOnUsage length;
    // Setting the items below fires cellChanged; without this flag each one would be treated as a
    // user's edit and written back. It has to be cleared again at the end.
    m_showing = true;
    AllocMain lock(true);
    // This is a reference into the fit, not a copy, so the lock is held until the table is filled.
    const std::vector<PhotoFit::Pair> &pairs = f->getPairs();
    table->setRowCount(int(pairs.size()));
    for (int r = 0; r < int(pairs.size()); ++r) {
        const PhotoFit::Pair &p = pairs[std::size_t(r)];
        double eu, ev;
        // The error is the distance in pixels between the clicked pixel and the projected scan
        // point: clicked at (100, 200) and projected to (103, 204) gives 5.00. The cell stays
        // empty while the fit is unsolved or the point cannot be projected.
        const bool seen = f->isSolved() && f->project(p.point, eu, ev);
        const QString texts[ColCount] = {QString::number(p.u, 'f', 2),
                                         QString::number(p.v, 'f', 2),
                                         length.convertText(p.point.x).toQString(),
                                         length.convertText(p.point.y).toQString(),
                                         length.convertText(p.point.z).toQString(),
                                         seen ? QString::number(std::hypot(eu - p.u, ev - p.v), 'f', 2) : QString()};
        for (int c = 0; c < ColCount; ++c) {
            auto *cell = new QTableWidgetItem(texts[c]);
            if (c == ColError)
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            table->setItem(r, c, cell);
        }
    }
    m_showing = false;
}

void DlgPhotoFit::cellEdited(int row, int column)
{
    auto *table = item<QTableWidget>(IdPairs);
    PhotoFit *f = fit();
    if (m_showing || !table || !f || column == ColError)
        return;
    const QString text = table->item(row, column) ? table->item(row, column)->text().trimmed() : QString();
    bool ok = false;
    double value = NAN;
    if (column == ColU || column == ColV) {
        value = text.toDouble(&ok);
    } else {
        // Coordinates are read in the user's length unit, as showPairs() wrote them. NAN is the
        // fallback value, so a text that cannot be converted shows up as not finite.
        value = LengthConverterOnUsage().revert(String(text), NAN);
        ok = std::isfinite(value);
    }
    ok = ok && std::isfinite(value);
    if (ok) {
        AllocMain lock(true);
        std::vector<PhotoFit::Pair> pairs = f->getPairs();
        if (row < 0 || row >= int(pairs.size()))
            return;
        // Only the edited value is replaced in the copy, so the others keep the digits that the
        // rounded table texts do not show. The last case of the chain below is Z, as the error
        // column was excluded at the top.
        PhotoFit::Pair &p = pairs[std::size_t(row)];
        (column == ColU ? p.u : column == ColV ? p.v : column == ColX ? p.point.x : column == ColY ? p.point.y : p.point.z) =
            value;
        f->setPairs(std::move(pairs));
    }
    if (!ok) {
        // the value stays as it was
        SyncMessageBoxUserInform(String(QStringLiteral("\"%1\" is not a number.").arg(text)));
        // Rewrites the table from the fit, which replaces the rejected text with the old value.
        // This is done after the lock of the block above is gone, as is the message.
        showPairs();
        return;
    }
    pairsChanged();
}

QString DlgPhotoFit::statusText() const
{
    auto *label = item<QLabel>(IdStatus);
    return label ? label->text() : QString();
}

void DlgPhotoFit::showStatus(const QString &extra)
{
    auto *label = item<QLabel>(IdStatus);
    PhotoFit *f = fit();
    if (!label || !f)
        return;
    QString text;
    {
        AllocMain lock(true);
        const int n = int(f->getPairs().size());
        // A solved fit is reported first, whatever the number of pairs. The last case is left for
        // enough pairs without a solution.
        if (f->isSolved())
            text = QStringLiteral("Placed: mean error %1 pixels from %2 pairs.").arg(f->getResidual(), 0, 'f', 2).arg(n);
        else if (n < PhotoFit::kMinPairs)
            text = QStringLiteral("Not placed: %1 pairs, at least %2 needed.").arg(n).arg(PhotoFit::kMinPairs);
        else
            text = QStringLiteral("Not placed: the pairs do not fix the camera (points on a line, or mismatched).");
        if (!f->getDepthSource())
            text += QStringLiteral(" Choose the surface the picture lies on.");
    }
    // A message from the handler or from a failed start takes the first line in place of the
    // general hint; the state of the fit follows on the next line in both cases.
    if (!extra.isEmpty())
        text = extra + QLatin1Char('\n') + text;
    else if (isAssociating())
        text = QStringLiteral("Click a point in the picture and the same point in the scan; \"Done\" ends.\n") + text;
    label->setText(text);
    // Exactly one of the two buttons is enabled, depending on whether clicking is in progress, so
    // this has to run after m_handler has been set or cleared.
    if (auto *b = item<QPushButton>(IdAssociate))
        b->setEnabled(!isAssociating());
    if (auto *b = item<QPushButton>(IdDone))
        b->setEnabled(isAssociating());
}

} // namespace Zyv4m8p0i23502t0
