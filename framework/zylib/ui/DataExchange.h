#pragma once
// Moves values between a dialog's or page's controls and its members, one
// direction per pass: save (controls to members) or load. Controls are found
// by their control id (the widget's object name, see FormLoader). A control
// that does not exist is skipped. A save that meets a text that is not a
// valid integer or number tells the user, puts the focus on that control and
// fails: the remaining exchanges of the pass do nothing and UpdateData
// answers false, so no member takes a half-read value.
#include <zybase/String.h>

#include <cstdint>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class DataExchange
{
public:
    DataExchange(QWidget *root, bool save) : m_root(root), m_save(save) {}

    bool isSave() const { return m_save; }
    bool failed() const { return m_failed; }
    QWidget *root() const { return m_root; }
    // The control `id` below the root, or null.
    QWidget *control(int id) const;

    // Edit or label text.
    void text(int id, String &value);
    // Edit text as a decimal integer (surrounding blanks allowed).
    void integer(int id, int &value);
    void integer(int id, int64_t &value);
    // Edit text as a number; with `decimals` >= 0 shown rounded to that many
    // places (trailing zeros dropped). A shown text left as it was keeps the
    // exact value, so a rounded field changes nothing unless edited.
    void number(int id, double &value, int decimals = -1);
    // Check box: 0 or 1.
    void check(int id, int &value);
    void check(int id, bool &value);
    // Radio group: the buttons firstId, firstId + 1, ... while they exist;
    // value is the index of the checked one, -1 for none.
    void radio(int firstId, int &value);
    // Combo box: the index of the current item (-1: none).
    void comboIndex(int id, int &value);

    // Ends the pass as failed, telling the user `message` about control `id`.
    void fail(int id, const String &message);

private:
    QWidget *m_root;
    bool m_save;
    bool m_failed = false;
};

// Control `id` below `root` (object name = the id's decimal text), or null.
QWidget *findControl(QWidget *root, int id);

} // namespace Zyv4m8p0i23502t0
