#pragma once
// The main window's status bar as a row of numbered panes: each pane has an
// id, a tooltip string id, a width and a style. Text panes start empty; the
// string resource of their id is their sizing text, the longest text they
// are meant to show. The widths given are pixels of the 8-point dialog font
// the resources were laid out with: a pane is that width scaled to the bar's
// font, and never narrower than its sizing text; a text that does not fit
// widens its pane (until the next set is installed), so no text is cut.
// The bar never holds its window wider than the message pane needs: panes
// that do not fit beside the others are hidden whole, from the right end
// (never the message pane), and the message pane's tooltip then tells their
// texts; they show again once the bar has the room. A control pane shows a
// widget handed over by a plug-in. The pane with id 0
// is the message pane and shows the status messages
// (QStatusBar::showMessage). Text panes are framed unless their style has
// SBPS_NOBORDERS.
//
// Installing a new set keeps the controls: a control reappears wherever
// its pane id is in the set. User-interface thread only.
#include <QPointer>
#include <QStatusBar>

#include <map>
#include <vector>

class QLabel;

namespace Zyv4m8p0i23502t0 {

class Module;

class CMFCStatusBarZY : public QStatusBar
{
public:
    // Pane styles (the values views and the frame compare).
    enum : unsigned { SBPS_NOBORDERS = 0x100, SBPS_STRETCH = 0x08000000 };

    // `resources` gives the pane texts and tooltips (may be null: blank).
    explicit CMFCStatusBarZY(const Module *resources, QWidget *parent = nullptr);

    // Replaces the panes by `count` panes of the given ids, widths and
    // tooltip string ids (0: none). The message pane (id 0) stretches.
    bool SetIndicators(const int *ids, int count, const int *widths = nullptr, const int *tipIds = nullptr);
    // Shows `control` in the pane of `paneId` (and in every later set that
    // holds that id); false when no pane has that id. The bar owns the
    // control (`autoDelete` is kept for callers that pass it).
    bool AddControl(QWidget *control, int paneId, bool autoDelete, const QString &tooltip);

    int GetCount() const { return static_cast<int>(m_panes.size()); }
    // Position of the pane of `id`, or -1.
    int CommandToIndex(int id) const;
    int GetItemID(int index) const;
    // The width as given (dialog-font pixels); the pane's widget shows the
    // width it has on this screen (displayWidth).
    int GetPaneWidth(int index) const;
    int displayWidth(int index) const;
    // The string resource a pane is sized by (empty: none).
    QString sizingText(int index) const;
    // Dialog-font pixels to pixels of this bar's font (at least 1).
    double fontScale() const;
    unsigned GetPaneStyle(int index) const;
    void SetPaneStyle(int index, unsigned style);
    QString GetPaneText(int index) const;
    // No effect on a control pane beyond remembering the text.
    void SetPaneText(int index, const QString &text, bool update = true);
    QString GetPaneTooltip(int index) const;
    // The widget shown for a pane (a label or a control), or null.
    QWidget *paneWidget(int index) const;
    QWidget *control(int paneId) const;
    // Whether a pane is hidden for want of room.
    bool isPaneHidden(int index) const;
    // Only the message pane's least width (and the grip): the other panes
    // hide rather than widen the window.
    QSize minimumSizeHint() const override;

protected:
    // The message is shown in its own pane; QStatusBar would also draw it at
    // the left edge, under the controls placed there.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The message pane's resize: whether its text is cut there changes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pane {
        int id = 0;
        int tipId = 0;
        int width = 0;
        unsigned style = 0;
        QString text;
        QString tooltip;
        QString sizing;
        QPointer<QWidget> widget;
        bool isControl = false;
        bool hidden = false; // no room for it
    };
    void relayout();
    // Hides the panes that do not fit the bar's width, shows the others,
    // and tells the hidden ones' texts in the message pane's tooltip.
    void fitPanes();
    // The message pane's tooltip: its whole text when the pane cuts it, its
    // own tooltip, then the hidden panes' texts (m_told).
    void tellInMessageTip();
    // The width a pane takes in the bar's row (0 for none).
    static int rowWidth(QWidget *w);
    // The width a text pane needs for `text` (frame and indent included).
    int neededWidth(QWidget *label, const QString &text) const;
    void showMessageText(const QString &message);

    const Module *m_resources;
    std::vector<Pane> m_panes;
    std::vector<QWidget *> m_inBar; // widgets currently placed, in order
    std::map<int, QPointer<QWidget>> m_controls;
    std::map<int, QString> m_controlTips;
    QStringList m_told; // the message pane's tooltip but for its own text
};

} // namespace Zyv4m8p0i23502t0
