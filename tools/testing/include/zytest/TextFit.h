#pragma once
// Checks that a window shows its texts whole: every visible label, button,
// check box, radio button, group box title and tab, measured with Qt's font
// metrics against the box the widget has. Also a scope that runs the
// application with its font scaled (a user's larger desktop font).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <initializer_list>

namespace zytest {

// The application font scaled by `factor` for the scope.
class ScaledAppFont
{
public:
    explicit ScaledAppFont(double factor) : m_old(QApplication::font())
    {
        QFont f = m_old;
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * factor);
        else
            f.setPixelSize(qRound(f.pixelSize() * factor));
        QApplication::setFont(f);
    }
    ~ScaledAppFont() { QApplication::setFont(m_old); }
    ScaledAppFont(const ScaledAppFont &) = delete;
    ScaledAppFont &operator=(const ScaledAppFont &) = delete;

private:
    QFont m_old;
};

inline QString plainText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("&&"), QLatin1String("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

inline QString describe(const QWidget *w, const QString &text, QSize need, QSize have)
{
    return QStringLiteral("%1 \"%2\" (%3) needs %4x%5, has %6x%7")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
        .arg(need.width())
        .arg(need.height())
        .arg(have.width())
        .arg(have.height());
}

// The texts of `top`'s visible widgets that are cut, one line each; empty
// when every text fits. `tabRect` answers a tab's rectangle for tab bars that
// lay their tabs out themselves (null: QTabBar::tabRect).
inline QStringList cutTexts(QWidget *top, std::function<QRect(const QTabBar *, int)> tabRect = nullptr)
{
    QStringList cut;
    QList<QWidget *> all = top->findChildren<QWidget *>();
    all.prepend(top);
    for (QWidget *w : all) {
        if (!w->isVisible())
            continue;
        const QFontMetrics fm(w->font());
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
                continue;
            const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            if (l->wordWrap()) {
                const int need = l->heightForWidth(l->width());
                if (need > l->height())
                    cut << describe(l, l->text(), QSize(l->width(), need), l->size());
                continue;
            }
            const QSize need = fm.size(0, l->buddy() ? plainText(l->text()) : l->text());
            if (need.width() > box.width() || need.height() > box.height())
                cut << describe(l, l->text(), need, box.size());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *b = static_cast<QAbstractButton *>(w);
            if (b->text().isEmpty())
                continue;
            const QSize need(b->sizeHint().width(), fm.height());
            if (need.width() > b->width() || need.height() > b->height())
                cut << describe(b, b->text(), need, b->size());
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            if (b->text().isEmpty())
                continue;
            // The text and the style's margins; the style's minimum width
            // is a look, not room the text needs.
            const QStyle *st = b->style();
            const QSize need(fm.size(Qt::TextShowMnemonic, b->text()).width() + st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
                                 + 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b),
                             fm.height());
            if (need.width() > b->width() || need.height() > b->height())
                cut << describe(b, b->text(), need, b->size());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            if (g->title().isEmpty())
                continue;
            const QSize need(fm.horizontalAdvance(plainText(g->title())) + 2 * fm.averageCharWidth(), fm.height());
            if (need.width() > g->width())
                cut << describe(g, g->title(), need, g->size());
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            int right = 0;
            for (int i = 0; i < bar->count(); ++i) {
                const QRect r = tabRect ? tabRect(bar, i) : bar->tabRect(i);
                right = std::max(right, r.right() + 1);
                const QSize need(fm.horizontalAdvance(plainText(bar->tabText(i))), fm.height());
                if (need.width() > r.width() || need.height() > r.height())
                    cut << describe(bar, bar->tabText(i), need, r.size());
            }
            // A row wider than the bar would need scroll arrows.
            if (right > bar->width())
                cut << describe(bar, QStringLiteral("tab row"), QSize(right, bar->height()), bar->size());
        }
    }
    return cut;
}

// Every form (.ui) of a resource folder built by `load(bytes, widget, error)`
// and shown at the application's font; the cut texts, each led by the form's
// name, and the forms that did not load.
template <typename Load>
QStringList formsWithCutTexts(const QString &folder, Load load, int *formsSeen = nullptr)
{
    QStringList cut;
    int seen = 0;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name)) {
        QFile f(folder + u'/' + name);
        if (!f.open(QIODevice::ReadOnly)) {
            cut << name + QStringLiteral(": not readable");
            continue;
        }
        QWidget w;
        QString error;
        if (!load(f.readAll(), &w, &error)) {
            cut << name + QStringLiteral(": ") + error;
            continue;
        }
        ++seen;
        w.show();
        for (const QString &c : cutTexts(&w))
            cut << name + QStringLiteral(": ") + c;
    }
    if (formsSeen)
        *formsSeen = seen;
    return cut;
}

// The same at each application font scale of `scales`, each cut text led by
// the scale; `formsSeen` counts the forms built at the last scale.
template <typename Load>
QStringList formsWithCutTextsAtScales(const QString &folder, Load load, std::initializer_list<double> scales,
                                      int *formsSeen = nullptr)
{
    QStringList cut;
    for (const double scale : scales) {
        ScaledAppFont font(scale);
        for (const QString &c : formsWithCutTexts(folder, load, formsSeen))
            cut << QStringLiteral("font x%1: ").arg(scale) + c;
    }
    return cut;
}

} // namespace zytest
