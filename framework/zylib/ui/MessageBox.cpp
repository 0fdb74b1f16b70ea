#include "MessageBox.h"

#include "DlgBaseBlock.h"

#include <zybase/Log.h>
#include <zylib/app/AppInterface.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Models.h>

#include <zybase/QueuedCall.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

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

// Shows the box on the calling (user-interface) thread; `shown`, when given,
// points at the box while it is up.
int showBox(const String &text, const String &title, unsigned type, QWidget *parent, QPointer<QMessageBox> *shown)
{
    // The box's loop may run for minutes: threads that wait for a model lock
    // this thread holds must not wait that long.
    ReleaseAllocMain released;

    QMessageBox box(parent);
    if (shown)
        *shown = &box;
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
                                                         : showBox(text, title, type, nullptr, nullptr);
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

// SyncMessageBox; on the user-interface thread `shown` points at the box
// while it is up.
int askUser(const String &text, const String &title, unsigned type, QWidget *parent, QPointer<QMessageBox> *shown)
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
    return showBox(text, title, type, parent, shown);
}

// ---- notices: one box at a time, repeats counted

struct Notice
{
    String text;
    unsigned type = MB_OK;
    int repeats = 0; // told again while up or waiting
};

std::mutex g_noticeMutex;
std::deque<Notice> g_notices; // waiting their turn
bool g_noticeUp = false;      // a notice is being shown (user-interface thread)
Notice g_shownNotice;         // that notice
bool g_noticesQueued = false; // a showNotices call is on its way
QPointer<QMessageBox> g_noticeBox; // its box while up (user-interface thread only)

QString repeatedText(int repeats)
{
    return repeats == 1 ? QStringLiteral("(repeated once)") : QStringLiteral("(repeated %1 times)").arg(repeats);
}

String noticeText(const Notice &n)
{
    if (n.repeats == 0)
        return n.text;
    return String(n.text.toQString() + QStringLiteral("\n\n") + repeatedText(n.repeats));
}

// The box up shows the count of the notice it shows.
void refreshNoticeBox()
{
    if (!g_noticeBox)
        return;
    String text;
    {
        std::lock_guard lock(g_noticeMutex);
        text = noticeText(g_shownNotice);
    }
    g_noticeBox->setText(text.toQString());
}

// Shows the waiting notices one after another (user-interface thread). A call
// made while a notice is up (from its box's loop) leaves them to the call
// that shows it.
void showNotices()
{
    {
        std::lock_guard lock(g_noticeMutex);
        g_noticesQueued = false;
        if (g_noticeUp)
            return;
        g_noticeUp = true;
    }
    for (;;) {
        Notice next;
        {
            std::lock_guard lock(g_noticeMutex);
            if (g_notices.empty()) {
                g_noticeUp = false;
                return;
            }
            g_shownNotice = std::move(g_notices.front());
            g_notices.pop_front();
            next = g_shownNotice;
        }
        askUser(noticeText(next), applicationTitle(), next.type, nullptr, &g_noticeBox);
        g_noticeBox = nullptr;
    }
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
    return askUser(text, title, type, parent, nullptr);
}

int SyncMessageBoxUserDecide(const String &text, unsigned type, unsigned extra)
{
    return SyncMessageBox(text, applicationTitle(), type | extra);
}

int SyncMessageBoxUserInform(const String &text, unsigned type, unsigned extra)
{
    return SyncMessageBox(text, applicationTitle(), type | extra);
}

void postMessageBoxNotice(const String &text, unsigned type)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        SyncMessageBox(text, applicationTitle(), type);
        return;
    }
    int repeats = 0;
    bool refresh = false, queue = false;
    {
        std::lock_guard lock(g_noticeMutex);
        const auto same = [&](const Notice &n) { return n.type == type && n.text == text; };
        if (g_noticeUp && same(g_shownNotice)) {
            repeats = ++g_shownNotice.repeats;
            refresh = true;
        } else if (auto it = std::find_if(g_notices.begin(), g_notices.end(), same); it != g_notices.end()) {
            repeats = ++it->repeats;
        } else {
            g_notices.push_back(Notice{text, type, 0});
            queue = !std::exchange(g_noticesQueued, true);
        }
    }
    if (repeats > 0)
        Log::write(Log::Warning, "MessageBox", __LINE__,
                   QStringLiteral("MessageBox notice %1: %2").arg(repeatedText(repeats), text.toQString()));
    if (refresh)
        invokeQueued(app, [] { refreshNoticeBox(); });
    if (queue)
        invokeQueued(app, [] { showNotices(); });
}

void showWaitingMessageBoxNotices()
{
    if (onUserInterfaceThread())
        showNotices();
}

} // namespace Zyv4m8p0i23502t0
