/*
 * Checks the settings store behind RegKeys and RegKeysAgent against real files in temporary
 * folders. The fixture points two environment variables at fresh folders, so key objects in the
 * test body, its threads and its child processes all meet in the same files. Tests usually write
 * through one key object and read through another, which shows that the data lives in the file and
 * not in the object. Tests across processes start a helper program and judge it by its exit code
 * and standard output. The remaining cases damage the file by hand, race many writers against each
 * other, or layer the user root over the machine root.
 */
#include <zybase/RegKeys.h>
#include <zybase/RegKeysAgent.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Zy::RegKeys;
using Zy::String;

namespace {
// Private per-user and per-machine folders for each test; child processes
// inherit them through the environment.
class ZyBaseRegKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its private folders.
        ASSERT_TRUE(m_user.isValid());
        ASSERT_TRUE(m_machine.isValid());
        m_oldUser = qgetenv("XDG_CONFIG_HOME");
        m_oldMachine = qgetenv("ZY_MACHINE_CONFIG_DIR");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_user.path()));
        qputenv("ZY_MACHINE_CONFIG_DIR", QFile::encodeName(m_machine.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", m_oldUser);
        qputenv("ZY_MACHINE_CONFIG_DIR", m_oldMachine);
        // The override is static and outlives the fixture object. Clearing it here covers a test
        // that stopped at a failed assertion before its own reset.
        RegKeys::setMachineConfigDir(QString());
    }

    static QString helper() { return qEnvironmentVariable("ZY_BIN_DIR") + QStringLiteral("/zybase_regkeys_helper"); }
    // Gives the helper's exit code, or -1 if it did not start or took over 60 seconds, or -2 if it
    // crashed. The negative values keep these cases apart from the helper's own codes 0 to 2.
    // Output is handed over for a failing exit code too, but stays untouched on -1.
    static int runHelper(const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        p.start(helper(), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // Created with the fixture object and removed with their contents when it is destroyed, which
    // is after TearDown.
    QTemporaryDir m_user, m_machine;
    QByteArray m_oldUser, m_oldMachine;
};

// The middle parts choose the file, in lower case: dorv/plova.ini. The last part is the section in
// it, as the hand-written [Settings] text further down shows.
const String kSettings(u"Software\\Dorv\\PLOVA\\Settings");
} // namespace

TEST_F(ZyBaseRegKeys, TypedValuesRoundTripInProcess)
{
    RegKeys key(kSettings, Zy::HKEY_CURRENT_USER);
    // Mixes the characters that a line-based text file gives a meaning to (quote, backslash, line
    // break, brackets, equals, comment signs) with a non-ASCII character and a control code, so a
    // gap in the escaping shows up as a changed string.
    const QString tricky = QString::fromUtf8("quote \" back\\slash\nnew line\ttab = [x] ; # \xE2\x82\xAC \x01");
    ASSERT_TRUE(key.setKey(String(u"Text"), String(tricky)));
    // The largest 32-bit value; a reader that parsed it as signed would fail here.
    ASSERT_TRUE(key.setDword(String(u"Count"), 0xFFFFFFFFu));
    ASSERT_TRUE(key.setQword(String(u"Big"), 0x123456789ABCDEF0ull));
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // data at once.
    ASSERT_TRUE(key.setBinary(String(u"Blob"), QByteArray("\x00\x01\xff", 3)));
    ASSERT_TRUE(key.setBinary(String(u"Empty"), QByteArray()));
    // The items hold a comma, nothing at all and quotes, so neither the separator nor the quoting
    // may merge, drop or split them.
    ASSERT_TRUE(key.setMultiString(String(u"List"), {QStringLiteral("a,b"), QString(), QStringLiteral("\"c\"")}));
    // An empty name is a valid value name of its own.
    ASSERT_TRUE(key.setKey(String(u""), String(u"default value")));

    EXPECT_EQ(key.queryKey(String(u"Text")).toQString(), tricky);
    EXPECT_EQ(key.queryDword(String(u"Count")), 0xFFFFFFFFu);
    EXPECT_EQ(key.queryQword(String(u"Big")), 0x123456789ABCDEF0ull);
    EXPECT_EQ(key.queryBinary(String(u"Blob")), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(key.queryBinary(String(u"Empty")), QByteArray());
    EXPECT_EQ(key.queryMultiString(String(u"List")),
              QStringList({QStringLiteral("a,b"), QString(), QStringLiteral("\"c\"")}));
    EXPECT_EQ(key.queryKey(String(u"")), u"default value");
    // Types are kept: a number is no text value and the reverse.
    EXPECT_EQ(key.queryValue(String(u"Count")).type, Zy::RegType::Dword);
    // The text query also accepts a number and gives it in decimal, while the stored type stays
    // Dword.
    EXPECT_EQ(key.queryKey(String(u"Count")), u"4294967295");
    EXPECT_FALSE(key.queryDword(String(u"Text")).has_value());
    // A qword is not cut down to 32 bits: the caller gets no value instead of the low half,
    // 0x9ABCDEF0.
    EXPECT_FALSE(key.queryDword(String(u"Big")).has_value());
    EXPECT_TRUE(key.queryKey(String(u"Blob")).isEmpty());
    // Missing values read as empty.
    EXPECT_TRUE(key.queryKey(String(u"Missing")).isEmpty());
    EXPECT_FALSE(key.hasValue(String(u"Missing")));

    // The file is where the documentation says it is.
    EXPECT_TRUE(QFile::exists(m_user.path() + QStringLiteral("/dorv/plova.ini")));
}

TEST_F(ZyBaseRegKeys, KeyAndValueNamesIgnoreCase)
{
    RegKeys upper(kSettings, Zy::HKEY_CURRENT_USER);
    // The trailing backslash must not create a further, empty key level.
    RegKeys other(String(u"software\\DORV\\Plova\\SETTINGS\\"), Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(upper.setKey(String(u"LastFolder"), String(u"/data")));
    EXPECT_EQ(other.queryKey(String(u"LASTFOLDER")), u"/data");
    ASSERT_TRUE(other.setKey(String(u"lastfolder"), String(u"/scans")));
    EXPECT_EQ(upper.queryKey(String(u"LastFolder")), u"/scans");
    EXPECT_EQ(upper.valueNames(), QStringList{QStringLiteral("LastFolder")}); // first spelling kept

    RegKeys sub = upper.subKey(String(u"Recent\\Files"));
    ASSERT_TRUE(sub.setDword(String(u"n"), 3));
    // Without a root argument the key lies under the current user; otherwise the value written
    // through sub would not be found.
    EXPECT_EQ(RegKeys(String(u"Software\\dorv\\plova\\settings\\RECENT\\files")).queryDword(String(u"N")), 3u);
    // Only the direct child is listed, not Recent\Files. Recent counts as existing although just
    // the key below it holds a value.
    EXPECT_EQ(upper.subKeyNames(), QStringList{QStringLiteral("Recent")});
    EXPECT_TRUE(upper.subKey(String(u"recent")).exists());
    EXPECT_FALSE(upper.subKey(String(u"Other")).exists());
}

TEST_F(ZyBaseRegKeys, RootsAreSeparateAndMachineFolderCanMove)
{
    RegKeys user(kSettings, Zy::HKEY_CURRENT_USER);
    RegKeys machine(kSettings, Zy::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.setKey(String(u"Licence"), String(u"site")));
    // A plain key does not fall back to the other root; that layering belongs to RegKeysAgent.
    EXPECT_TRUE(user.queryKey(String(u"Licence")).isEmpty());
    EXPECT_TRUE(QFile::exists(m_machine.path() + QStringLiteral("/dorv/plova.ini")));

    QTemporaryDir moved;
    RegKeys::setMachineConfigDir(moved.path());
    // The key object was built before the move, yet it reads from the new folder. The location is
    // therefore worked out on access and not fixed at construction.
    EXPECT_TRUE(machine.queryKey(String(u"Licence")).isEmpty());
    ASSERT_TRUE(machine.setKey(String(u"Licence"), String(u"moved")));
    EXPECT_TRUE(QFile::exists(moved.path() + QStringLiteral("/dorv/plova.ini")));
    // An empty path drops the override, so the folder from the environment counts again and its
    // untouched file still says "site".
    RegKeys::setMachineConfigDir(QString());
    EXPECT_EQ(machine.queryKey(String(u"Licence")), u"site");

    // Re-targeting a key object.
    RegKeys k;
    k.setPrefix(kSettings, Zy::HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(k.queryKey(String(u"Licence")), u"site");
}

TEST_F(ZyBaseRegKeys, KeyNamesNeverReachOutsideTheSettingsFolder)
{
    // These try parent steps, a slash inside a key part, parts made only of dots, and
    // percent-encoded dots, which must not turn into a parent step by decoding.
    const String names[] = {String(u"Software\\..\\..\\evil\\x"), String(u"Software\\a/b\\..\\c"),
                            String(u"Software\\.\\.."), String(u"Software\\%2e%2e\\x")};
    for (const String &n : names) {
        RegKeys k(n, Zy::HKEY_CURRENT_USER);
        ASSERT_TRUE(k.setKey(String(u"v"), String(u"1"))) << n;
        EXPECT_EQ(k.queryKey(String(u"v")), u"1");
        const QString file = RegKeys::filePathFor(Zy::HKEY_CURRENT_USER, n.toQString());
        // cleanPath resolves any ".." before the comparison; a raw path could start with the right
        // folder and still leave it. The added slash rules out a sibling folder whose name merely
        // begins the same way.
        EXPECT_TRUE(QDir::cleanPath(file).startsWith(m_user.path() + u'/')) << file.toStdString();
    }
    EXPECT_FALSE(QFile::exists(QDir::cleanPath(m_user.path() + QStringLiteral("/../evil"))));
}

TEST_F(ZyBaseRegKeys, MissingOrCorruptFilesReadAsEmptyAndNothingIsLost)
{
    RegKeys key(kSettings, Zy::HKEY_CURRENT_USER);
    EXPECT_TRUE(key.queryKey(String(u"Anything")).isEmpty());
    EXPECT_FALSE(key.exists());
    EXPECT_FALSE(key.deleteValue(String(u"Anything")));

    const QString file = RegKeys::filePathFor(Zy::HKEY_CURRENT_USER, kSettings.toQString());
    // Reads and the failed delete need not have created any folder, and QFile::open does not
    // create one.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Good entries stand before and after the damage. "Num" must still be found in Settings
    // although "[broken" comes before it: a header without its closing bracket starts no section.
    // Its hex digits 2a are 2 * 16 + 10 = 42.
    static const char raw[] = "[Settings]\n\"Good\"=sz:\"kept\"\n\"Bad\"=dword:zz\n\xff\xfe\x00garbage\n"
                              "\"Half\"=sz:\"unterminated\n[broken\n\"Num\"=dword:0000002a\n";
    // The size comes from the array because the text holds a zero byte; only the closing
    // terminator is taken off.
    const QByteArray damaged(raw, sizeof raw - 1);
    {
        // The inner block ends the QFile, which flushes and closes it before the key reads the
        // path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    EXPECT_EQ(key.queryKey(String(u"Good")), u"kept");
    EXPECT_FALSE(key.hasValue(String(u"Bad")));
    EXPECT_EQ(key.queryDword(String(u"Num")), 42u);

    // The first write keeps the unreadable original beside the file.
    ASSERT_TRUE(key.setKey(String(u"New"), String(u"value")));
    QFile aside(file + QStringLiteral(".bad"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The copy must match byte for byte, while the readable entries are carried over into the new
    // file.
    EXPECT_EQ(aside.readAll(), damaged);
    EXPECT_EQ(key.queryKey(String(u"Good")), u"kept");
    EXPECT_EQ(key.queryKey(String(u"New")), u"value");

    // Binary garbage of any kind never crashes a reader.
    for (int seed = 0; seed < 50; ++seed) {
        QByteArray junk;
        // A small xorshift generator with fixed seeds, so a failing round can be repeated. Its
        // state must not be zero, since zero would only produce zeros; none of the 50 seeds is.
        uint32_t x = 2463534242u + uint32_t(seed);
        for (int i = 0; i < 400; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The 36 characters come from the file's own syntax, so the junk gets further into the
            // parser than random bytes would. The modulus must match the length of this string.
            junk.append(char("[]\"=\\:;,sz dwordhex\n0123456789abcdef"[x % 36]));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        (void)key.queryKey(String(u"x"));
        (void)key.subKeyNames();
    }
}

TEST_F(ZyBaseRegKeys, DeleteValuesAndKeys)
{
    RegKeys key(kSettings, Zy::HKEY_CURRENT_USER);
    ASSERT_TRUE(key.setKey(String(u"a"), String(u"1")));
    ASSERT_TRUE(key.setKey(String(u"b"), String(u"2")));
    ASSERT_TRUE(key.subKey(String(u"Sub\\Deeper")).setKey(String(u"c"), String(u"3")));
    // Subway shares its first letters with Sub. Deleting "sub" must take Sub\Deeper along but
    // leave this key, so a bare prefix match would fail.
    ASSERT_TRUE(key.subKey(String(u"Subway")).setKey(String(u"d"), String(u"4")));
    EXPECT_TRUE(key.deleteValue(String(u"A")));
    EXPECT_FALSE(key.hasValue(String(u"a")));
    EXPECT_EQ(key.queryKey(String(u"b")), u"2");
    EXPECT_TRUE(key.deleteSubKey(String(u"sub")));
    EXPECT_FALSE(key.subKey(String(u"Sub\\Deeper")).exists());
    EXPECT_EQ(key.subKey(String(u"Subway")).queryKey(String(u"d")), u"4");
    // Nothing is left to delete, which counts as failure and not as success.
    EXPECT_FALSE(key.deleteSubKey(String(u"sub")));
    // A key can exist without holding any value.
    EXPECT_TRUE(RegKeys(String(u"Software\\Dorv\\Empty")).create());
    EXPECT_TRUE(RegKeys(String(u"Software\\Dorv\\Empty")).exists());
}

TEST_F(ZyBaseRegKeys, ValueWrittenByOneProcessIsReadTypedByAnother)
{
    struct Case
    {
        // The type word is both the helper's argument and the first word it prints, so one row
        // serves both directions. The binary row is in lower case because toHex prints it that
        // way.
        const char *type, *value;
        Zy::RegType expectType;
    };
    const Case cases[] = {
        {"sz", "C:/scans and \"quotes\"", Zy::RegType::String},
        {"dword", "4294967295", Zy::RegType::Dword},
        {"qword", "18446744073709551615", Zy::RegType::Qword},
        {"binary", "00ff10", Zy::RegType::Binary},
        {"multi", "one|two", Zy::RegType::MultiString},
    };
    const QString keyPath = kSettings.toQString() + QStringLiteral("\\Child");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString name = QStringLiteral("From%1").arg(QLatin1String(c.type));
        ASSERT_EQ(runHelper({QStringLiteral("write"), QStringLiteral("user"), keyPath, name,
                             QLatin1String(c.type), QString::fromUtf8(c.value)}),
                  0);
        // Read here, with its type.
        const Zy::RegValue v = RegKeys(String(keyPath)).queryValue(String(name.toUpper()));
        EXPECT_EQ(v.type, c.expectType);
        // Written here, read there.
        const QString back = name + QStringLiteral("Back");
        // Passes on the value as it was read, type included, so the child must report the same
        // type word.
        ASSERT_TRUE(RegKeys(String(keyPath)).setValue(String(back), v));
        QString out;
        ASSERT_EQ(runHelper({QStringLiteral("read"), QStringLiteral("user"), keyPath, back}, &out), 0);
        EXPECT_EQ(out, QLatin1String(c.type) + u' ' + QString::fromUtf8(c.value));
    }
    QString out;
    // A missing value has none of the types the helper prints, so it exits with 1.
    EXPECT_EQ(runHelper({QStringLiteral("read"), QStringLiteral("user"), keyPath, QStringLiteral("Nope")}, &out), 1);
}

TEST_F(ZyBaseRegKeys, ConcurrentWritersFromManyProcessesAndThreadsLoseNothing)
{
    const int processes = 6, perProcess = 8;
    std::vector<std::unique_ptr<QProcess>> procs;
    // Each child writes its values one after another: every write is a full
    // read-modify-write of the shared file.
    for (int p = 0; p < processes; ++p) {
        // One shell per process number runs eight helper calls in turn, and the shells run side by
        // side. For p = 2 and i = 3 the call writes p2v3 with the value 203. The first failed
        // write ends the shell with code 1, which the exit code check below reports.
        auto proc = std::make_unique<QProcess>();
        QStringList script;
        proc->setProgram(QStringLiteral("/bin/sh"));
        QString cmd;
        for (int i = 0; i < perProcess; ++i)
            cmd += QStringLiteral("\"%1\" write user '%2' p%3v%4 dword %5 || exit 1; ")
                       .arg(helper(), kSettings.toQString())
                       .arg(p)
                       .arg(i)
                       .arg(p * 100 + i);
        proc->setArguments({QStringLiteral("-c"), cmd});
        proc->start();
        procs.push_back(std::move(proc));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            // Each thread has its own key object, so the writers share the file and not an object.
            RegKeys key(kSettings);
            for (int i = 0; i < perProcess; ++i)
                key.setDword(String(QStringLiteral("t%1v%2").arg(t).arg(i)), uint32_t(t * 1000 + i));
        });
    for (auto &t : threads)
        t.join();
    for (auto &p : procs) {
        ASSERT_TRUE(p->waitForFinished(120000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    RegKeys key(kSettings);
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < perProcess; ++i)
            EXPECT_EQ(key.queryDword(String(QStringLiteral("p%1v%2").arg(p).arg(i))), uint32_t(p * 100 + i));
    // The names were written in lower case and are read in upper case, so lookup must ignore case
    // here too.
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < perProcess; ++i)
            EXPECT_EQ(key.queryDword(String(QStringLiteral("T%1V%2").arg(t).arg(i))), uint32_t(t * 1000 + i));
    // 6 * 8 + 3 * 8 = 72 names: fewer would mean a lost write, more a name stored twice.
    EXPECT_EQ(key.valueNames().size(), processes * perProcess + 3 * perProcess);
}

TEST_F(ZyBaseRegKeys, AgentReadsUserBeforeMachineAndWritesUser)
{
    RegKeys(kSettings, Zy::HKEY_LOCAL_MACHINE).setKey(String(u"Site"), String(u"machine"));
    RegKeys(kSettings, Zy::HKEY_LOCAL_MACHINE).setKey(String(u"Both"), String(u"machine"));
    RegKeys(kSettings, Zy::HKEY_CURRENT_USER).setKey(String(u"Both"), String(u"user"));
    Zy::SmartPtr<Zy::RegKeysAgent> agent(new Zy::RegKeysAgent(kSettings, false));
    // Found only under the machine root, after the user root had no such value.
    EXPECT_EQ(agent->queryKey(String(u"site")), u"machine");
    EXPECT_EQ(agent->queryKey(String(u"both")), u"user");
    EXPECT_TRUE(agent->queryKey(String(u"none")).isEmpty());
    EXPECT_FALSE(agent->queryValue(String(u"none")).isValid());
    // The write goes to the user root and hides the machine value, which the direct machine read
    // below still finds unchanged.
    ASSERT_TRUE(agent->setKey(String(u"Site"), String(u"mine")));
    EXPECT_EQ(agent->queryKey(String(u"Site")), u"mine");
    EXPECT_EQ(RegKeys(kSettings, Zy::HKEY_LOCAL_MACHINE).queryKey(String(u"Site")), u"machine");
    EXPECT_EQ(agent->readList().size(), 2u);
    EXPECT_EQ(agent->writeList().size(), 1u);
}
