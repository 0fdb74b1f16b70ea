/*
 * Moves values between a dialog's variables and its widgets, one call per control, with m_save
 * choosing the direction: set, the widget is read into the variable; clear, the variable is shown
 * in the widget. Widgets are found by their id written in decimal as the object name, and a
 * missing or unsuitable one leaves the variable as it was. The first entry that cannot be
 * converted goes to fail, whose flag makes the later calls return at once, so the user gets one
 * message and the remaining variables keep their values.
 */
#include "DataExchange.h"

#include "MessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVariant>
#include <QWidget>

#include <limits>

namespace Zyv4m8p0i23502t0 {

QWidget *findControl(QWidget *root, int id)
{
    if (!root)
        return nullptr;
    const QString name = QString::number(id);
    // findChild looks at descendants only, so the root has to be compared separately.
    if (root->objectName() == name)
        return root;
    return root->findChild<QWidget *>(name);
}

QWidget *DataExchange::control(int id) const
{
    return findControl(m_root, id);
}

void DataExchange::fail(int id, const String &message)
{
    m_failed = true;
    SyncMessageBox(message, String(), MB_OK | MB_ICONEXCLAMATION, m_root);
    if (QWidget *w = control(id))
        w->setFocus();
}

void DataExchange::text(int id, String &value)
{
    if (m_failed)
        return;
    QWidget *w = control(id);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        // Setting equal text again would still move the caret to the end and clear the undo
        // history, so it is skipped.
        if (m_save)
            value = String(e->text());
        else if (e->text() != value.toQString())
            e->setText(value);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        if (m_save)
            value = String(l->text());
        else
            l->setText(value);
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (m_save)
            value = String(b->text());
        else
            b->setText(value);
    }
}

void DataExchange::integer(int id, int &value)
{
    // Works on a 64-bit copy so that an entry too large for int is caught instead of cut:
    // 3000000000 parses, fails the range test below, and `value` stays unchanged.
    int64_t wide = value;
    integer(id, wide);
    if (!m_save || m_failed || wide == value)
        return;
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return fail(id, String(u"Please enter an integer."));
    value = int(wide);
}

void DataExchange::integer(int id, int64_t &value)
{
    if (m_failed)
        return;
    auto *e = qobject_cast<QLineEdit *>(control(id));
    if (!e)
        return;
    if (!m_save) {
        const QString t = QString::number(value);
        if (e->text() != t)
            e->setText(t);
        return;
    }
    bool ok = false;
    const qlonglong v = e->text().trimmed().toLongLong(&ok);
    // Empty text fails here too, so a blank field is refused rather than read as 0.
    if (!ok)
        return fail(id, String(u"Please enter an integer."));
    value = v;
}

void DataExchange::comboIndex(int id, int &value)
{
    if (m_failed)
        return;
    auto *c = qobject_cast<QComboBox *>(control(id));
    if (!c)
        return;
    // Gives -1 when no entry is selected; in the other direction an index outside the list clears
    // the selection.
    if (m_save)
        value = c->currentIndex();
    else
        c->setCurrentIndex(value >= 0 && value < c->count() ? value : -1);
}

void DataExchange::number(int id, double &value, int decimals)
{
    if (m_failed)
        return;
    auto *e = qobject_cast<QLineEdit *>(control(id));
    if (!e)
        return;
    // The widget remembers both the text shown and the exact value behind it, so rounding for
    // display loses nothing: 2.34567 with 2 decimals shows 2.35, and saving the unedited field
    // gives back 2.34567.
    static const char *const kShown = "zyShownNumber", *const kExact = "zyExactNumber";
    if (!m_save) {
        // Never in exponent form; without `decimals` the shortest text that
        // reads back as the value.
        QString t;
        if (decimals < 0) {
            t = QString::number(value, 'f', QLocale::FloatingPointShortest);
        } else {
            t = QString::number(value, 'f', decimals);
            // Only zeros after a decimal point may go: 2.500 becomes 2.5 and 2.000 becomes 2,
            // while 100 shown with 0 decimals must keep its zeros.
            if (t.contains(QLatin1Char('.'))) {
                while (t.endsWith(QLatin1Char('0')))
                    t.chop(1);
                if (t.endsWith(QLatin1Char('.')))
                    t.chop(1);
            }
            // A small negative value can round to this: -0.001 with 2 decimals gives -0.00,
            // trimmed to -0.
            if (t == QLatin1String("-0"))
                t = QStringLiteral("0");
        }
        e->setProperty(kShown, t);
        e->setProperty(kExact, value);
        if (e->text() != t)
            e->setText(t);
        return;
    }
    // Without the isValid test, an empty field that was never filled from a variable would match
    // the missing property's empty string and be saved as 0.
    if (e->property(kShown).isValid() && e->text() == e->property(kShown).toString()) {
        value = e->property(kExact).toDouble();
        return;
    }
    bool ok = false;
    const double v = String(e->text()).toDouble(&ok);
    if (!ok)
        return fail(id, String(u"Please enter a number."));
    value = v;
}

void DataExchange::check(int id, int &value)
{
    if (m_failed)
        return;
    if (auto *b = qobject_cast<QAbstractButton *>(control(id))) {
        if (m_save)
            value = b->isChecked() ? 1 : 0;
        else
            b->setChecked(value != 0);
    }
}

void DataExchange::check(int id, bool &value)
{
    int v = value ? 1 : 0;
    check(id, v);
    // Copied back only after a successful save, so showing a value never writes to the variable.
    if (m_save && !m_failed)
        value = v != 0;
}

void DataExchange::radio(int firstId, int &value)
{
    if (m_failed)
        return;
    int index = 0;
    int found = -1;
    // The group is the run of consecutive ids from firstId and ends at the first id without a
    // button. With buttons 100, 101 and 102 and the second one checked, saving gives 1.
    while (auto *b = qobject_cast<QAbstractButton *>(control(firstId + index))) {
        if (m_save) {
            if (b->isChecked() && found < 0)
                found = index;
        } else {
            b->setChecked(index == value);
        }
        ++index;
    }
    // With buttons but none checked the result is -1; with no button at all `value` is kept.
    if (m_save && index > 0)
        value = found;
}

} // namespace Zyv4m8p0i23502t0
