// The export dialog: format table, offers per kind and option word, page
// sets, loading and collecting the records, the browse button, the option
// pages' record mapping and their spin steps.
#include <dialogs/DlgExport.h>
#include <dialogs/DlgTomographPage.h>
#include <dialogs/ExportSpinSteps.h>

#include <zybase/Module.h>
#include <zylib/algo/LengthConverterOnUsage.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/SpinButton.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace Zy;

namespace {

// Every call gives a new dialog without a parent window, held by the smart pointer for the length
// of the test. The template is found by the class's own name, so the resource module must hold one
// under that name.
SmartPtr<DlgExport> makeDialog(int kind, bool multiScan = false)
{
    return SmartPtr<DlgExport>(new DlgExport(multiScan, kind, nullptr, DlgTemplate{DlgExport::Class()->getName(), 0},
                                             getResourceModule()));
}

// Gives the class names of the sheet's pages in the sheet's order, not their tab titles, so
// comparing the list also fixes the order of the pages.
QStringList pageNames(DlgExport &dlg)
{
    QStringList names;
    for (PropBase *p : dlg.sheet().pages())
        names << p->getClassType()->getName().toQString();
    return names;
}

// Sets the display length unit for one test.
struct DisplayUnit
{
    explicit DisplayUnit(int unit)
    {
        // The unit source is shared by the whole program, and setting one hands back the one
        // before. The lambda answers the display unit for question 113 and 0 for any other number.
        old = LengthConverterOnUsage::setUnitSource([unit](int a) { return a == 113 ? unit : 0; });
    }
    // Without putting the old source back, later tests would still show lengths in this test's
    // unit.
    ~DisplayUnit() { LengthConverterOnUsage::setUnitSource(old); }
    LengthConverterOnUsage::UnitSource old;
};

// Answers the file prompt once and notes what it was asked.
struct PromptAnswer
{
    // The installed responder writes its notes through this object's address. The object must
    // therefore stay where it is, uncopied, until its destructor puts the old responder back.
    PromptAnswer(QString path, int filterIndex)
    {
        old = PromptFilename::setPromptResponder([this, path, filterIndex](PromptFilename &p) {
            asked = true;
            extension = p.getDefaultExtension().toQString();
            indexIn = p.getFilterIndex();
            filter = p.filters().size();
            // An empty path plays the user's cancel: 2 is returned and no answer is set. Otherwise
            // the path and the filter's position are set and 1 accepts. Positions count from 1 in
            // the order of the offers, and 0 says that no filter was chosen.
            if (path.isEmpty())
                return 2;
            p.setAnswer({String(path)}, filterIndex);
            return 1;
        });
    }
    ~PromptAnswer() { PromptFilename::setPromptResponder(old); }
    PromptFilename::Responder old;
    bool asked = false;
    QString extension;
    int indexIn = 0;
    size_t filter = 0;
};

// A record with every dialog-defined field away from its default.
ExportSettings fullRecord(int format)
{
    // The format comes from the caller, so the same field values can be tried against each
    // format's set of pages.
    ExportSettings s;
    s.subsampleRows = 3;
    s.subsampleColumns = 4;
    s.useSelection = true;
    s.sliceDirection = 2;
    s.sliceWithTomograph = true;
    s.sliceBottom = -3.25;
    s.sliceTop = 12.5;
    s.minDistance = 1.5;
    s.maxDistance = 80.25;
    s.igesSpheres = true;
    s.igesColorMode = 2;
    s.igesLevelMode = 1;
    // 0x23 is 0x20 with both style bits, 0x01 and 0x02. Only one style can be shown by the radio
    // buttons, so this value also tests that showing the page does not lose the other.
    s.vrmlMode = 0x23;
    s.igesAuthor = String(u"Ann");
    s.igesOrganization = String(u"Survey Ltd.");
    s.igesPart = String(u"Hall 2");
    s.xyzIncludeRowCol = true;
    s.xyzRawReflections = true;
    s.format = format;
    s.fileName = String(u"/data/exports/hall.igs");
    s.separateFiles = true;
    s.podCompressionAccuracy = 0.002f;
    // Exactly the value that the list entry "smooth" stands for, (4 - 3) / 3, so it survives the
    // way through the combo box. A value between two entries, such as 0.34, would come back as
    // 1/3.
    s.podNormalGeneration = 1.0f / 3.0f;
    s.podFilterStrategy = 2;
    s.podFilterAccuracy = 0.05f;
    return s;
}

// A record whose fields all differ from fullRecord's.
ExportSettings otherRecord()
{
    // Fields not set here, such as subsampleColumns and sliceBottom, keep the defaults of
    // ExportSettings. The record is the target that getExportSettings writes into, so whatever no
    // page writes can be recognised afterwards.
    ExportSettings s;
    s.subsampleRows = 9;
    s.useSelection = false;
    s.sliceDirection = 3;
    s.sliceTop = 1;
    s.minDistance = 9;
    s.igesAuthor = String(u"Other");
    s.igesColorMode = 1;
    s.vrmlMode = 0x40;
    s.xyzIncludeRowCol = false;
    s.xyzRawReflections = false;
    s.podFilterStrategy = 3;
    s.podCompressionAccuracy = 0.009f;
    return s;
}

// This and the next three helpers each compare the fields of one page. A test can so demand one
// page's fields from the loaded record and another's from the record that was there before. They
// use EXPECT, so all differing fields of a group are reported at once.
void expectAreaEq(const ExportSettings &a, const ExportSettings &b)
{
    EXPECT_EQ(a.subsampleRows, b.subsampleRows);
    EXPECT_EQ(a.subsampleColumns, b.subsampleColumns);
    EXPECT_EQ(a.useSelection, b.useSelection);
    EXPECT_DOUBLE_EQ(a.minDistance, b.minDistance);
    EXPECT_DOUBLE_EQ(a.maxDistance, b.maxDistance);
}
void expectSlicesEq(const ExportSettings &a, const ExportSettings &b)
{
    EXPECT_EQ(a.sliceDirection, b.sliceDirection);
    EXPECT_EQ(a.sliceWithTomograph, b.sliceWithTomograph);
    EXPECT_DOUBLE_EQ(a.sliceTop, b.sliceTop);
    EXPECT_DOUBLE_EQ(a.sliceBottom, b.sliceBottom);
}
void expectIgesEq(const ExportSettings &a, const ExportSettings &b)
{
    EXPECT_EQ(a.igesSpheres, b.igesSpheres);
    EXPECT_EQ(a.igesColorMode, b.igesColorMode);
    EXPECT_EQ(a.igesLevelMode, b.igesLevelMode);
    EXPECT_EQ(a.igesAuthor, b.igesAuthor);
    EXPECT_EQ(a.igesOrganization, b.igesOrganization);
    EXPECT_EQ(a.igesPart, b.igesPart);
}
void expectPodEq(const ExportSettings &a, const ExportSettings &b)
{
    // The accuracies are floats that may have passed through the text of a control, so they are
    // compared with the small tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(a.podCompressionAccuracy, b.podCompressionAccuracy);
    EXPECT_FLOAT_EQ(a.podNormalGeneration, b.podNormalGeneration);
    EXPECT_EQ(a.podFilterStrategy, b.podFilterStrategy);
    EXPECT_FLOAT_EQ(a.podFilterAccuracy, b.podFilterAccuracy);
}

// No test may leave a box waiting for a user: an unexpected box fails the
// test and is answered.
bool g_boxExpected = false;
struct NoUnexpectedBoxes : testing::Environment
{
    void SetUp() override
    {
        // The flag is read when a box comes up, not when the responder is installed, so a test can
        // raise it just around the call that is to report something.
        setMessageBoxResponder([](const String &text, const String &, unsigned) {
            if (!g_boxExpected)
                ADD_FAILURE() << "unexpected message box: " << text.toUtf8();
            return int(IDOK);
        });
    }
};
// Registered while the program's statics are set up, because the environment must be known before
// RUN_ALL_TESTS starts and calls SetUp. GoogleTest owns the object and deletes it; the pointer is
// there only to have an initializer that runs.
[[maybe_unused]] testing::Environment *const g_boxes = testing::AddGlobalTestEnvironment(new NoUnexpectedBoxes);

} // namespace

// An entry is the description, a line break and the pattern; the combo box shows only the
// description. The extension table reaches from 0 to 10, wider than the 1 to 9 offered for scan
// points, and the numbers just outside it give empty strings instead of reading past the table.
TEST(DlgExport, FormatTable)
{
    EXPECT_EQ(DlgExport::filterEntry(1).toQString(), QStringLiteral("VRML Files (*.wrl)\n*.wrl"));
    EXPECT_EQ(DlgExport::filterEntry(9).toQString(), QStringLiteral("Pointools POD (*.pod)\n*.pod"));
    EXPECT_EQ(DlgExport::defaultExtensionOf(1).toQString(), QStringLiteral(".wrl"));
    EXPECT_EQ(DlgExport::defaultExtensionOf(10).toQString(), QStringLiteral(".XYZim"));
    EXPECT_EQ(DlgExport::defaultExtensionOf(0).toQString(), QStringLiteral(".rc"));
    for (int outside : {-1, 11})
        EXPECT_TRUE(DlgExport::filterEntry(outside).isEmpty() && DlgExport::defaultExtensionOf(outside).isEmpty());

    // Class records exist from program load, under the right bases, and
    // create nothing by name.
    for (const char16_t *page : {u"DlgAreaPage", u"DlgTomographPage", u"DlgVRMLProp", u"DlgIGESProp", u"DlgDXFProp",
                                 u"DlgXYZProp", u"DlgPointoolsProp", u"DlgExportSlices"}) {
        ZyClass *record = ZyClass::lookup(String(page));
        // Must be an ASSERT, as the next line uses the record.
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getParent(), PropBase::Class());
        EXPECT_EQ(ZyClass::createByName(String(page)), nullptr);
    }
    ASSERT_NE(ZyClass::lookup(String(u"DlgExport")), nullptr);
    EXPECT_EQ(ZyClass::lookup(String(u"DlgExport"))->getParent(), DlgBase::Class());
}

TEST(DlgExport, OffersPreselectionAndPagesByKindOptionAndFormat)
{
    // The offers for kind 0. Kinds 1 and 2 take the shorter list below, whose order is not that of
    // the numbers: DXF, format 2, stands third. A position in the list must therefore never be
    // taken for a format number.
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int> objects = {1, 5, 2};
    // The rows show how the pages come about. Kind 0 has the area and slices pages, kind 2 only
    // the area page, kind 1 neither; the format's own page follows if it has one. Format 7 drops
    // the slices page. In the option word, 1 or 2 narrows the offers to format 3, and 4 takes away
    // the area and slices pages, which leaves format 7 with no page at all.
    struct Row {
        int kind, options, format; // format -1: as offered
        std::vector<int> offered;
        int current;
        QStringList pages;
    } rows[] = {
        {0, 0, -1, all, 5, {"DlgAreaPage", "DlgExportSlices", "DlgIGESProp"}},
        {0, 1, -1, {3}, 3, {"DlgAreaPage", "DlgExportSlices", "DlgXYZProp"}},
        {0, 2, 5, {3}, 3, {"DlgAreaPage", "DlgExportSlices", "DlgXYZProp"}},
        {0, 0, 7, all, 7, {"DlgAreaPage"}},
        {0, 0, 4, all, 4, {"DlgAreaPage", "DlgExportSlices"}},
        {0, 0, 6, all, 6, {"DlgAreaPage", "DlgExportSlices"}},
        {0, 0, 8, all, 8, {"DlgAreaPage", "DlgExportSlices"}},
        {0, 0, 1, all, 1, {"DlgAreaPage", "DlgExportSlices", "DlgVRMLProp"}},
        {0, 0, 2, all, 2, {"DlgAreaPage", "DlgExportSlices", "DlgDXFProp"}},
        {0, 0, 9, all, 9, {"DlgAreaPage", "DlgExportSlices", "DlgPointoolsProp"}},
        {0, 0, 0, all, 1, {"DlgAreaPage", "DlgExportSlices", "DlgVRMLProp"}}, // not offered: the first offer
        {1, 0, -1, objects, 5, {"DlgIGESProp"}},
        {1, 0, 0, objects, 1, {"DlgVRMLProp"}},
        {1, 0, 10, objects, 1, {"DlgVRMLProp"}},
        {1, 0, 2, objects, 2, {"DlgDXFProp"}},
        {2, 0, -1, objects, 5, {"DlgAreaPage", "DlgIGESProp"}},
        {0, 4, 7, all, 7, {}},
        {0, 4, -1, all, 5, {"DlgIGESProp"}},
        {1, 4, 1, objects, 1, {"DlgVRMLProp"}},
        {2, 4, 2, objects, 2, {"DlgDXFProp"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " options " << r.options << " format " << r.format);
        SmartPtr<DlgExport> dlg = makeDialog(r.kind);
        // The option word goes in before the list is built, since it decides which formats are
        // offered.
        dlg->setOptions(r.options);
        dlg->initFormatList();
        // With -1 the dialog's own choice is selected: 5, or 3 when that is the only offer. A
        // format that is not offered still answers true but falls back to the first offer, so 0
        // ends as 1, and 5 under option 2 ends as 3.
        EXPECT_TRUE(dlg->selectFormat(r.format < 0 ? dlg->getCurrentFormat() : r.format));
        EXPECT_EQ(dlg->getOfferedFormats(), r.offered);
        EXPECT_EQ(dlg->getCurrentFormat(), r.current);
        EXPECT_EQ(pageNames(*dlg), r.pages);
        // The sizes are asserted first because front() on an empty list is undefined.
        ASSERT_EQ(dlg->getFilterEntries().size(), r.offered.size());
        EXPECT_EQ(dlg->getFilterEntries().front(), DlgExport::filterEntry(r.offered.front()));
    }
}

TEST(DlgExport, WindowShowsOffersTitleAndCurrentDirectory)
{
    struct Row { int kind; bool multi; const char *title; int items; const char *first; const char *current; } rows[] = {
        {0, true, "Export Scan Points", 9, "VRML Files (*.wrl)", "IGES Files (*.igs)"},
        {1, false, "Export Objects", 3, "VRML Files (*.wrl)", "IGES Files (*.igs)"},
        {2, false, "Export Scan Points of Object Marker", 3, "VRML Files (*.wrl)", "IGES Files (*.igs)"},
    };
    for (const Row &r : rows) {
        SmartPtr<DlgExport> dlg = makeDialog(r.kind, r.multi);
        dlg->setExportSettings(ExportSettings()); // stored format 0: first offer... then the kind's choice
        // After the list is built the current format is the kind's own choice, 5, which is why the
        // combo box is expected at IGES and not at its first line.
        dlg->initFormatList();
        dlg->selectFormat(dlg->getCurrentFormat());
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), QLatin1String(r.title));
        auto *combo = dlg->item<QComboBox>(DlgExport::IdFormat);
        ASSERT_EQ(combo->count(), r.items);
        EXPECT_EQ(combo->itemText(0), QLatin1String(r.first));
        EXPECT_EQ(combo->currentText(), QLatin1String(r.current));
        // Read only after show(): in Qt a child of a hidden window never counts as visible, so the
        // check would fail for the multi-scan row.
        EXPECT_EQ(dlg->control(DlgExport::IdSeparateFiles)->isVisible(), r.multi);
        // An empty stored name shows the current directory.
        EXPECT_EQ(dlg->item<QLineEdit>(DlgExport::IdFileName)->text(), QDir::currentPath() + u'/');
        // Each page of the sheet must have its tab, whichever kind built the list.
        EXPECT_EQ(dlg->sheet().tabWidget()->count(), int(dlg->sheet().pages().size()));
        dlg->hide();
    }
}

TEST(DlgExport, AreaPageLockedForMultiScanAndInactiveForMarkers)
{
    ExportSettings r;
    r.useSelection = true;
    // Both rows disable the two radio buttons but show different ones: a multi-scan export shows
    // "Full scan", an object marker export shows "Selection". The stored record says selection in
    // both.
    struct Row { int kind; bool multi; bool selectionChecked; } rows[] = {{0, true, false}, {2, false, true}};
    for (const Row &row : rows) {
        SmartPtr<DlgExport> dlg = makeDialog(row.kind, row.multi);
        dlg->setExportSettings(r);
        dlg->show();
        DlgAreaPage &area = dlg->areaPage();
        // The area page stands first in the sheet, so it has its window as soon as the dialog is
        // shown; the controls below can be asked for only then.
        ASSERT_TRUE(area.hasWindow());
        EXPECT_FALSE(area.control(8225)->isEnabled());
        EXPECT_FALSE(area.control(8226)->isEnabled());
        EXPECT_EQ(area.item<QRadioButton>(8226)->isChecked(), row.selectionChecked);
        EXPECT_EQ(area.item<QRadioButton>(8225)->isChecked(), !row.selectionChecked);
        ExportSettings out;
        // Passing true moves the controls' contents into the members. In the multi-scan row
        // "Selection" is unchecked at this moment, and the stored choice must still come through.
        dlg->updateAllPages(true);
        dlg->getExportSettings(out);
        EXPECT_TRUE(out.useSelection); // written from the member whatever is shown
        dlg->hide();
    }
    // Clicks: "Selection" twice keeps it, "Full scan" clears it.
    SmartPtr<DlgExport> dlg = makeDialog(0);
    dlg->show();
    auto *full = dlg->areaPage().item<QRadioButton>(8225);
    auto *sel = dlg->areaPage().item<QRadioButton>(8226);
    QTest::mouseClick(sel, Qt::LeftButton);
    QTest::mouseClick(sel, Qt::LeftButton);
    // No updateAllPages in between: a click changes the page's member at once.
    EXPECT_TRUE(dlg->areaPage().isSelection());
    QTest::mouseClick(full, Qt::LeftButton);
    EXPECT_FALSE(dlg->areaPage().isSelection());
}

TEST(DlgExport, LoadThenCollectReturnsEveryFieldAndAbsentPagesKeepTheRecords)
{
    // Formats 1, 2, 3, 5 and 9 each bring a page of their own, and 7 leaves only the area page, so
    // every page is once in the sheet and once out of it.
    for (int format : {1, 2, 3, 5, 7, 9}) {
        // Without a window the values go only through the pages' members. With one they are also
        // shown in the controls and read back, which tests the conversion to text and back.
        for (bool window : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << format << (window ? " through the controls" : ""));
            const ExportSettings in = fullRecord(format);
            SmartPtr<DlgExport> dlg = makeDialog(0, true);
            dlg->setExportSettings(in);
            if (window) {
                dlg->show();
                for (int i = 0; i < dlg->sheet().GetPageCount(); ++i)
                    dlg->sheet().SetActivePage(i); // every page gets its window
                dlg->updateAllPages(true);
            }
            // The target starts with other values, so a page that is not in the sheet gives itself
            // away if it writes its fields all the same.
            ExportSettings out = otherRecord();
            const ExportSettings before = out;
            dlg->getExportSettings(out);
            EXPECT_EQ(out.format, format);
            EXPECT_EQ(out.fileName, in.fileName);
            EXPECT_TRUE(out.separateFiles);
            expectAreaEq(out, in);
            // Format 7 has no slices page, so the slice fields must stay as they were in the
            // target.
            format == 7 ? expectSlicesEq(out, before) : expectSlicesEq(out, in);
            format == 5 ? expectIgesEq(out, in) : expectIgesEq(out, before);
            EXPECT_EQ(out.vrmlMode, format == 1 ? in.vrmlMode : before.vrmlMode);
            // Format 3 brings true from the loaded record; for the others the false already in the
            // target stays.
            EXPECT_EQ(out.xyzIncludeRowCol, format == 3);
            EXPECT_EQ(out.xyzRawReflections, format == 3);
            format == 9 ? expectPodEq(out, in) : expectPodEq(out, before);
            if (window)
                dlg->hide();
        }
    }
}

TEST(DlgExport, VrmlFlagWord)
{
    // What the rows say of the bits: 0x01 checks radio 8260, 0x02 checks 8261, neither checks
    // 8259. The box 8258 is ticked when 0x20 is clear, and 0x40 chooses 8376 instead of 8377. In
    // the third row the stored word is 0x1fe2; bits 7 to 12 go and 0x62 is written back.
    struct Row { int stored; int checkedStyle; bool vrml2; int coordinates; int storedBack; } rows[] = {
        {0x21, 8260, false, 8377, 0x21},
        {0x40, 8259, true, 8376, 0x40},
        {0x22 | 0x40 | 0x1f80, 8261, false, 8376, 0x62}, // unknown bits are dropped
        {0x03, 8260, true, 8377, 0x03},                  // both styles: spheres shown, both kept
    };
    for (const Row &r : rows) {
        SmartPtr<DlgExport> dlg = makeDialog(0);
        ExportSettings s;
        s.format = 1;
        s.vrmlMode = r.stored;
        dlg->setExportSettings(s);
        dlg->show();
        DlgVRMLProp &page = dlg->vrmlPage();
        // The VRML page is the third tab, after area and slices, and gets its window when it
        // becomes active. Without this call its controls could not be asked for.
        dlg->sheet().SetActivePage(2);
        ASSERT_TRUE(page.hasWindow());
        EXPECT_TRUE(page.item<QRadioButton>(r.checkedStyle)->isChecked()) << r.stored;
        EXPECT_EQ(page.item<QCheckBox>(8258)->isChecked(), r.vrml2);
        EXPECT_TRUE(page.item<QRadioButton>(r.coordinates)->isChecked());
        dlg->updateAllPages(true);
        ExportSettings out;
        dlg->getExportSettings(out);
        // Nothing was clicked, so reading the controls must not rebuild the style from the one
        // radio that is checked; 0x03 comes back as 0x03.
        EXPECT_EQ(out.vrmlMode, r.storedBack);
        dlg->hide();
    }
    // Clicking "as is" clears both styles; the turn radio sets bit 6.
    SmartPtr<DlgExport> dlg = makeDialog(1);
    // For objects the VRML page is the only one in the sheet, so it has its window without being
    // activated first.
    ExportSettings s;
    s.format = 1;
    s.vrmlMode = 0x22;
    dlg->setExportSettings(s);
    dlg->show();
    QTest::mouseClick(dlg->vrmlPage().item<QRadioButton>(8259), Qt::LeftButton);
    QTest::mouseClick(dlg->vrmlPage().item<QRadioButton>(8376), Qt::LeftButton);
    // From 0x22 the first click takes 0x02 away and leaves 0x20; the second adds 0x40, which makes
    // 0x60. The member is read directly, without updateAllPages.
    EXPECT_EQ(dlg->vrmlPage().getVrmlMode(), 0x60);
}

TEST(DlgExport, PodTakesOnlyValuesInRange)
{
    SmartPtr<DlgExport> dlg = makeDialog(0);
    ExportSettings good = fullRecord(9);
    // Good values must be loaded first, as a refused value leaves the one before in place.
    dlg->setExportSettings(good);
    // Each tuple puts all four fields out of range, in the order compression accuracy, normal
    // generation, filter strategy, filter accuracy. Each field has to be refused on its own
    // account. The page is called directly, with no window, so the check sits in setSettings and
    // not in the controls.
    for (auto bad : {std::make_tuple(-1.0f, 1.5f, 7, -0.5f), std::make_tuple(-0.001f, -1.01f, -1, -1.0f)}) {
        ExportSettings s = good;
        std::tie(s.podCompressionAccuracy, s.podNormalGeneration, s.podFilterStrategy, s.podFilterAccuracy) = bad;
        dlg->podPage().setSettings(s);
        ExportSettings out;
        dlg->podPage().getSettings(out);
        expectPodEq(out, good);
    }
    // Shown: 0.34 selects "smooth"; "No Filtering" disables the filter accuracy.
    ExportSettings s = good;
    // 0.34 belongs to no entry; the nearest is 1/3. The combo box shows that entry, and once the
    // controls are read the member holds 1/3 and not 0.34.
    s.podNormalGeneration = 0.34f;
    s.podFilterStrategy = 0;
    dlg->setExportSettings(s);
    dlg->show();
    DlgPointoolsProp &pod = dlg->podPage();
    dlg->sheet().SetActivePage(2);
    ASSERT_TRUE(pod.hasWindow());
    EXPECT_EQ(pod.item<QComboBox>(8383)->currentText(), QStringLiteral("smooth"));
    EXPECT_FALSE(pod.control(8385)->isEnabled());
    EXPECT_FALSE(pod.control(8386)->isEnabled());
    // The index in this list is the strategy itself, 3 here. Qt does not report an index set by
    // code as activated by the user, so the page must follow the change of the index to enable the
    // accuracy.
    pod.item<QComboBox>(8384)->setCurrentIndex(3);
    EXPECT_TRUE(pod.control(8385)->isEnabled());
    // Texts that are not numbers or are negative leave the values.
    pod.item<QLineEdit>(8381)->setText(QStringLiteral("abc"));
    pod.item<QLineEdit>(8385)->setText(QStringLiteral("-0.5"));
    // Here the texts are read and refused: the accuracies stay at the record's 0.002 and 0.05,
    // while the strategy chosen in the list is taken.
    dlg->updateAllPages(true);
    EXPECT_FLOAT_EQ(pod.compressionAccuracy(), good.podCompressionAccuracy);
    EXPECT_FLOAT_EQ(pod.filterAccuracy(), good.podFilterAccuracy);
    EXPECT_EQ(pod.filterStrategy(), 3);
    EXPECT_FLOAT_EQ(pod.normalGeneration(), 1.0f / 3.0f); // "smooth": (4 - 3) / 3
    // The compression spin stays inside its bounds.
    auto *spin = pod.item<SpinButton>(8382);
    // A step of -1 raises the value and +1 lowers it, the sign of a spin button's delta. At 0.01
    // nothing goes up and at 0.0001 nothing goes down; one click on the upper button then adds
    // 0.0001.
    auto *edit = pod.item<QLineEdit>(8381);
    edit->setText(QStringLiteral("0.01"));
    spin->step(-1);
    EXPECT_EQ(edit->text(), QStringLiteral("0.01"));
    edit->setText(QStringLiteral("0.0001"));
    spin->step(1);
    EXPECT_EQ(edit->text(), QStringLiteral("0.0001"));
    QTest::mouseClick(spin->upButton(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("0.0002"));
}

TEST(DlgExport, ObjectRecords)
{
    // The level text is read as far as it is a number: leading blanks are skipped, a sign may
    // follow, and the first other character ends it. So " -12abc" gives -12, and a text with no
    // digits at that place gives 0. Too large a number stops at the largest int, 2147483647.
    struct Row { const char *level; int expected; } rows[] = {
        {" -12abc", -12}, {"+7", 7}, {"abc", 0}, {"  42", 42}, {"", 0}, {"99999999999", 2147483647}, {"-", 0},
    };
    for (const Row &r : rows) {
        SmartPtr<DlgExport> dlg = makeDialog(1);
        ExportObjectsSettings s;
        s.format = 5;
        s.objectLevel = 3;
        s.unboundedPlanes = true;
        dlg->setExportObjectsSettings(s);
        dlg->show();
        auto *level = dlg->igesPage().item<QLineEdit>(4101);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->text(), QStringLiteral("3"));
        level->setText(QString::fromUtf8(r.level));
        dlg->updateAllPages(true);
        const ExportObjectsSettings &out = dlg->getExportObjectsSettings();
        EXPECT_EQ(out.objectLevel, r.expected) << r.level;
        // The level is edited on the page, but the other fields of the objects record must come
        // back as they were loaded.
        EXPECT_TRUE(out.unboundedPlanes);
        EXPECT_EQ(out.format, 5);
        dlg->hide();
    }
    // DXF current: the object-names flag comes from the DXF page.
    SmartPtr<DlgExport> dlg = makeDialog(1);
    ExportObjectsSettings s;
    s.format = 2;
    s.exportObjectNames = true;
    dlg->setExportObjectsSettings(s);
    dlg->show();
    // The IGES page can be set although it is not in the sheet now. It is given options of its own
    // so that a result taken from it instead of the DXF page would show.
    dlg->igesPage().setObjectOptions(false, true, 2);
    dlg->dxfPage().item<QCheckBox>(4100)->setChecked(false);
    dlg->updateAllPages(true);
    EXPECT_FALSE(dlg->getExportObjectsSettings().exportObjectNames);
    EXPECT_EQ(dlg->getExportObjectsSettings().format, 2);
}

TEST(DlgExport, BrowseChoosesFormatAndCutsItsExtension)
{
    // filterOut is a position in the offers, counted from 1: the third of the object offers 1, 5,
    // 2 is format 2, and under option 1 the first is format 3. extAsked is the extension of the
    // format current before the prompt, without its dot. The name loses its extension only where
    // it is that of the format chosen.
    struct Row { int kind, options; QString answer; int filterOut; QString name; int format; QString extAsked; } rows[] = {
        {0, 0, "/tmp/scan.ptx", 7, "/tmp/scan", 7, "igs"},     // PTX chosen: ".ptx" goes
        {0, 0, "/tmp/scan.txt", 7, "/tmp/scan.txt", 7, "igs"}, // another extension stays
        {0, 0, "/tmp/scan.wrl", 0, "/tmp/scan.wrl", 5, "igs"}, // no filter: nothing changes
        {0, 1, "/tmp/name", 1, "/tmp/name", 3, "xyz"},        // XYZ only: the prompt adds ".xyz", not ".igs"
        {1, 0, "/tmp/objects.dxf", 3, "/tmp/objects", 2, "igs"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.answer.toStdString());
        SmartPtr<DlgExport> dlg = makeDialog(r.kind);
        dlg->setOptions(r.options);
        dlg->initFormatList();
        dlg->show();
        // Declared after the dialog, so the old responder is back before the dialog goes away at
        // the end of the round.
        PromptAnswer answer(r.answer, r.filterOut);
        QTest::mouseClick(dlg->item<QAbstractButton>(DlgExport::IdBrowse), Qt::LeftButton);
        ASSERT_TRUE(answer.asked);
        EXPECT_EQ(answer.extension, r.extAsked);
        EXPECT_EQ(answer.filter, dlg->getOfferedFormats().size());
        EXPECT_EQ(dlg->getCurrentFormat(), r.format);
        EXPECT_EQ(dlg->item<QLineEdit>(DlgExport::IdFileName)->text(), r.name);
        EXPECT_EQ(dlg->getFileName().toQString(), r.name);
        // The combo box carries the format number as the item's data, and it must follow a format
        // chosen in the prompt as if it had been picked in the list.
        EXPECT_EQ(dlg->item<QComboBox>(DlgExport::IdFormat)->currentData().toInt(), r.format);
        if (r.format == 7) {
            EXPECT_EQ(pageNames(*dlg), QStringList{"DlgAreaPage"});
        }
        dlg->hide();
    }
    // A cancelled prompt changes nothing.
    SmartPtr<DlgExport> dlg = makeDialog(0);
    dlg->setFileName(String(u"/data/a.igs"));
    dlg->show();
    // The empty path makes the responder cancel. The stored name keeps its ".igs" too, as an
    // extension is cut only after an accepted prompt.
    PromptAnswer cancel(QString(), 0);
    QTest::mouseClick(dlg->item<QAbstractButton>(DlgExport::IdBrowse), Qt::LeftButton);
    EXPECT_EQ(cancel.indexIn, 5); // IGES is the fifth offer
    EXPECT_EQ(dlg->getFileName().toQString(), QStringLiteral("/data/a.igs"));
    EXPECT_EQ(dlg->getCurrentFormat(), 5);
}

TEST(DlgExport, AreaAndTomographPagesThroughTheirControls)
{
    // Set before the dialog is made, so that its labels and distance texts come up in millimetres.
    DisplayUnit mm(LengthConverterOnUsage::Millimetre);
    SmartPtr<DlgExport> dlg = makeDialog(0);
    ExportSettings s;
    s.minDistance = 0.05;  // 50 mm
    s.maxDistance = 2.0;
    dlg->setExportSettings(s);
    dlg->show();
    DlgAreaPage &area = dlg->areaPage();
    EXPECT_EQ(area.item<QLabel>(8316)->text(), QStringLiteral("[mm]"));
    EXPECT_EQ(area.item<QLineEdit>(8264)->text(), QStringLiteral("50"));
    // The record holds metres while the control shows millimetres: 0.05 is shown as 50, the click
    // makes it 51, and 0.051 is what the record gets back.
    QTest::mouseClick(area.item<SpinButton>(8229)->upButton(), Qt::LeftButton); // up: +1 mm
    EXPECT_EQ(area.item<QLineEdit>(8264)->text(), QStringLiteral("51"));
    area.item<SpinButton>(8227)->step(1); // rows at 1, down: stays 1
    EXPECT_EQ(area.item<QLineEdit>(8214)->text(), QStringLiteral("1"));
    QTest::keyClicks(area.item<QLineEdit>(8217), QStringLiteral("0"));
    area.item<QLineEdit>(8217)->selectAll();
    QTest::keyClicks(area.item<QLineEdit>(8217), QStringLiteral("-4"));
    EXPECT_EQ(area.item<QLineEdit>(8217)->text(), QStringLiteral("1")); // typing 0 or less shows 1
    dlg->updateAllPages(true);
    ExportSettings out;
    dlg->getExportSettings(out);
    EXPECT_DOUBLE_EQ(out.minDistance, 0.051);
    EXPECT_EQ(out.subsampleColumns, 1);

    // A rows text that is not a number is reported and keeps the value.
    g_boxExpected = true;
    // The flag is raised only for this one report and lowered right after the call, so that any
    // later box fails its test again.
    area.item<QLineEdit>(8214)->setText(QStringLiteral("x"));
    EXPECT_FALSE(area.UpdateData(true));
    g_boxExpected = false;
    EXPECT_EQ(area.rows(), 1);
}

TEST(ExportSpinSteps, Tables)
{
    using namespace ExportSpinSteps;
    // The delta has the sign of a spin button's, so the new value is the old minus delta, and
    // never less than 1. Thus 5 with 1 gives 4, and -3 with -1 gives -2, which becomes 1.
    struct Count { int value, delta, expected; } counts[] = {{1, 1, 1}, {1, -1, 2}, {5, 1, 4}, {0, 0, 1}, {-3, -1, 1}};
    for (const Count &c : counts)
        EXPECT_EQ(countStep(c.value, c.delta), c.expected) << c.value << " " << c.delta;

    // One step is 1 in millimetres and 0.1 otherwise, with 0 as the floor: 0.05 less 0.1 gives 0.
    // A value that is not a number also becomes 0 instead of spreading through the sum.
    struct Dist { double value; int delta; bool mm; double expected; } dists[] = {
        {10, -1, true, 11}, {10, 1, true, 9}, {10, -1, false, 10.1}, {0.05, 1, false, 0},
        {0.2, -1, false, 0.3}, {0.5, 1, true, 0}, {NAN, 1, false, 0},
    };
    for (const Dist &d : dists)
        EXPECT_DOUBLE_EQ(distanceStep(d.value, d.delta, d.mm), d.expected) << d.value;

    // The floor is the caller's: -1 for the maximum of hits, 0 for the minimum. From -1 one step
    // up leads to 0.
    struct Hits { int value, delta, floor, expected; } hits[] = {
        {-1, 1, -1, -1}, {0, 1, -1, -1}, {0, 1, 0, 0}, {3, -1, 0, 4}, {-1, -1, -1, 0}};
    for (const Hits &h : hits)
        EXPECT_EQ(hitsStep(h.value, h.delta, h.floor), h.expected);

    // Compression moves by 0.0001 between 0.0001 and 0.01, the filter by 0.001 between 0.001 and
    // 0.1. Values from outside are brought back into the range: 1e30 ends at the upper bound, and
    // a value that is not a number at the lower one.
    struct Pod { double value; int delta; bool compression; double expected; } pods[] = {
        {0.01, -1, true, 0.01}, {0.0001, 1, true, 0.0001}, {0.001, -1, true, 0.0011}, {0.0052, 1, true, 0.0051},
        {NAN, 1, true, 0.0001}, {1e30, 1, true, 0.01},
        {0.1, -1, false, 0.1}, {0.001, 1, false, 0.001}, {0.05, -1, false, 0.051},
    };
    for (const Pod &p : pods) {
        const double v = p.compression ? podCompressionStep(p.value, p.delta) : podFilterStep(p.value, p.delta);
        // Compared with a margin, since decimal steps such as 0.0001 have no exact binary form.
        EXPECT_NEAR(v, p.expected, 1e-9) << p.value << " " << p.delta;
    }
    // The third argument is the size of the step, and the last one holds the result at 0 or above.
    // 0.05 less 0.1 is -0.05, which stays only when that flag is false.
    EXPECT_DOUBLE_EQ(sliceStep(0.05, 1, 0.1, true), 0.0);
    EXPECT_DOUBLE_EQ(sliceStep(0.05, 1, 0.1, false), -0.05);
    EXPECT_DOUBLE_EQ(sliceStep(0.01, -1, 0.01, true), 0.02);
}

TEST(DlgTomographPage, RecordRoundTripAndHitLimits)
{
    // The host is declared first so that it is destroyed last; the page, declared after the sheet
    // it is built on, goes before it.
    QWidget host;
    PropertySheet sheet(String(u"Options"), &host);
    DlgTomographPage page(&sheet, DlgTemplate{DlgTomographPage::Class()->getName(), 0}, getResourceModule());
    sheet.AddPage(&page);
    ExportSettings in;
    in.tomographExportHeight = true;
    in.tomographRasterSize = 0.025;
    in.tomographMinHits = 0;
    in.tomographMaxHits = -1;
    // The record is loaded before any window exists. The values wait in the page's members and are
    // shown when the sheet is created.
    page.setSettings(in);
    ASSERT_TRUE(sheet.Create(&host));
    host.show();
    EXPECT_EQ(page.getCaption().toQString(), QStringLiteral("Tomograph"));
    EXPECT_EQ(page.item<QLineEdit>(8275)->text(), QStringLiteral("0.025"));
    EXPECT_TRUE(page.item<QCheckBox>(8274)->isChecked());
    page.item<SpinButton>(8237)->step(1); // max hits never below -1
    page.item<SpinButton>(8236)->step(1); // min hits never below 0
    EXPECT_EQ(page.item<QLineEdit>(8222)->text(), QStringLiteral("-1"));
    EXPECT_EQ(page.item<QLineEdit>(8219)->text(), QStringLiteral("0"));
    // From -1 the click leads to 0, so the limit tested above stops only the way down.
    QTest::mouseClick(page.item<SpinButton>(8237)->upButton(), Qt::LeftButton);
    QTest::mouseClick(page.item<SpinButton>(8276)->downButton(), Qt::LeftButton); // 0.025 - 0.1: 0
    ExportSettings out;
    // Read without UpdateData: the clicks on the spin buttons have already changed the page's
    // members.
    page.getSettings(out);
    EXPECT_TRUE(out.tomographExportHeight);
    EXPECT_EQ(out.tomographMaxHits, 0);
    EXPECT_EQ(out.tomographMinHits, 0);
    EXPECT_DOUBLE_EQ(out.tomographRasterSize, 0.0);
    // The leading number counts and the rest is ignored, so 12 is taken. No box may come up here,
    // unlike with the rows field of the area page, which reports a text that is not a number. As
    // the text is set by code, UpdateData is called to read it.
    page.item<QLineEdit>(8219)->setText(QStringLiteral("12abc"));
    page.UpdateData(true);
    page.getSettings(out);
    EXPECT_EQ(out.tomographMinHits, 12);
}
