/*
 * Checks how the application object moves settings between its in-memory records and a
 * registry-like store, and pins down rounding, vector, matrix and string-splitting helpers that
 * other code relies on. The fixture redirects the configuration folder to a temporary one, so a
 * test can store texts under the user key, have the application target its keys and read them, and
 * then compare the records. Writing tests go the other way and look at the stored text. Targeting
 * comes before reading or writing; without it a write leaves no user key behind. The helper tests
 * need no fixture and run over tables of inputs and expected results.
 */
#include <app/App.h>

#include <zybase/MathHelpers.h>
#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <CommaLocale.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <vector>

using Zy::String;

namespace {

// A private settings folder and an application object whose keys point at it.
class AppSettings : public ::testing::Test
{
protected:
    // The environment variable is changed before the application object is built and initialised,
    // so a configuration folder looked up at either point is already the temporary one. A failed
    // assertion here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        app = std::make_unique<CAppApp>();
        app->init();
    }
    void TearDown() override
    {
        // The object is destroyed while the variable still names the temporary folder, so settings
        // touched during destruction cannot land in the real one.
        app.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    Zy::RegKeys userKey() const
    {
        // A new handle is opened on each call, independent of the key objects the application
        // holds. The path has to match the one the application targets, otherwise values stored by
        // put would not reach readSettings.
        return Zy::RegKeys(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    }
    void put(const char16_t *name, const char16_t *value) { userKey().setKey(String(name), String(value)); }
    // Targets the keys, then reads through them. It may be called repeatedly in one test:
    // ValueRules reads, stores more texts and reads again on the same object.
    void read()
    {
        app->targetSettingsKeys();
        app->readSettings();
    }

    std::unique_ptr<CAppApp> app;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

} // namespace

TEST_F(AppSettings, ColourModeThreeWithoutLevelingBecomesTwoWithLevelingOne)
{
    // ExportLevelingMode is left out of the store here, and its absence is what triggers the
    // change from 3 to 2.
    put(u"ExportColors", u"3");
    read();
    EXPECT_EQ(app->getExportSettings().igesColorMode, 2);
    EXPECT_EQ(app->getExportSettings().igesLevelMode, 1);
}

TEST_F(AppSettings, ColourModeThreeStaysWithLevelingValue)
{
    put(u"ExportColors", u"3");
    // The stored leveling value is 0 on purpose: its presence decides, not its being non-zero, so
    // colour mode 3 survives.
    put(u"ExportLevelingMode", u"0");
    read();
    EXPECT_EQ(app->getExportSettings().igesColorMode, 3);
    EXPECT_EQ(app->getExportSettings().igesLevelMode, 0);
}

// Which stored texts change a value and which leave it as it was.
TEST_F(AppSettings, ValueRules)
{
    // The fields are seeded with values unlike their stored texts, so that a skipped text shows up
    // as the seed surviving. The flags start as true because their keys are never stored, which
    // must turn them off.
    app->getExportSettings().subsampleRows = 5;
    app->getExportSettings().igesColorMode = 4;
    app->getExportSettings().adaptionFactor = 2.5;
    app->getExportScanpointsOfMarkerSettings().format = 7;
    app->getExportSettings().useSelection = true;
    app->getExportSettings().igesSpheres = true;
    app->getImportSettings().homogenize = true;
    put(u"SubsampleX", u"0");                      // 0: unchanged
    put(u"SubsampleY", u"12abc");                  // leading digits
    put(u"ExportColors", u"0");                    // 0 is applied
    put(u"ExportLevelingMode", u"1");
    put(u"ExportAdaptionFactor", u"0");            // 0: unchanged
    put(u"ExportScanpointsOfMarkerFormat", u"-1"); // negative: ignored
    put(u"ExportFormat", u"not a number");         // reads as 0: unchanged
    read();
    const auto &ex = app->getExportSettings();
    EXPECT_EQ(ex.subsampleRows, 5);
    // SubsampleX feeds the rows and SubsampleY the columns, so "12abc" arrives here as 12.
    EXPECT_EQ(ex.subsampleColumns, 12);
    EXPECT_EQ(ex.igesColorMode, 0);
    EXPECT_DOUBLE_EQ(ex.adaptionFactor, 2.5);
    EXPECT_EQ(app->getExportScanpointsOfMarkerSettings().format, 7);
    EXPECT_EQ(ex.format, 0);
    // Missing flags clear.
    EXPECT_FALSE(ex.useSelection);
    EXPECT_FALSE(ex.igesSpheres);
    EXPECT_FALSE(app->getImportSettings().homogenize);

    // The second read shows where the limits lie: the marker format rejected -1 but accepts 0,
    // while the adaption factor skipped 0 but takes 1.75.
    put(u"ExportScanpointsOfMarkerFormat", u"0");
    put(u"ExportAdaptionFactor", u"1.75");
    read();
    EXPECT_EQ(app->getExportScanpointsOfMarkerSettings().format, 0);
    EXPECT_DOUBLE_EQ(app->getExportSettings().adaptionFactor, 1.75);
}

TEST_F(AppSettings, WrittenFlagsAreOneOrZeroAndNumbersDecimal)
{
    // No read comes first, so the values written are those set below on top of the starting ones.
    // Without targeting, writeSettings would store nothing to query.
    app->targetSettingsKeys();
    app->getExportSettings().useSelection = true;
    app->getExportSettings().igesSpheres = false;
    app->getExportSettings().subsampleRows = 3;
    app->writeSettings();
    EXPECT_EQ(userKey().queryKey(String(u"TakeSelection")).toUtf8(), "1");
    EXPECT_EQ(userKey().queryKey(String(u"ExportSpheres")).toUtf8(), "0");
    EXPECT_EQ(userKey().queryKey(String(u"SubsampleX")).toUtf8(), "3");
    // Read but never written by the program.
    EXPECT_FALSE(userKey().hasValue(String(u"ExportAdaptive")));
}

// A start-up that ended before the keys were targeted writes nothing.
TEST_F(AppSettings, NothingIsWrittenBeforeTheKeysAreTargeted)
{
    // A changed flag gives the write something to store; the keys are deliberately not targeted.
    app->getExportSettings().useSelection = true;
    app->writeSettings();
    EXPECT_FALSE(userKey().exists());
    EXPECT_FALSE(Zy::RegKeys(String(), Zy::HKEY_LOCAL_MACHINE).hasValue(String(u"TakeSelection")));
}

// Mirrored attributes travel through the attribute pass and come back.
TEST_F(AppSettings, AttributesRoundTripThroughTheRegistry)
{
    app->targetSettingsKeys();
    app->getNavigationSettings().defaultSpeed = 0.25;
    app->getNavigationSettings().snapToZAxis = false;
    // The text holds characters that a line-based store could mistake for separators, so it must
    // come back whole.
    app->getExportSettings().customPlanePath = String(u"text with = and ; signs");
    app->writeSettings();

    // A second object begins with its own defaults, 0.1 and true for these two navigation fields,
    // so finding 0.25 and false shows that they came from the store and not from memory shared
    // with the first object.
    CAppApp second;
    second.init();
    second.targetSettingsKeys();
    second.readSettings();
    EXPECT_DOUBLE_EQ(second.getNavigationSettings().defaultSpeed, 0.25);
    EXPECT_FALSE(second.getNavigationSettings().snapToZAxis);
    EXPECT_EQ(second.getExportSettings().customPlanePath.toUtf8(), "text with = and ; signs");
}

TEST(AppIdentity, NavigationSettingsStartWithTheirDefaults)
{
    // Neither init nor a read is called, so these values come from construction alone.
    CAppApp app;
    const CAppApp::NavigationSettings &n = app.getNavigationSettings();
    EXPECT_TRUE(n.snapToZAxis);
    EXPECT_FALSE(n.invertMouseWheel);
    EXPECT_DOUBLE_EQ(n.defaultSpeed, 0.1);
    EXPECT_DOUBLE_EQ(n.acceleratedSpeed, 0.3);
}

TEST(AppIdentity, UserInterfaceModes)
{
    CAppApp app;
    Zy::StringSet modes;
    app.getAppSpecificUIModes(modes);
    EXPECT_EQ(modes, Zy::StringSet({"PLOVA"}));
}

// A user locale with a decimal comma (as the application object takes it from
// the environment) does not change how stored numbers read.
TEST_F(AppSettings, NumbersReadTheSameInADecimalCommaLocale)
{
    put(u"ExportAdaptionFactor", u"1.75");
    {
        // The inner block limits the comma locale object's lifetime to the read. A parser that
        // follows the C locale would stop at the dot in "1.75" and give 1.
        zytest::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << comma.error();
        read();
    }
    EXPECT_DOUBLE_EQ(app->getExportSettings().adaptionFactor, 1.75);
}

// What the dialogs and views rely on of the application core's services, in
// one table each. (The active viewer's order, 2-D before 3-D, is checked with
// real views in App3dViewTest; setStatusText from a worker thread arriving on
// the user-interface thread in ViewsAcrossThreadsTest.)
TEST(AppServicesContract, RoundingNormalizeInvertSplit)
{
    // Halves move away from zero on both sides, so -2.5 becomes -3 rather than -2, while values
    // just short of a half go to the nearer integer.
    const struct {
        double x, rounded;
    } rounding[] = {{2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.49999, 0}, {-0.49999, 0}, {1e9 + 0.5, 1e9 + 1}};
    for (const auto &r : rounding) {
        EXPECT_EQ(Zy::roundHalfAway(r.x), r.rounded) << r.x;
        // Both sides are narrowed to float. Near 1e9 neighbouring floats are 64 apart, so 1e9 +
        // 0.5 and 1e9 + 1 both become 1e9 and the last row still matches.
        EXPECT_EQ(Zy::roundHalfAwayFromZero(float(r.x)), float(r.rounded)) << r.x;
    }

    // A vector that is too short answers false and is replaced by the x axis whatever its
    // direction was: {0, 1e-9, 0} ends as {1, 0, 0}.
    const struct {
        Zy::Vec3d<double> in, out;
        bool answer;
    } normalize[] = {
        {{3, 4, 0}, {0.6, 0.8, 0}, true},
        {{0, 0, -2}, {0, 0, -1}, true},
        {{0, 0, 0}, {1, 0, 0}, false},
        {{1e-9, 0, 0}, {1, 0, 0}, false}, // squared 1e-18 rounds to zero at 1e16
        {{1e-8, 0, 0}, {1, 0, 0}, true},  // squared 1e-16 does not
        {{0, 1e-9, 0}, {1, 0, 0}, false},
    };
    for (const auto &n : normalize) {
        // normalize changes its object in place, so it works on a copy of the constant row.
        Zy::Vec3d<double> v = n.in;
        EXPECT_EQ(v.normalize(), n.answer) << n.in.x << " " << n.in.y << " " << n.in.z;
        EXPECT_NEAR(v.x, n.out.x, 1e-12);
        EXPECT_NEAR(v.y, n.out.y, 1e-12);
        EXPECT_NEAR(v.z, n.out.z, 1e-12);
    }

    // Invertible matrices times their inverse give the identity; a pivot
    // not above 1e-15 throws a standard exception.
    auto matrix = [](std::initializer_list<double> values) {
        // Values are laid out row by row: the sixth one, with i = 5, goes to row 1, column 1. A
        // list may hold at most sixteen, since the next would address row 4.
        Zy::Mat4d<double> m;
        int i = 0;
        for (double v : values)
            m.at(i / 4, i % 4) = v, ++i;
        return m;
    };
    // In the fourth matrix the second row is twice the first, so elimination runs out of pivots.
    // The fifth is formally invertible, but its pivots of 1e-16 fall below the limit.
    const struct {
        Zy::Mat4d<double> m;
        bool singular;
    } inverts[] = {
        {matrix({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1}), false},
        {matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 5, 0}), false}, // pivots off the diagonal
        {matrix({1, 2, 3, 0, 0, 1, 4, 0, 5, 6, 0, 0, 7, -2, 3, 1}), false},
        {matrix({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}), true},
        {matrix({1e-16, 0, 0, 0, 0, 1e-16, 0, 0, 0, 0, 1e-16, 0, 0, 0, 0, 1e-16}), true},
        {matrix({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), true},
    };
    for (const auto &c : inverts) {
        // The inversion overwrites its object, so the original is kept in the table for the
        // product check below.
        Zy::Mat4d<double> inv = c.m;
        if (c.singular) {
            EXPECT_THROW(inv.invert(), std::exception);
            continue;
        }
        ASSERT_NO_THROW(inv.invert());
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += c.m.at(r, k) * inv.at(k, col);
                EXPECT_NEAR(sum, r == col ? 1.0 : 0.0, 1e-12) << r << "," << col;
            }
    }

    // Empty parts are dropped wherever they stand: "a;;b;" gives a and b, and ";;" gives nothing.
    const struct {
        const char16_t *text;
        std::vector<QString> parts;
    } splits[] = {{u"a;;b;", {"a", "b"}}, {u"", {}}, {u";;", {}}, {u";x", {"x"}}, {u"one", {"one"}}};
    for (const auto &s : splits) {
        // The vector starts with one entry to show that splitting appends, so the parts are
        // collected from index 1.
        std::vector<String> out{String(u"kept")};
        Zy::splitString(String(s.text), out, u';');
        std::vector<QString> got;
        for (size_t i = 1; i < out.size(); ++i)
            got.push_back(out[i].toQString());
        EXPECT_EQ(out.front().toQString(), QStringLiteral("kept")); // appended, never cleared
        EXPECT_EQ(got, s.parts) << String(s.text).toQString().toStdString();
    }
}

// readSettings fills the view and navigation records and the export length
// unit from their attributes; writeSettings puts them back under the same
// numbers; the machine settings are read, never written.
TEST_F(AppSettings, ViewNavigationAndMachineRecordsFollowTheirAttributes)
{
    // The stored values differ from the navigation defaults, for example 0.4 against 0.1, so a
    // field that was not read would be noticed.
    const struct {
        const char16_t *name, *value;
    } stored[] = {{u"Setting93", u"1.5"},    {u"Setting94", u"25"},     {u"Setting95", u"0.2"},
                  {u"ShowOverlappingAreas", u"0"}, {u"ExamineValueA", u"0.4"}, {u"ExamineValueB", u"1.2"},
                  {u"ExamineSnap", u"0"},    {u"ExamineSecond", u"3"},  {u"ExportSetting117", u"4"}};
    for (const auto &s : stored)
        put(s.name, s.value);
    QTemporaryDir machineDir;
    // Redirects the machine store for the rest of the test. Restoring in the destructor also
    // covers an early return from a failed ASSERT.
    struct MachineDir {
        explicit MachineDir(const QString &dir) : old(qgetenv("ZY_MACHINE_CONFIG_DIR"))
        {
            qputenv("ZY_MACHINE_CONFIG_DIR", dir.toUtf8());
        }
        ~MachineDir()
        {
            // A null array means the variable was not set at all, which is different from being
            // set to an empty text, so it is removed again.
            if (old.isNull())
                qunsetenv("ZY_MACHINE_CONFIG_DIR");
            else
                qputenv("ZY_MACHINE_CONFIG_DIR", old);
        }
        QByteArray old;
    } machineScope(machineDir.path());
    const Zy::RegKeys machine(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.setKey(String(u"AdminModeAllowed"), String(u"2")));
    ASSERT_TRUE(machine.setKey(String(u"DefaultScanFolder"), String(u"/data/scans")));
    read();
    const Zy::ViewPropSettings &v = app->getViewPropSettings();
    EXPECT_DOUBLE_EQ(v.minDistance, 1.5);
    EXPECT_DOUBLE_EQ(v.maxDistance, 25);
    EXPECT_DOUBLE_EQ(v.planeDistanceRange, 0.2);
    EXPECT_FALSE(v.showOverlappingAreas);
    const CAppApp::NavPropSettings &n = app->getNavigationSettings();
    EXPECT_DOUBLE_EQ(n.defaultSpeed, 0.4);
    EXPECT_DOUBLE_EQ(n.acceleratedSpeed, 1.2);
    EXPECT_FALSE(n.snapToZAxis);
    // The stored text for this flag is "3", so a flag need not be exactly 1 to read as true.
    EXPECT_TRUE(n.invertMouseWheel);
    EXPECT_EQ(app->getExportSettings().exportLengthUnit, 4);
    EXPECT_NE(app->getMachineSettings().adminModeAllowed, 0);
    EXPECT_EQ(app->getMachineSettings().defaultScanFolder.toQString(), QStringLiteral("/data/scans"));

    // Only the records are changed here. writeSettings has to carry them into the numbered
    // attributes and from there into the store, and the checks below look at both stages: 94 is
    // the maximum distance, 188 the snap flag and 117 the length unit.
    app->getViewPropSettings().maxDistance = 30;
    app->getNavigationSettings().snapToZAxis = true;
    app->getExportSettings().exportLengthUnit = 1;
    app->writeSettings();
    EXPECT_EQ(app->doubleAttr(94), 30);
    EXPECT_EQ(app->intAttr(188), 1);
    EXPECT_EQ(app->intAttr(117), 1);
    EXPECT_EQ(userKey().queryKey(String(u"Setting94")).toQString(), QStringLiteral("30"));
    EXPECT_EQ(userKey().queryKey(String(u"ExamineSnap")).toQString(), QStringLiteral("1"));
    // These fields now disagree with the machine key, so a write that reached it would replace "2"
    // and "/data/scans".
    app->getDefaultFolderSettings().adminModeAllowed = 0;
    app->getDefaultFolderSettings().defaultScanFolder = String(u"/elsewhere");
    app->writeSettings();
    EXPECT_EQ(machine.queryKey(String(u"AdminModeAllowed")).toQString(), QStringLiteral("2"));
    EXPECT_EQ(machine.queryKey(String(u"DefaultScanFolder")).toQString(), QStringLiteral("/data/scans"));
}
