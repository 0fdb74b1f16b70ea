// The model-data translation: the embedded MODELS.XLF (well-formed XLIFF
// 1.1 with the 27 groups, checked by xmllint and by python's XML reader),
// the display names the workspace tree shows with and without bit 0 of
// attribute 141, a language copy beside the program and a malformed one.
#include <document/ModelDataTranslation.h>

#include <zylib/model/ModelTranslation.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/TreeObject.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zy;

namespace {

QString fixtures()
{
    // ZY_TEST_SOURCE_DIR must be set for the run: unset, it reads as empty text and the path
    // becomes /fixtures/translation at the root of the file system.
    return qEnvironmentVariable("ZY_TEST_SOURCE_DIR") + QStringLiteral("/fixtures/translation");
}

// The embedded table as a file, for the outside checkers.
QString writeEmbedded(const QTemporaryDir &dir)
{
    const QString path = dir.path() + QStringLiteral("/MODELS.XLF");
    // QFile::copy refuses to overwrite, so an older file goes first. Its result is not looked at
    // here; the caller checks that the file exists.
    QFile::remove(path);
    QFile::copy(ModelDataTranslation::embeddedTable(), path);
    return path;
}

// A workspace with the standard folder "Scans", a plane and a 3-D folder.
struct Workspace
{
    // Builds root > Scans > Plane7, with a second folder, Scans of Monday, beside Scans. The plane
    // has a name that a class pattern can match, the second folder one that merely begins like a
    // standard folder.
    Workspace()
    {
        root = new RootObject;
        scans = new PtSetFolder(String(u"Scans"));
        root->addChild(scans.get());
        plane = new Plane;
        plane->setName(String(u"Plane7"));
        scans->addChild(plane.get());
        named = new PtSetFolder(String(u"Scans of Monday"));
        root->addChild(named.get());
    }
    SmartPtr<RootObject> root;
    SmartPtr<PtSetFolder> scans, named;
    SmartPtr<Plane> plane;
};

// What the workspace tree shows for `obj`.
QString shown(Object *obj)
{
    // A new row for each call, so the name is worked out under the table in force now and not
    // taken from an earlier row.
    SmartPtr<TreeLinkedObject> row(new TreeLinkedObject(obj));
    return row->getNameText().toQString();
}

class Translation : public ::testing::Test
{
protected:
    // apply() leaves its table in state outside the test's own objects, which shown() then depends
    // on; without this a test would start with the table of the one before.
    void TearDown() override { ModelTranslation::clear(); }
};

} // namespace

TEST_F(Translation, EmbeddedTableIsXliffWithTheGroups)
{
    QTemporaryDir dir;
    const QString path = writeEmbedded(dir);
    ASSERT_TRUE(QFile::exists(path));
    // xmllint is optional and its check is skipped where it is not installed; python3 is required,
    // since a failed start makes waitForFinished answer false.
    if (!QStandardPaths::findExecutable("xmllint").isEmpty()) {
        EXPECT_EQ(QProcess::execute("xmllint", {"--noout", path}), 0);
    }
    // python's XML reader: the header, 27 groups, sources and targets.
    const char *script = R"PY(
import sys, xml.etree.ElementTree as ET
ns = {'x': 'urn:oasis:names:tc:xliff:document:1.1'}
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == '{urn:oasis:names:tc:xliff:document:1.1}xliff' and root.get('version') == '1.1'
f = root.find('x:file', ns)
assert (f.get('datatype'), f.get('original'), f.get('source-language'), f.get('target-language')) == ('plaintext', 'Models.xlf', 'en', 'en')
groups = f.findall('x:body/x:group', ns)
assert len(groups) == 27, len(groups)
rows = {}
for g in groups:
    u = g.find('x:trans-unit', ns)
    assert u.get('id') == 'DisplayName'
    t = u.find('x:target', ns)
    rows[g.get('id')] = (u.find('x:source', ns).text, t.text if t is not None else None)
expect = {'classRootObject': ('Workspace', None), '/Scans': ('Scans', 'My Scans'), '/Models': ('Models', 'My Models'),
  '/References': ('References', 'My References'), '/Pictures': ('Pictures', 'My Pictures'), 'Group': ('Group', None),
  'Shape': ('Shape', None), 'classTransform': ('Folder*', None), 'classPlane': ('Plane*', None),
  'classPlaneEx': ('PlaneEx*', None), 'classSphere': ('Sphere*', None), 'classPipe': ('Pipe*', None),
  'classPoint3d': ('Point3d*', None), 'classLine': ('Line*', None), 'classMeasureObject': ('MeasureObject*', None),
  'classOrigin': ('Origin*', None), 'classDroplet': ('Droplet*', None), 'class_3Transform': ('_3Transform*', 'Folder*'),
  'class_3Sphere': ('_3Sphere*', 'Sphere*'), 'class_3Plane': ('_3Plane*', 'Plane*'), 'class_3PlaneEx': ('_3PlaneEx*', 'PlaneEx*'),
  'class_3Point2d': ('_3Point2d*', 'Point2d*'), 'class_3Line': ('_3Line*', 'Line*'), 'class_3Pipe': ('_3Pipe*', 'Pipe*'),
  'class_3Mesh': ('_3Mesh*', 'Mesh*'), 'class_3MeasureObject': ('_3MeasureObject*', 'MeasureObject*'), 'class_3Grid': ('_3Grid*', 'Grid*')}
assert rows == expect, rows
text = open(sys.argv[1], encoding='utf-8').read()
for c in ('known folder hierarchy', 'misc translations', 'lib class prefixes', '3d class prefixes', 'ModelsDEU.xlf'):
    assert c in text, c
)PY";
    QProcess python;
    // With -c, sys.argv[1] in the script is the path that follows it. A failed assert ends python
    // with a code other than 0 and puts its traceback on standard error, which the last check
    // prints.
    python.start("python3", {"-c", script, path});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// The tree's names: "My Scans" only with bit 0; only the standard folder
// below the root; names, not paths, change.
TEST_F(Translation, TreeShowsTranslatedNamesWithBitZero)
{
    Workspace w;
    // Bit 0 decides, not the sign or being nonzero: -2 ends in binary 10 and keeps Scans, -1 is
    // all ones and translates. The order matters too: -2 follows 1 on the same workspace, so the
    // table set before must be dropped again.
    const struct {
        int switches;
        const char *scans;
    } cases[] = {{0, "Scans"}, {1, "My Scans"}, {-2, "Scans"}, {-1, "My Scans"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches);
        const QString used = ModelDataTranslation::apply(c.switches, String(), fixtures());
        EXPECT_EQ(used.isEmpty(), !(c.switches & 1));
        EXPECT_EQ(shown(w.scans.get()), QString::fromUtf8(c.scans));
        EXPECT_EQ(shown(w.named.get()), QStringLiteral("Scans of Monday"));
        // The embedded classPlane group has the source Plane* and no target, so the name stays.
        EXPECT_EQ(shown(w.plane.get()), QStringLiteral("Plane7"));
        // The path is built from the folder's own name: it holds Scans even in the cases where the
        // tree shows My Scans.
        EXPECT_EQ(w.plane->inqObjPath().toQString(), w.root->getDisplayName().toQString() + "/Scans/Plane7");
    }
}

// A language copy beside the program serves attribute 140's language; a
// malformed one is left aside for the embedded table.
TEST_F(Translation, LanguageCopyAndMalformedCopy)
{
    Workspace w;
    EXPECT_EQ(ModelDataTranslation::apply(1, String(u"DEU"), fixtures()), fixtures() + "/ModelsDEU.xlf");
    EXPECT_EQ(shown(w.scans.get()), QStringLiteral("Meine Scans"));
    // The star in a class pattern carries the rest of the name over: Plane7 keeps its 7 as Ebene7.
    EXPECT_EQ(shown(w.plane.get()), QStringLiteral("Ebene7"));
    // With no FRA copy to use, the embedded table takes over and replaces the German names.
    EXPECT_EQ(ModelDataTranslation::apply(1, String(u"FRA"), fixtures()), ModelDataTranslation::embeddedTable());
    EXPECT_EQ(shown(w.scans.get()), QStringLiteral("My Scans"));

    QTemporaryDir dir;
    QFile bad(dir.path() + "/ModelsDEU.xlf");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Cut off inside a tag, after a group for /Scans has begun: nothing of the half-read table may
    // show.
    bad.write("<xliff><file><body><group id=\"/Scans\"><trans-unit");
    bad.close();
    EXPECT_EQ(ModelDataTranslation::apply(1, String(u"DEU"), dir.path()), ModelDataTranslation::embeddedTable());
    EXPECT_EQ(shown(w.scans.get()), QStringLiteral("My Scans"));
    // A code is no path.
    EXPECT_TRUE(ModelDataTranslation::languageCopy(dir.path(), String(u"../x")).isEmpty());
}

TEST(ModelTranslationParse, RefusesWhatIsNoTable)
{
    // A table with no groups is valid, but one group without a DisplayName unit refuses the whole
    // table. A refusal leaves the list empty and gives an error text; success leaves the error
    // text empty.
    const struct {
        const char *xml;
        bool ok;
        size_t groups;
    } cases[] = {
        {"<xliff version=\"1.1\"><file><body></body></file></xliff>", true, 0},
        {"<xliff><file><body><group id=\"Group\"><trans-unit id=\"DisplayName\"><source>Group</source>"
         "</trans-unit></group></body></file></xliff>", true, 1},
        {"<xliff><file><body><group id=\"Group\"><trans-unit id=\"Other\"><source>x</source></trans-unit>"
         "</group></body></file></xliff>", false, 0},
        {"<html><body/></html>", false, 0},
        {"<xliff><file><body>", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        std::vector<ModelTranslation::Group> groups;
        QString error;
        EXPECT_EQ(ModelTranslation::parse(QByteArray(c.xml), groups, &error), c.ok) << c.xml;
        EXPECT_EQ(groups.size(), c.groups) << c.xml;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.xml;
    }
}
