/*
 * Provides three checks that hand back an empty string when they pass and a description of the
 * fault otherwise, and enters them by name with the framework's unit-test registry. The checks
 * share no state. The endpoint and settings checks look at the user's real environment, while the
 * copy check builds its own source and destination in temporary folders.
 */
#include "FerrimoSelfTests.h"

#include "CFerrimoApp.h"

#include <endpoint/LocalEndpoint.h>
#include <zybase/RegKeys.h>
#include <zylib/app/UnitTest.h>
#include <zylib/exec/TransferJob.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>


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
    CFerrimoApp::destinationFrom(user.queryKey(Zy::String(CFerrimoApp::destinationValue)).toQString(),
                                 machine.queryKey(Zy::String(CFerrimoApp::destinationValue)).toQString(), &problem);
    return problem;
}

QString checkCopy()
{
    QTemporaryDir src, dst;
    if (!src.isValid() || !dst.isValid())
        return QStringLiteral("no temporary folder");
    // The array starts uninitialized because the loop writes each of its 3145728 bytes. Index 1
    // gives 7919 >> 3 = 989, whose low byte is 0xDD, and index 2 gives 0xBB, so shifted or swapped
    // data shows up in the comparison.
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    QDir().mkpath(src.path() + QStringLiteral("/card/Scans"));
    QFile f(src.path() + QStringLiteral("/card/Scans/test.kvs"));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write the test file");
    // Closing flushes the buffered bytes; a copy started earlier could read a shorter file.
    f.close();
    const auto report = Zy::TransferCopier::run(src.path() + QStringLiteral("/card"), dst.path(), {});
    if (!report.complete())
        return report.details();
    QFile copy(report.target + QStringLiteral("/Scans/test.kvs"));
    if (!copy.open(QIODevice::ReadOnly) || copy.readAll() != bytes)
        return QStringLiteral("the copy differs");
    return {};
}

} // namespace

void registerFerrimoSelfTests()
{
    // Function-local statics are constructed on the first call and skipped afterwards, which keeps
    // a repeated call from registering the names twice.
    static Zy::UnitTest::Registration endpoint(Zy::String(u"endpoint"), checkEndpoint);
    static Zy::UnitTest::Registration settings(Zy::String(u"settings"), checkSettings);
    static Zy::UnitTest::Registration copy(Zy::String(u"copy"), checkCopy);
}
