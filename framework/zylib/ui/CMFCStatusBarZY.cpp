#include "CMFCStatusBarZY.h"

#include <zybase/Module.h>

#include <QLabel>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace Zyv4m8p0i23502t0 {

namespace {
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
            if (!(p.style & SBPS_STRETCH) && label->sizeHint().width() > label->maximumWidth())
                label->setFixedWidth(label->sizeHint().width());
            if (update)
                label->update();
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
        m_inBar.push_back(w);
    }
    updateGeometry();
    update();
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
