#pragma once
// The one object between the scanner's remote user interface (a Flex movie
// in the scanner GUI view) and the program: blocks the movie sends arrive in
// RemoteDataBlocks, blocks flushed there go to the movie, changed settings
// are stored in the scanner folder and the movie's actions (delete a scan,
// send everything, back up, restore) are run. docs/scanner-gui.md describes
// the messages, the folder and the block formats.
//
// Folder: attaching makes a temporary working copy of the folder's settings
// (Backup/_PLOVA_BACKUP, Backup/_AUTO_BACKUP, Projects); the scanner folder is
// written only by the first store that really changes something, which
// commits the copy first (each folder replaced whole, or left as it was).
// Scans, previews and snapshot folders are always those of the attached
// folder, so a backup made while the copy is in use is never lost.
//
// Threads: calls from the movie arrive on bridge workers; they, and work
// found inside an outer model lock on the user-interface thread, are queued
// to the user-interface thread (the deferral test). Everything else runs on
// the user-interface thread.
#include <flash/bridge/ASObject.h>

#include <zylib/remote/RemoteDataBlocks.h>
#include <zylib/remote/ScannerFolderSupport.h>

#include <QString>

#include <atomic>
#include <memory>

namespace Zyv4m8p0i23502t0 {

class Plova_ScannerGuiInterf : public RemoteDataBlockArrivedNotifier {
public:
    // Sends blocks to the movie through the current bridge.
    class RemoteDataBlockFlushToBridge : public RemoteDataBlocksFlushAdapter {
    public:
        void flushDataBlock(const String &first, const String &header, const String &third,
                            const QString &body) override;
        std::atomic<CFlexBridge *> bridge{nullptr};
    };

    // Result codes.
    enum Result { Done = 0, NoWorkingFolder = 1, Failed = 3, Missing = 36 };

    // The instance, made on first use; it lives until the process ends.
    static Plova_ScannerGuiInterf *instance();

    void attachScannerFolder(const QString &folder);
    void detachScannerFolder();
    static void setBridge(CFlexBridge *bridge);
    CFlexBridge *bridge() const { return m_adapter.bridge.load(); }
    RemoteDataBlockFlushToBridge &adapter() { return m_adapter; }

    // The callback of the movie's "Communication:SendMessage".
    static void onMessage(CASObject &event, CFlexBridge *bridge);

    // RemoteDataBlockArrivedNotifier
    int dataBlockArrived(const DataBlock &block, const DataBlock &previous) override;
    int guiActionRequested(const QString &action, const QString &parameter) override;
    void scannerFolderGone() override;

    // The attached folder ("" when none); where settings are read and
    // written now (the working copy while there is one); the copy's folder.
    QString attachedFolder() const { return m_attached; }
    QString workingFolder() const;
    bool hasWorkingCopy() const { return m_copy != nullptr; }

    int prepareScannerWorkDir();
    int makeWorkingCopy();
    int commitWorkingCopy();
    int loadAllDataBlocks();
    int saveAllDataBlocks();
    int loadDataBlock(const QString &name);
    // `previous` null: taken as different.
    int saveDataBlock(const DataBlock &block, const DataBlock *previous);
    int performGuiAction(const QString &action, const QString &parameter);

    // The folder the settings template lies below ("<it>/ScannerAdmin/
    // SettingsTemplate"); the program's folder unless set (tests).
    static void setTemplateRoot(const QString &folder);
    static QString templateFolder();

    // Whether work must go to the user-interface queue now (another thread,
    // or inside an outer model lock there).
    static bool mustDefer();

private:
    Plova_ScannerGuiInterf() = default;
    void setStatus(int status);
    void flushBlock(const char *name);

    QString m_attached;
    std::unique_ptr<TempDirectory> m_copy;
    RemoteDataBlockFlushToBridge m_adapter;
    bool m_observing = false;
};

// Copies the template files present in `source` into `target` and gives the
// projects of its scanProjects.xml new identifiers. 0, or 1 when a copy failed.
int copySettingsTemplate(const QString &source, const QString &target);
// Renews the change time (and the counts `block` carries) in the snapshot
// record of the settings folder `folder`. 0, 3 or 36.
int updateSnapshotInfo(const QString &folder, const DataBlock *block);

} // namespace Zyv4m8p0i23502t0
