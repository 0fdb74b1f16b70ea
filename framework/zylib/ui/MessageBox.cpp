#include "MessageBox.h"

#include "DlgBaseBlock.h"

#include <zybase/Log.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

namespace {

std::mutex g_mutex;
MessageBoxResponder g_responder;

// Callers on other threads wait here for the user-interface thread's answer.
std::mutex g_waitMutex;
std::condition_variable g_waitCv;

struct PendingBox
{
    bool done = false;
    bool abandoned = false;
    int answer = 0;
};

bool autoReply()
{
    const char *v = std::getenv("ZY_MESSAGEBOX_AUTOREPLY");
    return v && *v && *v != '0';
}

const char *answerName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

int answeredWithoutUser(unsigned type, const char *why)
{
    const int answer = defaultMessageBoxAnswer(type);
    Log::write(Log::Warning, "MessageBox", __LINE__,
               QStringLiteral("MessageBox answered \"%1\" without asking: %2").arg(QLatin1String(answerName(answer)),
                                                                                   QLatin1String(why)));
    return answer;
}

bool onUserInterfaceThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The user-interface thread is gone or going: nobody will show a box.
bool userInterfaceGone()
{
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

// Shows the box on the calling (user-interface) thread.
int showBox(const String &text, const String &title, unsigned type, QWidget *parent)
{
    // The box's loop may run for minutes: threads that wait for a model lock
    // this thread holds must not wait that long.
    ReleaseAllocMain released;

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
    // Closed with the window's close button, or its loop was ended (the
    // program is quitting): cancel where there is one.
    for (const Btn &b : buttons)
        if (b.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? IDOK : IDNO;
}

// Hands the box to the user-interface thread and waits for its answer with
// this thread's model locks released.
int askUserInterfaceThread(const String &text, const String &title, unsigned type)
{
    auto pending = std::make_shared<PendingBox>();
    ReleaseAllocMain released;
    Zy::invokeQueued(
        QCoreApplication::instance(),
        [pending, text, title, type] {
            {
                std::lock_guard lock(g_waitMutex);
                if (pending->abandoned)
                    return;
            }
            const int answer = DlgBaseBlock::isBlocked() ? answeredWithoutUser(type, "dialogs are blocked")
                                                         : showBox(text, title, type, nullptr);
            {
                std::lock_guard lock(g_waitMutex);
                pending->answer = answer;
                pending->done = true;
            }
            g_waitCv.notify_all();
        });

    std::unique_lock lock(g_waitMutex);
    while (!pending->done) {
        if (DlgBaseBlock::isBlocked() || userInterfaceGone()) {
            pending->abandoned = true;
            lock.unlock();
            return answeredWithoutUser(type, DlgBaseBlock::isBlocked() ? "dialogs are blocked"
                                                                       : "the user interface has ended");
        }
        // Blocks made on a thread wake this wait at once; the period bounds
        // how long a caller waits after a block made by a signal handler or
        // after the application object went away.
        g_waitCv.wait_for(lock, std::chrono::milliseconds(200));
    }
    return pending->answer;
}

String applicationTitle()
{
    if (const AppInterface *app = Models::instance()->getAppInterface())
        if (const char16_t *name = app->getAppName(); name && *name)
            return String(name);
    return String(QCoreApplication::applicationName());
}

} // namespace

namespace detail {
void wakeWaitingMessageBoxes()
{
    { std::lock_guard lock(g_waitMutex); }
    g_waitCv.notify_all();
}
} // namespace detail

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
    if (DlgBaseBlock::isBlocked())
        return answeredWithoutUser(type, "dialogs are blocked");
    MessageBoxResponder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_responder;
    }
    if (responder)
        return responder(text, title, type);
    if (autoReply())
        return answeredWithoutUser(type, "ZY_MESSAGEBOX_AUTOREPLY is set");
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || userInterfaceGone())
        return answeredWithoutUser(type, "the program has no user interface");
    if (!onUserInterfaceThread())
        return askUserInterfaceThread(text, title, type);
    return showBox(text, title, type, parent);
}

int SyncMessageBoxUserDecide(const String &text, unsigned type, unsigned extra)
{
    return SyncMessageBox(text, applicationTitle(), type | extra);
}

int SyncMessageBoxUserInform(const String &text, unsigned type, unsigned extra)
{
    return SyncMessageBox(text, applicationTitle(), type | extra);
}

} // namespace Zyv4m8p0i23502t0
