// Workspaces from other people: what a file claims or how deep it nests
// must not decide what the reader holds. Each is refused with a clear error
// (or read), never by a stack overflow or an allocation of what it claims.
#include "StorageTestUtil.h"

#include <zylib/model/Exception.h>
#include <zylib/model/ReadLimits.h>
#include <zylib/scan/FileError.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/ZipArchive.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

using namespace ZyStorageTest;
namespace Zy = Zyv4m8p0i23502t0;

namespace {

std::string modelOf(const std::string &body)
{
    return std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\nRootObject \"Workspace\" {" + body + "\n}\n";
}

// `depth` folders, each inside the one before.
std::string nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "\nPtSetFolder \"f\" {";
        close += "}";
    }
    return open + close;
}

std::vector<unsigned char> archiveWith(const std::string &model)
{
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, model);
    return a.bytes();
}

// The entry's size as both of its headers state it.
void claimSize(std::vector<unsigned char> &zip, std::uint32_t size)
{
    auto put = [&](std::size_t at) { std::memcpy(zip.data() + at, &size, 4); };
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        if (std::memcmp(zip.data() + i, "PK\x03\x04", 4) == 0) put(i + 22);
        if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0) put(i + 24);
    }
}

std::string save(TempDir &dir, const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = dir.file(name);
    Zy::replaceFileSafely(path, bytes.data(), bytes.size());
    return path;
}

struct Load {
    bool opened = false;
    int code = 0;
    std::string text;
};

Load load(const std::string &path)
{
    Zy::ExceptionHandler collect;
    Zy::ModelStorage s(false);
    Load l;
    l.opened = bool(s.load(Zy::String::fromUtf8(path)));
    l.code = s.getResult();
    l.text = s.getErrorText().toUtf8();
    return l;
}

std::uint64_t virtualSize()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Loads `path` with room for 128 MB beyond what the process has, and ends
// with 0 when the load answered as expected.
[[noreturn]] void loadWithLittleRoom(const std::string &path, bool opens, const char *says)
{
    rlimit cap{};
    cap.rlim_cur = virtualSize() + (std::uint64_t(128) << 20);
    cap.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_AS, &cap);
    const Load l = load(path);
    std::fprintf(stderr, "%s\n", l.text.c_str());
    std::_Exit(l.opened == opens && l.text.find(says) != std::string::npos ? 0 : 1);
}

} // namespace

// Each object inside another is a level of the reader: a model nested beyond
// any real one is refused as damaged, and says why, however deep it goes.
TEST(WorkspaceBounds, DeeplyNestedModelsAreRefusedAndSayWhy)
{
    TempDir dir;
    const int limit = Zy::kMaxObjectDepth;
    const struct {
        int depth;
        bool opens;
    } cases[] = {{10, true}, {limit - 1, true}, {limit + 1, false}, {50'000, false}, {200'000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        const Load l = load(save(dir, "deep.kvw", archiveWith(modelOf(nested(c.depth)))));
        EXPECT_EQ(l.opened, c.opens) << l.text;
        if (!c.opens) {
            EXPECT_EQ(l.code, Zy::FileCode::BadFormat);
            EXPECT_NE(l.text.find("nested too deeply"), std::string::npos) << l.text;
        }
    }
}

// The reader's memory follows the bytes an entry really unpacks to: a header
// that claims 2 GiB, and a model of 256 MB of blanks before its root, are
// read in slices. The child's address space is kept to 128 MB beyond what it
// has, so holding either whole fails there.
TEST(WorkspaceBounds, MemoryFollowsWhatAnEntryHoldsNotWhatItClaims)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve the address space a limit would count";
#else
    TempDir dir;
    std::vector<unsigned char> claims = archiveWith(modelOf(nested(3)));
    claimSize(claims, std::uint32_t(Zy::ZipArchive::kMaxEntrySize));
    const std::string claimed = save(dir, "claims.kvw", claims);
    std::string blanks = std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\n";
    blanks.append(std::size_t(256) << 20, ' ');
    blanks += "RootObject \"Workspace\" {\n}\n";
    const std::string blank = save(dir, "blanks.kvw", archiveWith(blanks));
    blanks = std::string();

    const struct {
        std::string path;
        bool opens;
        const char *says;
    } cases[] = {{claimed, false, "truncated"}, {blank, true, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        GTEST_FLAG_SET(death_test_style, "fast"); // the files are made once
        EXPECT_EXIT(loadWithLittleRoom(c.path, c.opens, c.says), testing::ExitedWithCode(0), "");
    }
#endif
}
