#pragma once
// The data blocks of the scanner's remote user interface: named records of
// numbered text attributes with an optional list of entries (docs/scanner-gui.md
// gives the XML). RemoteDataBlocks holds the fifteen blocks of the process;
// blocks arriving from the user interface replace a block's content and are
// reported to the arrival notifiers, and flushing hands a block's header and
// body to a flush adapter, which sends them on.
//
// Threads: the store is guarded by its own mutex; notifiers and adapters are
// called without it held (they may read blocks again).
#include <zybase/String.h>

#include <QString>

#include <istream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Zyv4m8p0i23502t0 {

struct DataBlock {
    QString name;
    std::map<int, QString> attrs;   // attribute number -> text
    std::vector<DataBlock> entries; // list blocks: one record per entry (entries have none of their own)

    QString attr(int number) const;
    void setAttr(int number, const QString &value) { attrs[number] = value; }
    bool operator==(const DataBlock &) const = default;
};

// Block XML, ours: <block name="N"><attr id="1">text</attr>...<entry>...</entry></block>.
// Headers: <header name="N" entries="K"/> (attributes in that order).
namespace XMLSupport {
// The body text of a block.
QString toXML(const DataBlock &block);
// Reads a block; 0, or RC_WRONG_FORMAT with `out` unchanged. A block named
// otherwise than `out` is refused too unless `out` has no name yet.
int fromXML(const QString &xml, DataBlock &out);
QString headerXML(const DataBlock &block);
// The header's attributes, in order (name, value); 0 or RC_WRONG_FORMAT.
int headerToContainer(const QString &xml, std::vector<std::pair<QString, QString>> &attrs);
// Reads XML up to the first zero byte (or the end) of `in`; false when the
// text is larger than maxMessageBytes (nothing is read past the limit).
bool readMessageText(std::istream &in, QString &text);
inline constexpr size_t maxMessageBytes = 16u << 20;
} // namespace XMLSupport

// Sends blocks on (to the user interface).
class RemoteDataBlocksFlushAdapter {
public:
    virtual ~RemoteDataBlocksFlushAdapter() = default;
    // `header`: the block's header XML; `body`: its XML. The two other texts are not used.
    virtual void flushDataBlock(const String &first, const String &header, const String &third,
                                const QString &body) = 0;
};

// Told when a block arrived (after its content was replaced) and when the
// user interface asks for an action or lets the folder go.
class RemoteDataBlockArrivedNotifier {
public:
    virtual ~RemoteDataBlockArrivedNotifier() = default;
    virtual int dataBlockArrived(const DataBlock &block, const DataBlock &previous) = 0;
    // The GUI-action block's attribute 1 was set: `action`, with attribute 2 as parameter.
    virtual int guiActionRequested(const QString &action, const QString &parameter)
    {
        (void)action;
        (void)parameter;
        return 0;
    }
    // The scanner-folder block's attribute 1 became empty: the folder is gone.
    virtual void scannerFolderGone() {}
};

class RemoteDataBlocks {
public:
    // The block names.
    static constexpr const char *GuiAction = "guiAction";
    static constexpr const char *ScannerFolder = "scannerFolder";
    static constexpr const char *Status = "status";
    static constexpr const char *GeneralSettings = "generalSettings";
    static constexpr const char *ScanProfiles = "scanProfiles";
    static constexpr const char *ScanningProfile = "scanningProfile";
    static constexpr const char *ScanFiles = "scanFiles";
    static constexpr const char *Operators = "operators";
    static constexpr const char *ScanProjects = "scanProjects";
    static constexpr const char *ServiceSettings = "serviceSettings";
    static constexpr const char *Wallpapers = "wallpapers";
    static constexpr const char *BackupName = "backupName";
    static constexpr const char *ImportSettings = "importSettings";
    static constexpr const char *Snapshots = "snapshots";
    static constexpr const char *DisplaySettings = "displaySettings";
    // The fifteen, in the order flushAll sends them.
    static const std::vector<QString> &blockNames();

    // The process-wide store, made on first use.
    static RemoteDataBlocks &the();
    // Empties every block.
    static void cleanup();

    bool hasBlock(const QString &name) const;
    // A copy of the block (an empty one named `name` for an unknown name).
    DataBlock block(const QString &name) const;
    // Replaces a known block's content without telling anybody; false for an unknown name.
    bool setBlock(const DataBlock &block);
    // Replaces the named block from XML read from `in` (up to a zero byte)
    // and tells the notifiers. RC_MISSING_ARGUMENT for an unknown name,
    // RC_WRONG_FORMAT for text that is no block of that name (nothing changes).
    int updateDataBlock(const QString &name, std::istream &in);
    int updateDataBlock(const QString &name, const QString &xml);

    void flush(const QString &name, RemoteDataBlocksFlushAdapter &adapter) const;
    void flushAll(RemoteDataBlocksFlushAdapter &adapter) const;

    void addNotifier(RemoteDataBlockArrivedNotifier *notifier);
    void removeNotifier(RemoteDataBlockArrivedNotifier *notifier);

private:
    RemoteDataBlocks();
    mutable std::mutex m_mutex;
    std::map<QString, DataBlock> m_blocks;
    std::vector<RemoteDataBlockArrivedNotifier *> m_notifiers;
};

} // namespace Zyv4m8p0i23502t0
