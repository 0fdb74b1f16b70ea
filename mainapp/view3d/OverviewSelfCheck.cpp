// The program's own check of the overview map's pane ("overviewmap" of
// "-unittest"; it runs only when named): View > 3D View, then View >
// Overview Map, chosen in the menu bar as a user does. The docked map opens
// with its buttons in their corners, clear of each other, a map between
// them, and its title readable.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <view3d/App3dView.h>
#include <view3d/AppOverView.h>

#include <zybase/Log.h>
#include <zy3d/OglViewer.h>
#include <zy3d/Overview.h>
#include <zylib/app/UnitTest.h>
#include <zylib/ui/BaseViewer.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QFontMetrics>
#include <QPointer>
#include <QStyle>

#include <vector>

using namespace Zy;
namespace Z3 = Zy3dv4m8p0i23502t0;

namespace {

QString rectText(const QRect &r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// What the map's window shows wrong at its present size; empty when its
// buttons lie inside it, none on another, with a map of at least `side`
// pixels square free between the top row and the bottom row.
QString layoutFault(CAppOverView &map, int side)
{
    QWidget *w = map.getWindow();
    const QSize size = w->size();
    const struct {
        const char *name;
        const Z3::OverlayImage *overlay;
    } buttons[] = {{"mode button", map.navigationModeOverlay().get()},
                   {"grid button", map.gridOverlay().get()},
                   {"view-all button", map.viewAllOverlay().get()},
                   {"direction button", map.cameraDirectionOverlay().get()},
                   {"scale", map.scaleOverlay().get()}};
    std::vector<QRect> rects;
    for (const auto &b : buttons) {
        if (!b.overlay)
            return QStringLiteral("the map has no %1").arg(QLatin1String(b.name));
        const QRect r(b.overlay->topLeftIn(size), b.overlay->getSize());
        if (!QRect(QPoint(0, 0), size).contains(r))
            return QStringLiteral("the %1 (%2) is cut off in a map of %3x%4")
                .arg(QLatin1String(b.name), rectText(r))
                .arg(size.width())
                .arg(size.height());
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].intersects(r))
                return QStringLiteral("the %1 (%2) covers the %3 (%4)")
                    .arg(QLatin1String(b.name), rectText(r), QLatin1String(buttons[i].name), rectText(rects[i]));
        rects.push_back(r);
    }
    int topRowBottom = 0, bottomRowTop = size.height();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (i < 3)
            topRowBottom = std::max(topRowBottom, rects[i].bottom() + 1);
        else
            bottomRowTop = std::min(bottomRowTop, rects[i].top());
    if (size.width() < side || bottomRowTop - topRowBottom < side)
        return QStringLiteral("the map between the buttons is %1x%2, less than %3 square")
            .arg(size.width())
            .arg(bottomRowTop - topRowBottom)
            .arg(side);
    return {};
}

QString checkOverviewMap()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,overviewmap"), Qt::CaseInsensitive))
        return {};
    if (!Z3::OglViewer::isOpenGLAvailable())
        return QStringLiteral("no OpenGL here: no 3-D view can be made");
    QWidget *frame = appServices().getMainWnd();
    if (!frame)
        return QStringLiteral("no main window");
    frame->show();
    if (const QString why = chooseFromMenuBar(frame, QStringLiteral("View"), QStringLiteral("3D View")); !why.isEmpty())
        return why;
    const auto active3d = [] {
        BaseViewer *v = BaseViewer::getActiveViewer();
        return v && v->getViewerType() == BaseWindowDef::Type3d && v->getViewerRole() == BaseWindowDef::Role3d;
    };
    if (!UnitTest::waitUntil(active3d))
        return QStringLiteral("View > 3D View made no active 3-D view");
    if (const QString why = chooseFromMenuBar(frame, QStringLiteral("View"), QStringLiteral("Overview Map"));
        !why.isEmpty())
        return why;
    QPointer<QWidget> window;
    CAppOverView *map = nullptr;
    UnitTest::waitUntil([&] {
        for (BaseViewer *v : BaseViewer::getViewerList(0, BaseWindowDef::RoleOverviewMap))
            if (auto *o = dynamic_cast<CAppOverView *>(v); o && o->getWindow() && o->getWindow()->isVisible()) {
                map = o;
                window = o->getWindow();
            }
        return map != nullptr;
    });
    if (!map)
        return QStringLiteral("View > Overview Map showed no overview map");
    QDockWidget *pane = nullptr;
    for (QWidget *p = window; p && !pane; p = p->parentWidget())
        pane = qobject_cast<QDockWidget *>(p);
    if (!pane)
        return QStringLiteral("the overview map is not in a docked pane");
    // The pane's layout settles once its posted events are through.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    if (!window)
        return QStringLiteral("the overview map closed again");
    if (const QString fault = layoutFault(*map, 120); !fault.isEmpty())
        return QStringLiteral("in a pane of %1x%2: %3").arg(pane->width()).arg(pane->height()).arg(fault);
    // The title in full beside the pane's two buttons.
    const QString title = pane->windowTitle();
    const int room = pane->width() - 2 * pane->style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, pane) - 16;
    if (title.isEmpty() || QFontMetrics(pane->font()).horizontalAdvance(title) > room)
        return QStringLiteral("the pane's title \"%1\" does not fit its width of %2").arg(title).arg(pane->width());
    Log::write(Log::Info, "Overview", __LINE__,
               QStringLiteral("Overview map pane %1x%2 titled \"%3\"").arg(pane->width()).arg(pane->height()).arg(title));
    return {};
}

UnitTest::Registration s_overviewMap(String(u"overviewmap"), checkOverviewMap, SelfCheckRank::View3dCommands + 1);

} // namespace
