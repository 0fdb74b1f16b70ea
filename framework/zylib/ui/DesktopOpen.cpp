#include "DesktopOpen.h"

#include <zybase/QueuedCall.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/GenericFunctor.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace Zyv4m8p0i23502t0 {

namespace {

// Requests whose end is still to be heard.
std::atomic<int> g_pending{0};

// Tells of a failure (when `failed` is given) on the user-interface thread;
// the request is over once it was told.
void tellFailure(std::function<void()> failed)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!failed || !app || !invokeQueued(app, [failed = std::move(failed)] {
            failed();
            --g_pending;
        }))
        --g_pending;
}

// Starts `program` with `argument` and lets it run on its own: a shell that
// puts it in the background and ends at once (and is waited for here), so
// nothing is left to wait for. posix_spawn shares this process's memory
// until the new one runs instead of copying it as fork does: the other
// threads go on meanwhile without a fault for every page they write. The
// argument is handed over as an argument, never as part of the shell's text.
// The opener's exit status, once it ends, is written as a line to the pipe
// whose reading end is answered (-1: it could not be started): an opener
// that finds nothing to show the page with ends with a status of its own
// ("no method available"), which the shell's status does not tell. Nothing
// the opener starts inherits the pipe, so a browser it waits for does not
// hold it open.
int startOnItsOwn(const QString &program, const QString &argument)
{
    const QByteArray path = QFile::encodeName(program), arg = argument.toUtf8();
    char shell[] = "/bin/sh", dashC[] = "-c", script[] = "{ \"$0\" \"$1\" 3>&-; echo $? >&3; } & exit 0";
    char *argv[] = {shell, dashC, script, const_cast<char *>(path.constData()), const_cast<char *>(arg.constData()),
                    nullptr};
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&files) != 0) {
        ::close(status[0]);
        ::close(status[1]);
        return -1;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&files);
        ::close(status[0]);
        ::close(status[1]);
        return -1;
    }
    posix_spawn_file_actions_adddup2(&files, status[1], 3);
    // The new program starts with no signal blocked and the default actions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, shell, &files, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    ::close(status[1]);
    if (r != 0) {
        ::close(status[0]);
        return -1;
    }
    int shellStatus = 0;
    while (waitpid(pid, &shellStatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(shellStatus) || WEXITSTATUS(shellStatus) != 0) {
        ::close(status[0]);
        return -1;
    }
    return status[0];
}

// Reads the opener's status from `fd` on the user-interface thread when it
// comes (the opener may run as long as the browser it started), and calls
// `failed` when the opener ended with another status than 0. Closes `fd`.
void watchOpener(int fd, std::function<void()> failed)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !invokeQueued(app, [fd, app, failed = std::move(failed)] {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, failed] {
            notifier->setEnabled(false);
            char line[16] = {};
            ssize_t n = -1;
            do {
                n = ::read(fd, line, sizeof line - 1);
            } while (n < 0 && errno == EINTR);
            ::close(fd);
            notifier->deleteLater();
            // No line: the opener was ended from outside before its end, and said nothing.
            if (n > 0 && std::atoi(line) != 0)
                tellFailure(failed);
            else
                --g_pending;
        });
    })) {
        ::close(fd);
        --g_pending;
    }
}

} // namespace

void openOnDesktop(const QString &localFile, std::function<void()> failed)
{
    // One thread for every request, in order; it ends with the program.
    static FunctorThread opener(String(u"Desktop opener"));
    const QString url = QString::fromLatin1(QUrl::fromLocalFile(localFile).toEncoded());
    auto start = [url, failed = std::move(failed)] {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!program.isEmpty()) {
            if (const int status = startOnItsOwn(program, url); status >= 0) {
                watchOpener(status, failed);
                return;
            }
        }
        tellFailure(failed);
    };
    ++g_pending;
    if (!opener.queue(makeFunctor(start), false))
        start(); // the program is ending
}

bool openOnDesktopPending()
{
    return g_pending.load() > 0;
}

} // namespace Zyv4m8p0i23502t0
