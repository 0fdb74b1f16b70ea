/*
 * Runs the named self-tests and prints their results. Each check returns an empty string for
 * success or a fault text, and runUnitTests picks checks from a table by name, counts those run
 * and those failed, and turns the counts into the exit code. The checks are independent, so a
 * failing one does not keep the later ones from running.
 */
#include "UnitTest.h"

#include "CFerrimoApp.h"

#include <endpoint/LocalEndpoint.h>
#include <zybase/RegKeys.h>
#include <zylib/exec/TransferJob.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

QString checkEndpoint()
{
    QString error;
    if (ZyPlatform::endpointDirectory(&error).isEmpty())
        return error;
    return {};
}

// The settings as the program reads them: the user's value, else the machine's.
QString checkSettings()
{
    const Zy::RegKeys user(Zy::String(CFerrimoApp::settingsPath), Zy::HKEY_CURRENT_USER);
    const Zy::RegKeys machine(Zy::String(CFerrimoApp::settingsPath), Zy::HKEY_LOCAL_MACHINE);
    QString problem;
    // The chosen folder is discarded here; the call is made for the problem text it may fill in,
    // which stays empty for usable settings.
    CFerrimoApp::destinationFrom(user.queryKey(Zy::String(CFerrimoApp::destinationValue)).toQString(),
                                 machine.queryKey(Zy::String(CFerrimoApp::destinationValue)).toQString(), &problem);
    return problem;
}

QString checkCopy()
{
    QTemporaryDir src, dst;
    if (!src.isValid() || !dst.isValid())
        return QStringLiteral("no temporary folder");
    // The largest product is about 2.5e10, beyond 32 bits, so the index needs a 64-bit type. The
    // first bytes are 0x00, 0xDD, 0xBB and 0x99.
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    QDir().mkpath(src.path() + QStringLiteral("/card/Scans"));
    QFile f(src.path() + QStringLiteral("/card/Scans/test.kvs"));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write the test file");
    // The data must be on disk before the copier opens the file by its path.
    f.close();
    const auto report = Zy::TransferCopier::run(src.path() + QStringLiteral("/card"), dst.path(), {});
    if (!report.complete())
        return report.details();
    // The copier makes its own folder below the destination, so the path starts from report.target
    // and not from dst.
    QFile copy(report.target + QStringLiteral("/Scans/test.kvs"));
    if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != bytes)
        return QStringLiteral("the copy differs");
    return {};
}

} // namespace

int UnitTest::runUnitTests(const Zy::String &first, const Zy::String &second, const Zy::String &rest)
{
    // Case and surrounding blanks do not matter: " Copy " selects "copy". An empty text becomes
    // the request for the whole table.
    const QString which = first.toQString().trimmed().toLower();
    std::printf("Ferrimo self-test \"%s\" (\"%s\", \"%s\")\n", qPrintable(first.toQString()),
                second.isNil() ? "" : qPrintable(second.toQString()), rest.isNil() ? "" : qPrintable(rest.toQString()));
    const std::pair<const char *, std::function<QString()>> checks[] = {
        {"endpoint", checkEndpoint},
        {"settings", checkSettings},
        {"copy", checkCopy},
    };
    const bool all = which.isEmpty() || which == QLatin1String("all") || which == QLatin1String("*");
    int run = 0, failed = 0;
    for (const auto &[name, check] : checks) {
        if (!all && which != QLatin1String(name))
            continue;
        ++run;
        const QString fault = check();
        if (fault.isEmpty()) {
            std::printf("PASS %s\n", name);
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", name, qPrintable(fault));
        }
    }
    // A misspelt name such as "nosuch" matches no entry and counts as a failure; otherwise a run
    // that checked nothing would answer 0.
    if (run == 0) {
        std::printf("FAIL no check is named \"%s\"\n", qPrintable(which));
        return 1;
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}
