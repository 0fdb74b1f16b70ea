/*
 * Builds the children of a target widget from an XML form with fixed geometry. load runs in
 * stages: Reader turns the bytes into a tree of Node, Builder::check walks the whole tree,
 * Builder::apply creates the widgets and sets their properties, and fitTexts widens controls whose
 * text does not fit. The target stays untouched until check has passed, because apply relies on
 * that result and does not test again. Form coordinates are converted by scaleFor and toPixels,
 * which formSize shares, so a caller can learn the size without building anything.
 */
#include "FormLoader.h"

#include "SpinButton.h"

#include <zybase/Module.h>
#include <zybase/String.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFontMetricsF>
#include <QStyle>
#include <QRadioButton>
#include <QTableWidget>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

struct Property
{
    QString name;
    QString kind; // rect, string, bool, number, set, enum
    QString text;
    QRect rect;
};

// One widget of the form before it exists as a QWidget. props keeps the order of the file, in
// which apply sets them. The children are owned, so dropping the root frees the whole tree.
struct Node
{
    QString cls;
    QString name;
    QString buttonGroup;
    std::vector<Property> props;
    QStringList items;
    std::vector<std::unique_ptr<Node>> children;
};

// Recursive reader over a single XML stream. readWidget and readProperty are entered on their
// start element and return once its end element is consumed, so the caller's readNextStartElement
// goes on with the next sibling.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}

    // Answers the root, or null with a message in error, which must not be null. The first widget
    // found becomes the root; later ones beside it are skipped.
    std::unique_ptr<Node> read(QString *error)
    {
        std::unique_ptr<Node> root;
        while (!m_xml.atEnd() && m_error.isEmpty()) {
            m_xml.readNext();
            // The ui element is entered, not skipped, since the widget lies inside it.
            if (!m_xml.isStartElement() || m_xml.name() == u"ui")
                continue;
            if (m_xml.name() == u"widget" && !root)
                root = readWidget();
            else
                m_xml.skipCurrentElement();
        }
        // A message set by readWidget takes precedence over the parser's own. Broken XML inside or
        // after the root also ends here, so a half-read tree is not returned.
        if (m_xml.hasError() && m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(m_xml.errorString());
        if (!root && m_error.isEmpty())
            m_error = QStringLiteral("the form has no widget");
        if (!m_error.isEmpty()) {
            *error = m_error;
            return nullptr;
        }
        return root;
    }

private:
    std::unique_ptr<Node> readWidget()
    {
        auto node = std::make_unique<Node>();
        node->cls = m_xml.attributes().value(QLatin1String("class")).toString();
        node->name = m_xml.attributes().value(QLatin1String("name")).toString();
        while (m_xml.readNextStartElement()) {
            const auto tag = m_xml.name();
            if (tag == u"widget")
                node->children.push_back(readWidget());
            else if (tag == u"property")
                node->props.push_back(readProperty());
            else if (tag == u"attribute") {
                const Property p = readProperty();
                // The other attributes are read only to move the stream past them.
                if (p.name == u"buttonGroup")
                    node->buttonGroup = p.text;
            } else if (tag == u"item") {
                QString text;
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == u"property")
                        text = readProperty().text;
                    else
                        m_xml.skipCurrentElement();
                }
                node->items << text;
            } else if (tag == u"layout") {
                // Fails the whole form once the root has been read. The layout's content is
                // skipped so that the stream stays in step until then.
                m_error = QStringLiteral("widget \"%1\": layouts are not supported, forms use fixed geometry").arg(node->name);
                m_xml.skipCurrentElement();
            } else
                m_xml.skipCurrentElement();
        }
        return node;
    }

    Property readProperty()
    {
        Property p;
        p.name = m_xml.attributes().value(QLatin1String("name")).toString();
        while (m_xml.readNextStartElement()) {
            p.kind = m_xml.name().toString();
            if (p.kind == u"rect") {
                int v[4] = {0, 0, 0, 0};
                while (m_xml.readNextStartElement()) {
                    const auto n = m_xml.name();
                    const int value = m_xml.readElementText().toInt();
                    if (n == u"x") v[0] = value;
                    else if (n == u"y") v[1] = value;
                    else if (n == u"width") v[2] = value;
                    else if (n == u"height") v[3] = value;
                }
                p.rect = QRect(v[0], v[1], v[2], v[3]);
            } else {
                // Takes in the text of nested elements, where the default mode would raise a
                // parser error.
                p.text = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        }
        return p;
    }

    QXmlStreamReader m_xml;
    QString m_error;
};

// Null for a class not named here. apply uses the result without a test, so the classes here and
// in makeKnown have to stay the same: one listed only there would pass check and then give apply a
// null widget.
QWidget *makeWidget(const QString &cls, QWidget *parent)
{
    if (cls == u"QLabel") return new QLabel(parent);
    if (cls == u"QLineEdit") return new QLineEdit(parent);
    if (cls == u"QPushButton") return new QPushButton(parent);
    if (cls == u"QCheckBox") return new QCheckBox(parent);
    if (cls == u"QRadioButton") return new QRadioButton(parent);
    if (cls == u"QComboBox") return new QComboBox(parent);
    if (cls == u"QGroupBox") return new QGroupBox(parent);
    if (cls == u"QFrame") return new QFrame(parent);
    if (cls == u"QWidget") return new QWidget(parent);
    if (cls == u"QTableWidget") return new QTableWidget(parent);
    if (cls == u"QListWidget") return new QListWidget(parent);
    if (cls == u"QPlainTextEdit") return new QPlainTextEdit(parent);
    if (cls == u"QDoubleSpinBox") return new QDoubleSpinBox(parent);
    if (cls == u"SpinButton" || cls == u"Zyv4m8p0i23502t0::SpinButton") return new SpinButton(parent);
    return nullptr;
}

// Only the lower-case word counts, with spaces around it ignored; any other text, empty included,
// is false.
bool boolOf(const Property &p) { return p.text.trimmed() == u"true"; }

// Reads flags joined by a bar and drops the scope before each: "Qt::AlignRight|Qt::AlignVCenter"
// gives AlignRight and AlignVCenter. A flag not named here adds nothing, and empty text gives no
// alignment.
Qt::Alignment alignmentOf(const QString &text)
{
    Qt::Alignment a;
    for (const QString &part : text.split(u'|', Qt::SkipEmptyParts)) {
        const QString f = part.trimmed().section(u':', -1);
        if (f == u"AlignLeft" || f == u"AlignLeading") a |= Qt::AlignLeft;
        else if (f == u"AlignRight" || f == u"AlignTrailing") a |= Qt::AlignRight;
        else if (f == u"AlignHCenter") a |= Qt::AlignHCenter;
        else if (f == u"AlignVCenter") a |= Qt::AlignVCenter;
        else if (f == u"AlignCenter") a |= Qt::AlignCenter;
        else if (f == u"AlignTop") a |= Qt::AlignTop;
        else if (f == u"AlignBottom") a |= Qt::AlignBottom;
    }
    return a;
}

// Makes two passes over the same tree, check and then apply. One Builder serves one form, since
// m_groups collects that form's button groups by name.
class Builder
{
public:
    explicit Builder(const FormLoader::Scale &scale) : m_scale(scale) {}

    QRect scaled(const QRect &r) const { return FormLoader::toPixels(r, m_scale); }

    // Checks the whole tree first, so nothing is built from a bad form.
    bool check(const Node &n, bool root, QString *error) const
    {
        // The class of the root is not tested, because the caller's own widget takes its place and
        // makeWidget is not called for it.
        if (!root && !makeKnown(n.cls)) {
            *error = QStringLiteral("widget \"%1\": class %2 is not supported").arg(n.name, n.cls);
            return false;
        }
        for (const Property &p : n.props) {
            static const QStringList known = {
                QStringLiteral("geometry"), QStringLiteral("text"), QStringLiteral("title"),
                QStringLiteral("windowTitle"), QStringLiteral("checked"), QStringLiteral("enabled"),
                QStringLiteral("visible"), QStringLiteral("default"), QStringLiteral("readOnly"),
                QStringLiteral("wordWrap"), QStringLiteral("alignment"), QStringLiteral("flat"),
                QStringLiteral("checkable"), QStringLiteral("autoDefault"), QStringLiteral("frameShape"),
                QStringLiteral("sortingEnabled"), QStringLiteral("plainText"), QStringLiteral("editable"),
                QStringLiteral("minimum"), QStringLiteral("maximum"), QStringLiteral("decimals"),
                QStringLiteral("singleStep"), QStringLiteral("value")};
            // The list has to follow the branches of apply: a name missing here refuses the form,
            // and one without a branch there would be dropped in silence. The widget's class plays
            // no part, so a title on a label passes and does nothing.
            if (!known.contains(p.name)) {
                *error = QStringLiteral("widget \"%1\": property %2 is not supported").arg(n.name, p.name);
                return false;
            }
        }
        for (const auto &c : n.children)
            if (!check(*c, false, error))
                return false;
        return true;
    }

    // Sets the properties in file order, then the items and the button group, and then builds the
    // children. The order in the form matters where one setter depends on another: a push button
    // ignores setChecked until it is checkable, so checkable has to come before checked.
    void apply(const Node &n, QWidget *w, bool root)
    {
        for (const Property &p : n.props) {
            if (p.name == u"geometry") {
                const QRect r = scaled(p.rect);
                // The form decides only the size of the target; its position is left to the
                // caller.
                if (root)
                    w->resize(r.size());
                else
                    w->setGeometry(r);
            } else if (p.name == u"windowTitle") {
                w->setWindowTitle(p.text);
            } else if (p.name == u"text") {
                if (auto *l = qobject_cast<QLabel *>(w)) l->setText(p.text);
                else if (auto *e = qobject_cast<QLineEdit *>(w)) e->setText(p.text);
                else if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setText(p.text);
            } else if (p.name == u"title") {
                if (auto *g = qobject_cast<QGroupBox *>(w)) g->setTitle(p.text);
            } else if (p.name == u"checkable") {
                if (auto *g = qobject_cast<QGroupBox *>(w)) g->setCheckable(boolOf(p));
                else if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setCheckable(boolOf(p));
            } else if (p.name == u"checked") {
                if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setChecked(boolOf(p));
                else if (auto *g = qobject_cast<QGroupBox *>(w)) g->setChecked(boolOf(p));
            } else if (p.name == u"enabled") {
                w->setEnabled(boolOf(p));
            } else if (p.name == u"visible") {
                // Hidden explicitly, so that isVisibleTo in fitTexts sees it and gives its room to
                // the neighbours. The target's own visibility is left to the caller.
                if (!boolOf(p) && !root)
                    w->hide();
            } else if (p.name == u"default" || p.name == u"autoDefault") {
                if (auto *b = qobject_cast<QPushButton *>(w))
                    p.name == u"default" ? b->setDefault(boolOf(p)) : b->setAutoDefault(boolOf(p));
            } else if (p.name == u"readOnly") {
                if (auto *e = qobject_cast<QLineEdit *>(w)) e->setReadOnly(boolOf(p));
                else if (auto *t = qobject_cast<QPlainTextEdit *>(w)) t->setReadOnly(boolOf(p));
            } else if (p.name == u"plainText") {
                if (auto *t = qobject_cast<QPlainTextEdit *>(w)) t->setPlainText(p.text);
            } else if (p.name == u"editable") {
                if (auto *c = qobject_cast<QComboBox *>(w)) c->setEditable(boolOf(p));
            } else if (p.name == u"minimum" || p.name == u"maximum" || p.name == u"decimals"
                       || p.name == u"singleStep" || p.name == u"value") {
                // The spin box clamps a value at once to the range it has by then, 0 to 99.99 by
                // default. A value of 250 listed before a maximum of 500 would end as 99.99, so
                // the range has to come first.
                if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
                    const double v = p.text.trimmed().toDouble();
                    if (p.name == u"minimum") d->setMinimum(v);
                    else if (p.name == u"maximum") d->setMaximum(v);
                    else if (p.name == u"decimals") d->setDecimals(int(v));
                    else if (p.name == u"singleStep") d->setSingleStep(v);
                    else d->setValue(v);
                }
            } else if (p.name == u"wordWrap") {
                if (auto *l = qobject_cast<QLabel *>(w)) l->setWordWrap(boolOf(p));
            } else if (p.name == u"alignment") {
                if (auto *l = qobject_cast<QLabel *>(w)) l->setAlignment(alignmentOf(p.text));
                else if (auto *e = qobject_cast<QLineEdit *>(w)) e->setAlignment(alignmentOf(p.text));
            } else if (p.name == u"flat") {
                if (auto *g = qobject_cast<QGroupBox *>(w)) g->setFlat(boolOf(p));
                else if (auto *b = qobject_cast<QPushButton *>(w)) b->setFlat(boolOf(p));
            } else if (p.name == u"sortingEnabled") {
                if (auto *l = qobject_cast<QListWidget *>(w)) l->setSortingEnabled(boolOf(p));
            } else if (p.name == u"frameShape") {
                // Also reaches labels and the list, table and text widgets, which derive from
                // QFrame. "QFrame::HLine" is cut to HLine, and a shape not named here gives
                // NoFrame.
                if (auto *f = qobject_cast<QFrame *>(w)) {
                    const QString s = p.text.section(u':', -1);
                    f->setFrameShape(s == u"HLine" ? QFrame::HLine : s == u"VLine" ? QFrame::VLine
                                     : s == u"Box" ? QFrame::Box : s == u"StyledPanel" ? QFrame::StyledPanel
                                                                                         : QFrame::NoFrame);
                }
            }
        }
        // Items are read for any widget but used only for combo boxes and lists.
        if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->addItems(n.items);
        if (auto *list = qobject_cast<QListWidget *>(w))
            list->addItems(n.items);
        if (!n.buttonGroup.isEmpty()) {
            if (auto *b = qobject_cast<QAbstractButton *>(w)) {
                // A reference into the hash, so the first button of a name stores the new group
                // and later ones find it. The group belongs to m_top, which therefore has to be
                // set before apply. It joins buttons across parents, while radio buttons on their
                // own exclude each other only within one parent.
                QButtonGroup *&group = m_groups[n.buttonGroup];
                if (!group) {
                    group = new QButtonGroup(m_top);
                    group->setObjectName(n.buttonGroup);
                }
                group->addButton(b);
            }
        }
        for (const auto &c : n.children) {
            // Not null, as check has refused unknown classes. The child belongs to w.
            QWidget *child = makeWidget(c->cls, w);
            child->setObjectName(c->name);
            apply(*c, child, false);
        }
    }

    QWidget *m_top = nullptr;

private:
    static bool makeKnown(const QString &cls)
    {
        static const QStringList known = {
            QStringLiteral("QLabel"), QStringLiteral("QLineEdit"), QStringLiteral("QPushButton"),
            QStringLiteral("QCheckBox"), QStringLiteral("QRadioButton"), QStringLiteral("QComboBox"),
            QStringLiteral("QGroupBox"), QStringLiteral("QFrame"), QStringLiteral("QWidget"),
            QStringLiteral("QTableWidget"), QStringLiteral("QListWidget"), QStringLiteral("QPlainTextEdit"),
            QStringLiteral("SpinButton"), QStringLiteral("Zyv4m8p0i23502t0::SpinButton"),
            QStringLiteral("QDoubleSpinBox")};
        return known.contains(cls);
    }
    FormLoader::Scale m_scale;
    QHash<QString, QButtonGroup *> m_groups;
};

// Measures "&Open" as "Open", since the mnemonic mark is not drawn as a letter, then adds the
// style's button margin and the frame on both sides.
int pushButtonTextWidth(const QPushButton *b)
{
    const QStyle *st = b->style();
    return b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() + st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
           + 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
}

// The width a control needs to show its whole text on one line; 0 for
// controls without a text of their own or whose text wraps.
int textWidthNeeded(const QWidget *w)
{
    if (const auto *l = qobject_cast<const QLabel *>(w)) {
        // Rich text is left out because its source holds markup, which would be measured as if it
        // were shown.
        if (l->wordWrap() || l->text().isEmpty() || l->textFormat() == Qt::RichText)
            return 0;
        const int margins = l->contentsMargins().left() + l->contentsMargins().right() + 2 * l->margin()
                            + (l->indent() > 0 ? l->indent() : 0);
        // A label without a buddy shows "&" as it stands.
        return QFontMetrics(l->font()).size(0, l->text()).width() + margins;
    }
    // The size hint is used because it also counts the indicator and the gap before the text.
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return static_cast<const QAbstractButton *>(w)->text().isEmpty() ? 0 : w->sizeHint().width();
    if (const auto *b = qobject_cast<const QPushButton *>(w)) {
        if (b->text().isEmpty())
            return 0;
        // The text and the style's margins, without the style's minimum width.
        return pushButtonTextWidth(b);
    }
    return 0;
}

} // namespace

// Widens controls into the free room beside them and never narrows one. Geometry is read afresh
// for each control, so one widened earlier limits those that come later. Where the room is too
// small, the control grows up to the limit and its text stays cut.
void FormLoader::fitTexts(QWidget *top)
{
    const auto all = top->findChildren<QWidget *>();
    for (QWidget *w : all) {
        const int need = textWidthNeeded(w);
        const QRect g = w->geometry();
        if (need <= g.width())
            continue;
        // Room on the side the text runs to: up to the next sibling in the
        // same row, or the parent's edge.
        const QWidget *parent = w->parentWidget();
        // A right-aligned label grows to the left and keeps its right edge; other controls grow to
        // the right.
        const bool toLeft = [&] {
            const auto *l = qobject_cast<const QLabel *>(w);
            return l && (l->alignment() & Qt::AlignRight);
        }();
        // When growing right, limit is the first pixel that may not be used; when growing left, it
        // is the first that may.
        int limit = toLeft ? 0 : (parent ? parent->width() : g.right() + 1);
        for (const QObject *o : parent ? parent->children() : QObjectList()) {
            const auto *s = qobject_cast<const QWidget *>(o);
            // isVisibleTo also works while the parent is not yet shown, as it looks only at
            // explicit hiding. A sibling that is a window of its own takes no room in the parent.
            if (!s || s == w || s->isWindow() || !s->isVisibleTo(parent))
                continue;
            const QRect sg = s->geometry();
            if (qobject_cast<const QGroupBox *>(s)) {
                // A frame drawn around the control keeps it inside.
                if (sg.contains(g.topLeft()))
                    limit = toLeft ? std::max(limit, sg.left() + 4) : std::min(limit, sg.right() - 4);
                continue;
            }
            // One shared pixel of height is enough to count as the same row.
            if (sg.bottom() < g.top() || sg.top() > g.bottom())
                continue;
            // A neighbour starting at 150 sets the limit to 149, so a control at 10 may become 139
            // wide, ending at 148 with one pixel left free.
            if (!toLeft && sg.left() > g.left())
                limit = std::min(limit, sg.left() - 1);
            else if (toLeft && sg.right() < g.right())
                limit = std::max(limit, sg.right() + 2);
        }
        if (const auto *box = qobject_cast<const QGroupBox *>(parent); box && !toLeft)
            limit = std::min(limit, box->contentsRect().right());
        if (toLeft) {
            // With the right edge at 99 and a need of 80, left becomes 20. A limit of 30 would win
            // over that and leave a width of 70.
            const int left = std::max(limit, g.right() + 1 - need);
            if (left < g.left())
                w->setGeometry(QRect(QPoint(left, g.top()), g.bottomRight()));
        } else {
            // This can come out below the present width when a neighbour already overlaps the
            // control; the test that follows then leaves the control as it is.
            const int width = std::min(need, limit - g.left());
            if (width > g.width())
                w->resize(width, g.height());
        }
    }
}

// Answers false with a message and the target unchanged when the form cannot be read or fails
// check. error may be null. The scale comes from the target's font, so the font has to be set
// before the call.
bool FormLoader::load(const QByteArray &form, QWidget *target, int scalePercent, QString *error)
{
    QString dummy;
    QString &err = error ? *error : dummy;
    err.clear();
    if (!target) {
        err = QStringLiteral("no target widget");
        return false;
    }
    std::unique_ptr<Node> root = Reader(form).read(&err);
    if (!root)
        return false;
    Builder builder(scaleFor(target->font(), scalePercent));
    if (!builder.check(*root, true, &err))
        return false;
    builder.m_top = target;
    builder.apply(*root, target, true);
    fitTexts(target);
    return true;
}

FormLoader::Scale FormLoader::scaleFor(const QFont &font, int scalePercent)
{
    // The templates' font: an average letter 6 pixels wide, 12 pixels per
    // line (dialog units of 4 and 8 per character, drawn at 1.5 pixels).
    constexpr double FormCharWidth = 6.0;
    constexpr double FormLineHeight = 12.0;
    const QFontMetricsF fm(font);
    const double average = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    // Zero or a negative percentage counts as 100.
    const double percent = (scalePercent > 0 ? scalePercent : 100) / 100.0;
    Scale s;
    // With letters averaging 9 pixels and lines of 18, both factors are 1.5 at 100 percent and 3
    // at 200. If the font reports no size, the percentage alone is the factor.
    s.x = average > 0 ? average / FormCharWidth * percent : percent;
    s.y = fm.height() > 0 ? fm.height() / FormLineHeight * percent : percent;
    return s;
}

// Rounds the edges, not the width and height, so controls that touch in the form still touch on
// screen. At 1.25, a control from 10 to 20 becomes 13 to 25 and its neighbour from 20 to 30
// becomes 25 to 38; a rounded width of 13 for the first would overlap the second by a pixel.
QRect FormLoader::toPixels(const QRect &r, const Scale &scale)
{
    const int left = qRound(r.x() * scale.x);
    const int top = qRound(r.y() * scale.y);
    const int right = qRound((r.x() + r.width()) * scale.x);
    const int bottom = qRound((r.y() + r.height()) * scale.y);
    return QRect(left, top, right - left, bottom - top);
}

// Gives the size load would set on a target with the same font and percentage. check is not run,
// so a form that load refuses for a class or property can still have a size. The result is an
// invalid QSize when the form cannot be read or its root has no geometry.
QSize FormLoader::formSize(const QByteArray &form, const QFont &font, int scalePercent)
{
    QString error;
    std::unique_ptr<Node> root = Reader(form).read(&error);
    if (!root)
        return {};
    for (const Property &p : root->props)
        if (p.name == u"geometry")
            return toPixels(p.rect, scaleFor(font, scalePercent)).size();
    return {};
}

QByteArray FormLoader::find(const Module *module, const String &name)
{
    if (!module || name.isEmpty())
        return {};
    // Resource names are in upper case: "about" is looked up as "ABOUT.ui".
    const QString file = name.toQString().toUpper() + QStringLiteral(".ui");
    // A missing resource gives an empty array, as a null module or an empty name does; load then
    // refuses it with a message.
    return module->loadResource(file, QStringLiteral("dialogs")).value_or(QByteArray());
}

} // namespace Zyv4m8p0i23502t0
