#pragma once
// Builds a dialog or page from a Qt Designer form (.ui) held in a module's
// resources: "<prefix>/dialogs/<NAME>.ui", NAME the template name in upper
// case ("DLGEXPORT"). Controls are named by their control ids ("8221");
// DataExchange and DlgBase::control find them by that name.
//
// Forms are laid out with fixed geometry, like the templates they replace.
// Their numbers are pixels of the font the templates were drawn for (an
// average Latin letter 6 pixels wide, a line 12 high: dialog units at 1.5
// pixels); they are converted with the metrics of the widget's own font, as
// dialog units are, so a larger font gives a larger form. A label, check box,
// radio button or push button whose text is still wider than its box grows to
// its text where its row leaves room.
// Understood: the widget classes QLabel, QLineEdit, QPushButton, QCheckBox,
// QRadioButton, QComboBox (with items), QGroupBox, QFrame, QWidget, QTableWidget
// (a list in rows), QListWidget (with items), QPlainTextEdit and our
// SpinButton; the properties geometry, text, plainText, title, windowTitle,
// checked, enabled, visible, default, readOnly, editable (combo boxes),
// wordWrap, alignment, flat and sortingEnabled; button
// groups (radio buttons of one group are exclusive, others follow their
// parent). Anything else is refused with a message naming it, so a form
// never half-loads unnoticed.
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QWidget;

namespace Zyv4m8p0i23502t0 {

class Module;
class String;

class FormLoader
{
public:
    // Pixels of our font per form pixel, across and down.
    struct Scale
    {
        double x = 1.0;
        double y = 1.0;
    };
    // The conversion for `font`, times scalePercent / 100.
    static Scale scaleFor(const QFont &font, int scalePercent = 100);
    // A form rectangle in pixels of `scale` (edges rounded, so neighbours stay
    // neighbours).
    static QRect toPixels(const QRect &formRect, const Scale &scale);

    // Fills `target` (its title and size included) with the form's widgets,
    // geometry converted for target's font and scaled by scalePercent / 100.
    // False with `error` set when the
    // form is not well formed or uses something not understood; `target`
    // then keeps what it had.
    static bool load(const QByteArray &form, QWidget *target, int scalePercent, QString *error);
    // The size the form's window gets for `font`; empty when the form has none.
    static QSize formSize(const QByteArray &form, const QFont &font, int scalePercent = 100);
    // Grows the controls of `top` whose one-line text is cut, where their row
    // leaves room (load does this; callers that change texts may again).
    static void fitTexts(QWidget *top);
    // The form bytes of template `name` in `module`; empty when it has none.
    static QByteArray find(const Module *module, const String &name);
};

} // namespace Zyv4m8p0i23502t0
