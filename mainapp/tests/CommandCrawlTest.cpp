// Walks every menu, toolbar and context menu of the real program, in each
// state a user reaches, on a display of its own (the program's "crawl" check,
// docs/command-crawl.md). The program records every item and runs every
// enabled one; this test checks that it ended cleanly and ran every enabled
// item, holds the record against the expectations table beside it
// (crawl-expectations.tsv) and lists the items whose command no module
// registers. Records go to <build>/crawl/<state>.tsv.
#include "ProgramHome.h"

#include <FakeScanner.h>
#include <zybase/RegKeys.h>
#include <zytest/Files.h>
#include <zytest/PrivateDisplay.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace Zy = Zyv4m8p0i23502t0;

namespace {

QString binDir() { return qEnvironmentVariable("ZY_BIN_DIR"); }

// One line of the record the program writes.
struct Line {
    QString state, place, where, command;
    bool registered = false, enabled = false;
    QString checked, text, shortcut, result;
    // How long the item ran, the user-interface thread's longest stall
    // meanwhile and that thread's processor time in it (ms; -1: not run).
    qint64 runMs = -1, stallMs = -1, busyMs = -1;
    // What the run did to the workspace's stored form: "-", "same", "marked"
    // or "unmarked" (changed without the modified mark).
    QString stored;
    QString item() const { return place + QLatin1Char(':') + where; }
};

// The stall target: the user-interface thread answers within 100 ms.
constexpr qint64 kStallTargetMs = 100;

qint64 millis(const QString &field)
{
    bool ok = false;
    const qint64 v = field.toLongLong(&ok);
    return ok ? v : -1;
}

std::vector<Line> readRecord(const QString &path)
{
    std::vector<Line> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char('\t'));
        if (c.size() < 10)
            continue;
        out.push_back({c[0], c[1], c[2], c[3], c[4] == QLatin1String("1"), c[5] == QLatin1String("1"), c[6], c[7],
                       c[8], c[9], millis(c.value(10)), millis(c.value(11)), millis(c.value(12)), c.value(13)});
    }
    return out;
}

// A row of the expectations table: state and item are patterns matched in
// full ("place:menu/.../item"); expect is "enabled", "grey", "acts" (enabled,
// and running it shows something), "acts ~ <pattern>" (the result matches)
// or "unmarked: <why>" (the item changes the workspace's stored form without
// marking it modified, for the reason given); a row with a note in the
// fourth column is known to be open: reported, not failed.
struct Expectation {
    int line = 0;
    QRegularExpression state, item;
    QString expect;
    QRegularExpression result;
    QString open;
    QString why; // of an "unmarked" row
};

// The rows of a tab-separated table beside this test, by line number; blank
// lines and comments ("#") left out.
std::vector<std::pair<int, QStringList>> readTable(const QString &name, QString &error)
{
    std::vector<std::pair<int, QStringList>> out;
    QFile f(qEnvironmentVariable("ZY_TEST_SOURCE_DIR") + "/" + name);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = f.fileName() + " cannot be read";
        return out;
    }
    QTextStream in(&f);
    int n = 0;
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        ++n;
        if (!raw.trimmed().isEmpty() && !raw.startsWith(QLatin1Char('#')))
            out.emplace_back(n, raw.split(QLatin1Char('\t')));
    }
    return out;
}

std::vector<Expectation> readExpectations(QString &error)
{
    std::vector<Expectation> out;
    for (const auto &[n, c] : readTable(QStringLiteral("crawl-expectations.tsv"), error)) {
        if (c.size() < 3) {
            error = QStringLiteral("line %1 has fewer than three columns").arg(n);
            return {};
        }
        Expectation e;
        e.line = n;
        e.state = QRegularExpression(QRegularExpression::anchoredPattern(c[0]));
        e.item = QRegularExpression(QRegularExpression::anchoredPattern(c[1]));
        e.open = c.value(3).trimmed();
        if (c[2].startsWith(QLatin1String("unmarked:"))) {
            e.expect = QStringLiteral("unmarked");
            e.why = c[2].section(QLatin1Char(':'), 1).trimmed();
        } else {
            e.expect = c[2].section(QLatin1Char('~'), 0, 0).trimmed();
            if (c[2].contains(QLatin1Char('~')))
                e.result = QRegularExpression(c[2].section(QLatin1Char('~'), 1).trimmed());
        }
        if (!e.state.isValid() || !e.item.isValid() || (c[2].contains('~') && !e.result.isValid()) ||
            (e.expect == "unmarked" && e.why.isEmpty()) ||
            (e.expect != "enabled" && e.expect != "grey" && e.expect != "acts" && e.expect != "unmarked")) {
            error = QStringLiteral("line %1 is not a valid expectation").arg(n);
            return {};
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Why a record line breaks a row (empty: it holds).
// A key is always pressed: what it did is judged, not the action's state.
QString broken(const Expectation &e, const Line &l)
{
    if (e.expect == "unmarked")
        return {}; // judged with the stored form's changes
    const bool key = l.place == "key";
    const bool acted = !l.result.startsWith("nothing") && !l.result.startsWith("not run");
    if (e.expect == "grey") {
        if (key)
            return acted ? QStringLiteral("acts (%1) where it should do nothing").arg(l.result) : QString();
        return l.enabled ? QStringLiteral("enabled where it should be grey") : QString();
    }
    if (!l.enabled && !key)
        return QStringLiteral("grey where it should be enabled");
    if (e.expect == "acts") {
        if (!acted)
            return QStringLiteral("does nothing visible (%1)").arg(l.result);
        if (e.result.pattern().size() && !e.result.match(l.result).hasMatch())
            return QStringLiteral("did \"%1\", not /%2/").arg(l.result, e.result.pattern());
    }
    return {};
}

// The scan a state with a scan starts: one that runs until it is stopped
// (its lines held), or one that ends at once, into a folder of the test's own.
// In scanner-on the items that start a scan (Start Scan, the automatic
// scans) record a small one that ends at once, so the items after them find
// the scanner idle again.
void prepareScanScene(const QString &state, const QString &home, fake_scanner::FakeScanner &scanner)
{
    if (state != "scanner-on" && state != "scanner-scanning" && state != "scanner-scanned")
        return;
    QDir(home).mkpath("scans");
    auto parameters = fake_scanner::defaultParameters();
    parameters.set(0, 22, (home + "/scans").toStdString());
    scanner.setParameters(parameters);
    fake_scanner::ScanScene scene;
    scene.columns = state == "scanner-on" ? 30 : 90;
    scene.rows = state == "scanner-on" ? 20 : 60;
    if (state == "scanner-scanning") {
        scanner.setScanScene(scene, std::chrono::milliseconds(-1));
    } else {
        scene.end = fake_scanner::ScanScene::End::Completed;
        scanner.setScanScene(scene);
    }
}

// A state of the program with every UI mode on: the setting a user changes.
void switchOnEveryMode(const QString &state)
{
    const Zy::RegKeys settings(Zy::String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    if (state.startsWith("modes-")) {
        ASSERT_TRUE(settings.setKey(Zy::String(u"UIModes"),
                                    Zy::String(u"Measurement;ObjectManipulation;PointSelection;IdentifyObjects")));
    }
}

// ---- changes of the workspace without the modified mark

// The items of the record that changed the workspace's stored form and left
// it unmarked, with no "unmarked" row of the expectations saying why;
// `report` gets the rows whose items now mark it or change nothing.
QStringList unmarkedWithoutReason(const QString &state, const std::vector<Line> &lines,
                                  const std::vector<Expectation> &table, QStringList &report)
{
    QStringList faults;
    std::vector<bool> used(table.size(), false);
    for (const Line &l : lines) {
        if (l.stored != QLatin1String("unmarked"))
            continue;
        bool excused = false;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].expect == "unmarked" && table[i].state.match(state).hasMatch() &&
                table[i].item.match(l.item()).hasMatch()) {
                excused = used[i] = true;
                if (!table[i].open.isEmpty())
                    report << QStringLiteral("expectations line %1 KNOWN OPEN (%2): %3 changes the workspace unmarked")
                                  .arg(table[i].line).arg(table[i].open, l.item());
            }
        if (!excused)
            faults << l.item() + QStringLiteral(" (") + l.command + QStringLiteral(")");
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (used[i] || table[i].expect != "unmarked" || !table[i].state.match(state).hasMatch())
            continue;
        for (const Line &l : lines)
            if (table[i].item.match(l.item()).hasMatch() && (l.stored == "same" || l.stored == "marked")) {
                report << QStringLiteral("expectations line %1 (unmarked: %2) is not needed: %3 is \"%4\"")
                              .arg(table[i].line).arg(table[i].why, l.item(), l.stored);
                break;
            }
    }
    return faults;
}

// ---- items that show nothing

// A row of crawl-silent.tsv: an enabled item whose run shows nothing a user
// sees, with the reason it may (state and item patterns matched in full).
struct Silent {
    int line = 0;
    QRegularExpression state, item;
    QString why;
};

std::vector<Silent> readSilent(QString &error)
{
    std::vector<Silent> out;
    for (const auto &[n, c] : readTable(QStringLiteral("crawl-silent.tsv"), error)) {
        Silent r;
        r.line = n;
        if (c.size() == 3) {
            r.state = QRegularExpression(QRegularExpression::anchoredPattern(c[0]));
            r.item = QRegularExpression(QRegularExpression::anchoredPattern(c[1]));
            r.why = c[2].trimmed();
        }
        if (!r.state.isValid() || !r.item.isValid() || r.why.isEmpty() || r.state.pattern().isEmpty()) {
            error = QStringLiteral("crawl-silent.tsv line %1: want state, item and a reason, tab-separated").arg(n);
            return {};
        }
        out.push_back(std::move(r));
    }
    return out;
}

// An enabled item (a key: enabled when pressed) that ran and showed nothing.
bool showedNothing(const Line &l)
{
    return l.enabled && l.result == QLatin1String("nothing");
}

// The enabled items of the record that show nothing and have no reason;
// `report` gets the rows whose item now shows something.
QStringList silentWithoutReason(const QString &state, const std::vector<Line> &lines,
                                const std::vector<Silent> &table, QStringList &report)
{
    QStringList faults;
    std::vector<bool> used(table.size(), false);
    for (const Line &l : lines) {
        if (!showedNothing(l))
            continue;
        bool excused = false;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].state.match(state).hasMatch() && table[i].item.match(l.item()).hasMatch())
                excused = used[i] = true;
        if (!excused)
            faults << l.item() + QStringLiteral(" (") + l.command + QStringLiteral(")");
    }
    for (size_t i = 0; i < table.size(); ++i) {
        if (used[i] || !table[i].state.match(state).hasMatch())
            continue;
        for (const Line &l : lines)
            if (table[i].item.match(l.item()).hasMatch() && l.enabled && !l.result.startsWith("not run")) {
                report << QStringLiteral("crawl-silent.tsv line %1 (%2) is not needed: %3 shows \"%4\"")
                              .arg(table[i].line).arg(table[i].why, l.item(), l.result);
                break;
            }
    }
    return faults;
}

// ---- items not run

// Why an enabled item was left unrun that is a choice, not a fault: the
// program's end, a field or sub-menu, an item left out by ZY_CRAWL_ONLY, or
// a record made without running anything (ZY_CRAWL_RUN=0).
bool notRunByChoice(const QString &result)
{
    return result == QLatin1String("not run") || result.startsWith(QLatin1String("not run: ends the program")) ||
           result == QLatin1String("not run: a field or sub-menu") || result == QLatin1String("not run: left out");
}

// The enabled items (every key: a key is always pressed) that the crawl did
// not run: grey by the time their turn came (an item before them left the
// program busy), their menu gone, or the state lost.
QStringList enabledNotRun(const std::vector<Line> &lines)
{
    QStringList out;
    for (const Line &l : lines)
        if (l.place != QLatin1String("state") && (l.enabled || l.place == QLatin1String("key")) &&
            l.result.startsWith(QLatin1String("not run")) && !notRunByChoice(l.result))
            out << l.item() + QStringLiteral(" (") + l.result + QStringLiteral(")");
    return out;
}

class CrawlRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_env = programhome::prepare(m_home.path());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_oldConfig); }
    void crawl(const QString &state, const QProcessEnvironment &extra, QString &record, QString name = {});

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QByteArray m_oldConfig;
};

// One crawl per state.
class CommandCrawl : public CrawlRun, public ::testing::WithParamInterface<const char *>
{
};

} // namespace

// Runs the crawl of `state` (with `extra` in the program's environment) to
// its end, which must be clean; `record` is then the record's path,
// <build>/crawl/<name>.tsv (`name` empty: the state's).
void CrawlRun::crawl(const QString &state, const QProcessEnvironment &extra, QString &record, QString name)
{
    const QString home = m_home.path();

    // The demo workspace with every kind of tree object and a cluster; a
    // copy the crawl restores when a command took the state away.
    const QString workspace = home + "/work/demo.kvw";
    {
        QProcess make;
        make.start(binDir() + "/make-demo-workspace", {workspace, "--cluster", "--every-kind"});
        ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
        ASSERT_TRUE(QDir(home).mkpath("pristine"));
        for (const QFileInfo &f : QDir(home + "/work").entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(f.absoluteFilePath(), home + "/pristine/" + f.fileName()));
    }

    // A help page or link is "opened" into a file, never in a browser. In
    // noview the opener fails as it does without a browser: the user is told.
    ASSERT_TRUE(zytest::writeOpener(home + "/bin", state == "noview"));

    // The scanner plug-in: connected to a scanner peer on the loopback
    // interface, or not connecting at all; never looking at the network.
    std::optional<fake_scanner::FakeScanner> scanner;
    const Zy::RegKeys plugin(Zy::String(u"Software\\Dorv\\ZyscanPlugin\\Settings"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(plugin.setKey(Zy::String(u"ContactBindAddress"), Zy::String(u"127.0.0.1")));
    if (state.startsWith("scanner-") && state != "scanner-off") {
        scanner.emplace();
        // A test (Self Test, the benchmarks) ends with a result that says so
        // in the status bar.
        scanner->setTestResult(0, "Test passed");
        prepareScanScene(state, home, *scanner);
        ASSERT_TRUE(scanner->listen(0));
        ASSERT_TRUE(plugin.setKey(Zy::String(u"RemoteHost"), Zy::String(u"127.0.0.1")));
        ASSERT_TRUE(plugin.setDword(Zy::String(u"RemotePort"), uint32_t(scanner->port())));
        ASSERT_TRUE(plugin.setKey(Zy::String(u"OperationMode"), Zy::String(u"1")));
    } else {
        ASSERT_TRUE(plugin.setKey(Zy::String(u"OperationMode"), Zy::String(u"0")));
    }

    switchOnEveryMode(state);

    // Its own display: the crawl clicks and types where the focus is.
    zytest::PrivateDisplay display;
    const QString displayError = display.start();
    ASSERT_TRUE(displayError.isEmpty()) << displayError.toStdString();

    if (name.isEmpty())
        name = state;
    const QString crawlDir = binDir() + "/../crawl";
    ASSERT_TRUE(QDir().mkpath(crawlDir));
    record = QDir(crawlDir).absoluteFilePath(name + ".tsv");
    QFile::remove(record);
    QProcessEnvironment env = m_env;
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    env.insert("PATH", home + "/bin:" + env.value("PATH"));
    env.insert("ZY_CRAWL_STATE", state);
    env.insert("ZY_CRAWL_RECORD", record);
    env.insert("ZY_CRAWL_WORKSPACE", workspace);
    env.insert("ZY_CRAWL_PRISTINE", home + "/pristine");
    // After a scan: starting the next and the scanner's tests are walked in
    // scanner-on; a scan or test started over the finished scan's view does
    // not end within the walk.
    if (state == "scanner-scanned" && !env.contains("ZY_CRAWL_ONLY"))
        env.insert("ZY_CRAWL_ONLY", "(?!.*(Start Scan|Advanced/Testing/)).*");

    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home + "/work");
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(binDir() + "/ZyPlova", {workspace, "-unittest,crawl"});
    ASSERT_TRUE(program.waitForStarted());
    // A bound for a hang only: the record's last lines and the output's last
    // "crawl: run" line name the item that hung.
    const bool ended = program.waitForFinished(540000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    const QString out = QString::fromUtf8(program.readAll());
    {
        QFile log(crawlDir + "/" + name + ".out");
        if (log.open(QIODevice::WriteOnly))
            log.write(out.toUtf8());
    }
    ASSERT_TRUE(ended) << "the program hung; last output:\n" << out.right(3000).toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
        << out.right(3000).toStdString() << programhome::crashReports(home).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << out.right(6000).toStdString();
    EXPECT_TRUE(out.contains("PASS crawl")) << out.right(6000).toStdString();
}

TEST_P(CommandCrawl, EveryItemOfTheState)
{
    const QString state = QString::fromLatin1(GetParam());
    const QString crawlDir = binDir() + "/../crawl";
    QString record;
    ASSERT_NO_FATAL_FAILURE(crawl(state, QProcessEnvironment(), record));
    const std::vector<Line> lines = readRecord(record);
    ASSERT_FALSE(lines.empty()) << "the record " << record.toStdString() << " is empty";
    QString error;
    const std::vector<Expectation> table = readExpectations(error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList report;

    // Every state is reached, unless a row says it is known not to be yet.
    ASSERT_EQ(lines.front().item(), "state:reached");
    if (!lines.front().enabled) {
        for (const Expectation &e : table)
            if (e.state.match(state).hasMatch() && e.item.match("state:reached").hasMatch() && !e.open.isEmpty()) {
                std::printf("%s: expectations line %d KNOWN OPEN (%s): %s\n", qPrintable(state), e.line,
                            qPrintable(e.open), qPrintable(lines.front().result));
                return;
            }
        FAIL() << state.toStdString() << ": " << lines.front().result.toStdString();
    }
    ASSERT_GT(lines.size(), 20u) << "the record " << record.toStdString() << " holds too little";

    // The expectations.
    for (const Expectation &e : table) {
        if (!e.state.match(state).hasMatch())
            continue;
        QStringList faults;
        bool found = false;
        for (const Line &l : lines)
            if (e.item.match(l.item()).hasMatch()) {
                found = true;
                if (const QString why = broken(e, l); !why.isEmpty())
                    faults << l.item() + ": " + why;
            }
        if (!found)
            faults << e.item.pattern() + ": no such item";
        const QString row = QStringLiteral("expectations line %1").arg(e.line);
        if (e.expect == "unmarked" && found)
            continue; // judged below, with the changes of the stored form
        if (!e.open.isEmpty()) {
            report << (faults.isEmpty() ? QStringLiteral("%1 (known open: %2) now holds: mark it closed").arg(row, e.open)
                                        : QStringLiteral("%1 KNOWN OPEN (%2): %3").arg(row, e.open, faults.join("; ")));
            continue;
        }
        for (const QString &f : faults)
            ADD_FAILURE() << state.toStdString() << ", " << row.toStdString() << ": " << f.toStdString();
    }

    // Every enabled item shows what it did, or a row says why it need not.
    {
        QString silentError;
        const std::vector<Silent> silent = readSilent(silentError);
        ASSERT_TRUE(silentError.isEmpty()) << silentError.toStdString();
        const QStringList quiet = silentWithoutReason(state, lines, silent, report);
        for (const QString &item : quiet)
            ADD_FAILURE() << state.toStdString() << ": " << item.toStdString()
                          << " is enabled and shows nothing visible (no window, view, box, status text, check mark, "
                             "tree change); make it show what it did, grey it, or give crawl-silent.tsv a row why";
    }

    // Every enabled item was run.
    if (const QStringList notRun = enabledNotRun(lines); !notRun.isEmpty())
        ADD_FAILURE() << state.toStdString() << ": " << notRun.size()
                      << " enabled item(s) were not run (an item before them left the program busy or took the "
                         "state away; let the crawl end what it started):\n  "
                      << notRun.join(QStringLiteral("\n  ")).toStdString();

    // Every change of the workspace's stored form marks it modified, or a
    // row says why it need not.
    for (const QString &item : unmarkedWithoutReason(state, lines, table, report))
        ADD_FAILURE() << state.toStdString() << ": " << item.toStdString()
                      << " changes what the workspace stores without marking it modified (no '*', no question at "
                         "the close, the change lost); let the model's change mark it, or give "
                         "crawl-expectations.tsv an \"unmarked: <why>\" row";

    // Items whose command no module registers: bound to no command object
    // (or to no command at all) inside the command range, and grey.
    QStringList unregistered;
    for (const Line &l : lines) {
        if (l.registered || l.enabled || l.result.startsWith("not run: a field"))
            continue;
        bool number = false;
        const int id = l.command.startsWith('#') ? l.command.mid(1).toInt(&number) : 0;
        if (number && (id < 40960 || id > 57342))
            continue; // the window's own ids, answered by the frame
        unregistered << l.item() + "\t" + l.command;
    }
    unregistered.removeDuplicates();
    QFile list(crawlDir + "/" + state + ".unregistered.txt");
    if (list.open(QIODevice::WriteOnly | QIODevice::Text))
        list.write((unregistered.join('\n') + '\n').toUtf8());
    // The items that kept the user-interface thread from answering longer
    // than the stall target, slowest first: the work to move off it.
    std::vector<const Line *> slow;
    for (const Line &l : lines)
        if (l.stallMs > kStallTargetMs)
            slow.push_back(&l);
    std::stable_sort(slow.begin(), slow.end(), [](const Line *a, const Line *b) { return a->stallMs > b->stallMs; });
    QStringList slowRows;
    for (const Line *l : slow)
        slowRows << QStringLiteral("%1\t%2\t%3\t%4").arg(l->item()).arg(l->stallMs).arg(l->busyMs).arg(l->runMs);
    QFile slowList(crawlDir + "/" + state + ".slow.txt");
    if (slowList.open(QIODevice::WriteOnly | QIODevice::Text))
        slowList.write((slowRows.join('\n') + '\n').toUtf8());
    for (const QString &r : slowRows)
        std::printf("%s: slow (stall, busy, run ms): %s\n", qPrintable(state), qPrintable(r));
    QFile check(crawlDir + "/" + state + ".check.txt");
    if (check.open(QIODevice::WriteOnly | QIODevice::Text))
        check.write((report.join('\n') + '\n').toUtf8());
    std::printf("%s: %zu items, %lld without a registered command (%s)\n", qPrintable(state), lines.size(),
                qlonglong(unregistered.size()), qPrintable(list.fileName()));
    for (const QString &r : report)
        std::printf("%s: %s\n", qPrintable(state), qPrintable(r));
}

// The rule that every change of the stored form marks the workspace, held
// against items known to break it: with ZY_CRAWL_CONTROL the program adds a
// menu "Crawl Control" whose items each change one thing the workspace stores
// (a scan's attribute, an object's flag, an object's placement) and clear
// the modified mark. The crawl must record each as "unmarked", and the state
// must fail for each (no expectation excuses them).
TEST_F(CrawlRun, ChangesOfTheStoredFormWithoutTheMarkFailTheState)
{
    QProcessEnvironment extra;
    extra.insert("ZY_CRAWL_CONTROL", "1");
    extra.insert("ZY_CRAWL_ONLY", "menu:Crawl Control/.*");
    QString record;
    ASSERT_NO_FATAL_FAILURE(crawl(QStringLiteral("noview"), extra, record, QStringLiteral("control-unmarked")));
    const std::vector<Line> lines = readRecord(record);
    ASSERT_FALSE(lines.empty()) << "the record " << record.toStdString() << " is empty";
    ASSERT_TRUE(lines.front().enabled) << lines.front().result.toStdString();
    QString error;
    const std::vector<Expectation> table = readExpectations(error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList report;
    const QStringList faults = unmarkedWithoutReason(QStringLiteral("noview"), lines, table, report);
    for (const char *item : {"Change an Attribute Unmarked", "Change a Flag Unmarked", "Change the Placement Unmarked"}) {
        SCOPED_TRACE(item);
        const QString where = QStringLiteral("menu:Crawl Control/") + QLatin1String(item);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const Line &l) { return l.item() == where; });
        ASSERT_NE(line, lines.end()) << "no such item";
        EXPECT_FALSE(line->result.startsWith("not run")) << line->result.toStdString();
        EXPECT_EQ(line->stored, "unmarked");
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const QString &f) { return f.startsWith(where); }))
            << faults.join("; ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(States, CommandCrawl,
                         ::testing::Values("noview", "tree-workspace", "tree-scanfolder", "tree-scan",
                                           "tree-transform", "tree-measure", "tree-picture", "tree-cluster", "view2d",
                                           "pictureview",
                                           "view3d", "view3d-scan", "quickview", "correspondence", "overview",
                                           "scanner-on", "scanner-off", "scanner-scanning", "scanner-scanned",
                                           "modes-quickview"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             QString name = QString::fromLatin1(info.param);
                             name.replace('-', '_');
                             return name.toStdString();
                         });
