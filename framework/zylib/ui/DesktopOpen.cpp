#include "DesktopOpen.h"

#include <zybase/QueuedCall.h>
#include <zylib/exec/FunctorThread.h>
#include <zylib/exec/GenericFunctor.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Zyv4m8p0i23502t0 {

void openOnDesktop(const QString &localFile, std::function<void()> failed)
{
    // One thread for every request, in order; it ends with the program.
    static FunctorThread opener(String(u"Desktop opener"));
    const QString url = QString::fromLatin1(QUrl::fromLocalFile(localFile).toEncoded());
    auto start = [url, failed = std::move(failed)] {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!program.isEmpty() && QProcess::startDetached(program, {url}))
            return;
        if (failed && QCoreApplication::instance())
            invokeQueued(QCoreApplication::instance(), failed);
    };
    if (!opener.queue(makeFunctor(start), false))
        start(); // the program is ending
}

} // namespace Zyv4m8p0i23502t0
