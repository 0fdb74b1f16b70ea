/*
 * Shows the scanner's tilt on a level page and its calibration on a second page, and polls for new
 * readings while measuring. Parameters requested by getValues come back as a notice, from which
 * loadCalibration builds the calibration that OnStart requires. From then on each timer tick may
 * send one request; its notice leads through takeReading and refreshDisplay to a repaint of the
 * pages. The observing flags pair each registration with one removal, and the measuring flag also
 * marks a request still open. Notices are handled on the main thread only, and shared model values
 * are read under the model lock.
 */
#include "DlgInclinometer.h"

#include "InclinometerGauge.h"
#include "../Common/ZyScanAppInterf_common.h"
#include "../recording/InclinometerCalibProgress.h"
#include "../recording/InclinometerMeasure.h"

#include <ScanChannelHost.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelErrors.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/ProgressBar.h>

#include <QAbstractButton>
#include <QEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>

#include <atomic>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgInclinometerPage, PropBase, u"DlgInclinometerPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgCalibrationPage, PropBase, u"DlgCalibrationPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgInclinometer, DlgBase, u"DlgInclinometer")

namespace G = InclinometerGauge;

namespace {

std::atomic<int> s_pollMs {500};
// Degrees per radian, 180 divided by pi: 0.5 becomes 28.65.
constexpr double Deg = 57.29577951308232;

// Paints a page: the page's window asks its painter before its children.
class PagePainter : public QObject
{
public:
    // The window is the parent, so the painter is destroyed with it and callers need not keep the
    // pointer.
    PagePainter(QWidget *window, std::function<void(QWidget *)> paint) : QObject(window), m_paint(std::move(paint))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_paint(static_cast<QWidget *>(watched));
        // False lets the event go on to the window; true would swallow it.
        return false;
    }

private:
    std::function<void(QWidget *)> m_paint;
};

// A frame's rectangle in the page window's coordinates (null when missing).
QRect areaOf(QWidget *page, QWidget *frame)
{
    // mapTo requires the page to be an ancestor of the frame. Callers test for a missing frame
    // before they draw.
    return frame ? QRect(frame->mapTo(page, QPoint(0, 0)), frame->size()) : QRect();
}

// The format must take exactly one double. "%.4f" with 1.5 gives 1.5000 followed by the degree
// sign.
QString degrees(const char *format, double v) { return QString::asprintf(format, v) + QChar(0x00B0); }

void placeLabel(QWidget *label, int centreX, int top)
{
    if (label)
        label->move(centreX - label->width() / 2, top);
}

} // namespace

// ---------------------------------------------------------------- level page

DlgInclinometerPage::DlgInclinometerPage(PropertySheet *sheet)
    : PropBase(sheet, DlgTemplate {String(u"DlgInclinometerPage"), 0}, getResourceModule())
{
}

bool DlgInclinometerPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    if (auto *combo = item<QComboBox>(IdRangeSel)) {
        // The index is set before the handler is connected, so opening the page does not set off a
        // repaint here.
        combo->setCurrentIndex(0);
        // Item 0 means automatic, and then paint works out the range. For the others the leading
        // number of the item's text is the range; atof stops at the first character that does not
        // belong to it.
        on<QComboBox>(IdRangeSel, &QComboBox::currentIndexChanged, [this] {
            if (!automaticRange())
                if (auto *c = item<QComboBox>(IdRangeSel))
                    m_range = std::atof(c->currentText().toUtf8().constData());
            if (window())
                window()->repaint();
        });
    }
    new PagePainter(window(), [this](QWidget *w) { paint(w); });
    return true;
}

bool DlgInclinometerPage::automaticRange() const
{
    auto *c = item<QComboBox>(IdRangeSel);
    // A page without the list behaves as if automatic were chosen.
    return !c || c->currentIndex() == 0;
}

void DlgInclinometerPage::paint(QWidget *on)
{
    // Worked out again on each paint because the tilts change between paints. Until there is data
    // the range stays as it was.
    if (automaticRange() && hasData)
        m_range = G::autoRange(xTilt, yTilt);
    QPainter p(on);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Stays null if the circle's frame is missing. Both bars are laid out against this rectangle,
    // so they are then skipped.
    QRect circleRect;
    if (QWidget *frame = control(IdCircle)) {
        const G::Circle c = G::levelCircle(areaOf(on, frame), xTilt, yTilt, m_range);
        circleRect = c.square;
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c.square);
        p.setPen(QPen(Qt::black, 1));
        // This ring marks the centre, 3 pixels wider in radius than the dot, and is drawn even
        // without data.
        p.drawEllipse(c.centre, c.dotRadius + 3, c.dotRadius + 3);
        if (hasData) {
            p.setBrush(QColor(0, 0, 255));
            p.drawEllipse(c.dot, c.dotRadius, c.dotRadius);
        }
    }
    // Later shapes cover earlier ones: the marker lies over the ticks, and the thick zero line
    // stays visible on top of the marker.
    auto drawBar = [&](const G::Bar &b) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(255, 255, 0));
        p.drawPolygon(QPolygon(b.rect));
        for (const QLine &l : b.longTicks)
            p.drawLine(l);
        for (const QLine &l : b.shortTicks)
            p.drawLine(l);
        if (hasData) {
            p.setBrush(QColor(0, 0, 255));
            p.drawPolygon(b.marker);
        }
        p.setPen(QPen(Qt::black, 3));
        p.drawLine(b.zeroLine);
    };
    // The degree sign belongs inside the bracket, so the closing one is added afterwards: a range
    // of 10 gives "(10.0°)" and "(-10.0°)".
    const QString plus = degrees("(%.1f", m_range) + QLatin1Char(')'), minus = degrees("(%.1f", -m_range) + QLatin1Char(')');
    if (QWidget *frame = control(IdXBar); frame && circleRect.isValid()) {
        const G::Bar b = G::horizontalBar(areaOf(on, frame), circleRect, xTilt, m_range);
        drawBar(b);
        // The range labels start under the bar, or under the reading's label if there is one, so
        // that they do not overlap it.
        int below = b.rect.bottom() + 3;
        if (auto *t = item<QLabel>(IdXText)) {
            t->setText(degrees("%.4f", xTilt));
            t->move(b.rect.right() + 3, t->y());
            t->setVisible(hasData);
            below = t->geometry().bottom() + 3;
        }
        // The horizontal bar shows xTilt, yet its end labels carry the RangeY ids; the vertical
        // bar uses the RangeX ones.
        if (auto *l = item<QLabel>(IdRangeY1)) {
            l->setText(plus);
            placeLabel(l, b.rect.right(), below);
        }
        if (auto *l = item<QLabel>(IdRangeY2)) {
            l->setText(minus);
            placeLabel(l, b.rect.left(), below);
        }
    }
    if (QWidget *frame = control(IdZBar); frame && circleRect.isValid()) {
        const G::Bar b = G::verticalBar(areaOf(on, frame), circleRect, yTilt, m_range);
        drawBar(b);
        if (auto *t = item<QLabel>(IdYText)) {
            t->setText(degrees("%.4f", yTilt));
            t->move(t->x(), b.rect.top() - 1 - t->height());
            t->setVisible(hasData);
        }
        // Puts a label 3 pixels left of the bar, with its middle at the given height.
        auto side = [&](int id, const QString &text, int y) {
            if (auto *l = item<QLabel>(id)) {
                l->setText(text);
                l->move(b.rect.left() - 3 - l->width(), y - l->height() / 2);
            }
        };
        // The positive end of this bar is at the bottom, where y is largest in window coordinates.
        side(IdRangeX1, plus, b.rect.bottom());
        side(IdRangeX2, minus, b.rect.top());
    }
}

// ---------------------------------------------------------------- calibration page

DlgCalibrationPage::DlgCalibrationPage(PropertySheet *sheet)
    : PropBase(sheet, DlgTemplate {String(u"DlgCalibrationPage"), 0}, getResourceModule())
{
}

bool DlgCalibrationPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    new PagePainter(window(), [this](QWidget *w) { paint(w); });
    return true;
}

void DlgCalibrationPage::DoDataExchange(DataExchange &dx)
{
    // These are finished texts; refreshDisplay formats them and then calls UpdateData(false) on
    // the page.
    dx.text(IdDeviation, deviation);
    dx.text(IdPhi0, phi0);
    dx.text(IdPhi0Dev, phi0Dev);
    dx.text(IdRadius, radiusText);
}

void DlgCalibrationPage::paint(QWidget *on)
{
    QWidget *frame = control(IdCalibCircle);
    if (!frame)
        return;
    const G::CalibrationView v = G::calibrationView(areaOf(on, frame), points, radius);
    // The radius that the layout returns is kept, and the next paint starts from it until
    // refreshDisplay sets the calibration's radius again.
    radius = v.radius;
    QPainter p(on);
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(v.circle);
    p.setPen(QPen(Qt::black, 1));
    // QRect::center rounds down for an even size: a width of 10 from 0 gives 4, corrected here to
    // 5, while a width of 11 gives 5 already.
    const QPoint c = v.circle.center() + QPoint(v.circle.width() % 2 ? 0 : 1, v.circle.height() % 2 ? 0 : 1);
    p.drawEllipse(c, v.pointRadius, v.pointRadius);
    // The axes reach 5 pixels beyond the circle: for a width of 200 they run 105 to each side.
    const int reach = v.circle.width() / 2 + 5;
    p.drawLine(c.x() - reach, c.y(), c.x() + reach, c.y());
    p.drawLine(c.x(), c.y() - reach, c.x(), c.y() + reach);
    p.setBrush(QColor(0, 255, 0));
    for (const QPoint &pt : v.points)
        p.drawEllipse(pt, v.pointRadius, v.pointRadius);
    p.setPen(QPen(QColor(255, 0, 0), 1));
    // Joins the points in the order of the measurements, which takes at least two of them.
    if (v.points.size() > 1)
        p.drawPolyline(v.points.data(), int(v.points.size()));
}

// ---------------------------------------------------------------- sheet and dialog

DlgInclinometerPropSheet::DlgInclinometerPropSheet(QWidget *parent)
    : PropertySheet(String(u"DlgInclinometerPropSheet"), parent), level(this), calibration(this)
{
    // The order of adding fixes the page numbers: the level page is page 0, which OnInitDialog
    // activates.
    AddPage(&level);
    AddPage(&calibration);
}

int DlgInclinometer::pollIntervalMs() { return s_pollMs.load(); }
// At least 1, so 0 or -5 becomes 1. OnStart reads the interval, so a change takes effect at the
// next start and not on a running timer.
void DlgInclinometer::setPollIntervalMs(int ms) { s_pollMs = std::max(1, ms); }

DlgInclinometer::DlgInclinometer(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent), m_sheet(std::make_unique<DlgInclinometerPropSheet>(this))
{
    connect(&m_timer, &QTimer::timeout, this, [this] { onTick(); });
    if (auto *b = item<QAbstractButton>(IdGo))
        connect(b, &QAbstractButton::clicked, this, [this] { OnGo(); });
    if (auto *b = item<QAbstractButton>(IdStart))
        connect(b, &QAbstractButton::clicked, this, [this] { OnStart(); });
    if (auto *b = item<QAbstractButton>(IdStop))
        connect(b, &QAbstractButton::clicked, this, [this] { OnStop(); });
}

DlgInclinometer::~DlgInclinometer()
{
    // The timer stops first, so that no tick can register the dialog again. The observers go next,
    // since the records belong to the application and may outlive the dialog. The cursor is
    // restored in case an answer is still due.
    m_timer.stop();
    observeMeasure(false);
    observeProgress(false);
    observeParameters(false);
    setWaitCursor(false);
}

bool DlgInclinometer::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    m_sheet->Create(this);
    if (QTabWidget *tabs = m_sheet->tabWidget()) {
        QWidget *placeholder = control(IdPlaceholder);
        // Without a placeholder the tabs take the dialog's area less 60 pixels at the bottom.
        const QRect r = placeholder ? placeholder->geometry() : QRect(0, 0, width(), height() - 60);
        tabs->setGeometry(r.x(), r.y(), r.width() - 8, r.height() - 8);
        tabs->show();
        m_sheet->SetActivePage(0);
    }
    // Uses parameters the application already holds, so a known calibration shows without a
    // request.
    loadCalibration();
    if (auto *c = item<QComboBox>(IdCommands))
        c->setCurrentIndex(0);
    // Stop stays disabled until the first tick of a measurement enables it.
    if (auto *b = item<QAbstractButton>(IdStop))
        b->setEnabled(false);
    return true;
}

void DlgInclinometer::setValues()
{
    for (PropBase *page : m_sheet->pages())
        page->UpdateData(true);
    UpdateData(true);
}

void DlgInclinometer::getValues()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    // Listening before asking: the answer may come before requestParam returns.
    observeParameters(true);
    // The wait cursor lasts until changedNotify has loaded the answer. If the request is not
    // accepted no answer is due, so listening ends again.
    if (app->requestParam())
        setWaitCursor(true);
    else
        observeParameters(false);
}

namespace {
template <class Record>
StringAttr *eventOf(Record *r)
{
    // Accepts a null record, so callers test only the result. The template keyword is needed
    // because the type of r depends on the parameter.
    return r ? r->template attr<StringAttr>(Record::TokEvent) : nullptr;
}
} // namespace

void DlgInclinometer::observeMeasure(bool on)
{
    ScanAppInterf *app = ScanAppInterf::the();
    StringAttr *e = app ? eventOf(app->getInclinometerMeasure()) : nullptr;
    // Asking for the state already in force does nothing, so repeated calls do not register the
    // dialog twice. Without the event attribute the flag keeps its value too.
    if (!e || on == m_observingMeasure)
        return;
    if (on)
        e->addObserver(this, 50);
    else
        e->rmObserver(this);
    m_observingMeasure = on;
}

void DlgInclinometer::observeProgress(bool on)
{
    ScanAppInterf *app = ScanAppInterf::the();
    StringAttr *e = app ? eventOf(app->getInclinometerCalibProgress()) : nullptr;
    // The same rule as in observeMeasure, with a flag of its own, so progress and readings can be
    // observed independently.
    if (!e || on == m_observingProgress)
        return;
    if (on)
        e->addObserver(this, 50);
    else
        e->rmObserver(this);
    m_observingProgress = on;
}

void DlgInclinometer::observeParameters(bool on)
{
    ScanAppInterf *app = ScanAppInterf::the();
    ScannerParam *p = app ? app->getScannerParam() : nullptr;
    // Parameters report through the notice attribute of the set itself rather than through an
    // event attribute.
    if (!p || on == m_observingParameters)
        return;
    if (on)
        p->noticeAttr()->addObserver(this, 50);
    else
        p->noticeAttr()->rmObserver(this);
    m_observingParameters = on;
}

void DlgInclinometer::OnGo()
{
    auto *combo = item<QComboBox>(IdCommands);
    const QString command = combo ? combo->currentText() : QString();
    if (command.isEmpty())
        return;
    ChannelConnector &connector = ChannelConnector::the();
    connector.sendString(command.toStdString(), false, 1);
    ScanAppInterf *app = ScanAppInterf::the();
    // Only the calibration command reports progress. The bar runs from 0 to 100, and
    // loadCalibration removes it once parameters with measurements have arrived.
    if (command == QLatin1String("InclinometerCalib") && app && app->getInclinometerCalibProgress()) {
        observeProgress(true);
        m_progress = std::make_unique<ProgressBar>(text(16479), this, 0, 100, false);
    }
    // Requests the parameters after any command, so that their notice brings the display up to
    // date.
    getValues();
}

void DlgInclinometer::OnStart()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    if (app->getOperationState() == ScanAppInterf::StateDisconnected) {
        // The message names the configured host, or "localHost" if there are no settings or the
        // entry is empty.
        const std::string host = app->getSettings() ? app->getSettings()->textValue(AppSettings::TokRemoteHost).toUtf8()
                                                    : std::string();
        makeChannelException(ChannelCode::NotConnected, host.empty() ? std::string("localHost") : host)->report();
        return;
    }
    // A second start is ignored. Without a calibration a reading could not be turned into a tilt,
    // so polling does not begin.
    if (m_measuring || !m_calibration)
        return;
    m_timer.start(pollIntervalMs());
    m_measuring = true;
    if (auto *b = item<QAbstractButton>(IdStart))
        b->setEnabled(false);
}

void DlgInclinometer::OnStop()
{
    m_timer.stop();
    m_measuring = false;
    // Gives up a request still open: its answer is no longer observed, and the cleared flag lets
    // the next start send one at its first tick.
    observeMeasure(false);
    if (auto *b = item<QAbstractButton>(IdStart))
        b->setEnabled(true);
    if (auto *b = item<QAbstractButton>(IdStop))
        b->setEnabled(false);
}

void DlgInclinometer::onTick()
{
    ++m_ticks;
    if (auto *b = item<QAbstractButton>(IdStop))
        b->setEnabled(true);
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    // A scan that has begun ends the measurement, and the operator has to start it again.
    if (app->getOperationState() == ScanAppInterf::StateScanning) {
        OnStop();
        return;
    }
    // One request at a time: the next goes out once the reading arrived.
    if (app->getInclinometerMeasure() && !m_observingMeasure) {
        // Observing begins before sending, so that a quick answer is not missed. With ticks every
        // 500 ms and an answer after 1200 ms, the request sent at 500 is answered at 1700; the
        // ticks at 1000 and 1500 send nothing, and the next request goes out at 2000.
        observeMeasure(true);
        ChannelConnector::the().sendString("InclinometerMeasure ()", true, 1);
        ++m_requests;
    }
}

void DlgInclinometer::loadCalibration()
{
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return;
    std::optional<InclinometerField> field;
    {
        // The field is taken out under the lock, and the calculation below runs without it.
        AllocMain lock(true);
        ScannerParam *p = app->getScannerParam();
        // Parameters without this field, or with no measurements in it, leave the present
        // calibration and the progress bar as they are.
        if (!p || !InclinometerField::presentIn(p->values()))
            return;
        field = InclinometerField::from(p->values());
    }
    if (field->measurements.empty())
        return;
    // Built in a separate object, so the calibration in use is not touched while the new one is
    // being calculated.
    auto calibration = std::make_unique<InclinometerInterf>();
    calibration->package().setMeasurements(field->measurements);
    calibration->package().baseAngle = field->baseAngle;
    calibration->package().gain = field->gain;
    if (calibration->calcCalibrationData() == InclinometerInterf::Ok) {
        m_calibration = std::move(calibration);
        m_sheet->level.hasData = true;
        refreshDisplay();
    } else {
        // A failed calculation drops the earlier calibration as well; OnStart then does nothing
        // and takeReading returns early.
        m_calibration.reset();
    }
    // The progress display ends whether the calculation succeeded or not.
    m_progress.reset();
    observeProgress(false);
    app->sendParameter(std::nullopt);
}

void DlgInclinometer::takeReading()
{
    ScanAppInterf *app = ScanAppInterf::the();
    InclinometerMeasure *m = app ? app->getInclinometerMeasure() : nullptr;
    if (!m_calibration || !m)
        return;
    // An angle whose attribute is missing counts as 0.
    double x = 0, y = 0, h = 0;
    {
        // One lock spans the three angles, so they are not mixed with values written in between.
        AllocMain lock(true);
        if (auto *a = m->attr<DoubleAttr>(InclinometerMeasure::TokInclXAngle))
            x = a->getValue();
        if (auto *a = m->attr<DoubleAttr>(InclinometerMeasure::TokInclYAngle))
            y = a->getValue();
        if (auto *a = m->attr<DoubleAttr>(InclinometerMeasure::TokHorScannerAngle))
            h = a->getValue();
    }
    const InclinoDataPackage &pkg = m_calibration->package();
    InclinoDataInPtr in;
    // The normal comes from the new angles, while radius and phi0 are passed on unchanged from the
    // calibration. refreshDisplay then reads the result back from the package.
    in.normal = m_calibration->calcInclinometerNormal(x, y, h);
    in.horizontalAngle = h;
    in.radius = pkg.radius;
    in.phi0 = pkg.phi0;
    m_calibration->updateOrientation(in);
    refreshDisplay();
}

void DlgInclinometer::refreshDisplay()
{
    if (!m_calibration)
        return;
    const InclinoDataPackage &pkg = m_calibration->package();
    DlgCalibrationPage &cal = m_sheet->calibration;
    // With no measurements in the package the points drawn so far remain.
    if (!pkg.measurements.empty()) {
        cal.points.clear();
        for (const InclinoReading &r : pkg.measurements)
            cal.points.push_back(QPointF(r.x, r.y));
    }
    // Only phi0 is converted to degrees: 0.5 is shown as "28.65". The other values keep their unit
    // and get six decimals.
    cal.phi0 = String::fromUtf8(QString::asprintf("%.2f", pkg.phi0 * Deg).toStdString());
    cal.radiusText = String::fromUtf8(QString::asprintf("%.6f", pkg.radius).toStdString());
    cal.radius = pkg.radius;
    cal.phi0Dev = String::fromUtf8(QString::asprintf("%.6f", pkg.phi0Deviation).toStdString());
    cal.deviation = String::fromUtf8(QString::asprintf("%.6f", pkg.deviation).toStdString());
    const auto [xTilt, yTilt] = InclinometerInterf::gaugeTilts(pkg.normal, pkg.baseAngle);
    m_sheet->level.xTilt = xTilt;
    m_sheet->level.yTilt = yTilt;
    // A page without a window is passed over; its members are already set. update() queues the
    // repaint instead of painting at once.
    for (PropBase *page : m_sheet->pages())
        if (page->hasWindow()) {
            page->UpdateData(false);
            page->window()->update();
        }
}

int DlgInclinometer::changedNotify(Observer *changed, Observer *source)
{
    // Another thread's notice comes back here on the user-interface thread.
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    ScanAppInterf *app = ScanAppInterf::the();
    if (!app)
        return ScanPluginDlg::changedNotify(changed, source);
    ScannerParam *p = app->getScannerParam();
    if (p && changed == p->noticeAttr() && p->noticeAttr()->getValue() == AttrStrings::key(ReasonChanged)) {
        // Listening ends before loading, so a notice raised while the calibration loads is not
        // taken for a second answer.
        observeParameters(false);
        loadCalibration();
        setWaitCursor(false);
        return 0;
    }
    StringAttr *measure = eventOf(app->getInclinometerMeasure());
    if (measure && changed == measure && measure->getValue() == AttrStrings::key(ReasonChanged)) {
        takeReading();
        // Ends the wait for this reading; the cleared flag lets the next tick send a request.
        observeMeasure(false);
        return 0;
    }
    InclinometerCalibProgress *progress = app->getInclinometerCalibProgress();
    StringAttr *progressEvent = eventOf(progress);
    // Progress has its own key, and observing goes on here because further steps follow;
    // loadCalibration ends it.
    if (progressEvent && changed == progressEvent && progressEvent->getValue() == AttrStrings::key(ReasonCalibProgress)) {
        double value = 0;
        {
            // The channel's thread writes the next value under the model lock.
            AllocMain lock(true);
            value = progress->getProgress();
        }
        if (m_progress)
            m_progress->progress(value * 100);
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

} // namespace Zyv4m8p0i23502t0
