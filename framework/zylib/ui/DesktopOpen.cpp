#include "DesktopOpen.h"

#include <zybase/QueuedCall.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/GenericFunctor.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace Zyv4m8p0i23502t0 {

namespace {

// Starts `program` with `argument` and lets it run on its own: a shell that
// puts it in the background and ends at once (and is waited for here), so
// nothing is left to wait for. posix_spawn shares this process's memory
// until the new one runs instead of copying it as fork does: the other
// threads go on meanwhile without a fault for every page they write. The
// argument is handed over as an argument, never as part of the shell's text.
bool startOnItsOwn(const QString &program, const QString &argument)
{
    const QByteArray path = QFile::encodeName(program), arg = argument.toUtf8();
    char shell[] = "/bin/sh", dashC[] = "-c", script[] = "\"$0\" \"$1\" &";
    char *argv[] = {shell, dashC, script, const_cast<char *>(path.constData()), const_cast<char *>(arg.constData()),
                    nullptr};
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    // The new program starts with no signal blocked and the default actions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, shell, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void openOnDesktop(const QString &localFile, std::function<void()> failed)
{
    // One thread for every request, in order; it ends with the program.
    static FunctorThread opener(String(u"Desktop opener"));
    const QString url = QString::fromLatin1(QUrl::fromLocalFile(localFile).toEncoded());
    auto start = [url, failed = std::move(failed)] {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!program.isEmpty() && startOnItsOwn(program, url))
            return;
        if (failed && QCoreApplication::instance())
            invokeQueued(QCoreApplication::instance(), failed);
    };
    if (!opener.queue(makeFunctor(start), false))
        start(); // the program is ending
}

} // namespace Zyv4m8p0i23502t0
