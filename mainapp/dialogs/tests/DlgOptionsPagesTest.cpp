// The options pages for folders, language, units, the default filter and
// the pages shown on request (special, internals, administration), each
// driven through its controls in the real dialog and read back from the
// settings files; the advanced language options.
#include "OptionsFixture.h"

#include <dialogs/DlgLanguageAdvancedOptions.h>

#include <zybase/Log.h>
#include <zylib/algo/AngleConverterOnUsage.h>
#include <zylib/model/ModelContext.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include <cmath>
#include <limits>

namespace {

// Answers every file prompt with the next of `answers` (empty: cancel) and
// keeps the prompts' titles and presets.
class Prompts
{
public:
    explicit Prompts(QStringList answers) : m_answers(std::move(answers))
    {
        m_old = PromptFilename::setPromptResponder([this](PromptFilename &p) {
            titles << p.getTitle().toQString();
            presets << p.getPresetPath().toQString();
            modes << p.getMode();
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            if (answer.isEmpty())
                return 2;
            p.setAnswer({String(answer)});
            return 1;
        });
    }
    ~Prompts() { PromptFilename::setPromptResponder(m_old); }
    QStringList titles, presets;
    QList<int> modes;

private:
    QStringList m_answers;
    PromptFilename::Responder m_old;
};

// Keeps the message boxes' texts and answers OK.
class Told
{
public:
    Told()
    {
        m_old = setMessageBoxResponder([this](const String &t, const String &, unsigned) {
            texts << t.toQString();
            return 1;
        });
    }
    ~Told() { setMessageBoxResponder(m_old); }
    QStringList texts;

private:
    MessageBoxResponder m_old;
};

QStringList listTexts(QListWidget *list)
{
    QStringList texts;
    for (int i = 0; list && i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// ---- Folder

TEST(FolderPage, LocationsJoinSplitAndAppend)
{
    const struct {
        const char16_t *text;
        std::vector<const char16_t *> parts;
    } split[] = {{u"/a;/b;", {u"/a", u"/b"}}, {u";;;", {}}, {u"/a", {u"/a"}}, {u"/a;;/b;", {u"/a", u"/b"}},
                 {u"", {}}, {u"C:\\a;D:\\b;", {u"C:\\a", u"D:\\b"}}};
    for (const auto &c : split) {
        TextList expected;
        for (const char16_t *p : c.parts)
            expected.push_back(String(p));
        EXPECT_EQ(DlgDirectoriesPage::splitLocations(String(c.text)), expected) << String(c.text).toQString().toStdString();
        // Joined again, every part ends with ";".
        EXPECT_EQ(DlgDirectoriesPage::splitLocations(DlgDirectoriesPage::joinLocations(expected)), expected);
    }
    EXPECT_EQ(DlgDirectoriesPage::joinLocations({String(u"/a"), String(u"/b")}), String(u"/a;/b;"));
    EXPECT_EQ(DlgDirectoriesPage::joinLocations({}), String(u""));
    const struct {
        const char16_t *text, *folder, *expected;
    } append[] = {{u"/a;/b", u"/c", u"/a;/b;/c;"}, {u"/a;/b;", u"/c", u"/a;/b;/c;"}, {u"", u"/c", u"/c;"}};
    for (const auto &c : append)
        EXPECT_EQ(DlgDirectoriesPage::appendLocation(String(c.text), String(c.folder)), String(c.expected));
    EXPECT_TRUE(DlgDirectoriesPage::isKeepableLocation(String(u"/data/scans")));
    EXPECT_FALSE(DlgDirectoriesPage::isKeepableLocation(String(u"/data/a;b")));
}

// The four folders through their controls and prompts: a folder whose name
// holds ";" is refused with a message, a cancelled prompt keeps what was
// typed, "Deduce from last export" disables the projects folder (whose text
// is still stored), and every Apply refreshes the project statistics once.
TEST_F(Options, FolderPageStoresTheFoldersAndRefusesASemicolon)
{
    QTemporaryDir locations;
    ASSERT_TRUE(QDir(locations.path()).mkpath("a"));
    QFile(locations.path() + "/a/site.kvw").open(QIODevice::WriteOnly);
    const QString a = locations.path() + "/a";
    DlgSettings *dlg = open();
    DlgDirectoriesPage &page = show(*dlg, dlg->sheet().directoriesPage());
    auto *autoBox = page.item<QCheckBox>(DlgDirectoriesPage::IdOrbiloAuto);
    ASSERT_NE(autoBox, nullptr);
    EXPECT_TRUE(autoBox->isChecked()); // attribute 191 starts set
    EXPECT_FALSE(page.control(DlgDirectoriesPage::IdOrbiloFolder)->isEnabled());
    EXPECT_FALSE(page.control(DlgDirectoriesPage::IdOrbiloPicker)->isEnabled());
    click(page, DlgDirectoriesPage::IdOrbiloAuto);
    EXPECT_TRUE(page.control(DlgDirectoriesPage::IdOrbiloFolder)->isEnabled());

    type(page, DlgDirectoriesPage::IdImportFolder, "/snapshots");
    type(page, DlgDirectoriesPage::IdLocations, a);
    {
        Prompts prompts({"/web/projects", "/x;y", "/b", "", ""});
        Told told;
        click(page, DlgDirectoriesPage::IdOrbiloPicker);
        click(page, DlgDirectoriesPage::IdLocationsPicker); // refused
        ASSERT_EQ(told.texts.size(), 1);
        EXPECT_TRUE(told.texts[0].contains("/x;y")) << told.texts[0].toStdString();
        EXPECT_EQ(text(page, DlgDirectoriesPage::IdLocations), a);
        click(page, DlgDirectoriesPage::IdLocationsPicker);
        EXPECT_EQ(text(page, DlgDirectoriesPage::IdLocations), a + ";/b;");
        // Cancelled: typed text in other fields stays.
        page.item<QLineEdit>(DlgDirectoriesPage::IdOrbiloFolder)->setText("/typed");
        click(page, DlgDirectoriesPage::IdImportPicker);
        EXPECT_EQ(text(page, DlgDirectoriesPage::IdOrbiloFolder), QStringLiteral("/typed"));
        click(page, DlgDirectoriesPage::IdOrbiloPicker);
        EXPECT_EQ(text(page, DlgDirectoriesPage::IdImportFolder), QStringLiteral("/snapshots"));
        EXPECT_EQ(prompts.titles, QStringList({"PLOVA Orbilo Folder:", "Add Project Folder:", "Add Project Folder:",
                                               "Import Folder:", "PLOVA Orbilo Folder:"}));
        EXPECT_EQ(prompts.presets[3], QStringLiteral("/snapshots")); // the import folder's prompt starts there
        for (int mode : prompts.modes)
            EXPECT_EQ(mode, PromptFilename::Folder);
    }
    click(page, DlgDirectoriesPage::IdOrbiloAuto); // deduce again: the typed folder is still stored
    EXPECT_EQ(app->projectStats().refreshes, 0);
    apply(*dlg);
    EXPECT_EQ(app->projectStats().refreshes, 1);
    EXPECT_EQ(app->projectStats().locations, 1);
    EXPECT_EQ(app->projectStats().workspaces, 1);
    apply(*dlg); // unchanged locations: refreshed all the same
    EXPECT_EQ(app->projectStats().refreshes, 2);
    restart();
    EXPECT_EQ(app->intAttr(AppInterface::AttrOrbiloFolderFromExport), 1);
    EXPECT_EQ(app->textAttr(AppInterface::AttrOrbiloFolder), String(u"/typed"));
    EXPECT_EQ(app->textAttr(AppInterface::AttrSnapshotsFolder), String(u"/snapshots"));
    EXPECT_EQ(app->textListAttr(AppInterface::AttrProjectLocations), TextList({String(a), String(u"/b")}));
    DlgSettings *again = open();
    EXPECT_EQ(text(show(*again, again->sheet().directoriesPage()), DlgDirectoriesPage::IdLocations), a + ";/b;");
}

// ---- Language

// The eight languages, sorted by their text, each item carrying its
// identifier; the stored language is selected by that data.
TEST_F(Options, LanguagePageSelectsTheStoredLanguageByItsData)
{
    app->setAttrValue(AppInterface::AttrLanguage, String(u"DEU"));
    DlgSettings *dlg = open();
    DlgLanguagePage &page = show(*dlg, dlg->sheet().languagePage());
    auto *list = page.item<QListWidget>(DlgLanguagePage::IdList);
    ASSERT_NE(list, nullptr);
    QStringList sorted = listTexts(list);
    ASSERT_EQ(sorted.size(), 8);
    EXPECT_TRUE(sorted.contains("Deutsch (German)"));
    QStringList expected = sorted;
    std::sort(expected.begin(), expected.end(), [](const QString &x, const QString &y) { return x < y; });
    EXPECT_EQ(sorted, expected);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(DlgLanguagePage::languageCode(list->item(i)->data(Qt::UserRole).toInt()).isEmpty(), false);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Deutsch (German)"));
    EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toInt(), 0x0007);
    EXPECT_TRUE(page.item<QRadioButton>(DlgLanguagePage::IdManual)->isChecked());
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(page.control(DlgLanguagePage::IdAdvanced)->isHidden());
    apply(*dlg);
    EXPECT_EQ(stored(u"Language"), QStringLiteral("DEU"));

    // Another language picked, then automatic.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == 0x0011)
            list->setCurrentRow(i);
    apply(*dlg);
    EXPECT_EQ(app->textAttr(AppInterface::AttrLanguage), String(u"JPN"));
    click(page, DlgLanguagePage::IdAutomatic);
    EXPECT_FALSE(list->isEnabled());
    apply(*dlg);
    EXPECT_EQ(app->textAttr(AppInterface::AttrLanguage), String(u""));
}

// What Apply stores for attribute 140 in the cases the page meets.
TEST_F(Options, LanguagePageStoresTheCodeOrNothing)
{
    const struct {
        const char16_t *stored;
        bool openPage, manualWithoutSelection;
        const char16_t *expected;
    } cases[] = {
        {u"FRA", false, false, u"FRA"}, // never opened: untouched
        {u"XYZ", false, false, u"XYZ"},
        {u"XYZ", true, false, u""},     // unknown: automatic, replaced by ""
        {u"", true, true, u""},         // manual without a selection
        {u"ITA", true, false, u"ITA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(String(c.stored).toQString().toStdString());
        app->setAttrValue(AppInterface::AttrLanguage, String(c.stored));
        DlgSettings *dlg = open();
        if (c.openPage) {
            DlgLanguagePage &page = show(*dlg, dlg->sheet().languagePage());
            EXPECT_EQ(page.item<QRadioButton>(DlgLanguagePage::IdAutomatic)->isChecked(),
                      DlgLanguagePage::findLanguage(String(c.stored)) == DlgLanguagePage::NoLanguage);
            if (c.manualWithoutSelection) {
                click(page, DlgLanguagePage::IdManual);
                EXPECT_TRUE(page.control(DlgLanguagePage::IdList)->isEnabled());
            }
        }
        apply(*dlg);
        EXPECT_EQ(app->textAttr(AppInterface::AttrLanguage), String(c.expected));
        dlg->closeDialog();
    }
}

// ---- Units

// The five units stored and read back; the converters follow them.
TEST_F(Options, UnitsPageStoresTheFiveUnitsAndTheConvertersFollow)
{
    DlgSettings *dlg = open();
    DlgUnitsPage &units = show(*dlg, dlg->sheet().unitsPage());
    const struct {
        int id, index, attribute;
    } fields[] = {{DlgUnitsPage::IdDisplayLength, 2, 113}, {DlgUnitsPage::IdSmallSizes, 1, 114},
                  {DlgUnitsPage::IdAngle, 2, 115},         {DlgUnitsPage::IdImportLength, 4, 116},
                  {DlgUnitsPage::IdExportLength, 5, 117}};
    for (const auto &f : fields) {
        auto *combo = units.item<QComboBox>(f.id);
        ASSERT_NE(combo, nullptr) << f.id;
        EXPECT_EQ(combo->count(), f.id == DlgUnitsPage::IdAngle ? 3 : 6);
        combo->setCurrentIndex(f.index);
    }
    EXPECT_EQ(units.item<QComboBox>(DlgUnitsPage::IdAngle)->itemText(0), QStringLiteral("[°]"));
    // The Import page shows "[ft]" too.
    EXPECT_EQ(dlg->sheet().importPage().lengthUnit(), 4);
    apply(*dlg);
    restart();
    for (const auto &f : fields)
        EXPECT_EQ(app->intAttr(f.attribute), f.index) << f.attribute;
    EXPECT_EQ(app->getExportSettings().exportLengthUnit, 5);
    EXPECT_EQ(LengthConverterOnUsage(LengthConverterOnUsage::Display).getUnitAbbrev(true), String(u"[mm]"));
    EXPECT_EQ(LengthConverterOnUsage(LengthConverterOnUsage::SmallSizes).getUnitAbbrev(false), String(u"cm"));
    EXPECT_EQ(LengthConverterOnUsage(LengthConverterOnUsage::Import).getUnitAbbrev(false), String(u"ft"));
    EXPECT_EQ(AngleConverterOnUsage().getUnitAbbrev(false), String(u"gon"));
    DlgSettings *again = open();
    DlgUnitsPage &units2 = show(*again, again->sheet().unitsPage());
    for (const auto &f : fields)
        EXPECT_EQ(units2.item<QComboBox>(f.id)->currentIndex(), f.index) << f.id;
}

// ---- Default filter

TEST(DefaultFilterPage, LimitsTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LengthConverterOnUsage metres(LengthConverterOnUsage::Display);
    const struct {
        int reflectance;
        const char16_t *distance;
        double percent;
        int grid;
        int expReflectance;
        double expDistance, expAllocation;
        int expGrid;
    } cases[] = {
        {300, u"0.02", 50, 3, 300, 0.02, 0.5, 3},   {-10, u"0.05", 150, 0, 0, 0.05, 1.0, 1},
        {5, u"-1", -5, -3, 5, 0, 0, 1},             {5, u"nan", nan, 7, 5, 0.02, 0, 7},
        {5, u"abc", 100, 1, 5, 0.02, 1.0, 1},       {5, u"0", 0, 2, 5, 0, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(String(c.distance).toQString().toStdString());
        const DefaultFilterSettings s =
            DlgDefaultFilterPage::toSettings(1, c.reflectance, String(c.distance), c.percent, c.grid, metres);
        EXPECT_EQ(s.reflectanceThreshold, c.expReflectance);
        EXPECT_DOUBLE_EQ(s.distanceThreshold, c.expDistance);
        EXPECT_DOUBLE_EQ(s.allocationThreshold, c.expAllocation);
        EXPECT_EQ(s.gridSize, c.expGrid);
    }
}

// Typed in the display unit (millimetres here), limited, stored, shown
// again from the stored values.
TEST_F(Options, DefaultFilterPageStoresLimitedValues)
{
    app->setAttrValue(AppInterface::AttrDisplayLengthUnit, 2);
    DlgSettings *dlg = open();
    DlgDefaultFilterPage &page = show(*dlg, dlg->sheet().defaultFilterPage());
    // The page's window is shown by the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(page.window()->isVisible(), 30000);
    EXPECT_EQ(page.item<QLabel>(DlgDefaultFilterPage::IdDistanceUnit)->text(), QStringLiteral("[mm]"));
    EXPECT_EQ(text(page, DlgDefaultFilterPage::IdDistance), QStringLiteral("20"));
    EXPECT_EQ(text(page, DlgDefaultFilterPage::IdAllocation), QStringLiteral("50"));
    EXPECT_TRUE(page.item<QCheckBox>(DlgDefaultFilterPage::IdOn)->isChecked());
    // The box's text is on its left: the click goes to its right end.
    auto *on = page.item<QCheckBox>(DlgDefaultFilterPage::IdOn);
    QTest::mouseClick(on, Qt::LeftButton, {}, QPoint(on->width() - 6, on->height() / 2));
    EXPECT_FALSE(on->isChecked());
    type(page, DlgDefaultFilterPage::IdReflectance, "-10");
    type(page, DlgDefaultFilterPage::IdDistance, "35");
    type(page, DlgDefaultFilterPage::IdAllocation, "150");
    type(page, DlgDefaultFilterPage::IdGridSize, "0");
    apply(*dlg);
    restart();
    const DefaultFilterSettings &s = app->getDefaultFilterSettings();
    EXPECT_FALSE(s.applyOnFirstLoad);
    EXPECT_EQ(s.reflectanceThreshold, 0);
    EXPECT_DOUBLE_EQ(s.distanceThreshold, 0.035);
    EXPECT_DOUBLE_EQ(s.allocationThreshold, 1.0);
    EXPECT_EQ(s.gridSize, 1);
    DlgSettings *again = open();
    DlgDefaultFilterPage &page2 = show(*again, again->sheet().defaultFilterPage());
    EXPECT_EQ(text(page2, DlgDefaultFilterPage::IdAllocation), QStringLiteral("100"));
    // A grid size that is no integer is refused: nothing is stored.
    Told told;
    type(page2, DlgDefaultFilterPage::IdGridSize, "big");
    type(page2, DlgDefaultFilterPage::IdReflectance, "77");
    apply(*again);
    EXPECT_GE(told.texts.size(), 1);
    EXPECT_EQ(app->getDefaultFilterSettings().reflectanceThreshold, 0);
}

// ---- Special, Internals, Administration

// The memory-saving flag reaches the application and the current context;
// the display options reach their attributes; the overlap box sets
// attribute 97 and the view record together, after the View page.
TEST_F(Options, SpecialPageReachesTheContextAndTheViewRecord)
{
    const int id = Models::instance()->newContext(String(u"special"), true);
    DlgSettings *dlg = open(true);
    DlgHiddenOptionsPage &page = show(*dlg, dlg->sheet().hiddenPage());
    EXPECT_TRUE(page.item<QCheckBox>(DlgHiddenOptionsPage::IdOverlap)->isChecked());
    EXPECT_TRUE(page.item<QCheckBox>(DlgHiddenOptionsPage::IdGuiAnimations)->isChecked());
    for (int box : {DlgHiddenOptionsPage::IdMinimizedMemory, DlgHiddenOptionsPage::IdGuiAnimations,
                    DlgHiddenOptionsPage::IdViewsFolder, DlgHiddenOptionsPage::IdHiddenObjects,
                    DlgHiddenOptionsPage::IdMarkOnlyFilteredOut, DlgHiddenOptionsPage::IdOverlap})
        click(page, box);
    show(*dlg, dlg->sheet().viewPage()); // the View page writes its record first
    apply(*dlg);
    EXPECT_TRUE(app->isMinimizedMemoryDemand());
    EXPECT_TRUE(Models::instance()->context(-1)->isMinimizedMemory());
    EXPECT_FALSE(app->getViewPropSettings().showOverlappingAreas);
    restart();
    const struct {
        int attribute, value;
    } attrs[] = {{143, 0}, {91, 1}, {199, 1}, {152, 1}, {97, 0}};
    for (const auto &a : attrs)
        EXPECT_EQ(app->intAttr(a.attribute), a.value) << a.attribute;
    EXPECT_FALSE(app->getViewPropSettings().showOverlappingAreas);
    Models::instance()->rmContext(id);
}

// "use log file": the log switched to a file of the user's choice and back;
// the path shown afterwards is the one the log reports; unopened, the tab
// changes nothing; without the box the "..." button asks nothing.
TEST_F(Options, InternalsPageSwitchesTheLogFile)
{
    QTemporaryDir dir;
    const bool wasOn = Models::isLogFileOn();
    const String wasPath = Models::getLastLogFilePath();
    Models::switchLogTo(false);
    {
        DlgSettings *untouched = open(true);
        apply(*untouched);
        EXPECT_FALSE(Models::isLogFileOn());
    }
    DlgSettings *dlg = open(true);
    DlgInternalsPage &page = show(*dlg, dlg->sheet().internalsPage());
    EXPECT_FALSE(page.item<QCheckBox>(DlgInternalsPage::IdUseLogFile)->isChecked());
    EXPECT_FALSE(page.control(DlgInternalsPage::IdLogFileName)->isEnabled());
    {
        Prompts prompts({dir.path() + "/never.log"});
        click(page, DlgInternalsPage::IdLogPrompt);
        EXPECT_TRUE(prompts.titles.isEmpty());
    }
    click(page, DlgInternalsPage::IdUseLogFile);
    EXPECT_TRUE(page.control(DlgInternalsPage::IdLogFileName)->isEnabled());
    {
        Prompts prompts({dir.path() + "/run.log"});
        click(page, DlgInternalsPage::IdLogPrompt);
        ASSERT_EQ(prompts.titles, QStringList({"Log File"}));
    }
    EXPECT_EQ(text(page, DlgInternalsPage::IdLogFileName), dir.path() + "/run.log");
    // Typed relative: the log reports where it writes.
    const QString relative = QDir::current().relativeFilePath(dir.path() + "/typed.log");
    type(page, DlgInternalsPage::IdLogFileName, relative);
    apply(*dlg);
    EXPECT_TRUE(Models::isLogFileOn());
    EXPECT_EQ(text(page, DlgInternalsPage::IdLogFileName), dir.path() + "/typed.log");
    Log::write(Log::Error, "InternalsTest", __LINE__, QStringLiteral("written to the chosen file"));
    QFile written(dir.path() + "/typed.log");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("written to the chosen file"));

    click(page, DlgInternalsPage::IdUseLogFile);
    apply(*dlg);
    EXPECT_FALSE(Models::isLogFileOn());
    EXPECT_FALSE(page.control(DlgInternalsPage::IdLogFileName)->isEnabled());

    // A file that cannot be opened is reported; the log stays off the file.
    click(page, DlgInternalsPage::IdUseLogFile);
    type(page, DlgInternalsPage::IdLogFileName, dir.path() + "/no/x.log");
    QFile blocker(dir.path() + "/no");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
    blocker.close();
    Told told;
    apply(*dlg);
    EXPECT_EQ(told.texts.size(), 1);
    EXPECT_FALSE(Models::isLogFileOn());

    Models::setLogFile(wasPath);
    Models::switchLogTo(wasOn);
}

// A click sets the administration mode at once; Cancel keeps it.
TEST_F(Options, AdministrationModeIsSetByTheClick)
{
    app->setAdminMode(false);
    DlgSettings *dlg = open(true, true);
    DlgAdminModePage &page = show(*dlg, dlg->sheet().adminPage());
    click(page, DlgAdminModePage::IdAdminMode);
    EXPECT_TRUE(app->isAdminMode());
    EXPECT_TRUE(page.item<QCheckBox>(DlgAdminModePage::IdAdminMode)->isChecked());
    QTest::mouseClick(dlg->item<QPushButton>(2), Qt::LeftButton); // Cancel
    EXPECT_TRUE(app->isAdminMode());
    DlgSettings *again = open(true, true);
    DlgAdminModePage &page2 = show(*again, again->sheet().adminPage());
    EXPECT_TRUE(page2.item<QCheckBox>(DlgAdminModePage::IdAdminMode)->isChecked());
    click(page2, DlgAdminModePage::IdAdminMode);
    EXPECT_FALSE(app->isAdminMode());
}

// ---- Advanced language options

namespace {

DlgLanguageAdvancedOptions *openAdvanced(DlgSettings &dlg, DlgLanguagePage &page)
{
    (void)dlg;
    DlgLanguageAdvancedOptions *adv = page.openAdvancedOptions();
    EXPECT_NE(adv, nullptr);
    if (adv) {
        EXPECT_TRUE(adv->formError().isEmpty()) << adv->formError().toStdString();
    }
    return adv;
}

QListWidgetItem *switchItem(DlgLanguageAdvancedOptions &adv)
{
    auto *list = adv.item<QListWidget>(DlgLanguageAdvancedOptions::IdSwitches);
    return list && list->count() == 1 ? list->item(0) : nullptr;
}

} // namespace

// The one switch shows bit 0 of attribute 141; unticking at -1 stores -2 and
// writes the settings at once; OK without a change writes nothing; Defaults
// then Cancel leaves the attribute.
TEST_F(Options, AdvancedLanguageOptionsWriteOnlyAChange)
{
    DlgSettings *dlg = open();
    DlgLanguagePage &page = show(*dlg, dlg->sheet().languagePage());
    const struct {
        int stored;
        bool ticked;
    } shown[] = {{0, false}, {1, true}, {5, true}, {-1, true}, {2, false}};
    for (const auto &c : shown) {
        app->setAttrValue(AppInterface::AttrTranslationSwitches, c.stored);
        DlgLanguageAdvancedOptions *adv = openAdvanced(*dlg, page);
        ASSERT_NE(adv, nullptr);
        QListWidgetItem *item = switchItem(*adv);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("Apply Model Data Translation"));
        EXPECT_EQ(item->checkState() == Qt::Checked, c.ticked) << c.stored;
        adv->closeDialog();
    }

    // No change: nothing written (the value set above was never written).
    app->setAttrValue(AppInterface::AttrTranslationSwitches, -1);
    ASSERT_TRUE(stored(u"TranslationSwitches").isEmpty());
    DlgLanguageAdvancedOptions *adv = openAdvanced(*dlg, page);
    ASSERT_NE(adv, nullptr);
    QTest::mouseClick(adv->item<QPushButton>(1), Qt::LeftButton); // OK
    EXPECT_TRUE(stored(u"TranslationSwitches").isEmpty());

    // Unticked at -1: -2, written at once.
    adv = openAdvanced(*dlg, page);
    switchItem(*adv)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(adv->item<QPushButton>(1), Qt::LeftButton);
    EXPECT_EQ(app->intAttr(AppInterface::AttrTranslationSwitches), -2);
    EXPECT_FALSE(stored(u"TranslationSwitches").isEmpty());

    // Defaults ticks, Cancel keeps the attribute.
    adv = openAdvanced(*dlg, page);
    EXPECT_EQ(switchItem(*adv)->checkState(), Qt::Unchecked);
    QTest::mouseClick(adv->item<QPushButton>(DlgLanguageAdvancedOptions::IdDefaults), Qt::LeftButton);
    EXPECT_EQ(switchItem(*adv)->checkState(), Qt::Checked);
    EXPECT_EQ(adv->switches(), -1);
    QTest::mouseClick(adv->item<QPushButton>(2), Qt::LeftButton);
    EXPECT_EQ(app->intAttr(AppInterface::AttrTranslationSwitches), -2);

    restart();
    EXPECT_EQ(app->intAttr(AppInterface::AttrTranslationSwitches), -2);
}
