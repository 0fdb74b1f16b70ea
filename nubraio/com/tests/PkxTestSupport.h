// Temporary folders and file helpers for the pkx tests.
#pragma once

#include "com/NubraPkx.h"
#include "format/Octree.h"
#include "format/PkxBlockLeser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace pkxtest {

namespace fs = std::filesystem;

class TempDir
{
public:
    TempDir()
    {
        static int n = 0;
        path = fs::temp_directory_path() / ("nubra-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string &name) const { return (path / name).string(); }
    // Every entry of the folder (to see that no temporary file is left over).
    std::vector<std::string> entries() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path path;
};

// Runs body in a child process, so that limits set there (memory, file
// size) stay there; answers what body returned, or "killed by signal N".
inline std::string inChild(const std::function<std::string()> &body)
{
    int fd[2];
    if (::pipe(fd) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        const std::string answer = body();
        [[maybe_unused]] const ssize_t n = ::write(fd[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fd[1]);
    std::string answer;
    char buf[512];
    for (ssize_t n; (n = ::read(fd[0], buf, sizeof buf)) > 0;)
        answer.append(buf, size_t(n));
    ::close(fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? answer : "killed by signal " + std::to_string(WTERMSIG(status));
}

inline std::string readAll(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::string &file, const std::string &bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The byte of the root element, after the header of a version 3 file.
inline char rootByte(const std::string &bytes)
{
    int32_t n = 0;
    std::memcpy(&n, bytes.data() + 9, 4);
    return bytes.at(size_t(13 + n + 48 + 8));
}

// Builds `store` from `points` over `range` with the library's inert hooks.
inline bool buildStore(HarvoIO::Punktspeicher &store, HarvoIO::PunktPuffer &points, const HarvoIO::Range &range)
{
    HarvoIO::PunktspeicherInfo info;
    info.range = range;
    HarvoIO::StatusAnzeigeLib status;
    HarvoIO::UserBreakLib brk;
    return store.build(points, info, status, brk);
}

// Gives the thread count and the read block size back to their defaults.
struct ThreadsGuard
{
    ~ThreadsGuard()
    {
        HarvoIO::setWorkerThreads(0);
        HarvoIO::setReadBlockBytes(0);
    }
};

// Restores the process-wide leaf capacity that reading a file changes.
struct CapacityGuard
{
    uint64_t saved = HarvoIO::BoundingBox::leafCapacity();
    ~CapacityGuard() { HarvoIO::BoundingBox::setLeafCapacity(saved); }
};

struct Pt
{
    int32_t kind;
    double x, y, z;
    uint8_t r, g, b;
    friend bool operator==(const Pt &, const Pt &) = default;
    friend auto operator<=>(const Pt &, const Pt &) = default;
};

inline std::vector<Pt> readPoints(Nubra::PkxReader &r)
{
    std::vector<Pt> out;
    Nubra::PunktBeschreibung p;
    bool got = false;
    while (r.nextPoint(p, got) && got)
        out.push_back({p.farbe, p.x, p.y, p.z, p.red, p.green, p.blue});
    return out;
}

} // namespace pkxtest
