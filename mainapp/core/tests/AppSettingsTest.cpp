/*
 * Checks how the application object turns stored registry texts into settings and writes them
 * back. The fixture redirects the configuration folder to a temporary one before it creates the
 * application, so each fixture test starts with no stored values. Reading tests store texts with
 * put(), call read(), which targets the keys and then reads them, and look at the settings
 * records. Writing tests go the other way: they target the keys, change the records, write, and
 * look at the stored texts or at a second application object. The AppIdentity tests use a plain
 * application object without any stored settings.
 */
#include <core/App.h>

#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <CommaLocale.h>
#include <gtest/gtest.h>

#include <cstdlib>

using Zy::String;

namespace {

// A private settings folder and an application object whose keys point at it.
class AppSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Set before the application object is created and initialised, so that both steps already
        // see the temporary folder.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        app = std::make_unique<CAppApp>();
        app->init();
    }
    void TearDown() override
    {
        // The application goes first, while the variable still names the temporary folder, so
        // nothing its destructor does can run against the restored one.
        app.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    Zy::RegKeys userKey() const
    {
        return Zy::RegKeys(String(u"Software\\Dorv\\PLOVA\\Settings"), Zy::HKEY_CURRENT_USER);
    }
    void put(const char16_t *name, const char16_t *value) { userKey().setKey(String(name), String(value)); }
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

// With no ExportLevelingMode stored, colour mode 3 stands for two settings: it is read as colour
// mode 2 plus level mode 1.
TEST_F(AppSettings, ColourModeThreeWithoutLevelingBecomesTwoWithLevelingOne)
{
    put(u"ExportColors", u"3");
    read();
    EXPECT_EQ(app->getExportSettings().igesColorMode, 2);
    EXPECT_EQ(app->getExportSettings().igesLevelMode, 1);
}

// The presence of a leveling value decides, not its size: even a stored "0" keeps colour mode 3 as
// it is.
TEST_F(AppSettings, ColourModeThreeStaysWithLevelingValue)
{
    put(u"ExportColors", u"3");
    put(u"ExportLevelingMode", u"0");
    read();
    EXPECT_EQ(app->getExportSettings().igesColorMode, 3);
    EXPECT_EQ(app->getExportSettings().igesLevelMode, 0);
}

// Which stored texts change a value and which leave it as it was.
TEST_F(AppSettings, ValueRules)
{
    // Start values that differ from what is stored below, so that "left unchanged" and
    // "overwritten" give different results.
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
    // SubsampleX belongs to the rows and SubsampleY to the columns: "0" leaves the 5 rows, "12abc"
    // gives 12 columns.
    EXPECT_EQ(ex.subsampleRows, 5);
    EXPECT_EQ(ex.subsampleColumns, 12);
    EXPECT_EQ(ex.igesColorMode, 0);
    EXPECT_DOUBLE_EQ(ex.adaptionFactor, 2.5);
    EXPECT_EQ(app->getExportScanpointsOfMarkerSettings().format, 7);
    EXPECT_EQ(ex.format, 0);
    // Missing flags clear.
    EXPECT_FALSE(ex.useSelection);
    EXPECT_FALSE(ex.igesSpheres);
    EXPECT_FALSE(app->getImportSettings().homogenize);

    // Zero counts as a value for the marker format, unlike the "-1" above, so the 7 that survived
    // the first read now becomes 0.
    put(u"ExportScanpointsOfMarkerFormat", u"0");
    put(u"ExportAdaptionFactor", u"1.75");
    read();
    EXPECT_EQ(app->getExportScanpointsOfMarkerSettings().format, 0);
    EXPECT_DOUBLE_EQ(app->getExportSettings().adaptionFactor, 1.75);
}

TEST_F(AppSettings, WrittenFlagsAreOneOrZeroAndNumbersDecimal)
{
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
    // Set to true so that a write that did get through would leave a TakeSelection value to be
    // found.
    app->getExportSettings().useSelection = true;
    app->writeSettings();
    EXPECT_FALSE(userKey().exists());
    // The local machine branch is checked as well, so a write that merely went to another place
    // also fails the test.
    EXPECT_FALSE(Zy::RegKeys(String(), Zy::HKEY_LOCAL_MACHINE).hasValue(String(u"TakeSelection")));
}

// Mirrored attributes travel through the attribute pass and come back.
TEST_F(AppSettings, AttributesRoundTripThroughTheRegistry)
{
    app->targetSettingsKeys();
    // Both navigation values differ from their defaults (0.1 and true), so a read that did nothing
    // could not pass.
    app->getNavigationSettings().defaultSpeed = 0.25;
    app->getNavigationSettings().snapToZAxis = false;
    app->getExportSettings().customPlanePath = String(u"text with = and ; signs");
    app->writeSettings();

    // A second object shares only the stored keys with the first, so the values it shows must have
    // come from there.
    CAppApp second;
    second.init();
    second.targetSettingsKeys();
    second.readSettings();
    EXPECT_DOUBLE_EQ(second.getNavigationSettings().defaultSpeed, 0.25);
    EXPECT_FALSE(second.getNavigationSettings().snapToZAxis);
    EXPECT_EQ(second.getExportSettings().customPlanePath.toUtf8(), "text with = and ; signs");
}

// Neither init() nor a read is called, so these are the values the object has from construction.
TEST(AppIdentity, NavigationSettingsStartWithTheirDefaults)
{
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
        // The comma locale lasts only for this block: the value is stored before it and compared
        // after it. A parser that followed the locale would stop at the point and read "1.75" as
        // 1.
        zytest::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << comma.error();
        read();
    }
    EXPECT_DOUBLE_EQ(app->getExportSettings().adaptionFactor, 1.75);
}
