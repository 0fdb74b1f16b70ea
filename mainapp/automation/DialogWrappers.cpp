/*
 * Lets automation clients read and operate the open dialogs, their pages and their controls
 * through COM-style objects laid over live Qt widgets. A client goes from the dialog list to a
 * dialog, then to a page or straight to the controls, where a name is first resolved to a numeric
 * control id and the id then to a widget. How a control is read or written depends on its widget
 * class, and a value the control cannot show is refused rather than approximated. The wrappers
 * keep no copy of a widget's state: they ask for their window during the call, and E_FAIL is the
 * usual answer when it is gone. Searches for property sheets and open dialogs are repeated for
 * each request, so indexes describe the moment of the call.
 */
#include "DialogWrappers.h"

#include "CoApplication.h"

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/command/MenuResource.h>
#include <zylib/command/SymbolTable.h>
#include <zylib/ui/DataExchange.h>
#include <zylib/ui/PropBase.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QQueue>
#include <QSpinBox>
#include <QTabWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

using namespace zycom;

namespace Automation {

namespace {

// The template and module of a dialog or page window.
bool templateOf(QWidget *window, Zy::DlgTemplate *tmpl, const Zy::Module **module)
{
    // On false neither out value is written. On true the module can still be tested for null, as
    // resolveDialogControlId does before it looks up symbols.
    if (auto *dlg = qobject_cast<Zy::DlgBase *>(window)) {
        *tmpl = dlg->getTemplate();
        *module = dlg->getModule();
        return true;
    }
    if (Zy::PropBase *page = Zy::PropBase::ofWindow(window)) {
        *tmpl = page->getTemplate();
        *module = page->getModule();
        return true;
    }
    return false;
}

// The text a user sees on a widget, as a caption lookup compares it.
QString captionOf(const QWidget *w, bool root)
{
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    // A window title counts only for the root of a search; for other widgets a null string says
    // that this kind has no caption.
    return root ? w->windowTitle() : QString();
}

// "Save &As..." becomes "Save As" and so matches the name "save as". Only the widget's text is
// stripped, so the name has to arrive without "&" and "."; a widget with an empty caption never
// matches.
bool captionMatches(QString text, const QString &name)
{
    text.remove(QLatin1Char('&'));
    text.remove(QLatin1Char('.'));
    text = text.trimmed();
    return !text.isEmpty() && text.compare(name, Qt::CaseInsensitive) == 0;
}

// Breadth first means that of two equal captions the one nearer to the window wins. The first
// match ends the search, even when no id can be found from it; later widgets with the same caption
// are not tried.
int idByCaption(QWidget *window, const QString &name)
{
    QQueue<QWidget *> queue;
    queue.enqueue(window);
    while (!queue.isEmpty()) {
        QWidget *w = queue.dequeue();
        if (captionMatches(captionOf(w, w == window), name)) {
            // A buddy without an id does not count: the label is then treated like any other
            // matched widget. A buddy with a negative id ends the search with -1.
            if (auto *label = qobject_cast<QLabel *>(w); label && controlIdOf(label->buddy()) != 0) {
                const int buddy = controlIdOf(label->buddy());
                return buddy >= 1 ? buddy : -1;
            }
            int id = controlIdOf(w);
            // A caption often sits on a widget without an id, next to the field it describes: with
            // the children label (no id) and line edit "1001", the label's text yields 1001. Only
            // later siblings are looked at, and the root is left out because its siblings lie
            // outside the window searched.
            if (id == 0 && w != window && w->parentWidget()) {
                const QObjectList siblings = w->parentWidget()->children();
                for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size() && id == 0; ++i)
                    if (auto *s = qobject_cast<QWidget *>(siblings[i]))
                        id = controlIdOf(s);
            }
            // Caption lookup hands out only ids from 1 up; 0 and negative ids become -1, the value
            // for "not found".
            return id >= 1 ? id : -1;
        }
        // A child that is a window of its own, such as a second dialog opened from this one, is
        // not part of this dialog's content and is not entered.
        for (QObject *child : w->children())
            if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isWindow())
                queue.enqueue(cw);
    }
    return -1;
}

// The text of a control, whatever kind it is.
QString controlText(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    // This text includes the spin box's prefix and suffix, which is why get_Number reads spin
    // boxes by value and not through here.
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w))
        return s->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    // A null caption means a widget of another kind, or a caption never set; the window title
    // stands in for it. An empty caption that is not null is returned as it is.
    const QString caption = captionOf(w, false);
    return caption.isNull() ? w->windowTitle() : caption;
}

// The entry of a drop-down list that `text` chooses, as a Windows drop-down
// finds it: the entry of that text, else the one entry it begins (case
// ignored); -1 when none or several begin so.
int comboEntryFor(const QComboBox *c, const QString &text)
{
    // MatchFixedString compares the whole entry without regard to case. It must come before the
    // prefix search: with "Red" and "Redwood" in the list, "red" chooses "Red", though both
    // entries begin with it.
    if (const int exact = c->findText(text, Qt::MatchFixedString); exact >= 0)
        return exact;
    int found = -1;
    for (int i = 0; i < c->count(); ++i)
        if (c->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            // A second entry with the same beginning makes the choice ambiguous: with "Red" and
            // "Redwood", "re" gives -1 while "redw" gives 1.
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

// The range and decimals of a spin box (whole numbers for a QSpinBox).
struct SpinRange
{
    double minimum, maximum;
    int decimals;
};

// Spin boxes of other classes, such as Qt's date and time fields, give no value. Callers use that
// as the test for a numeric field, and may then rely on the box being a QDoubleSpinBox or a
// QSpinBox.
std::optional<SpinRange> spinRange(const QAbstractSpinBox *s)
{
    if (auto *d = qobject_cast<const QDoubleSpinBox *>(s))
        return SpinRange{d->minimum(), d->maximum(), d->decimals()};
    if (auto *i = qobject_cast<const QSpinBox *>(s))
        return SpinRange{double(i->minimum()), double(i->maximum()), 0};
    return std::nullopt;
}

// Sets a spin box to `value` as the user's typing would: a value outside its
// range, or with more decimals than the field shows, is refused, never
// clamped or rounded to one the client did not ask for. False when refused;
// nothing changes then.
bool setSpinValue(QAbstractSpinBox *s, double value)
{
    const std::optional<SpinRange> r = spinRange(s);
    // NaN has to be stopped here: every comparison with it below would be false, so it would pass
    // as a fitting value.
    if (!r || !std::isfinite(value))
        return false;
    // Rounds to the decimals shown: with 2 decimals the scale is 100, so 7.1 gives 710 and comes
    // back as 7.1, while 7.125 gives 713 and comes back as 7.13.
    const double scale = std::pow(10.0, r->decimals);
    const double rounded = std::round(value * scale) / scale;
    // The tolerance only absorbs binary rounding: it is 1e-9 up to a magnitude of 1 and grows with
    // the value beyond that. The 0.005 between 7.125 and 7.13 is far above it, so 7.125 is
    // refused. The range is tested on the rounded value, the one that would be set.
    if (std::abs(rounded - value) > 1e-9 * std::max(1.0, std::abs(value)) || rounded < r->minimum
        || rounded > r->maximum) {
        Zy::Log::write(Zy::Log::Warning, "Automation", __LINE__,
                       QStringLiteral("The field %1 (%2 .. %3, %4 decimals) cannot show %5; nothing set")
                           .arg(s->objectName())
                           .arg(r->minimum)
                           .arg(r->maximum)
                           .arg(r->decimals)
                           .arg(value, 0, 'g', 17));
        return false;
    }
    // The range test has kept the value within the box's own limits, so setValue has nothing to
    // clamp and the cast to int below cannot overflow.
    if (auto *d = qobject_cast<QDoubleSpinBox *>(s))
        d->setValue(rounded);
    else if (auto *i = qobject_cast<QSpinBox *>(s))
        i->setValue(int(rounded));
    return true;
}

// A spin box's text as the field reads it (its locale, without its prefix
// and suffix), else as a plain number ("7.5" in any locale).
std::optional<double> spinValueOf(const QAbstractSpinBox *s, const QString &text)
{
    // With the suffix " mm", the text "7.5 mm" is cut to "7.5" before it is read. Prefix and
    // suffix are optional in the input; a bare number is read as well.
    QString t = text.trimmed();
    QString prefix, suffix;
    if (auto *d = qobject_cast<const QDoubleSpinBox *>(s))
        prefix = d->prefix(), suffix = d->suffix();
    else if (auto *i = qobject_cast<const QSpinBox *>(s))
        prefix = i->prefix(), suffix = i->suffix();
    if (!prefix.isEmpty() && t.startsWith(prefix))
        t = t.mid(prefix.size()).trimmed();
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t = t.chopped(suffix.size()).trimmed();
    bool ok = false;
    // The field's locale goes first, so a text valid in both readings follows the locale: "1.234"
    // in a German field is 1234. The plain reading is tried only when the locale rejects the text.
    double v = s->locale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// How putting a text or number on a control ended.
enum class SetResult { Done, Refused, NotSettable };

// Lets a client tell a value that does not fit (E_INVALIDARG) from a kind of control that takes no
// text at all (E_NOTIMPL).
HRESULT resultOf(SetResult r)
{
    switch (r) {
    case SetResult::Done: return S_OK;
    case SetResult::Refused: return E_INVALIDARG;
    case SetResult::NotSettable: break;
    }
    return E_NOTIMPL;
}

// Refused: a drop-down list has no entry (or several) for `text`, a spin box
// takes no such value. A kind of control whose text cannot be set (a list
// box, an up-down button) is left alone. Nothing changes unless Done.
SetResult setControlText(QWidget *w, const QString &text)
{
    // The class tests run in order and the first fit decides. A spin box without a numeric range
    // fails the second test, fits none of the later ones and ends as NotSettable.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(w); s && spinRange(s)) {
        const std::optional<double> v = spinValueOf(s, text);
        if (!v || !setSpinValue(s, *v))
            return SetResult::Refused;
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // An editable combo box takes free text like a line edit, without looking at its entries;
        // only a pure drop-down list must find one.
        if (c->isEditable()) {
            c->setEditText(text);
        } else {
            // Empty text is turned away before the search, because every entry begins with the
            // empty string and a list with a single entry would otherwise have it chosen.
            const int i = text.isEmpty() ? -1 : comboEntryFor(c, text);
            if (i < 0) {
                Zy::Log::write(Zy::Log::Warning, "Automation", __LINE__,
                               QStringLiteral("No single entry of the list %1 is \"%2\"; nothing chosen")
                                   .arg(w->objectName(), text));
                return SetResult::Refused;
            }
            c->setCurrentIndex(i);
        }
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        p->setPlainText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else {
        Zy::Log::write(Zy::Log::Warning, "Automation", __LINE__,
                       QStringLiteral("The control %1 (%2) takes no text; nothing set")
                           .arg(w->objectName(), QLatin1String(w->metaObject()->className())));
        return SetResult::NotSettable;
    }
    return SetResult::Done;
}

} // namespace

// Object names carry the ids as decimal text: "1001" gives 1001, while "okButton", an empty name
// and a null widget give 0. A widget really named "0" therefore looks the same as one without an
// id.
int controlIdOf(const QWidget *w)
{
    bool ok = false;
    const int id = w ? w->objectName().toInt(&ok) : 0;
    return ok ? id : 0;
}

// Tries the symbols of the window's module, then those of its global.h, then the captions on
// screen, so a symbol wins over an equal caption. A symbol's value is returned without checking
// that the window has such a control; callers find that out when they look up the widget.
int resolveDialogControlId(QWidget *window, const QString &name)
{
    if (name.isEmpty() || !window)
        return -1;
    Zy::DlgTemplate tmpl;
    const Zy::Module *module = nullptr;
    if (!templateOf(window, &tmpl, &module))
        return -1;
    if (module) {
        // -1 is the table's "not found", so a symbol defined as -1 counts as missing and the
        // search goes on.
        if (const long v = Zy::moduleSymbols(module).lookup(Zy::String(name)); v != -1)
            return int(v);
        // The header is loaded and parsed anew for each name that gets this far; a module without
        // this resource goes straight on to the captions.
        if (const auto header = module->loadResource(QStringLiteral("global.h"), QStringLiteral("METADATA"))) {
            Zy::SymbolTable globals;
            globals.parseHeaderText(*header);
            if (const long v = globals.lookup(Zy::String(name)); v != -1)
                return int(v);
        }
    }
    // Reached also when the window has no module, so captions work for such dialogs too.
    return idByCaption(window, name);
}

std::int32_t dialogContextToken(QWidget *window)
{
    Zy::DlgTemplate tmpl;
    const Zy::Module *module = nullptr;
    // Only a numbered template within 1 to 0xFFFF gives a token; any other window, including one
    // that is neither dialog nor page, gives 0.
    if (templateOf(window, &tmpl, &module) && tmpl.number >= 1 && tmpl.number <= 0xFFFF)
        return tmpl.number;
    return 0; // no context help ids on this platform
}

QString dialogContextKey(QWidget *window)
{
    Zy::DlgTemplate tmpl;
    const Zy::Module *module = nullptr;
    // A template name wins over the title. A dialog known only by number falls through to its
    // title, which can change at run time, so such a key is not fixed.
    if (templateOf(window, &tmpl, &module) && !tmpl.name.toQString().isEmpty())
        return tmpl.name.toQString();
    if (auto *dlg = qobject_cast<Zy::DlgBase *>(window))
        return dlg->windowTitle();
    if (Zy::PropBase *page = Zy::PropBase::ofWindow(window))
        return page->getCaption().toQString();
    return QString();
}

// The dialog itself is tested first, and the sheet nearest to it is found before any nested
// deeper. Child windows are not entered, so a sheet in another dialog opened from this one is not
// taken.
Zy::PropertySheet *findPropertySheet(QWidget *dialog)
{
    if (!dialog)
        return nullptr;
    QQueue<QWidget *> queue;
    queue.enqueue(dialog);
    while (!queue.isEmpty()) {
        QWidget *w = queue.dequeue();
        if (Zy::PropertySheet *sheet = Zy::PropertySheet::ofWindow(w))
            return sheet;
        for (QObject *child : w->children())
            if (auto *cw = qobject_cast<QWidget *>(child); cw && !cw->isWindow())
                queue.enqueue(cw);
    }
    return nullptr;
}

// Climbs from the page's parent, so the innermost enclosing sheet is returned. A null page gives
// null, which lets callers pass on an unchecked window.
Zy::PropertySheet *pageSheet(QWidget *page)
{
    for (QWidget *w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
        if (Zy::PropertySheet *sheet = Zy::PropertySheet::ofWindow(w))
            return sheet;
    return nullptr;
}

HRESULT pressButton(QWidget *window, int id)
{
    auto *button = qobject_cast<QAbstractButton *>(Zy::findControl(window, id));
    // Visibility is judged relative to the window passed in. For a dialog, a button on a page
    // hidden behind another is refused; for the page itself, the same button counts as visible,
    // because nothing above the page is considered.
    if (!button || button == window || !button->isEnabled() || !button->isVisibleTo(window))
        return E_FAIL;
    window->activateWindow();
    // click() runs the button's handlers before it returns, and these may close the dialog, so the
    // window must not be touched after this line.
    button->click();
    return S_OK;
}

// Hidden dialogs are skipped, as is the main window, which could itself be built on DlgBase.
std::vector<Zy::DlgBase *> openDialogs()
{
    QWidget *main = mainWindow();
    std::vector<Zy::DlgBase *> dialogs;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dlg = qobject_cast<Zy::DlgBase *>(w); dlg && w != main && w->isVisible())
            dialogs.push_back(dlg);
    // The window system's stacking is not known here: newest window first
    // (the order windows were made), the active dialog in front.
    const QWindowList order = QGuiApplication::topLevelWindows();
    // With 3 windows at positions 0, 1 and 2 the ranks are 3, 2 and 1, so the newest sorts first;
    // the active dialog's -1 puts it before them all. A dialog whose window handle is not in the
    // list has position -1, hence rank 4, and goes last.
    auto rank = [&](Zy::DlgBase *d) {
        if (d == QApplication::activeWindow())
            return qsizetype(-1);
        return order.size() - order.indexOf(d->windowHandle());
    };
    std::stable_sort(dialogs.begin(), dialogs.end(), [&](Zy::DlgBase *a, Zy::DlgBase *b) { return rank(a) < rank(b); });
    return dialogs;
}

// ---- CoDialogControl

HRESULT CoDialogControl::getControl(IDialogControl **out, QWidget *dialog, int id)
{
    if (!out || !dialog)
        return E_INVALIDARG;
    *out = nullptr;
    // An id can come from a symbol that has no control in this dialog, so a missing widget is an
    // ordinary outcome here. The dialog itself is no control of its own.
    QWidget *child = Zy::findControl(dialog, id);
    if (!child || child == dialog)
        return E_FAIL;
    ComPtr<IDialogControl> wrapper;
    // The smart pointer holds the new reference until detach() passes it to the caller, so a
    // failing bind() releases the wrapper and leaves the out value null.
    if (const HRESULT h = getObject(child, wrapper.put()); FAILED(h))
        return h;
    if (const HRESULT h = static_cast<CoDialogControl *>(wrapper.get())->bind(dialog, id); FAILED(h))
        return h;
    *out = wrapper.detach();
    return S_OK;
}

// Ties a wrapper to its dialog. Until this has succeeded control() returns null, and the wrapper's
// property calls answer E_FAIL.
HRESULT CoDialogControl::bind(QWidget *dialog, int id)
{
    if (id == -1)
        return E_INVALIDARG;
    // The widget is looked up again to make sure that id, dialog and the wrapper's own window all
    // mean the same control.
    QWidget *child = Zy::findControl(dialog, id);
    if (!child || controlIdOf(child) != id || child != getWindow())
        return E_FAIL;
    m_dialog = dialog;
    m_id = id;
    return S_OK;
}

QWidget *CoDialogControl::control()
{
    // m_dialog is a QPointer and turns null when the dialog is destroyed, so the wrapper stops
    // working with its dialog.
    QWidget *w = getWindow();
    return w && m_dialog ? w : nullptr;
}

HRESULT CoDialogControl::get_Check(VARIANT_BOOL *value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    if (!value)
        return E_INVALIDARG;
    bool ticked = false;
    // QCheckBox::isChecked() is also true in the indeterminate state, so a check box has to be
    // asked for its full state. A control that is no button reads as not ticked.
    if (auto *box = qobject_cast<QCheckBox *>(w))
        ticked = box->checkState() == Qt::Checked; // indeterminate counts as not ticked
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        ticked = b->isChecked();
    *value = answerBool(ticked);
    return S_OK;
}

HRESULT CoDialogControl::put_Check(VARIANT_BOOL value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    // Any nonzero value ticks. setChecked() still emits toggled() on a change, but not clicked().
    // A control that is no button is left as it is and the call succeeds.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setChecked(value != 0); // no click reaches the dialog
    return S_OK;
}

HRESULT CoDialogControl::get_Text(BSTR *value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    if (!value)
        return E_INVALIDARG;
    const QString text = controlText(w);
    // An empty text is answered like a missing control, so a client cannot tell the two apart by
    // the result code.
    if (text.isEmpty())
        return E_FAIL;
    return answerString(text, value);
}

HRESULT CoDialogControl::put_Text(BSTR value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    // A null result is not needed to detect failure: S_OK comes only from Done, and after a
    // refusal the control still shows its former content.
    return resultOf(setControlText(w, stringOf(value)));
}

HRESULT CoDialogControl::get_Number(std::int32_t *value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    if (!value)
        return E_INVALIDARG;
    // A spin box's number is its value when that is whole ("7.0" reads 7).
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w); s && spinRange(s)) {
        // spinRange() has already shown that the box is one of these two classes, which is what
        // allows the static cast in the other branch.
        const double v = qobject_cast<QDoubleSpinBox *>(s) ? static_cast<QDoubleSpinBox *>(s)->value()
                                                           : double(static_cast<QSpinBox *>(s)->value());
        // A fraction such as 7.5 fails instead of being cut to 7. The limits matter for a
        // QDoubleSpinBox, whose value can lie outside 32 bits, where the cast would be undefined.
        if (v != std::floor(v) || v < double(std::numeric_limits<std::int32_t>::min())
            || v > double(std::numeric_limits<std::int32_t>::max()))
            return E_FAIL;
        *value = std::int32_t(v);
        return S_OK;
    }
    const QString text = controlText(w).trimmed();
    bool ok = false;
    // Unsigned is tried first so that the full 32-bit range can be read: "4294967295" is accepted
    // and arrives as -1. A text with more than the number, such as "7 items", fails both
    // conversions.
    if (const uint u = text.toUInt(&ok); ok) {
        *value = std::int32_t(u);
        return S_OK;
    }
    // Reached for negative texts such as "-5", which the unsigned conversion rejects.
    if (const int s = text.toInt(&ok); ok) {
        *value = s;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CoDialogControl::put_Number(std::int32_t value)
{
    QWidget *w = control();
    if (!w)
        return E_FAIL;
    // A spin box gets the number directly, so neither its locale nor its prefix and suffix play a
    // part.
    if (auto *s = qobject_cast<QAbstractSpinBox *>(w); s && spinRange(s))
        return setSpinValue(s, double(value)) ? S_OK : E_INVALIDARG;
    // Other controls get the decimal text under the rules of setControlText: on a drop-down list
    // holding "10" and "25", the number 1 chooses "10", the single entry that begins with it.
    return resultOf(setControlText(w, QString::number(value)));
}

HRESULT CoDialogControl::InterfaceSupportsErrorInfo(const IID &riid) { return supportsErrorInfo<IDialogControl>(riid); }

const SchemaTable<IDialogControl> &CoDialogControl::schemaTable()
{
    // Maps the names clients use to interface methods; a getter and a setter under one name form a
    // read-write property. The table is built on the first call and shared by all instances.
    static const SchemaTable<IDialogControl> t = SchemaTable<IDialogControl>()
                                                     .get("Check", &IDialogControl::get_Check)
                                                     .put("Check", &IDialogControl::put_Check)
                                                     .get("Text", &IDialogControl::get_Text)
                                                     .put("Text", &IDialogControl::put_Text)
                                                     .get("Number", &IDialogControl::get_Number)
                                                     .put("Number", &IDialogControl::put_Number);
    return t;
}

// ---- CoDialogControls

HRESULT CoDialogControls::get_item(BSTR id, IDialogControl **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    QWidget *w = getWindow();
    if (!w)
        return E_FAIL;
    // The name is resolved against the live window on each request, so a caption changed at run
    // time is found under its new text.
    const int resolved = resolveDialogControlId(w, stringOf(id));
    if (resolved == -1)
        return E_FAIL;
    return CoDialogControl::getControl(object, w, resolved);
}

HRESULT CoDialogControls::InterfaceSupportsErrorInfo(const IID &riid) { return supportsErrorInfo<IDialogControls>(riid); }

const SchemaTable<IDialogControls> &CoDialogControls::schemaTable()
{
    static const SchemaTable<IDialogControls> t = SchemaTable<IDialogControls>().get("item", &IDialogControls::get_item);
    return t;
}

// ---- CoDialogPage

HRESULT CoDialogPage::ScreenshotToClipboard(VARIANT_BOOL bFrame)
{
    QWidget *page = getWindow();
    Zy::PropertySheet *sheet = pageSheet(page);
    Zy::PropBase *base = Zy::PropBase::ofWindow(page);
    if (!page || !sheet || !base)
        return E_FAIL;
    // The page's position in the list is the index SetActivePage() expects. The page has to be in
    // front before it is captured, and it stays the active one afterwards.
    const auto &pages = sheet->pages();
    sheet->SetActivePage(int(std::find(pages.begin(), pages.end(), base) - pages.begin()));
    // With a frame the capture covers the tab widget, which includes the tabs, but not the dialog
    // around it.
    return screenshotWindowToClipboard(bFrame ? static_cast<QWidget *>(sheet->tabWidget()) : page, false);
}

HRESULT CoDialogPage::get_Dialog(IDialog **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    QWidget *page = getWindow();
    if (!page)
        return E_FAIL;
    // The nearest enclosing DlgBase is the page's dialog. The climb starts at the parent, so the
    // page is never taken for its own dialog.
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget())
        if (auto *dlg = qobject_cast<Zy::DlgBase *>(w))
            return CoDialog::getObject(dlg, object);
    return E_FAIL;
}

HRESULT CoDialogPage::get_ContextToken(std::int32_t *token)
{
    if (!token)
        return E_INVALIDARG;
    QWidget *page = getWindow();
    if (!page)
        return E_FAIL;
    *token = dialogContextToken(page);
    return S_OK;
}

HRESULT CoDialogPage::get_ContextKey(BSTR *key)
{
    if (!key)
        return E_INVALIDARG;
    QWidget *page = getWindow();
    if (!page)
        return E_FAIL;
    return answerString(dialogContextKey(page), key);
}

HRESULT CoDialogPage::ExecuteButton(BSTR ctrl)
{
    if (!ctrl)
        return E_INVALIDARG;
    QWidget *page = getWindow();
    if (!page)
        return E_FAIL;
    // The name is resolved with the page's own template and module, which can differ from those of
    // the dialog around it.
    const int id = resolveDialogControlId(page, stringOf(ctrl));
    return id >= 0 ? pressButton(page, id) : E_FAIL;
}

HRESULT CoDialogPage::get_DialogControls(IDialogControls **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    QWidget *page = getWindow();
    if (!page)
        return E_FAIL;
    return CoDialogControls::getObject(page, object);
}

HRESULT CoDialogPage::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IDialogPage, IScreenshot>(riid);
}

const SchemaTable<DialogPageItf> &CoDialogPage::schemaTable()
{
    static const SchemaTable<DialogPageItf> t = SchemaTable<DialogPageItf>()
                                                    .method("ScreenshotToClipboard", &IScreenshot::ScreenshotToClipboard)
                                                    .get("Dialog", &IDialogPage::get_Dialog)
                                                    .get("ContextToken", &IDialogPage::get_ContextToken)
                                                    .get("ContextKey", &IDialogPage::get_ContextKey)
                                                    .method("ExecuteButton", &IDialogPage::ExecuteButton)
                                                    .get("DialogControls", &IDialogPage::get_DialogControls);
    return t;
}

// ---- CoDialogPageList

Zy::PropertySheet *CoDialogPageList::sheet() { return Zy::PropertySheet::ofWindow(getWindow()); }

HRESULT CoDialogPageList::GetEnumerator(IDialogPageEnumerator **enumerator)
{
    return newEnumerator<CoDialogPageEnumerator>(this, enumerator);
}

HRESULT CoDialogPageList::get_Count(std::int32_t *count)
{
    if (!count)
        return E_INVALIDARG;
    // A list without a sheet counts 0 pages and still succeeds, so clients can loop over it
    // without a special case.
    Zy::PropertySheet *s = sheet();
    *count = s ? s->GetPageCount() : 0;
    return S_OK;
}

HRESULT CoDialogPageList::get_item(std::int32_t index, IDialogPage **item)
{
    std::int32_t count = 0;
    // The result can be ignored: the only failure is a null pointer, and this one is local.
    // Without a sheet the count stays 0, so every index is refused as E_INVALIDARG.
    get_Count(&count);
    if (!item || index < 0 || index >= count)
        return E_INVALIDARG;
    *item = nullptr;
    Zy::PropertySheet *s = sheet();
    Zy::PropBase *page = s ? s->GetPage(index) : nullptr;
    if (!page)
        return E_FAIL;
    // A wrapper needs a window, and a page that was never shown may not have one yet.
    if (!page->hasWindow()) {
        // The active index must be read before the switch, or there would be nothing to return to.
        const int previous = s->GetActiveIndex();
        s->SetActivePage(index);
        s->SetActivePage(previous);
    }
    // Tested again because showing the page may not have produced a window.
    if (!page->hasWindow())
        return E_FAIL;
    return CoDialogPage::getObject(page->window(), item);
}

HRESULT CoDialogPageList::InterfaceSupportsErrorInfo(const IID &riid) { return supportsErrorInfo<IDialogPageList>(riid); }

const SchemaTable<IDialogPageList> &CoDialogPageList::schemaTable()
{
    static const SchemaTable<IDialogPageList> t = SchemaTable<IDialogPageList>()
                                                      .method("GetEnumerator", &IDialogPageList::GetEnumerator)
                                                      .get("item", &IDialogPageList::get_item)
                                                      .get("Count", &IDialogPageList::get_Count);
    return t;
}

// ---- CoDialog

Zy::PropertySheet *CoDialog::sheet() { return findPropertySheet(getWindow()); }

HRESULT CoDialog::get_ObjectPath(BSTR *path)
{
    if (!path)
        return E_INVALIDARG;
    Zy::DlgBase *dlg = getWindow();
    // A dialog need not belong to an object; without one there is no path and the call fails.
    Zy::Object *object = dlg ? dlg->getObject() : nullptr;
    if (!object)
        return E_FAIL;
    return answerString(object->inqObjPath().toQString(), path);
}

HRESULT CoDialog::get_ContextToken(std::int32_t *token)
{
    if (!token)
        return E_INVALIDARG;
    Zy::DlgBase *dlg = getWindow();
    if (!dlg)
        return E_FAIL;
    *token = dialogContextToken(dlg);
    return S_OK;
}

HRESULT CoDialog::get_ContextKey(BSTR *key)
{
    if (!key)
        return E_INVALIDARG;
    Zy::DlgBase *dlg = getWindow();
    if (!dlg)
        return E_FAIL;
    return answerString(dialogContextKey(dlg), key);
}

HRESULT CoDialog::get_ActiveDialogPageIndex(std::int32_t *index)
{
    if (!index)
        return E_INVALIDARG;
    // The sheet is searched for on each call and not remembered, so one added or removed while the
    // dialog is open is taken into account.
    Zy::PropertySheet *s = sheet();
    if (!s)
        return E_FAIL;
    *index = s->GetActiveIndex();
    return S_OK;
}

HRESULT CoDialog::put_ActiveDialogPageIndex(std::int32_t index)
{
    Zy::PropertySheet *s = sheet();
    // The index is not checked here; SetActivePage() reports whether it took it, and a refusal
    // becomes E_FAIL.
    return s && s->SetActivePage(index) ? S_OK : E_FAIL;
}

HRESULT CoDialog::get_ActiveDialogPage(IDialogPage **page)
{
    if (!page)
        return E_INVALIDARG;
    *page = nullptr;
    Zy::PropertySheet *s = sheet();
    Zy::PropBase *active = s ? s->GetPage(s->GetActiveIndex()) : nullptr;
    // Unlike the page list's get_item, this does not make a missing window; it fails instead.
    if (!active || !active->hasWindow())
        return E_FAIL;
    return CoDialogPage::getObject(active->window(), page);
}

HRESULT CoDialog::put_ActiveDialogPage(IDialogPage *page)
{
    // Only a page wrapper of this class can name a window here. A null page or another
    // implementation of the interface gives a null wrapper and ends in E_FAIL.
    auto *wrapper = dynamic_cast<CoDialogPage *>(page);
    QWidget *pageWindow = wrapper ? wrapper->getWindow() : nullptr;
    Zy::PropertySheet *s = sheet();
    // The page must lie in this dialog's own sheet; a page taken from another open dialog is
    // refused.
    if (!pageWindow || !s || pageSheet(pageWindow) != s)
        return E_FAIL;
    const auto &pages = s->pages();
    const auto it = std::find(pages.begin(), pages.end(), Zy::PropBase::ofWindow(pageWindow));
    if (it == pages.end())
        return E_FAIL;
    return s->SetActivePage(int(it - pages.begin())) ? S_OK : E_FAIL;
}

HRESULT CoDialog::get_DialogPages(IDialogPageList **list)
{
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    if (!getWindow())
        return E_FAIL;
    Zy::PropertySheet *s = sheet();
    // A dialog without a sheet is no error: the list is requested for a null tab widget, and such
    // a list has no pages.
    return CoDialogPageList::getObject(s ? s->tabWidget() : nullptr, list);
}

HRESULT CoDialog::ExecuteButton(BSTR ctrl)
{
    if (!ctrl)
        return E_INVALIDARG;
    Zy::DlgBase *dlg = getWindow();
    if (!dlg)
        return E_FAIL;
    const int id = resolveDialogControlId(dlg, stringOf(ctrl));
    // Once the name resolves on the dialog, the outcome is final: a button that is disabled,
    // hidden or absent fails here and the page is not tried.
    if (id >= 0)
        return pressButton(dlg, id);
    ComPtr<IDialogPage> page;
    // A name unknown to the dialog may still be a symbol of the active page's module. Without a
    // sheet or an active page the failure from here is what the client gets.
    if (const HRESULT h = get_ActiveDialogPage(page.put()); FAILED(h))
        return h;
    return page->ExecuteButton(ctrl);
}

HRESULT CoDialog::get_DialogControls(IDialogControls **object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    Zy::DlgBase *dlg = getWindow();
    if (!dlg)
        return E_FAIL;
    return CoDialogControls::getObject(dlg, object);
}

HRESULT CoDialog::InterfaceSupportsErrorInfo(const IID &riid)
{
    return supportsErrorInfo<IDialog, IWindow, IScreenshot>(riid);
}

const SchemaTable<DialogItf> &CoDialog::schemaTable()
{
    // The table is filled inside a lambda because bindWindowMembers() first adds the members
    // shared by window wrappers to a named table, and the dialog's own entries are chained onto
    // its result.
    static const SchemaTable<DialogItf> t = [] {
        SchemaTable<DialogItf> s;
        DialogItf::bindWindowMembers(s)
            .get("ObjectPath", &IDialog::get_ObjectPath)
            .get("ContextToken", &IDialog::get_ContextToken)
            .get("ContextKey", &IDialog::get_ContextKey)
            .get("ActiveDialogPageIndex", &IDialog::get_ActiveDialogPageIndex)
            .put("ActiveDialogPageIndex", &IDialog::put_ActiveDialogPageIndex)
            .get("ActiveDialogPage", &IDialog::get_ActiveDialogPage)
            .put("ActiveDialogPage", &IDialog::put_ActiveDialogPage)
            .get("DialogPages", &IDialog::get_DialogPages)
            .method("ExecuteButton", &IDialog::ExecuteButton)
            .get("DialogControls", &IDialog::get_DialogControls);
        return s;
    }();
    return t;
}

// ---- CoDialogList

HRESULT CoDialogList::GetEnumerator(IDialogEnumerator **enumerator)
{
    return newEnumerator<CoDialogEnumerator>(this, enumerator);
}

HRESULT CoDialogList::get_Count(std::int32_t *count)
{
    if (!count)
        return E_INVALIDARG;
    // Without a main window the list fails rather than reporting 0 dialogs; get_item passes that
    // failure on before it looks at its own arguments.
    if (!mainWindow())
        return E_FAIL;
    *count = std::int32_t(openDialogs().size());
    return S_OK;
}

HRESULT CoDialogList::get_item(std::int32_t index, IDialog **item)
{
    std::int32_t count = 0;
    if (const HRESULT h = get_Count(&count); FAILED(h))
        return h;
    if (!item || index < 0 || index >= count)
        return E_INVALIDARG;
    *item = nullptr;
    // This is a second snapshot, separate from the one counted above, so the index is tested again
    // before use. Positions follow the current order: activating another dialog moves it to 0, and
    // an index kept by a client can then mean a different dialog.
    const std::vector<Zy::DlgBase *> dialogs = openDialogs();
    if (std::size_t(index) >= dialogs.size())
        return E_FAIL;
    return CoDialog::getObject(dialogs[std::size_t(index)], item);
}

HRESULT CoDialogList::InterfaceSupportsErrorInfo(const IID &riid) { return supportsErrorInfo<IDialogList>(riid); }

const SchemaTable<IDialogList> &CoDialogList::schemaTable()
{
    static const SchemaTable<IDialogList> t = SchemaTable<IDialogList>()
                                                  .method("GetEnumerator", &IDialogList::GetEnumerator)
                                                  .get("item", &IDialogList::get_item)
                                                  .get("Count", &IDialogList::get_Count);
    return t;
}

} // namespace Automation
