// Exports a scan of 50 million points (or the number given) to each format
// asked for (XYZ text, PTS, VRML, DXF, pkx) with all cores, and writes the
// same number of bytes with plain write() to the same folder in the same run;
// prints points per second, the ratio of the two times (target: at most 1.5)
// and the load average, each round and, for each format, the best times of
// the rounds and their ratio (the disk's own speed swings several times over
// on a shared machine, so the best of each road is what compares).
//   bench_export [folder] [million points] [rounds] [formats (xyz,pts,wrl,dxf,pkx)] [busy loops (0)]
// Both roads end with fsync and a rename, so they reach the disk alike. With
// busy loops, that many threads spin at normal priority for the whole run (a
// machine shared with other work). ZY_BENCH_KEEP=1 keeps the exported files.
#include <zylib/storage/export/PointExport.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Processor time of this process (all threads, user and system), seconds.
double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double plainWrite(const std::string &path, std::uint64_t bytes)
{
    std::vector<char> block(16u << 20, '7');
    for (std::size_t i = 63; i < block.size(); i += 64) block[i] = '\n';
    const auto t = Clock::now();
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), bytes - done));
        const ssize_t w = ::write(fd, block.data(), n);
        if (w <= 0) {
            ::close(fd);
            return -1;
        }
        done += std::uint64_t(w);
    }
    ::fsync(fd);
    ::close(fd);
    std::rename(tmp.c_str(), path.c_str());
    return since(t);
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const double million = argc > 2 ? std::atof(argv[2]) : 50;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    std::vector<int> formats;
    {
        std::istringstream list(argc > 4 ? argv[4] : "xyz,pts,wrl,dxf,pkx");
        for (std::string f; std::getline(list, f, ',');) {
            int found = -1;
            for (int k = 0; k < int(Zy::ExportFormatCount); ++k)
                if (Zy::exportExtension(k) == "." + f) found = k;
            if (found < 0) {
                std::fprintf(stderr, "unknown format %s\n", f.c_str());
                return 2;
            }
            formats.push_back(found);
        }
    }
    const int busy = argc > 5 ? std::max(0, std::atoi(argv[5])) : 0;
    const bool keep = std::getenv("ZY_BENCH_KEEP") != nullptr;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (int i = 0; i < busy; ++i)
        loops.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) x = x + 1;
        });
    const std::uint32_t rows = 5000;
    const std::uint32_t cols = std::uint32_t(million * 1e6 / rows + 0.5);
    Zy::PointSet ps;
    ps.allocate(cols, rows, Zy::FieldXYZ | Zy::FieldIntensity);
    for (std::uint32_t c = 0; c < cols; ++c) {
        float *p = ps.xyz(c);
        std::uint16_t *in = ps.intensity(c);
        const float a = float(c) * 0.0007f;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const float d = 2.0f + float(r % 97) * 0.31f;
            p[3 * r] = d * std::cos(a);
            p[3 * r + 1] = d * std::sin(a);
            p[3 * r + 2] = float(r) * 0.0021f - 1.5f;
            in[r] = std::uint16_t(r * 13);
        }
    }
    ps.validateData();
    Zy::Mat4d<double> pose = Zy::Mat4d<double>::identity();
    pose.m[12] = 1234.5;
    pose.m[13] = -567.25;
    pose.m[14] = 89.0;
    const double points = double(cols) * rows;
    std::printf("points: %.0f, threads: %u, busy loops: %d, folder: %s\n", points, std::thread::hardware_concurrency(),
                busy, folder.c_str());
    std::printf("load average before: %s\n", loadAverage().c_str());
    for (int format : formats) {
        Zy::ExportJob job;
        job.settings.format = format;
        if (const char *t = std::getenv("ZY_BENCH_THREADS")) job.threads = std::atoi(t);
        job.scans.push_back({Zy::String(u"bench"), &ps, pose, nullptr});
        const std::string target = folder + "/bench_export" + Zy::exportExtension(format);
        const std::string plain = folder + "/bench_plain.bin";
        double bestExport = 1e300, bestPlain = 1e300;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            double cpu = cpuSeconds();
            Zy::writePointExport(job, target);
            const double te = since(t);
            const double ce = cpuSeconds() - cpu;
            const std::uint64_t bytes = std::filesystem::file_size(target);
            cpu = cpuSeconds();
            const double tp = plainWrite(plain, bytes);
            const double cp = cpuSeconds() - cpu;
            // with busy loops the processor time includes theirs: only the wall times count then
            std::printf("%s: %.2f s, %.1f M points/s, %.0f MB; plain write of the same bytes %.2f s; ratio %.2f "
                        "(processor s: export %.2f, plain %.2f; load %s)\n",
                        Zy::exportExtension(format).c_str(), te, points / te / 1e6, double(bytes) / 1e6, tp, te / tp,
                        busy ? 0.0 : ce, busy ? 0.0 : cp, loadAverage().c_str());
            if (!keep) std::filesystem::remove(target);
            std::filesystem::remove(plain);
            bestExport = std::min(bestExport, te);
            bestPlain = std::min(bestPlain, tp);
        }
        std::printf("%s best of %d: %.2f s, plain %.2f s, ratio %.2f\n", Zy::exportExtension(format).c_str(), rounds,
                    bestExport, bestPlain, bestExport / bestPlain);
    }
    stop = true;
    for (auto &t : loops) t.join();
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
