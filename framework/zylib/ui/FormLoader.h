#pragma once
// Builds a dialog or page from a Qt Designer form (.ui) held in a module's
// resources: "<prefix>/dialogs/<NAME>.ui", NAME the template name in upper
// case ("DLGEXPORT"). Controls are named by their control ids ("8221");
// DataExchange and DlgBase::control find them by that name.
//
// Forms are laid out with fixed geometry, like the templates they replace.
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
#include <QString>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class Module;
class String;

class FormLoader
{
public:
    // Fills `target` (its title and size included) with the form's widgets,
    // geometry scaled by scalePercent / 100. False with `error` set when the
    // form is not well formed or uses something not understood; `target`
    // then keeps what it had.
    static bool load(const QByteArray &form, QWidget *target, int scalePercent, QString *error);
    // The form bytes of template `name` in `module`; empty when it has none.
    static QByteArray find(const Module *module, const String &name);
};

} // namespace Zyv4m8p0i23502t0
