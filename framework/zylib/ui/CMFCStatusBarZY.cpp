#include "CMFCStatusBarZY.h"

#include <zybase/Module.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QSizeGrip>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {
// QStatusBar's row: a lead of 2 pixels, then its widgets 6 pixels apart.
constexpr int kRowLead = 2, kRowSpacing = 6;

QString resourceText(const Module *m, int id)
{
    if (!m || id <= 0)
        return {};
    return m->loadString(static_cast<unsigned>(id)).value_or(QString());
}
} // namespace

CMFCStatusBarZY::CMFCStatusBarZY(const Module *resources, QWidget *parent)
    : QStatusBar(parent), m_resources(resources)
{
    setSizeGripEnabled(true);
    connect(this, &QStatusBar::messageChanged, this, &CMFCStatusBarZY::showMessageText);
}

bool CMFCStatusBarZY::SetIndicators(const int *ids, int count, const int *widths, const int *tipIds)
{
    if (count < 0 || (count > 0 && !ids))
        return false;
    const QString message = currentMessage();
    std::vector<Pane> panes;
    panes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Pane p;
        p.id = ids[i];
        p.width = widths ? widths[i] : 0;
        p.tipId = tipIds ? tipIds[i] : 0;
        p.style = p.id == 0 ? unsigned(SBPS_STRETCH) : 0u;
        // A sizing text is never shown: the pane waits for its view.
        p.text = p.id == 0 ? message : QString();
        p.sizing = p.id == 0 ? QString() : resourceText(m_resources, p.id);
        if (auto c = m_controls.find(p.id); c != m_controls.end() && c->second) {
            p.isControl = true;
            p.style |= SBPS_NOBORDERS; // the control draws its own pane
            p.widget = c->second;
            p.text.clear();
            p.tooltip = m_controlTips[p.id];
        } else {
            p.tooltip = resourceText(m_resources, p.tipId);
        }
        panes.push_back(std::move(p));
    }
    // Old text labels go; controls stay with the bar.
    for (QWidget *w : m_inBar)
        removeWidget(w);
    m_inBar.clear();
    for (Pane &p : m_panes)
        if (!p.isControl && p.widget)
            delete p.widget.data();
    m_panes = std::move(panes);
    for (Pane &p : m_panes) {
        if (p.isControl)
            continue;
        auto *label = new QLabel(p.text, this);
        label->setToolTip(p.tooltip);
        label->setObjectName(QStringLiteral("pane%1").arg(p.id));
        if (p.id == 0)
            label->installEventFilter(this);
        p.widget = label;
    }
    relayout();
    return true;
}

bool CMFCStatusBarZY::AddControl(QWidget *control, int paneId, bool autoDelete, const QString &tooltip)
{
    (void)autoDelete;
    const int index = CommandToIndex(paneId);
    if (!control || index < 0)
        return false;
    control->setParent(this);
    control->setToolTip(tooltip);
    m_controls[paneId] = control;
    m_controlTips[paneId] = tooltip;
    Pane &p = m_panes[static_cast<size_t>(index)];
    if (p.widget && !p.isControl) {
        removeWidget(p.widget);
        std::erase(m_inBar, p.widget.data());
        delete p.widget.data();
    }
    p.widget = control;
    p.isControl = true;
    p.tooltip = tooltip;
    relayout();
    return true;
}

int CMFCStatusBarZY::CommandToIndex(int id) const
{
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int CMFCStatusBarZY::GetItemID(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].id : -1;
}

int CMFCStatusBarZY::GetPaneWidth(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].width : 0;
}

int CMFCStatusBarZY::displayWidth(int index) const
{
    QWidget *w = paneWidget(index);
    return w ? w->width() : 0;
}

QString CMFCStatusBarZY::sizingText(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].sizing : QString();
}

double CMFCStatusBarZY::fontScale() const
{
    // The mean character width of the 8-point dialog font at 96 dpi, as
    // dialog base units measure it (the extent of A-Z and a-z over 52).
    constexpr double kDialogFontCharWidth = 6.0;
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double ours = fontMetrics().horizontalAdvance(letters) / 52.0;
    return std::max(1.0, ours / kDialogFontCharWidth);
}

int CMFCStatusBarZY::neededWidth(QWidget *w, const QString &text) const
{
    auto *label = qobject_cast<QLabel *>(w);
    if (!label || text.isEmpty())
        return 0;
    const QString shown = label->text();
    label->setText(text);
    const int needed = label->sizeHint().width();
    label->setText(shown);
    return needed;
}

unsigned CMFCStatusBarZY::GetPaneStyle(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].style : 0;
}

void CMFCStatusBarZY::SetPaneStyle(int index, unsigned style)
{
    if (index < 0 || index >= GetCount())
        return;
    m_panes[static_cast<size_t>(index)].style = style;
    relayout();
}

QString CMFCStatusBarZY::GetPaneText(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].text : QString();
}

void CMFCStatusBarZY::SetPaneText(int index, const QString &text, bool update)
{
    if (index < 0 || index >= GetCount())
        return;
    Pane &p = m_panes[static_cast<size_t>(index)];
    p.text = text;
    if (!p.isControl)
        if (auto *label = qobject_cast<QLabel *>(p.widget.data())) {
            label->setText(text);
            // A fixed pane too narrow for its text grows, never cuts it.
            bool refit = p.hidden;
            if (!(p.style & SBPS_STRETCH) && label->sizeHint().width() > label->maximumWidth()) {
                label->setFixedWidth(label->sizeHint().width());
                refit = true;
            }
            if (update)
                label->update();
            // A grown pane may no longer fit; a hidden one's text is told
            // in the message pane's tooltip.
            if (refit)
                fitPanes();
            else if (p.id == 0)
                tellInMessageTip();
        }
}

QString CMFCStatusBarZY::GetPaneTooltip(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].tooltip : QString();
}

QWidget *CMFCStatusBarZY::paneWidget(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].widget.data() : nullptr;
}

bool CMFCStatusBarZY::isPaneHidden(int index) const
{
    return index >= 0 && index < GetCount() && m_panes[static_cast<size_t>(index)].hidden;
}

QSize CMFCStatusBarZY::minimumSizeHint() const
{
    int width = 0;
    for (const Pane &p : m_panes)
        if (p.id == 0)
            width = rowWidth(p.widget);
    if (const auto *grip = findChild<QSizeGrip *>(); grip && isSizeGripEnabled())
        width += grip->sizeHint().width() + 1;
    return {width + kRowLead, QStatusBar::minimumSizeHint().height()};
}

QWidget *CMFCStatusBarZY::control(int paneId) const
{
    auto c = m_controls.find(paneId);
    return c != m_controls.end() ? c->second.data() : nullptr;
}

void CMFCStatusBarZY::relayout()
{
    // Every pane is placed as a permanent widget so the order is exactly the
    // pane order; the stretching pane takes the free width.
    for (QWidget *w : m_inBar)
        removeWidget(w);
    m_inBar.clear();
    for (auto &[id, c] : m_controls)
        if (c && CommandToIndex(id) < 0)
            c->hide();
    for (Pane &p : m_panes) {
        QWidget *w = p.widget.data();
        if (!w)
            continue;
        // Text panes are framed unless their style says otherwise; a control
        // draws its own pane.
        if (auto *label = qobject_cast<QLabel *>(w); label && !p.isControl)
            label->setFrameStyle((p.style & SBPS_NOBORDERS) ? int(QFrame::NoFrame)
                                                             : int(QFrame::Panel | QFrame::Sunken));
        const bool stretch = (p.style & SBPS_STRETCH) != 0;
        const int scaled = int(std::ceil(p.width * fontScale()));
        if (stretch) {
            // Set, never 0: a label's own minimum is its whole text, and a
            // long message must not hold the main window wide.
            w->setMinimumWidth(std::max(scaled, 1));
            w->setMaximumWidth(QWIDGETSIZE_MAX);
        } else if (p.width > 0 && !p.isControl) {
            // Never narrower than the pane's sizing text or its current text.
            w->setFixedWidth(std::max({scaled, neededWidth(w, p.sizing), neededWidth(w, p.text)}));
        } else if (p.width > 0) {
            w->setFixedWidth(scaled);
        }
        addPermanentWidget(w, stretch ? 1 : 0);
        w->show();
        p.hidden = false;
        m_inBar.push_back(w);
    }
    fitPanes();
    updateGeometry();
    update();
}

int CMFCStatusBarZY::rowWidth(QWidget *w)
{
    if (!w)
        return 0;
    // As the bar's layout sizes it: a minimum set wins over the widget's hint.
    return w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
}

void CMFCStatusBarZY::fitPanes()
{
    // The room the row has: the bar's width less the lead and the grip.
    int room = width() - kRowLead;
    if (const auto *grip = findChild<QSizeGrip *>(); grip && isSizeGripEnabled() && grip->isVisibleTo(this))
        room -= grip->sizeHint().width() + 1;
    // The panes kept, from the left, while they fit; the message pane is
    // always kept, so its least width is set aside first.
    int used = 0, kept = 0;
    for (const Pane &p : m_panes)
        if (p.id == 0 && p.widget) {
            used = rowWidth(p.widget);
            kept = 1;
        }
    std::vector<bool> hide(m_panes.size(), false);
    bool full = false;
    for (size_t i = 0; i < m_panes.size(); ++i) {
        const Pane &p = m_panes[i];
        if (!p.widget || p.id == 0)
            continue;
        const int more = rowWidth(p.widget) + (kept ? kRowSpacing : 0);
        // Once one pane is hidden, every pane right of it is too: the row
        // keeps its order, cut at the right end.
        full = full || used + more > room;
        hide[i] = full;
        if (!full) {
            used += more;
            ++kept;
        }
    }
    QStringList told;
    for (size_t i = 0; i < m_panes.size(); ++i) {
        Pane &p = m_panes[i];
        if (!p.widget)
            continue;
        if (p.id == 0 && !p.isControl && !p.tooltip.isEmpty())
            told.prepend(p.tooltip);
        if (p.hidden != hide[i]) {
            p.hidden = hide[i];
            p.widget->setVisible(!p.hidden);
        }
        if (p.hidden) {
            const QString text = p.isControl ? p.tooltip : p.text;
            if (!text.isEmpty())
                told << text;
        }
    }
    m_told = told;
    tellInMessageTip();
}

void CMFCStatusBarZY::tellInMessageTip()
{
    const int index = CommandToIndex(0);
    if (index < 0)
        return;
    const Pane &p = m_panes[static_cast<size_t>(index)];
    auto *message = p.isControl ? nullptr : qobject_cast<QLabel *>(p.widget.data());
    if (!message)
        return;
    QStringList told = m_told;
    // A message longer than its pane is cut at the pane's end: the user
    // reads it whole here.
    if (!p.text.isEmpty() && message->fontMetrics().horizontalAdvance(p.text) > message->contentsRect().width())
        told.prepend(p.text);
    message->setToolTip(told.join(QLatin1Char('\n')));
}

bool CMFCStatusBarZY::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        const int index = CommandToIndex(0);
        if (index >= 0 && m_panes[static_cast<size_t>(index)].widget == watched)
            tellInMessageTip();
    }
    return QStatusBar::eventFilter(watched, event);
}

void CMFCStatusBarZY::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    fitPanes();
}

void CMFCStatusBarZY::showMessageText(const QString &message)
{
    const int index = CommandToIndex(0);
    if (index >= 0)
        SetPaneText(index, message);
}

void CMFCStatusBarZY::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &painter, this);
}

} // namespace Zyv4m8p0i23502t0
