/*
 * Checks the three folders for a normal, a nil and an empty root.
 */
#include <core/ScanFolderPaths.h>

#include <gtest/gtest.h>

using Zy::String;

TEST(ScanFolderPaths, FoldersOfARootAndOfNone)
{
    struct Case {
        String root;
        const char *scans, *backup, *autoBackup;
    };
    // The nil root becomes "/Scans", so its scans folder repeats the name; the empty root adds
    // nothing in front.
    const Case cases[] = {
        {String(u"/data/scanner"), "/data/scanner/Scans", "/data/scanner/Backup", "/data/scanner/Backup/_AUTO_BACKUP"},
        {String::NIL, "/Scans/Scans", "/Scans/Backup", "/Scans/Backup/_AUTO_BACKUP"},
        {String(u""), "/Scans", "/Backup", "/Backup/_AUTO_BACKUP"},
    };
    for (const Case &c : cases) {
        const ScanFolderPaths paths(c.root);
        // The folders are asked from a copy, so copying has to keep both root and separator.
        const ScanFolderPaths copy = paths;
        EXPECT_EQ(copy.getScansFolder().toUtf8(), c.scans);
        EXPECT_EQ(copy.getBackupFolder().toUtf8(), c.backup);
        EXPECT_EQ(copy.getAutoBackupFolder().toUtf8(), c.autoBackup);
        EXPECT_EQ(paths.getRoot().toUtf8(), c.root.isNil() ? "/Scans" : c.root.toUtf8());
    }
}
