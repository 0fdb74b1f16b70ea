#pragma once
// Write and read contexts of a workspace file: they give the objects being
// written or read the archive (for entries of their own, e.g. embedded
// pictures) and the workspace's folder (for file paths kept relative to it).
#include <zylib/model/ModelFormat.h>

#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>

namespace Zyv4m8p0i23502t0 {

class ZipArchive;

class WorkspaceWriteContext : public WriteContextBase {
public:
    WorkspaceWriteContext(ZipArchive &archive, const std::string &folder) : archive(archive), folder(folder) {}
    ZipArchive &archive;
    std::string folder;
    int nextEntry = 1; // numbering of entries the objects add
};

class WorkspaceReadContext : public ReadContextBase {
public:
    WorkspaceReadContext(const ZipArchive &archive, const std::string &folder) : archive(archive), folder(folder) {}
    const ZipArchive &archive;
    std::string folder;
    // Embedded entries read so far, shared by every object naming one, and
    // the bytes they hold together (kept within the import memory bound).
    std::map<std::string, QByteArray> embedded;
    std::uint64_t embeddedBytes = 0;
    std::uint64_t memoryBound = 0; // 0: importMemoryBound(), asked at the first entry
    // Why an entry was not read (the rest of the workspace was), by entry.
    std::map<std::string, std::string> refusedEntries;
    int refusedPictures = 0;
};

// A path as a workspace in `folder` stores it (relative when inside it) and
// back (relative paths resolved against the folder). Empty folder: unchanged.
std::string pathForWorkspace(const std::string &path, const std::string &folder);
std::string pathFromWorkspace(const std::string &stored, const std::string &folder);
// The absolute, lexically normal form of path (as given when it has none):
// the one spelling of a file that workspaces and open archives are known by.
std::string absoluteNormalPath(const std::string &path);

} // namespace Zyv4m8p0i23502t0
