#include "view2d/App2dView.h"

#include <zylib/model/AllocMain.h>
#include <zylib/scan/PointSet.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/BaseFrame.h>

#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::SmartPtr;

ZY_IMPLEMENT_CLASS(CApp2dView, Base2dViewer, u"CApp2dView")
ZY_IMPLEMENT_CLASS(CAppView, CApp2dView, u"CAppView")
ZY_IMPLEMENT_CLASS(CAppImageView, CApp2dView, u"CAppImageView")

// Draws the view's picture centred and scaled to fit, aspect kept.
class CApp2dView::Canvas : public QWidget {
public:
    Canvas(CApp2dView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void detach() { m_view = nullptr; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(32, 32, 32));
        if (!m_view || m_view->m_image.isNull())
            return;
        const QImage &img = m_view->m_image;
        QSize s = img.size().scaled(size(), Qt::KeepAspectRatio);
        if (s.isEmpty())
            return;
        const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, img);
    }

private:
    CApp2dView *m_view;
};

CApp2dView::CApp2dView(int role) : Base2dViewer(role) {}

CApp2dView::~CApp2dView()
{
    if (auto *c = dynamic_cast<Canvas *>(getWindow()))
        c->detach();
}

QWidget *CApp2dView::createViewerWindow(QWidget *parent)
{
    return new Canvas(this, parent);
}

void CApp2dView::setShownImage(const QImage &image)
{
    m_image = image;
    if (QWidget *w = getWindow())
        w->update();
}

void CApp2dView::mirrorImage(bool inX)
{
    if (m_image.isNull())
        return;
    setShownImage(m_image.mirrored(inX, !inX));
}

void CApp2dView::setFrameTitle(const QString &title)
{
    QWidget *w = getWindow();
    if (!w)
        return;
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p->windowTitle() != title)
            p->setWindowTitle(title);
        if (p->isWindow() || dynamic_cast<Zy::BaseFrame *>(p))
            break;
    }
}

void CApp2dView::updateTitle()
{
    setFrameTitle(QStringLiteral("updateTitle not implemented!"));
}

// ---- the scan view

CAppView::CAppView() : CApp2dView(Role2dScan) {}

QImage CAppView::scanImage(const Zy::PointSet &points)
{
    const int cols = points.sizeCols(), rows = points.sizeRows();
    if (cols <= 0 || rows <= 0)
        return {};
    QImage img(cols, rows, QImage::Format_RGB32);
    img.fill(Qt::black);
    if (points.hasField(Zy::FieldColor)) {
        for (int c = 0; c < cols; ++c) {
            const std::uint8_t *rgb = points.color(std::uint32_t(c));
            for (int r = 0; r < rows; ++r)
                if (points.isPoint(c, r))
                    img.setPixel(c, r, qRgb(rgb[3 * r], rgb[3 * r + 1], rgb[3 * r + 2]));
        }
        return img;
    }
    if (!points.hasField(Zy::FieldIntensity))
        return img;
    // Reflectance stretched over the values the scan holds.
    std::uint16_t lo = 0xFFFF, hi = 0;
    for (int c = 0; c < cols; ++c) {
        const std::uint16_t *v = points.intensity(std::uint32_t(c));
        for (int r = 0; r < rows; ++r)
            if (points.isPoint(c, r)) {
                lo = std::min(lo, v[r]);
                hi = std::max(hi, v[r]);
            }
    }
    const int span = hi > lo ? hi - lo : 1;
    for (int c = 0; c < cols; ++c) {
        const std::uint16_t *v = points.intensity(std::uint32_t(c));
        for (int r = 0; r < rows; ++r)
            if (points.isPoint(c, r)) {
                const int g = hi > lo ? (int(v[r]) - lo) * 255 / span : 255;
                img.setPixel(c, r, qRgb(g, g, g));
            }
    }
    return img;
}

CAppView::~CAppView()
{
    dropLivePicture();
}

void CAppView::dropLivePicture()
{
    if (!m_live)
        return;
    m_live->setRepaintCallback({});
    Zy::ScanPicture::detach(shownPointSet(), m_live.get());
    m_live = nullptr;
}

void CAppView::informNewModel(const SmartPtr<Zy::PointSet> &pointSet)
{
    dropLivePicture();
    Base2dViewer::informNewModel(pointSet);
    setObject(pointSet ? pointSet->getContainer() : nullptr);
    const bool recording =
        pointSet && (pointSet->stateFlags() & Zy::PointSet::Loading) && !pointSet->isAvailableToThread();
    if (!recording) {
        setShownImage(pointSet ? scanImage(*pointSet) : QImage());
        return;
    }
    m_live = new Zy::ScanPicture(pointSet->sizeCols(), pointSet->sizeRows());
    // the recording asks for repaints from its thread; the image is taken
    // over on this one (a call queued to a window that is gone is dropped)
    QPointer<QWidget> window(getWindow());
    m_live->setRepaintCallback([this, window](const QRect &) {
        if (window)
            QMetaObject::invokeMethod(
                window.data(),
                [this] {
                    if (m_live)
                        setShownImage(m_live->snapshot());
                },
                Qt::QueuedConnection);
    });
    setShownImage(m_live->snapshot());
    Zy::ScanPicture::attach(pointSet.get(), m_live.get());
}

void CAppView::updateTitle()
{
    Zy::PointSet *points = shownPointSet();
    Zy::PtSetObject *scan = points ? points->getContainer() : nullptr;
    if (!scan) {
        setFrameTitle(QString());
        return;
    }
    QString title = scan->getName().toQString();
    // Views of the same scan are numbered by their place in the viewer list.
    int count = 0, index = 0;
    for (Zy::BaseViewer *v : Zy::BaseViewer::getViewerList()) {
        auto *view = dynamic_cast<CAppView *>(v);
        Zy::PointSet *other = view ? view->shownPointSet() : nullptr;
        if (other && other->getContainer() &&
            other->getContainer()->getName().toQString().compare(title, Qt::CaseInsensitive) == 0) {
            ++count;
            if (view == this)
                index = count;
        }
    }
    if (count > 1)
        title += QStringLiteral(":%1").arg(index);
    setFrameTitle(title);
}

// ---- the picture view

CAppImageView::CAppImageView() : CApp2dView(RolePicture) {}
CAppImageView::~CAppImageView() = default;

bool CAppImageView::setBitmap(const QImage &bitmap)
{
    if (bitmap.isNull())
        return false;
    setShownImage(bitmap);
    return true;
}

bool CAppImageView::setPicture(const SmartPtr<Zy::Picture> &picture)
{
    if (!picture)
        return false;
    setObject(picture.get());
    return true;
}

Zy::Picture *CAppImageView::getPicture() const
{
    return dynamic_cast<Zy::Picture *>(getObject());
}

void CAppImageView::updateTitle()
{
    Zy::Picture *picture = getPicture();
    setFrameTitle(picture ? picture->getName().toQString() : QString());
}
