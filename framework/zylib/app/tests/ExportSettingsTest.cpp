// The export records: the reset of the dialog-defined part and the named
// texts handed to the export action.
#include <zylib/app/ExportSettings.h>

#include <gtest/gtest.h>

using namespace Zy;

// Seven fields are set before the copy and eight after it. The reset has to bring back the eight
// and leave the seven as they are.
TEST(ExportSettings, ResetKeepsWhatTheDialogDoesNotDefine)
{
    ExportObjectsSettings s;
    s.tomographExportHeight = true;
    s.tomographRasterSize = 0.5;
    s.tomographMinHits = 2;
    s.tomographMaxHits = 9;
    s.adaptive = true;
    s.adaptionFactor = 1.75;
    s.exportLengthUnit = 4;
    // In this copy the fields changed below still have their initial values, so one comparison at
    // the end checks both halves.
    const ExportObjectsSettings kept = s;
    s.subsampleRows = 7;
    s.format = 2;
    s.fileName = String(u"/tmp/x.dxf");
    s.slices.push_back(ExportSlice{});
    s.podFilterStrategy = 3;
    s.unboundedPlanes = true;
    s.objectLevel = 12;
    s.exportObjectNames = false;
    s.resetDlgDefinedSettings();
    EXPECT_TRUE(s == kept);
}

TEST(ExportSettings, StringMapNamesEveryField)
{
    ExportObjectsSettings s;
    s.subsampleRows = 3;
    s.useSelection = true;
    s.sliceDirection = -1;
    s.customPlanePath = String(u"/Model/Plane 1");
    s.minDistance = 0.25;
    // Given in hex to show that the map holds decimal text: 6 * 16 + 1 = 97.
    s.vrmlMode = 0x61;
    s.fileName = String(u"/tmp/a b.wrl");
    // -0.5 is exact in binary, so the float gives the short text "-0.5" without rounding digits.
    s.podNormalGeneration = -0.5f;
    // Becomes one entry "slice0": the path, the two triples and the two last numbers, joined by
    // ';' in this order.
    s.slices.push_back(ExportSlice{String(u"/Model/P"), {1, 2, 3}, {0, 0, 1}, 0.02, 4.5});
    s.objectLevel = -12;
    const auto m = s.toStringMap();
    struct Row { const char16_t *key; const char *value; } rows[] = {
        {u"subsampleRows", "3"}, {u"useSelection", "1"}, {u"sliceDirection", "-1"},
        {u"customPlanePath", "/Model/Plane 1"}, {u"minDistance", "0.25"}, {u"vrmlMode", "97"},
        {u"fileName", "/tmp/a b.wrl"}, {u"separateFiles", "0"}, {u"podNormalGeneration", "-0.5"},
        {u"slices", "1"}, {u"slice0", "/Model/P;1;2;3;0;0;1;0.02;4.5"}, {u"objectLevel", "-12"},
        {u"exportObjectNames", "1"}, {u"unboundedPlanes", "0"},
    };
    for (const Row &r : rows) {
        auto it = m.find(String(r.key));
        ASSERT_NE(it, m.end()) << String(r.key).toUtf8();
        EXPECT_EQ(it->second.toUtf8(), r.value) << String(r.key).toUtf8();
    }
    EXPECT_EQ(m.size(), 41u); // 37 fields (slices as their count), one entry per slice, 3 object fields
    // The plain ExportSettings map has no object fields; they come from ExportObjectsSettings.
    EXPECT_EQ(ExportSettings().toStringMap().count(String(u"objectLevel")), 0u);
}
