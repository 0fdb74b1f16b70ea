/*
 * Shows raw scan lines as curves over the point index or as a polar plot, with a sample window
 * whose values go to the status bar. A notice reaches changedNotify(), which has onRawScanLine()
 * throttle the line and store it in the document, then queues applyScanLine() for the
 * user-interface thread, where the angles, the sample, the picture and the texts are brought up to
 * date. The two threads share the range tables under m_rangeMutex and the phase count in m_phases.
 * Scrolling, zooming, hit tests and painting all work from m_geo and m_viewMode, so they must
 * agree on its coordinates.
 */
#include "PlugView.h"
#include "PlugViewWindow.h"

#include "../Common/ZyScanAppInterf_common.h"
#include "../dialogs/ScannerDialogs.h"
#include "../plugin/ScanPlugin.h"
#include <ZyOpChannel_common.h>

#include <zybase/Log.h>
#include <zylib/app/AppObject.h>
#include <zylib/app/Plugin.h>
#include <zylib/command/StateContext.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/scan/ScannerParam.h>
#include <zylib/ui/CMFCStatusBarZY.h>

#include <QImage>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

#include <cmath>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(NotifyPlugView, Observer, u"NotifyPlugView")
ZY_IMPLEMENT_ABSTRACT_CLASS(CPlugView, BaseViewer, u"CPlugView")

namespace {
constexpr const char *kSource = "CPlugView";
constexpr int kHandArrow = 36864, kHandMove = 36865;

const QColor kGrid(192, 192, 192), kCursor(160, 160, 0), kWindow(64, 64, 0), kDisc(255, 0, 255);

// Joins the view-mode bit that switches a curve on to the source of its values and its colour in
// each of the two plots.
struct Curve {
    int bit;
    int phase; // -1: the distance
    QColor indexColour, polarColour;
};
// Table order is painting order, so where curves meet the later entries cover the earlier ones.
const Curve kCurves[] = {
    {CPlugView::Distance, -1, QColor(0, 0, 255), QColor(0, 0, 255)},
    {CPlugView::Dist1, 0, QColor(0, 176, 0), QColor(0, 176, 0)},
    {CPlugView::Dist2, 1, QColor(0, 128, 0), QColor(252, 16, 201)},
    {CPlugView::Dist3, 2, QColor(0, 96, 0), QColor(255, 88, 13)},
    {CPlugView::Dist4, 3, QColor(255, 0, 0), QColor(255, 0, 0)},
    {CPlugView::Dist5, 4, QColor(88, 88, 88), QColor(88, 88, 88)},
};

QPen pen(const QColor &c, Qt::PenStyle style = Qt::SolidLine)
{
    QPen p(c, 0, style); // width 0: one device pixel at any zoom
    p.setCosmetic(true);
    return p;
}

Module *pluginModule()
{
    return getResourceModule();
}

// Yields null without a plug-in, without a host, or when the host's bar is of another type, so
// callers must test the result.
CMFCStatusBarZY *hostStatusBar()
{
    CScanPlugin *plugin = CScanPlugin::instance();
    Plugin *host = plugin ? plugin->getHost() : nullptr;
    return host ? dynamic_cast<CMFCStatusBarZY *>(host->getStatusBar()) : nullptr;
}
} // namespace

// ---------------------------------------------------------------- notifier

int NotifyPlugView::changedNotify(Observer *changed, Observer *source)
{
    OpChannel *channel = nullptr;
    {
        // The model lock covers only the walk from the attribute to its channel; this scope ends
        // before m_mutex is taken below.
        AllocMain lock(true);
        auto *attr = classCast<Attribute>(changed);
        auto *text = classCast<StringAttr>(changed);
        if (!attr || !text)
            return NoContainer;
        // The attribute's text starts with a token naming the notice. Anything but a raw scan line
        // counts as handled here and goes no further.
        if (AttrStrings::token(text->getValueString()) != AttrStrings::RawScanLine)
            return Done;
        auto *notices = classCast<OpChannelNotices>(attr->getLocation(-1));
        if (!notices)
            return NoContainer;
        channel = notices->getChannel();
    }
    (void)source;
    if (!channel)
        return Done;
    // The mutex stays held through the sink or view call. detach() therefore waits for a running
    // notice, and no later notice can reach the view once it has returned.
    std::lock_guard guard(m_mutex);
    // A sink takes the place of the view: it gets every raw-line notice with a channel, without
    // throttling or a queued repaint.
    if (m_sink) {
        m_sink(channel);
        return Done;
    }
    if (!m_view)
        return Done;
    if (m_view->onRawScanLine(channel)) {
        // The rest runs on the user-interface thread, if the view is still there.
        SmartPtr<CPlugView> view(m_view);
        // The queued call captures the view and a QPointer to its window. If the widget is
        // destroyed first the QPointer turns null and applyScanLine() is skipped.
        QPointer<QWidget> window(view->getWindow());
        if (window)
            Zy::invokeQueued(
                window, [view, window] { if (window) view->applyScanLine(); });
    }
    return Done;
}

void NotifyPlugView::observe(Observer *attribute, int priority)
{
    // The attribute's container is kept in m_container for as long as the attribute is observed;
    // detach() lets go of it only after rmObserver().
    std::lock_guard guard(m_mutex);
    m_attribute = attribute;
    if (auto *attr = classCast<Attribute>(attribute))
        m_container = attr->getLocation(-1);
    if (attribute)
        attribute->addObserver(this, priority, 0, false);
}

void NotifyPlugView::detach()
{
    // The members are emptied under the mutex, but rmObserver() runs after its release, so a
    // notice waiting for the mutex can proceed and finds neither sink nor view. A second call
    // finds no attribute and does nothing more.
    Observer *attribute = nullptr;
    SmartPtr<BaseNode> container;
    {
        std::lock_guard guard(m_mutex);
        m_view = nullptr;
        m_sink = nullptr;
        attribute = m_attribute;
        m_attribute = nullptr;
        container = std::move(m_container);
    }
    if (attribute)
        attribute->rmObserver(this);
}

// ---------------------------------------------------------------- view

CPlugView::CPlugView(std::shared_ptr<CPlugDoc> document)
    : BaseViewer(ViewerType, ViewerRole), m_doc(document ? std::move(document) : std::make_shared<CPlugDoc>()),
      m_zoomStep(std::exp(std::log(2.0) / 3.0)), m_handMove(kHandMove, pluginModule()),
      m_handArrow(kHandArrow, pluginModule())
{
    // The initialiser has replaced a null document by a new one, which is why m_doc is used
    // without a test throughout.
    m_acc.setEnableSampleChecks(true);
    setCursor(m_handArrow);
}

CPlugView::~CPlugView()
{
    // Detaching comes first: it waits for a notice in progress, so none runs into a view that is
    // being taken apart.
    if (m_notifier)
        m_notifier->detach();
    releaseActiveViewer();
}

void CPlugView::connectChannel(int mode)
{
    std::shared_ptr<OpChannel> channel = m_doc->channel();
    if (!channel)
        return;
    CPlugDoc &doc = *m_doc;
    channel->prepareDataOn();
    // Mode -1 sends the document's stored settings to the channel. Any other mode goes the
    // opposite way and sets the document's values: 0 gives line sync 2, reference 3 and motor 0,
    // while 1 gives 0, 2 and 1.
    if (mode == -1) {
        channel->setLineSyncMode(doc.getLineSyncMode());
        channel->setReferenceMode(doc.getReferenceMode());
        channel->setMotorMode(doc.getMotorMode());
        // The added bits are written back to the document before the channel reads them, so both
        // hold the same filter. FilterAll is left as it is.
        if (doc.getFilterMode() != CPlugDoc::FilterAll)
            doc.setFilterMode(doc.getFilterMode() | CPlugDoc::ReconnectFilterBits);
        channel->setFilterMode(doc.getFilterMode());
    } else {
        doc.setLineSyncMode(mode == 0 ? 2 : 0);
        doc.setReferenceMode(mode == 0 ? 3 : 2);
        doc.setMotorMode(mode);
        doc.setFilterMode(CPlugDoc::FilterAll);
    }
    channel->dataOn();
    m_disconnected = false;
    if (!m_notifier) {
        m_notifier = new NotifyPlugView(this);
    }
    m_notifier->observe(channel->getNotices()->noticeAttr());
}

void CPlugView::disconnectChannel()
{
    // Notices stop before the data is switched off, and also when the view is already marked as
    // disconnected.
    if (m_notifier)
        m_notifier->detach();
    if (m_disconnected)
        return;
    // Set before the calls below, so that a repeated disconnect returns early and neither ends a
    // test nor sends dataOff() a second time.
    m_disconnected = true;
    if (ScanAppInterf *app = ScanAppInterf::the())
        if (app->getOperationState() == ScanAppInterf::StateTesting)
            app->updateOperationState(ScanAppInterf::EvTestEnded);
    if (auto channel = m_doc->channel())
        channel->dataOff();
}

bool CPlugView::onRawScanLine(OpChannel *channel, LineThrottle::Clock::time_point now)
{
    if (!channel)
        return false;
    {
        // Lines the throttle turns down are dropped before anything is copied, so neither the
        // document nor the sample sees them. The false result keeps the notifier from queueing a
        // repaint.
        std::lock_guard lock(m_intakeMutex);
        if (!m_throttle.take(now))
            return false;
    }
    // The line is complete while its notice runs.
    RawScanLine line(channel->getCurrentRawScanLine());
    line.userValue = 1;
    m_doc->storeLine(line, channel->getScanPtCodeInfo());
    // No model lock here: the notifier holds its own while it calls.
    const auto table = [&](int i) {
        Five out;
        const OpChannel::RangeTable &t = channel->getRangeTable(i);
        std::copy(t.begin(), t.end(), out.begin());
        return out;
    };
    // The reply's tables: third and fourth the frequencies, first and second the factors.
    setRangeDefinition(m_phases.load(), table(2), table(3), table(0), table(1));
    // The copy is taken: lines queued behind it are not shown.
    channel->clearScanLineParser();
    return true;
}

void CPlugView::setPhases(int phases)
{
    // The count is held twice, here and in the accumulator. This method and setRangeDefinition()
    // write both, so change it through them only.
    m_phases = phases;
    m_acc.setPhases(phases);
}

void CPlugView::setRangeDefinition(int phases, const Five &f1, const Five &f2, const Five &a, const Five &b)
{
    // Can run on the notice's thread while painting reads the factors, hence the lock around the
    // four tables. The accumulator gets its own set after the lock is released.
    m_phases = phases;
    {
        std::lock_guard lock(m_rangeMutex);
        m_f1 = f1;
        m_f2 = f2;
        m_a = a;
        m_b = b;
    }
    m_acc.setRangeDefinition(phases, f1, f2, a, b);
}

void CPlugView::applyScanLine()
{
    const RawScanLine line = m_doc->getLine();
    const std::uint32_t n = line.pointCount();
    // A view fed without the plug-in keeps the phase count it was given.
    if (ScanAppInterf *app = ScanAppInterf::the()) {
        // Stays 0 when the scanner has no such value, which leads to three phases below.
        int mode = 0;
        std::optional<std::pair<double, double>> hwDistance;
        {
            AllocMain lock(true);
            if (ScannerParam *p = app->getScannerParam()) {
                if (const RecordValue *v = p->values().get(1, 28))
                    mode = int(v->toInt());
                const ScannerHW hw = p->getHWParam();
                hwDistance = std::make_pair(hw.distFactor, hw.distOffset);
            }
        }
        {
            // The model lock has been released by now, so it and m_logMutex are not nested here.
            // openSampleLog() reads the pair under the same mutex.
            std::lock_guard lock(m_logMutex);
            m_hwDistance = hwDistance;
        }
        // Only the low four bits count: 0x12 gives 2 and so five phases, 0x11 gives 1 and so
        // three.
        setPhases((mode & 0xF) == 2 ? 5 : 3);
    }
    // The angle table depends on the number of points, so it is rebuilt, and the sample window
    // placed anew, only when that number differs from the line before. Without scanner parameters
    // the table is built from the count alone.
    if (n != m_lastPoints) {
        m_lastPoints = n;
        std::optional<ScanViewDef> viewDef;
        if (ScanAppInterf *app = ScanAppInterf::the()) {
            AllocMain lock(true);
            if (ScannerParam *p = app->getScannerParam())
                viewDef = p->getViewDef();
        }
        m_scan = std::make_unique<PlugViewScan>(n, viewDef ? &*viewDef : nullptr);
        m_acc.placeOnFirstLine(n);
    }
    // Each line enters the sample once: a status refresh alone (a show, a
    // new display mode) adds nothing.
    accumulateSample();
    invalidate();
    updateStatusTexts();
}

// ---------------------------------------------------------------- display state

int CPlugView::getPhases() const
{
    return m_phases.load();
}

void CPlugView::toggleViewMode(int bit)
{
    // Flips just the given bit. Intersect swaps the index plot for the polar one, whose scroll
    // area has another size, so the old centre no longer fits and is worked out again.
    m_viewMode ^= bit;
    if (bit == Intersect)
        recenter();
    invalidate();
}

void CPlugView::setBarDisplayMode(int mode)
{
    m_barDisplay = mode;
    updateStatusTexts();
}

QPoint CPlugView::scrollPosition() const
{
    PlugViewWindow *w = this->window();
    return w ? w->GetScrollPosition() : QPoint();
}

QSize CPlugView::clientSize() const
{
    PlugViewWindow *w = this->window();
    // Before the window exists the last size passed to onResize() stands in for it.
    return w ? w->GetTrueClientSize() : m_client;
}

PlugViewWindow *CPlugView::window() const
{
    // Gives null while there is no window or when it is of another class, so each caller has to
    // test it.
    return qobject_cast<PlugViewWindow *>(getWindow());
}

void CPlugView::invalidate()
{
    // A scroll area paints its content on the viewport, so that is the widget to update; updating
    // the area itself would not redraw the plot.
    if (QWidget *w = getWindow())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            area->viewport()->update();
}

void CPlugView::updateScrollSizes()
{
    // Only the index plot takes its width from the current line; the polar plot leaves indexWidth
    // at its last value. The third size passed on is a twentieth of the client area, 32 by 24 for
    // 640 by 480.
    const bool intersect = m_viewMode & Intersect;
    if (!intersect)
        m_geo.indexWidth = int(m_doc->getLine().pointCount());
    const QSize total = m_geo.scrollSize(intersect, std::uint32_t(m_geo.indexWidth));
    const QSize client = clientSize();
    if (PlugViewWindow *w = this->window())
        w->SetScrollSizes(total, client, client / 20);
}

void CPlugView::scrollToCentre()
{
    // Must come first, as the scroll bar maxima read below follow from the sizes set here.
    updateScrollSizes();
    PlugViewWindow *w = this->window();
    if (!w)
        return;
    const bool intersect = m_viewMode & Intersect;
    const double p = m_geo.zoomPercent;
    const bool hbar = w->horizontalScrollBar()->maximum() > 0, vbar = w->verticalScrollBar()->maximum() > 0;
    if (!hbar && !vbar) {
        w->ScrollToPosition(QPoint(0, 0));
        return;
    }
    // Only the index plot stretches its vertical axis by distanceScale. A scale of 0 counts as 1,
    // which also keeps the divisions in recenter() and setZoom() valid.
    const double wy = intersect || m_geo.distanceScale == 0 ? 1.0 : m_geo.distanceScale;
    const QSize client = clientSize();
    // Turns the unzoomed centre into the canvas position of the top left corner: centre 500 at 200
    // percent is canvas 1000, less half of a 640 pixel client gives 680.
    int x = int(roundHalfAway(m_centreX * p * 0.01)) - client.width() / 2;
    int y = int(roundHalfAway(m_centreY * wy * p * 0.01)) - client.height() / 2;
    // An axis without a scroll bar shows its whole extent, so it stays at 0.
    if (x < 0 || !hbar)
        x = 0;
    if (y < 0 || !vbar)
        y = 0;
    m_scrolled = true;
    w->ScrollToPosition(QPoint(x, y));
}

void CPlugView::recenter()
{
    // The first call brings the scroll sizes and indexWidth up to date for the calculation below;
    // the second one scrolls to the new centre. A total width of 1000 at 200 percent gives an
    // unzoomed centre of 500 * 100 / 200 = 250.
    scrollToCentre();
    const bool intersect = m_viewMode & Intersect;
    const QSize total = m_geo.scrollSize(intersect, std::uint32_t(m_geo.indexWidth));
    const double p = m_geo.zoomPercent;
    m_centreX = int(roundHalfAway(double(total.width() / 2) * 100 / p));
    const double wy = intersect || m_geo.distanceScale == 0 ? 1.0 : m_geo.distanceScale;
    m_centreY = int(roundHalfAway(double(total.height() / 2) / wy * 100 / p));
    scrollToCentre();
}

void CPlugView::setZoom(double v)
{
    const QSize client = clientSize();
    const QPoint scroll = scrollPosition();
    const double cx = scroll.x() + client.width() / 2, cy = scroll.y() + client.height() / 2;
    const bool intersect = m_viewMode & Intersect;
    const double wy = intersect || m_geo.distanceScale == 0 ? 1.0 : m_geo.distanceScale;
    // The centre has to be taken with the old zoom, before setZoom() changes it. Scroll 680 with a
    // client width of 640 and zoom 2 gives (680 + 320) / 2 = 500, and scrollToCentre() then puts
    // that point back in the middle.
    m_centreX = int(roundHalfAway(cx / m_geo.zoom));
    m_centreY = int(roundHalfAway(cy / m_geo.zoom / wy));
    m_geo.setZoom(v);
    scrollToCentre();
    invalidate();
}

void CPlugView::onResize(QSize size)
{
    // An empty size is ignored, so m_client keeps the last usable one.
    if (size.width() == 0 || size.height() == 0)
        return;
    // Only the first real size centres the plot. Later ones just adapt the scroll range and leave
    // the position to the user.
    const bool first = m_client.isEmpty();
    m_client = size;
    updateScrollSizes();
    if (first)
        recenter();
}

// ---------------------------------------------------------------- input

long long CPlugView::indexAtPoint(QPoint window) const
{
    // Mouse positions are relative to the visible part, so the scroll offset is added to reach
    // canvas coordinates. The result may lie outside the line; doubleClick() and mouseMove() clamp
    // it themselves.
    const QPoint canvas = window + scrollPosition();
    return m_geo.indexAtPoint(canvas, m_viewMode & Intersect, m_doc->getLine().pointCount(), m_scan.get());
}

void CPlugView::wheel(QPoint window, int delta, Qt::KeyboardModifiers modifiers)
{
    // With Shift the wheel changes the width of the sample window and leaves the zoom alone.
    if (modifiers & Qt::ShiftModifier) {
        m_acc.setSampleWidth(wheelSampleWidth(m_acc.getSampleWidth(), delta, modifiers & Qt::ControlModifier));
        return;
    }
    // Measures how far the pointer is from the middle of the view, in unzoomed units. setZoom()
    // keeps the middle fixed, so the scroll after it adds what that distance grew by and the point
    // under the pointer stays put. From zoom 1 to 2 with a client width of 640 and the pointer at
    // 420, dx is 100 and the extra scroll 200 - 100 = 100.
    const double c = m_geo.zoom;
    const QSize client = clientSize();
    const double mx = roundHalfAway(window.x() / c), my = roundHalfAway(window.y() / c);
    const double hx = roundHalfAway((client.width() / 2) / c), hy = roundHalfAway((client.height() / 2) / c);
    const double dx = mx - hx, dy = my - hy;
    // m_zoomStep is exp(ln 2 / 3), about 1.26: three such factors double the zoom.
    const double v = wheelZoom(c, delta, m_zoomStep);
    setZoom(v);
    const double z = v;
    if (PlugViewWindow *w = this->window())
        w->ScrollToPosition(w->GetScrollPosition() + QPoint(int(std::trunc(dx * z) - std::trunc(dx * c)),
                                                            int(std::trunc(dy * z) - std::trunc(dy * c))));
    // Zooming has moved the scroll position, so a drag in progress needs a new anchor or its next
    // move would jump.
    m_anchorPoint = window;
    m_anchorScroll = scrollPosition();
}

void CPlugView::doubleClick(QPoint window)
{
    // Held in a signed type so that an empty line gives n - 1 = -1 instead of wrapping to a huge
    // index. The lower bound is applied first, so -1 is the final result there.
    const long long n = m_doc->getLine().pointCount();
    long long index = indexAtPoint(window);
    if (index < 0)
        index = 0;
    if (index >= n)
        index = n - 1;
    if (index != m_acc.getSampleIndex()) {
        m_acc.setSampleIndex(int(index));
        invalidate();
        updateStatusTexts();
    }
}

void CPlugView::mouseMove(QPoint window, bool leftDown)
{
    m_lastMouse = window;
    const long long n = m_doc->getLine().pointCount();
    // 0 .. N - 1; an empty line shows -1
    long long index = std::max<long long>(indexAtPoint(window), 0);
    if (index > n - 1)
        index = n - 1;
    setPaneText(FirstPane, QString::asprintf("Indx: %lld", index));
    // The target is worked out from the anchor, not from the previous move, so errors do not add
    // up. Pressed at 300 with scroll 200, a pointer at 260 gives 200 + 300 - 260 = 240.
    if (leftDown && m_dragging)
        if (PlugViewWindow *w = this->window())
            w->ScrollToPosition(m_anchorScroll + m_anchorPoint - window);
}

void CPlugView::leftButtonDown(QPoint window)
{
    m_dragging = true;
    m_anchorPoint = window;
    m_anchorScroll = scrollPosition();
    BaseViewer::setCursor(m_handMove);
    m_handMove.updateCursor(getWindow());
}

void CPlugView::leftButtonUp()
{
    m_dragging = false;
    BaseViewer::setCursor(m_handArrow);
    m_handArrow.updateCursor(getWindow());
}

void CPlugView::showPopup(QPoint global)
{
    // Declared outside the block so that it outlives the model lock: the menu must not run with
    // the model locked while it waits for the user, yet it still needs the state.
    SmartPtr<StateContext> state;
    {
        AllocMain lock(true);
        ModelContext *context = Models::instance()->context(-1).get();
        state = context ? SmartPtr<StateContext>(context->getStateContext()) : SmartPtr<StateContext>();
        // Without a model context the menu gets a state of its own, so it can open all the same.
        if (!state)
            state = new StateContext();
        state->resetState();
        state->setViewers(this, this);
    }
    if (auto *app = dynamic_cast<AppObject *>(Models::instance()->getAppInterface()))
        app->runContextMenu(state.get(), String(u"DataViewPopup"), global, getWindow());
}

int CPlugView::commandEnabled(int id) const
{
    // Three answers: 1 for a command that can run, 0 for a known one that is disabled now, -1 for
    // an id that is not the view's. The fourth and fifth phase curves are disabled while the phase
    // count is 3.
    switch (id) {
    case ID_VIEW_DIST4:
    case ID_VIEW_DIST5:
        return getPhases() != 3;
    case ID_VIEW_INTERSECT: case ID_VIEW_DIST: case ID_VIEW_GREY: case ID_VIEW_DIST1: case ID_VIEW_DIST2:
    case ID_VIEW_DIST3: case ID_MEASUREMENTLOG: case ID_BAR_DISPLAY_MODE: case ID_START_SAMPLE: case ID_LOG_SAMPLE:
    case ID_SCANLINELOG:
        return 1;
    default:
        return -1;
    }
}

bool CPlugView::commandChecked(int id) const
{
    switch (id) {
    case ID_VIEW_INTERSECT: return m_viewMode & Intersect;
    case ID_VIEW_DIST: return m_viewMode & Distance;
    case ID_VIEW_GREY: return m_viewMode & Grey;
    case ID_VIEW_DIST1: return m_viewMode & Dist1;
    case ID_VIEW_DIST2: return m_viewMode & Dist2;
    case ID_VIEW_DIST3: return m_viewMode & Dist3;
    case ID_VIEW_DIST4: return m_viewMode & Dist4;
    case ID_VIEW_DIST5: return m_viewMode & Dist5;
    default: return false;
    }
}

QString CPlugView::commandText(int id) const
{
    // The text names the mode the command switches to, not the one in force.
    if (id == ID_BAR_DISPLAY_MODE)
        return m_barDisplay == CurrentValues ? QStringLiteral("Display Sample Values")
                                             : QStringLiteral("Display Current Values");
    return QString();
}

bool CPlugView::onCommand(int id)
{
    // Lets through only enabled commands, so a shortcut for the fifth phase does nothing while
    // there are three. The false result tells the frame that the command was not handled.
    if (commandEnabled(id) != 1)
        return false;
    switch (id) {
    case ID_VIEW_INTERSECT: toggleViewMode(Intersect); return true;
    case ID_VIEW_DIST: toggleViewMode(Distance); return true;
    case ID_VIEW_DIST1: toggleViewMode(Dist1); return true;
    case ID_VIEW_DIST2: toggleViewMode(Dist2); return true;
    case ID_VIEW_DIST3: toggleViewMode(Dist3); return true;
    case ID_VIEW_DIST4: toggleViewMode(Dist4); return true;
    case ID_VIEW_DIST5: toggleViewMode(Dist5); return true;
    case ID_VIEW_GREY:
        // In the polar plot Grey can only be cleared.
        if (!(m_viewMode & Grey) && !(m_viewMode & Intersect))
            m_viewMode |= Grey;
        else
            m_viewMode &= ~Grey;
        invalidate();
        return true;
    case ID_BAR_DISPLAY_MODE: setBarDisplayMode(m_barDisplay == CurrentValues ? SampleValues : CurrentValues); return true;
    case ID_START_SAMPLE: resetSample(); return true;
    case ID_MEASUREMENTLOG:
    case ID_LOG_SAMPLE:
    case ID_SCANLINELOG:
        // The three commands open the same log window with a different number: 0 for the
        // measurement log, 1 for the scan line log, 2 for the sample log. They count as handled
        // even without the host interface.
        if (ScanAppInterf *app = ScanAppInterf::the())
            app->dialogs().openDataViewerLog(id == ID_MEASUREMENTLOG ? 0 : id == ID_SCANLINELOG ? 1 : 2, getWindow());
        return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- drawing

void CPlugView::draw(QPainter &painter) const
{
    // One copy serves the whole pass, so all curves show the same line even if a new one is stored
    // during painting.
    const RawScanLine line = m_doc->getLine();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!(m_viewMode & Intersect)) {
        drawIndexGrid(painter, line);
        for (const Curve &c : kCurves)
            if (m_viewMode & c.bit)
                drawIndexCurve(painter, line, c.bit);
        return;
    }
    const int c = m_geo.polarCentre(), r = m_geo.discRadius();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDisc);
    painter.drawEllipse(QRect(QPoint(c - r, c - r), QPoint(c + r, c + r)));
    painter.setBrush(Qt::NoBrush);
    drawPolarGrid(painter, line);
    // The curves need the angle table, which exists only after applyScanLine() has run; until then
    // the disc and the grid stand alone.
    if (m_scan)
        for (const Curve &cv : kCurves)
            if (m_viewMode & cv.bit)
                drawPolarCurve(painter, line, cv.bit);
}

void CPlugView::drawIndexGrid(QPainter &p, const RawScanLine &line) const
{
    (void)line;
    const PlotGeometry &g = m_geo;
    // The grid uses the width set by updateScrollSizes(), so it matches the scroll range and not
    // necessarily the line passed in.
    const long long n = g.indexWidth;
    p.setPen(pen(kGrid, Qt::DotLine));
    for (int k = 0; k < g.height; ++k)
        p.drawLine(g.x(0), g.y(k), g.x(n), g.y(k));
    p.setPen(pen(kGrid));
    p.drawLine(g.x(0), g.y(0), g.x(n), g.y(0));
    p.drawLine(g.x(0), g.y(0), g.x(0), g.y(g.height));
    // Integer division puts the same distance on both sides: width 5 at index 100 gives lines at
    // 98 and 102, and width 4 gives the same two.
    const int index = m_acc.getSampleIndex(), half = m_acc.getSampleWidth() / 2;
    p.setPen(pen(kCursor));
    p.drawLine(g.x(index), g.y(0), g.x(index), g.y(g.height));
    p.setPen(pen(kWindow));
    for (long long i : {(long long)index - half, (long long)index + half})
        p.drawLine(g.x(i), g.y(0), g.x(i), g.y(g.height));
}

namespace {
double curveValue(const RawScanLinePt &pt, int phase, const CPlugView::Five &factors)
{
    // Raw values are scaled by 1e-4, so a distance of 25000 plots as 2.5. A phase is also
    // multiplied by its own factor: 20000 with factor 1.5 gives 3.0.
    if (phase < 0)
        return pt.distance() * 1e-4;
    return pt.phase(phase) * factors[size_t(phase)] * 1e-4;
}
} // namespace

void CPlugView::drawIndexCurve(QPainter &p, const RawScanLine &line, int bit) const
{
    const Curve *curve = nullptr;
    for (const Curve &c : kCurves)
        if (c.bit == bit)
            curve = &c;
    const std::uint32_t n = line.pointCount();
    if (!curve || n == 0)
        return;
    // The index plot scales phases with table a, the polar plot and the status bar with table b.
    // Copying the table once avoids a lock per point and keeps one set of factors for the whole
    // curve.
    const Five a = factorsA();
    QPolygon poly(static_cast<int>(n));
    for (std::uint32_t i = 0; i < n; ++i)
        poly[int(i)] = QPoint(m_geo.x(i), m_geo.y(curveValue(line.point(i), curve->phase, a)));
    p.setPen(pen(curve->indexColour));
    p.drawPolyline(poly);
}

void CPlugView::drawPolarGrid(QPainter &p, const RawScanLine &line) const
{
    const PlotGeometry &g = m_geo;
    const double f = g.polarFactor(), R = g.radius;
    p.setPen(pen(kGrid, Qt::DotLine));
    // Circles lie one unit apart around f * R, stopping short of R itself. With f = 5, R = 10 and
    // t = 3 the box runs from 35 to 65 around the centre at 50.
    for (int t = 1; t < R; ++t) {
        const int lo = int(roundHalfAway(f * (R - t))), hi = int(roundHalfAway(f * (R + t)));
        p.drawEllipse(QRect(QPoint(lo, lo), QPoint(hi, hi)));
    }
    // Grid lines reach past the disc on both sides: with R = 10 and f = 5 they run from -50 to
    // 100, at 50 for k = 0 and at 55 and 45 for k = 1.
    const int from = int(roundHalfAway(-R * f)), to = int(roundHalfAway(2 * R * f));
    for (int k = 0; k < R; ++k) {
        for (double v : {(R + k) * f, (R - k) * f}) {
            const int at = int(roundHalfAway(v));
            p.drawLine(from, at, to, at);
            p.drawLine(at, from, at, to);
        }
    }
    if (!m_scan)
        return;
    const QPoint centre(g.polarCentre(), g.polarCentre());
    const long long n = line.pointCount(), h = n / 2;
    const int index = m_acc.getSampleIndex(), half = m_acc.getSampleWidth() / 2;
    // The angle is carried from one ray to the next. With fewer than two points h is 0, so an
    // index of 0 or more takes no angle from the table and repeats the last one, which starts at
    // 0.
    auto ray = [&](long long i, double &last) {
        if (!(n < 2 && i >= h))
            last = m_scan->theta(i);
        p.drawLine(centre, g.polar(last, R));
    };
    double angle = 0;
    p.setPen(pen(kCursor));
    ray(index, angle);
    p.setPen(pen(kWindow));
    ray(index - half, angle);
    ray(index + half, angle);
}

void CPlugView::drawPolarCurve(QPainter &p, const RawScanLine &line, int bit) const
{
    const Curve *curve = nullptr;
    for (const Curve &c : kCurves)
        if (c.bit == bit)
            curve = &c;
    const std::uint32_t n = line.pointCount();
    if (!curve || n == 0 || !m_scan)
        return;
    const Five b = factorsB();
    QPolygon poly(static_cast<int>(n));
    for (std::uint32_t i = 0; i < n; ++i)
        poly[int(i)] = m_geo.polar(m_scan->theta(i), curveValue(line.point(i), curve->phase, b));
    p.setPen(pen(curve->polarColour));
    p.drawPolyline(poly);
}

QImage CPlugView::renderImage(QSize size, QPoint scroll) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Moves the canvas point at scroll to the top left corner of the image, the reverse of the
    // addition in indexAtPoint().
    painter.translate(-scroll);
    draw(painter);
    return image;
}

bool CPlugView::print(QPrinter &printer) const
{
    // Set before the painter begins, so that it applies to the first page.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The fallback keeps a view without a size printable and the divisions below away from zero.
    const QSize client = clientSize().isEmpty() ? QSize(800, 600) : clientSize();
    const QRect page = painter.viewport();
    // The smaller ratio fits the whole view on the page without distortion: a 3200 by 2000 page
    // and a 640 by 480 client give 5 and about 4.17, so 4.17 is used.
    const double scale = std::min(double(page.width()) / client.width(), double(page.height()) / client.height());
    painter.scale(scale, scale);
    // The clip is set between scaling and translating, so it is in client coordinates and cuts the
    // print to the part visible in the window.
    painter.setClipRect(QRect(QPoint(), client));
    painter.translate(-scrollPosition());
    draw(painter);
    return painter.end();
}

// ---------------------------------------------------------------- status texts

void CPlugView::setPaneText(int pane, const QString &text)
{
    if (pane < 0 || pane > LastPane)
        return;
    // The text is stored even without a status bar, so paneText() can return it. The bar may also
    // have fewer panes than the view knows, hence the count test.
    m_paneTexts[size_t(pane)] = text;
    if (CMFCStatusBarZY *bar = hostStatusBar())
        if (pane < bar->GetCount())
            bar->SetPaneText(pane, text, true);
}

QString CPlugView::paneText(int pane) const
{
    return pane >= 0 && pane <= LastPane ? m_paneTexts[size_t(pane)] : QString();
}

void CPlugView::accumulateSample()
{
    const RawScanLine line = m_doc->getLine();
    SampleAccumulator::Calibration calibration;
    SmartPtr<Scan2DataDistCalib> calib;
    if (ScanAppInterf *app = ScanAppInterf::the())
        calib = app->getCompensationData();
    // The function holds its own SmartPtr to the compensation data. Without such data it stays
    // default-constructed and is passed on like that.
    if (calib)
        calibration = [calib](double &d, double &e) { calib->convertBasic2Real(d, e, -1); };
    m_acc.accumulate(line, calibration, this);
}

void CPlugView::updateStatusTexts()
{
    const RawScanLine line = m_doc->getLine();
    // The reflectance comes from the middle point of the line, index 500 of 1001.
    m_acc.setNewestReflection(line.point(line.pointCount() / 2).reflectance());
    const Five b = factorsB();
    const int phases = getPhases();
    auto phaseText = [&](const std::array<double, 5> &values) {
        if (phases == 3)
            return QString::asprintf("d1=%6.3f, d2=%6.3f, d3=%6.3f", values[0], values[1], values[2]);
        return QString::asprintf("d1=%6.3f, d2=%6.3f, d3=%6.3f, d4=%6.3f, d5=%6.3f", values[0], values[1], values[2],
                                 values[3], values[4]);
    };
    const int index = m_acc.getSampleIndex();
    if (m_barDisplay == CurrentValues) {
        // The index is -1 after a double click on an empty line; a default point then stands in,
        // since the cast would turn -1 into a huge index.
        const RawScanLinePt p = index >= 0 ? line.point(std::uint32_t(index)) : RawScanLinePt {};
        setPaneText(4, QString::asprintf("Indx=%d: Rf=%d, d=%6.3f", index, int(p.reflectance()), p.distance() * 1e-4));
        // All five values are worked out whatever the phase count; phaseText() leaves out the last
        // two when it is 3.
        std::array<double, 5> v {};
        for (int j = 0; j < 5; ++j)
            v[size_t(j)] = p.phase(j) * b[size_t(j)] * 1e-4;
        setPaneText(5, phaseText(v));
    } else {
        // The sample's means are printed as they come, whereas the raw values above are scaled
        // here.
        const Sample s = m_acc.getRawSample();
        setPaneText(3, QString::asprintf("Indx = %d, w = %d", index, m_acc.getSampleWidth()));
        setPaneText(4, QString::asprintf("Sample: Rf=%d, d=%6.3f", int(s.meanReflectance), s.meanDistance));
        setPaneText(5, phaseText(s.meanPhase));
    }
    setPaneText(6, QString());
}

// ---------------------------------------------------------------- sample log

void CPlugView::setLogFileName(const String &path)
{
    std::lock_guard lock(m_logMutex);
    m_logPath = path.toUtf8();
}

String CPlugView::getLogFileName() const
{
    std::lock_guard lock(m_logMutex);
    return String::fromUtf8(m_logPath);
}

void CPlugView::openSampleLog()
{
    SampleLogFile::Header header;
    std::string path;
    {
        // Path and distance data are copied together under the lock, and the file is started after
        // its release. The distance pair is empty until applyScanLine() has found scanner
        // parameters.
        std::lock_guard lock(m_logMutex);
        path = m_logPath;
        header.distance = m_hwDistance;
    }
    header.phases = getPhases();
    header.frequencies = frequencies1();
    header.time = std::time(nullptr);
    m_logFile.start(path, header);
}

// ---------------------------------------------------------------- sample, viewer

double CPlugView::getDistanceAtIndex(long long index) const
{
    // The range is tested before the cast: 4294967296 would otherwise wrap to 0 and return the
    // first point's distance.
    if (index < 0 || index > 0xFFFFFFFFLL)
        return 0.0;
    return m_doc->getLine().point(std::uint32_t(index)).distance() * 1e-4;
}

QPointF CPlugView::mouseToViewCoord(const QPoint &point) const
{
    // Adds the scroll offset and takes the zoom out again: window x 100 with scroll 300 at zoom 2
    // gives 200. The index plot's distance scale is not removed.
    const QPoint canvas = point + scrollPosition();
    return QPointF(double(roundHalfAway(canvas.x() / m_geo.zoom)), double(roundHalfAway(canvas.y() / m_geo.zoom)));
}

String CPlugView::getViewerName() const
{
    return String(u"ZyScanPlugin");
}

CPlugView::Five CPlugView::frequencies1() const
{
    // Returns a copy, so callers work on a complete table without holding the lock. The two
    // getters below do the same.
    std::lock_guard lock(m_rangeMutex);
    return m_f1;
}

CPlugView::Five CPlugView::factorsA() const
{
    std::lock_guard lock(m_rangeMutex);
    return m_a;
}

CPlugView::Five CPlugView::factorsB() const
{
    std::lock_guard lock(m_rangeMutex);
    return m_b;
}

QWidget *CPlugView::createViewerWindow(QWidget *parent)
{
    auto *w = new PlugViewWindow(this, parent);
    return w;
}

} // namespace Zyv4m8p0i23502t0
