// Writes scans of 10 and 50 million points (or the sizes given) as XYZ, PTS
// and PTX text with our export to a folder in /tmp, then for each file in
// the same run: a plain read() of its bytes, the import (the ZyLib reader on
// all cores), the peak of the import's own memory against the size of the
// points it holds, and CloudCompare's command line opening the same file.
// Prints points per second, the ratio to the plain read and the load
// average. Targets: at least 20 M points/s, memory at most 1.5x the points.
//   bench_import [--busy N] [millions, comma separated (10,50)] [rounds (1)] [peer: 1 or 0 (1)]
// --busy N runs N busy loops (processes at normal priority spinning on a
// core) beside it for the whole run: a loaded machine to be had again at will.
// Each file is removed once measured.
#include "../BusyLoops.h"

#include <zylib/scan/TextScanImport.h>
#include <zylib/storage/export/PointExport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The same bytes through read(), 16 MB at a time.
double plainRead(const std::string &path)
{
    std::vector<char> buf(16u << 20);
    const auto t = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned sum = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) sum += unsigned(buf[std::size_t(n) - 1]);
    ::close(fd);
    const double s = since(t);
    return sum == 0xFFFFFFFFu ? -s : s; // the sum keeps the reads
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::uint64_t rssAnonBytes()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
    return 0;
}

// The highest anonymous memory of the process while it lives.
class PeakMemory {
public:
    PeakMemory() : m_base(rssAnonBytes()), m_thread([this] { run(); }) {}
    ~PeakMemory() { stop(); }
    std::uint64_t stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_peak > m_base ? m_peak - m_base : 0;
    }

private:
    void run()
    {
        while (!m_stop) {
            m_peak = std::max<std::uint64_t>(m_peak, rssAnonBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_peak = std::max<std::uint64_t>(m_peak, rssAnonBytes());
    }
    std::uint64_t m_base;
    std::uint64_t m_peak = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// CloudCompare opening the file without a window: the wall time of the
// process and the time it reports for its own processing (-1 unknown).
struct Peer {
    double wall = -1, own = -1;
    bool ok = false;
};

Peer cloudCompare(const std::string &path)
{
    Peer p;
    // our own temporary path, quoted all the same
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string cmd = "QT_QPA_PLATFORM=offscreen CloudCompare -SILENT -NO_TIMESTAMP -O " + quoted + " 2>&1";
    const auto t = Clock::now();
    FILE *f = ::popen(cmd.c_str(), "r");
    if (!f) return p;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int rc = ::pclose(f);
    p.wall = since(t);
    p.ok = rc == 0 && out.find("loaded successfully") != std::string::npos;
    if (const auto at = out.find("Processed finished in "); at != std::string::npos)
        p.own = std::atof(out.c_str() + at + 22);
    return p;
}

// A scan of about `million` million points: rows of 5000, a room's shell
// with reflectance everywhere and a few empty cells (PTX writes them too).
std::unique_ptr<Zy::PointSet> makeScan(double million)
{
    const std::uint32_t rows = 5000;
    const std::uint32_t cols = std::max<std::uint32_t>(1, std::uint32_t(million * 1e6 / rows + 0.5));
    auto ps = std::make_unique<Zy::PointSet>();
    ps->allocate(cols, rows, Zy::FieldXYZ | Zy::FieldIntensity);
    for (std::uint32_t c = 0; c < cols; ++c) {
        float *p = ps->xyz(c);
        std::uint16_t *in = ps->intensity(c);
        const float a = float(c) * 6.2831853f / float(cols);
        for (std::uint32_t r = 0; r < rows; ++r) {
            if (r % 997 == 13) continue; // no return
            const float v = 0.2f + 2.7f * float(r) / float(rows);
            const float d = 4.0f + 1.5f * std::sin(3 * a) * std::sin(v) + float(r % 97) * 0.013f;
            p[3 * r] = d * std::sin(v) * std::cos(a);
            p[3 * r + 1] = d * std::sin(v) * std::sin(a);
            p[3 * r + 2] = d * std::cos(v) + 1.5f;
            in[r] = std::uint16_t((r * 13 + c * 7) & 0xFFFF);
        }
        ps->lineRecord(c).count = rows;
    }
    ps->validateData();
    return ps;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned busy = 0;
    if (argc > 2 && std::strcmp(argv[1], "--busy") == 0) {
        busy = unsigned(std::max(0, std::atoi(argv[2])));
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    std::vector<double> sizes;
    {
        std::stringstream in(argc > 1 ? argv[1] : "10,50");
        for (std::string s; std::getline(in, s, ',');)
            if (std::atof(s.c_str()) > 0) sizes.push_back(std::atof(s.c_str()));
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool peer = argc > 3 ? std::atoi(argv[3]) != 0 : true;
    char tmpl[] = "/tmp/zy-bench-import-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string folder = tmpl;
    const bench::BusyLoops loops(busy);
    std::printf("threads: %u, busy loops beside it: %u, folder: %s, load average before: %s\n",
                std::thread::hardware_concurrency(), loops.size(), folder.c_str(), loadAverage().c_str());
    bool met = true;
    for (double million : sizes) {
        auto ps = makeScan(million);
        Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
        pose.m[12] = 12.5, pose.m[13] = -7.25, pose.m[14] = 1.0;
        for (int format : {int(Zy::ExportXYZ), int(Zy::ExportPTS), int(Zy::ExportPTX)}) {
            Zy::ExportJob job;
            job.settings.format = format;
            job.scans.push_back({Zy::String(u"bench"), ps.get(), pose, nullptr});
            const std::string ext = Zy::exportExtension(format);
            const std::string file = folder + "/points" + ext;
            Zy::writePointExport(job, file);
            const double mb = double(std::filesystem::file_size(file)) / 1e6;
            for (int r = 0; r < rounds; ++r) {
                const double plain = plainRead(file);
                std::uint64_t cells = 0, points = 0, bytesPerPoint = 0;
                PeakMemory memory;
                const auto t = Clock::now();
                const double cpu0 = cpuSeconds();
                {
                    std::vector<Zy::ImportedScan> scans;
                    if (format == Zy::ExportPTX) scans = Zy::readPtx(file);
                    else scans.push_back(format == Zy::ExportPTS ? Zy::readPts(file) : Zy::readXyz(file));
                    for (const auto &s : scans) {
                        cells += s.points->numCells();
                        for (int c = 0; c < s.points->sizeCols(); ++c) points += s.points->lineRecord(std::uint32_t(c)).count;
                        bytesPerPoint = 12 + (s.points->hasField(Zy::FieldIntensity) ? 2 : 0)
                            + (s.points->hasField(Zy::FieldColor) ? 3 : 0);
                    }
                }
                const double ti = since(t);
                const double cpu = cpuSeconds() - cpu0;
                const double mem = double(memory.stop()) / double(cells * bytesPerPoint);
                const double rate = double(points) / ti / 1e6;
                met = met && rate >= 20 && mem <= 1.5;
                std::printf("%s %5.1f M points, %6.0f MB: plain read %.2f s; import %.2f s (%.2f s of CPU), %.1f M points/s, "
                            "%.1fx the plain read; memory %.2fx the points (load %s)\n",
                            ext.c_str(), double(points) / 1e6, mb, plain, ti, cpu, rate, ti / plain, mem,
                            loadAverage().c_str());
                std::fflush(stdout);
                if (peer) {
                    const Peer p = cloudCompare(file);
                    if (p.ok)
                        std::printf("%s %5.1f M points: CloudCompare -O %.2f s (its own count %.2f s), %.1fx our import\n",
                                    ext.c_str(), double(points) / 1e6, p.wall, p.own, p.wall / ti);
                    else
                        std::printf("%s: CloudCompare did not read the file (%.2f s)\n", ext.c_str(), p.wall);
                    std::fflush(stdout);
                }
            }
            std::filesystem::remove(file);
        }
    }
    std::filesystem::remove_all(folder);
    std::printf("load average after: %s\ntarget (>= 20 M points/s, memory <= 1.5x the points): %s\n",
                loadAverage().c_str(), met ? "met" : "NOT met");
    return met ? 0 : 1;
}
