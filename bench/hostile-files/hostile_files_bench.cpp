// Makes the hostile files below in a folder in /tmp and opens each in a child
// process of its own, as the program opens it (ModelStorage::load for the
// workspaces, the VRML reader for the VRML files), and prints the child's
// peak memory (its maximum resident set), its time and what it answered.
//   bench_hostile_files [--free-mb N] [--cgroup DIR] [--only TEXT] [--keep]
// --free-mb N: the VRML reader's memory bound as if the computer had N MB
// free (default: the import bound, zylib/scan/AvailableMemory.h). --cgroup
// DIR: a memory cgroup (v2 folder, or v1 memory controller folder) in which
// the bench may make a group of its own; the .wrl.gz is then read once more
// in a group limited to 2 GiB (without it that row is skipped). The
// .wrl.gz is also read under an address-space limit of 2 GiB beyond what
// the child has mapped. --only TEXT: only the rows whose file name holds
// TEXT. --keep leaves the files.
// Cancel: the .wrl.gz of numbers is read again with a progress that cancels
// after one second; the time from the cancel to the reader's end is printed.
// The workspaces with entries the reader does not know, a "FrontEnd" entry of
// blanks and the picture are opened as the program opens them (its views
// read from the "FrontEnd" entry through a stream on the archive), then again
// with a Cancel and with a SIGTERM (the program's progress hears both) once
// the model is read; the time from each to the load's end is printed.
#include <zylib/scan/AvailableMemory.h>
#include <zylib/scan/FileError.h>
#include <zylib/scan/PointSet.h>
#include <zylib/scan/VrmlImport.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/SafeFile.h>
#include <zylib/storage/ZipArchive.h>
#include <zylib/storage/ZipExtStream.h>

#include <zytest/AddressSpace.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t g_budget = 0;

void writeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    Zy::replaceFileSafely(path, bytes.data(), bytes.size());
}

const std::string kHead = std::string(Zy::ModelStorage::kModelHeader) + "\n\"4.8.0.0\"\n";

// A workspace whose Model entry holds a few bytes and claims 2 GiB.
std::vector<unsigned char> claims()
{
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, kHead + "RootObject \"Workspace\" {\n}\n");
    std::vector<unsigned char> zip = a.bytes();
    const std::uint32_t size = std::uint32_t(Zy::ZipArchive::kMaxEntrySize);
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        if (std::memcmp(zip.data() + i, "PK\x03\x04", 4) == 0) std::memcpy(zip.data() + i + 22, &size, 4);
        if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0) std::memcpy(zip.data() + i + 24, &size, 4);
    }
    return zip;
}

// A workspace whose model is 1.9 GB of blanks before its root.
std::vector<unsigned char> blanks()
{
    std::string text = kHead;
    text.append(std::size_t(1900) << 20, ' ');
    text += "RootObject \"Workspace\" {\n}\n";
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, std::move(text));
    return a.bytes();
}

// A workspace of `count` pictures that all name one embedded entry of 1.9 GB
// of packed zeros, behind a PNG image's header when `png`.
std::vector<unsigned char> zeroPictures(int count, bool png)
{
    std::string text = kHead + "RootObject \"Workspace\" {\n";
    for (int i = 1; i <= count; ++i)
        text += "  Picture \"picture " + std::to_string(i) + "\" {\n    embedded \"Pictures/1.png\"\n  }\n";
    text += "}\n";
    std::string entry;
    if (png) { // 8192 x 8192 RGBA
        entry.assign("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x20\0\0\0\x20\0\x08\x06\0\0\0", 29);
        entry.append(4, '\0');
    }
    entry.append(std::size_t(1900) << 20, '\0');
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, text);
    a.write("Pictures/1.png", std::move(entry));
    return a.bytes();
}

// A workspace of an empty model and `count` entries of 1.9 GB of packed
// blanks named `entry` (numbered from the second on).
std::vector<unsigned char> blankEntries(const std::string &entry, int count, std::size_t megabytes = 1900)
{
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, kHead + "RootObject \"Workspace\" {\n}\n");
    for (int i = 1; i <= count; ++i)
        a.write(i == 1 ? entry : entry + "-" + std::to_string(i), std::string(megabytes << 20, ' '));
    return a.bytes();
}

// The workspace of the program's hostile-file report: one Picture naming the
// embedded entry "Pictures/0.png" of 1.9 GB of packed zeros.
std::vector<unsigned char> pictureZero()
{
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, kHead + "RootObject \"Workspace\" {\n  Transform \"Pictures\" {\n"
                                               "    Picture \"zeros\" {\n      embedded \"Pictures/0.png\"\n    }\n  }\n}\n");
    a.write("Pictures/0.png", std::string(std::size_t(1900) << 20, '\0'));
    return a.bytes();
}

std::vector<unsigned char> deep(int depth)
{
    std::string text = kHead + "RootObject \"Workspace\" {";
    for (int i = 0; i < depth; ++i) text += "\nPtSetFolder \"f\" {";
    text += std::string(std::size_t(depth) + 1, '}');
    Zy::ZipArchive a;
    a.write(Zy::ModelStorage::kModelEntry, text);
    return a.bytes();
}

// One shape of 1000 points placed 200,000 times by groups of groups.
std::vector<unsigned char> instanced()
{
    std::string text = "#VRML V2.0 utf8\nDEF P Shape { geometry PointSet { coord Coordinate { point [";
    for (int i = 0; i < 1000; ++i) text += " " + std::to_string(i % 10) + " 1 2";
    text += " ] } } }\n";
    const char *inner = "P";
    const char *names[] = {"A", "B", "C"};
    for (const char *name : names) { // 20 x 20 x 20
        text += std::string("DEF ") + name + " Group { children [";
        for (int i = 0; i < 20; ++i) text += std::string(" USE ") + inner;
        text += " ] }\n";
        inner = name;
    }
    text += "Group { children [";
    for (int i = 0; i < 25; ++i) text += " USE C"; // x 25
    text += " ] }\n";
    return {text.begin(), text.end()};
}

// Gzip of a point set of real numbers that packs to about 3.7 MB.
std::vector<unsigned char> numbersGz()
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out;
    auto feed = [&](const std::string &s, int flush) {
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s.data()));
        zs.avail_in = uInt(s.size());
        unsigned char buf[1 << 16];
        do {
            zs.next_out = buf;
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed("#VRML V2.0 utf8\nShape { geometry PointSet { coord Coordinate { point [\n", Z_NO_FLUSH);
    std::string block;
    for (int i = 0; i < 4096; ++i) block += "12.3456 -7.891 0.5 ";
    while (out.size() < std::size_t(3700) << 10) feed(block, Z_NO_FLUSH);
    feed("] } } }\n", Z_FINISH);
    deflateEnd(&zs);
    return out;
}

struct Outcome {
    double seconds = 0;
    long peakMb = 0;
    int status = 0;
};

// Runs `open` in a child; its answer goes to stdout from there.
Outcome inChild(const std::function<void()> &open)
{
    std::fflush(stdout);
    const auto t = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        open();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - t).count();
    o.peakMb = use.ru_maxrss / 1024;
    o.status = status;
    return o;
}

void loadWorkspace(const std::string &path)
{
    Zy::ModelStorage s(false);
    s.setReportErrors(false);
    const bool opened = bool(s.load(Zy::String::fromUtf8(path)));
    std::printf("    %s: %s\n", opened ? "opened" : "refused", s.getErrorText().toUtf8().c_str());
}

// The program's reader of its views: the "FrontEnd" entry through a stream
// on the archive.
void readViewsAsTheProgramDoes()
{
    Zy::ModelStorage::setFrontEndHandlers({}, [](const Zy::StorageRecord &record, Zy::RootObject *) {
        Zy::ZipExtIStream in;
        if (!in.open(record.archivePath, Zy::String(u"FrontEnd")))
            std::printf("    views: %s\n", in.entryFound() ? in.error().c_str() : "none");
        else
            std::printf("    views: %zu bytes read\n", static_cast<std::size_t>(in.ignore(1 << 30).gcount()));
        return 0;
    });
}

void loadAsTheProgramDoes(const std::string &path)
{
    readViewsAsTheProgramDoes();
    loadWorkspace(path);
}

std::atomic<bool> g_terminate{false};

// Loaded as the program loads (the model on a thread of its own, the caller
// reporting), with a Cancel (or a SIGTERM, which the program's progress
// hears) once the model is read: the time from it to the load's end.
void loadStopped(const std::string &path, bool bySignal)
{
    readViewsAsTheProgramDoes();
    std::signal(SIGTERM, [](int) { g_terminate = true; });
    Clock::time_point stopped{};
    Zy::ModelStorage s(true);
    s.setReportErrors(false);
    s.setProgress([&](std::uint64_t done, std::uint64_t total) {
        if (stopped == Clock::time_point{} && total > 0 && done >= total) {
            stopped = Clock::now();
            if (bySignal) ::kill(::getpid(), SIGTERM);
            else return false;
        }
        return !g_terminate.load();
    });
    const bool opened = bool(s.load(Zy::String::fromUtf8(path)));
    const double after =
        stopped == Clock::time_point{} ? -1 : std::chrono::duration<double>(Clock::now() - stopped).count();
    std::printf("    %s: %s; ended %.3f s after the %s\n", opened ? "opened" : "refused",
                s.getErrorText().toUtf8().c_str(), after, bySignal ? "SIGTERM" : "Cancel");
}

void loadCancelled(const std::string &path) { loadStopped(path, false); }
void loadTerminated(const std::string &path) { loadStopped(path, true); }

void importVrml(const std::string &path)
{
    try {
        const Zy::VrmlImport v = Zy::readVrmlPoints(path, {}, g_budget);
        std::printf("    imported: %llu points\n",
                    static_cast<unsigned long long>(v.scan.points->sizeCols()) * v.scan.points->sizeRows());
    } catch (const Zy::FileError &e) {
        std::printf("    refused: %s\n", e.what());
    }
}

void printBound()
{
    const Zy::MemoryRoom room = Zy::memoryRoom();
    std::printf("    bound %llu MB (%s)\n", static_cast<unsigned long long>(Zy::importMemoryBound() >> 20),
                room.limitedBy());
}

// The VRML import with the bound the process's limits give.
void importVrmlWithinLimits(const std::string &path)
{
    printBound();
    const std::uint64_t keep = g_budget;
    g_budget = 0;
    importVrml(path);
    g_budget = keep;
}

void importVrmlUnderAddressLimit(const std::string &path)
{
    zytest::limitAddressSpace(std::uint64_t(2) << 30);
    importVrmlWithinLimits(path);
}

std::string g_cgroup;

// In a group of its own below --cgroup, limited to 2 GiB: v2 (memory.max) or
// v1 (memory.limit_in_bytes). The group is removed by the parent.
std::string g_group;
void importVrmlInCgroup(const std::string &path)
{
    const bool v1 = fs::exists(g_group + "/memory.limit_in_bytes");
    std::ofstream(g_group + (v1 ? "/memory.limit_in_bytes" : "/memory.max")) << (std::uint64_t(2) << 30) << std::flush;
    std::ofstream(g_group + "/cgroup.procs") << getpid() << std::flush;
    importVrmlWithinLimits(path);
}

void cancelVrml(const std::string &path)
{
    const auto start = Clock::now();
    Clock::time_point cancelled{};
    try {
        Zy::readVrmlPoints(
            path,
            [&](std::uint64_t, std::uint64_t) {
                if (Clock::now() - start < std::chrono::seconds(1)) return true;
                if (cancelled == Clock::time_point{}) cancelled = Clock::now();
                return false;
            },
            g_budget);
        std::printf("    ended before the cancel\n");
    } catch (const Zy::FileError &e) {
        const double after = cancelled == Clock::time_point{}
                                 ? -1
                                 : std::chrono::duration<double>(Clock::now() - cancelled).count();
        std::printf("    %s, %.3f s after the cancel\n", e.what(), after);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool keep = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--free-mb") && i + 1 < argc) g_budget = std::strtoull(argv[++i], nullptr, 10) << 20;
        else if (!std::strcmp(argv[i], "--cgroup") && i + 1 < argc) g_cgroup = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
    }
    char folderName[] = "/tmp/zy-hostile-XXXXXX";
    if (!mkdtemp(folderName)) return 1;
    const std::string folder = folderName;
    std::printf("files in %s; memory the VRML reader may use: %llu MB (%s)\n", folder.c_str(),
                static_cast<unsigned long long>((g_budget ? g_budget : Zy::importMemoryBound()) >> 20),
                g_budget ? "--free-mb" : "the import bound");

    struct Case {
        const char *what;
        std::string file;
        std::function<std::vector<unsigned char>()> make;
        std::function<void(const std::string &)> open;
    };
    const Case cases[] = {
        {"workspace whose Model entry claims 2 GiB", "claims.kvw", claims, loadWorkspace},
        {"workspace of 1.9 GB of packed blanks", "blanks.kvw", blanks, loadWorkspace},
        {"workspace of 60,000 nested objects", "deep.kvw", [] { return deep(60'000); }, loadWorkspace},
        {"VRML placing one shape of 1000 points 200,000 times", "instanced.wrl", instanced, importVrml},
        {"VRML .wrl.gz of real numbers", "numbers.wrl.gz", numbersGz, importVrml},
        {"the same, cancelled after one second", "numbers.wrl.gz", nullptr, cancelVrml},
        {"the same under an address-space limit of 2 GiB", "numbers.wrl.gz", nullptr, importVrmlUnderAddressLimit},
        {"the same in a cgroup limited to 2 GiB", "numbers.wrl.gz", nullptr, importVrmlInCgroup},
        {"workspace whose Picture names an entry of 1.9 GB of packed zeros", "zeros.kvw", [] { return zeroPictures(1, false); },
         loadWorkspace},
        {"the same behind a PNG header of 8192 x 8192 pixels", "png-zeros.kvw", [] { return zeroPictures(1, true); },
         loadWorkspace},
        {"the same named by four pictures", "png-zeros-4.kvw", [] { return zeroPictures(4, true); }, loadWorkspace},
        {"workspace with an entry the reader does not know of 1.9 GB of packed blanks", "unknown.kvw",
         [] { return blankEntries("Notes", 1); }, loadAsTheProgramDoes},
        {"the same, cancelled once the model is read", "unknown.kvw", nullptr, loadCancelled},
        {"the same, SIGTERM once the model is read", "unknown.kvw", nullptr, loadTerminated},
        {"the same with two such entries", "unknown-2.kvw", [] { return blankEntries("Notes", 2); },
         loadAsTheProgramDoes},
        {"workspace whose FrontEnd entry packs 1 GiB of blanks", "frontend.kvw",
         [] { return blankEntries("FrontEnd", 1, 1024); }, loadAsTheProgramDoes},
        {"the same, cancelled once the model is read", "frontend.kvw", nullptr, loadCancelled},
        {"the same, SIGTERM once the model is read", "frontend.kvw", nullptr, loadTerminated},
        {"workspace whose Picture names Pictures/0.png of 1.9 GB of packed zeros", "picture-0.kvw", pictureZero,
         loadAsTheProgramDoes},
        {"the same, cancelled once the model is read", "picture-0.kvw", nullptr, loadCancelled},
        {"the same, SIGTERM once the model is read", "picture-0.kvw", nullptr, loadTerminated},
    };
    for (const Case &c : cases) {
        const std::string path = folder + "/" + c.file;
        if (c.file.find(only) == std::string::npos) continue;
        g_group.clear();
        const auto *fn = c.open.target<void (*)(const std::string &)>();
        if (fn && *fn == importVrmlInCgroup) {
            if (g_cgroup.empty()) {
                std::printf("%s: skipped (no --cgroup DIR given)\n", c.what);
                continue;
            }
            g_group = g_cgroup + "/zy-hostile-" + std::to_string(getpid());
            std::error_code ec;
            if (!fs::create_directory(g_group, ec)) {
                std::printf("%s: skipped (no group can be made in %s)\n", c.what, g_cgroup.c_str());
                continue;
            }
        }
        for (const Case &m : cases) // a row that reads the file of an earlier row makes it when that row was left out
            if (!c.make && m.make && m.file == c.file && !fs::exists(path)) writeFile(path, m.make());
        if (c.make) writeFile(path, c.make());
        std::printf("%s (%s, %llu bytes)\n", c.what, c.file.c_str(),
                    static_cast<unsigned long long>(fs::file_size(path)));
        const Outcome o = inChild([&] { c.open(path); });
        std::printf("    peak %ld MB, %.2f s, %s\n", o.peakMb, o.seconds,
                    WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0 ? "ended normally" : "ended abnormally");
        if (!g_group.empty()) ::rmdir(g_group.c_str());
    }
    if (!keep) fs::remove_all(folder);
    return 0;
}
