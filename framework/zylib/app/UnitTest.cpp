/*
 * Holds a sorted list of named checks and runs a chosen copy of it, turning each outcome into a
 * line on stdout and in the log. Registration may happen during static initialisation, so the list
 * is built on first use, and one mutex guards it together with the id and order counters. Checks
 * run without that mutex and can wait for user-interface work through waitUntil.
 */
#include "UnitTest.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <zybase/Log.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {

struct Entry
{
    int id;
    QString name;
    UnitTest::Check check;
    int rank;
    int order; // of the first registration under the name: a replacement keeps its place among its rank
};

std::mutex g_mutex;
std::vector<Entry> &entries()
{
    // Built inside the first add, hence before a static Registration is complete, and so destroyed
    // after it: the remove in its destructor still finds the list.
    static std::vector<Entry> list;
    return list;
}
int g_nextId = 1;
int g_nextOrder = 0;

// Kept in the order the checks run.
void sortEntries(std::vector<Entry> &list)
{
    // No two entries share an order, so the unstable sort still gives one definite result.
    std::sort(list.begin(), list.end(),
              [](const Entry &a, const Entry &b) { return a.rank != b.rank ? a.rank < b.rank : a.order < b.order; });
}

QString runOne(const UnitTest::Check &check)
{
    try {
        // An empty function throws std::bad_function_call here and so counts as a failed check.
        // The prefix below keeps the fault text non-empty even when what() is empty.
        return check();
    } catch (const std::exception &e) {
        return QStringLiteral("exception: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void report(bool failed, const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed per line, so that a check that crashes the process does not take earlier results
    // with it.
    std::fflush(stdout);
    Log::write(failed ? Log::Error : Log::Info, "UnitTest", __LINE__, line);
}

} // namespace

int UnitTest::add(const String &name, Check check, int rank)
{
    std::lock_guard lock(g_mutex);
    const QString key = name.toQString();
    auto &list = entries();
    const int id = g_nextId++;
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const Entry &e) { return e.name.compare(key, Qt::CaseInsensitive) == 0; });
    if (same != list.end()) {
        same->check = std::move(check);
        // The new id makes a late remove by the replaced registration find nothing instead of
        // deleting its successor. The order stays: with A, B at rank 0, registering A again at
        // rank 0 keeps it before B.
        same->id = id;
        same->rank = rank;
    } else {
        list.push_back({id, key, std::move(check), rank, g_nextOrder++});
    }
    sortEntries(list);
    return id;
}

void UnitTest::remove(int id)
{
    std::lock_guard lock(g_mutex);
    auto &list = entries();
    std::erase_if(list, [id](const Entry &e) { return e.id == id; });
}

std::vector<String> UnitTest::names()
{
    std::lock_guard lock(g_mutex);
    std::vector<String> out;
    for (const Entry &e : entries())
        out.emplace_back(e.name);
    return out;
}

int UnitTest::runUnitTests(const String &first, const String &second, const String &rest)
{
    const QString which = first.isNil() ? QString() : first.toQString().trimmed();
    report(false, QStringLiteral("Self-test \"%1\" (\"%2\", \"%3\")")
                      .arg(which, second.isNil() ? QString() : second.toQString(),
                           rest.isNil() ? QString() : rest.toQString()));
    const bool all = which.isEmpty() || which.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
                     which == QLatin1String("*");
    // Run outside the lock: a check may register or remove others.
    std::vector<Entry> chosen;
    {
        std::lock_guard lock(g_mutex);
        for (const Entry &e : entries())
            if (all || e.name.compare(which, Qt::CaseInsensitive) == 0)
                chosen.push_back(e);
    }
    if (chosen.empty()) {
        report(true, QStringLiteral("FAIL no self-test is named \"%1\"").arg(which));
        return 1;
    }
    int failed = 0;
    for (const Entry &e : chosen) {
        const QString fault = runOne(e.check);
        if (fault.isEmpty()) {
            report(false, QStringLiteral("PASS %1").arg(e.name));
        } else {
            ++failed;
            // Both texts go into one arg call, so a "%1" inside the name or the fault is not taken
            // for a placeholder.
            report(true, QStringLiteral("FAIL %1: %2").arg(e.name, fault));
        }
    }
    report(failed != 0, QStringLiteral("Self-test: %1 run, %2 failed").arg(chosen.size()).arg(failed));
    // The count is reduced to 0 or 1: an exit status keeps only 8 bits on POSIX systems, where 256
    // failures would read as success.
    return failed == 0 ? 0 : 1;
}

bool UnitTest::waitUntil(const std::function<bool()> &done, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    // The condition is asked before the clock, so one already true succeeds even with a bound of
    // 0. A bound of -1 never expires, and a handler that blocks can overrun any bound.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        getDelayedOperations().processQueue();
        // The 50 ms cap brings the loop back to the condition and the deadline even while events
        // keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace Zyv4m8p0i23502t0
