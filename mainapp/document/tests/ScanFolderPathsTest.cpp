/*
 * Checks the four folder paths that ScanFolderPaths derives from a root by joining text, and what
 * it makes of a nil, an empty and a slash-ended root.
 */
#include <document/ScanFolderPaths.h>

#include <gtest/gtest.h>

using Zy::String;

TEST(ScanFolderPaths, FoldersOfARootAndOfNone)
{
    struct Case {
        String root;
        const char *scans, *backup, *autoBackup, *updates;
    };
    // Nil and empty differ: nil takes /Scans as its root, so the scans lie in /Scans/Scans, while
    // empty stays empty and gives /Scans.
    const Case cases[] = {
        {String(u"/data/scanner"), "/data/scanner/Scans", "/data/scanner/Backup", "/data/scanner/Backup/_AUTO_BACKUP",
         "/data/scanner/Updates"},
        {String::NIL, "/Scans/Scans", "/Scans/Backup", "/Scans/Backup/_AUTO_BACKUP", "/Scans/Updates"},
        {String(u""), "/Scans", "/Backup", "/Backup/_AUTO_BACKUP", "/Updates"},
        // joined as they stand
        {String(u"/media/card/"), "/media/card//Scans", "/media/card//Backup", "/media/card//Backup/_AUTO_BACKUP",
         "/media/card//Updates"},
    };
    for (const Case &c : cases) {
        const ScanFolderPaths paths(c.root);
        // The folders are asked of a copy, which must answer like its source.
        const ScanFolderPaths copy = paths;
        EXPECT_EQ(copy.getScansFolder().toUtf8(), c.scans);
        EXPECT_EQ(copy.getBackupFolder().toUtf8(), c.backup);
        EXPECT_EQ(copy.getAutoBackupFolder().toUtf8(), c.autoBackup);
        EXPECT_EQ(copy.getUpdatesFolder().toUtf8(), c.updates);
        EXPECT_EQ(paths.getRoot().toUtf8(), c.root.isNil() ? "/Scans" : c.root.toUtf8());
    }
}
