#pragma once
// The program's menu look: a proxy style over the platform style that draws
// every drop-down and context menu item itself. A column on the left with a
// gradient strip holds the item's icon or check mark; the selected item is
// lightened and framed in the highlight colour; default items are bold,
// disabled ones grey; separators are 3 by 3 pixels. An item without a tab
// shows, at the right, the shortcut its command's status prompt names in its
// last "(...)". Everything else is the base style's.
//
// colorFromIndex is the colour sequence of the task items in the menu bar.
//
// User-interface thread only.
#include <QColor>
#include <QProxyStyle>

#include <functional>

class QAction;
class QMenu;

// A colour as 0x00BBGGRR (red in the low byte): index n gives, for m = n + 1,
// 0x80 in the channels of m's bits 0 (red), 1 (green), 2 (blue) and 0x40 in
// the others when bit 3 is set; from m = 16 on, each channel is averaged with
// that of colorFromIndex((m >> 4) - 1).
unsigned colorFromIndex(unsigned n);
QColor colorFromRef(unsigned ref);
// Each channel (x + 255) / 2.
QColor halfToWhite(const QColor &c);

class CCustomMenu : public QProxyStyle
{
    Q_OBJECT
public:
    // Menus with the dynamic property "plainMenu" set leave out the icon
    // column and centre their texts.
    static constexpr const char *PlainProperty = "plainMenu";

    CCustomMenu();
    ~CCustomMenu() override;

    // The status prompt of a command id (the frame's GetMessageString).
    using PromptSource = std::function<QString(int id)>;
    void setPromptSource(PromptSource s) { m_prompt = std::move(s); }
    const PromptSource &promptSource() const { return m_prompt; }
    // What is between the last "(" and the last ")" of the prompt, when that
    // ")" is at or after the "("; else empty.
    static QString shortcutText(const QString &prompt);
    // The shortcut shown for an action (its data() is the command id).
    QString shortcutTextOf(const QAction *a) const;

    // Makes the look (once, over the application's style) and gives it to
    // every menu when it is first polished; answers it.
    static CCustomMenu *install();
    static CCustomMenu *instance();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

    // The menu row height and the icon column width (both from the font).
    static int rowHeight(const QWidget *w);

private:
    const QAction *actionOf(const QMenu *menu, const QStyleOption *option, const QString &text, bool byRect) const;
    PromptSource m_prompt;
};
