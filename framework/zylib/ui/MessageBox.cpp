#include "MessageBox.h"

#include <zybase/Log.h>

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

std::mutex g_mutex;
MessageBoxResponder g_responder;

bool autoReply()
{
    const char *v = std::getenv("ZY_MESSAGEBOX_AUTOREPLY");
    return v && *v && *v != '0';
}

} // namespace

int defaultMessageBoxAnswer(unsigned type)
{
    const bool second = (type & MB_DEFBUTTON2) != 0;
    switch (type & 0xF) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    case MB_YESNO: return second ? IDNO : IDYES;
    default: return IDOK;
    }
}

MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder)
{
    std::lock_guard lock(g_mutex);
    std::swap(g_responder, responder);
    return responder;
}

int SyncMessageBox(const String &text, const String &title, unsigned type, QWidget *parent)
{
    Log::write(Log::Warning, "MessageBox", __LINE__,
               QStringLiteral("MessageBox \"%1\": %2").arg(title.toQString(), text.toQString()));
    MessageBoxResponder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_responder;
    }
    if (responder)
        return responder(text, title, type);
    if (autoReply() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return defaultMessageBoxAnswer(type);

    QMessageBox box(parent);
    box.setWindowTitle(title.toQString());
    box.setText(text.toQString());
    switch (type & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Btn { QMessageBox::StandardButton qt; int id; };
    std::vector<Btn> buttons;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons set;
    for (const Btn &b : buttons)
        set |= b.qt;
    box.setStandardButtons(set);
    const int def = defaultMessageBoxAnswer(type);
    for (const Btn &b : buttons)
        if (b.id == def)
            box.setDefaultButton(b.qt);
    const int clicked = box.exec();
    for (const Btn &b : buttons)
        if (b.qt == clicked)
            return b.id;
    // Closed with the window's close button: cancel where there is one.
    for (const Btn &b : buttons)
        if (b.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? IDOK : IDNO;
}

} // namespace Zyv4m8p0i23502t0
