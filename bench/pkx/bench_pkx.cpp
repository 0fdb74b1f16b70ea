// bench_pkx [--dir DIR] [--runs N] [--cold] [MILLIONS...]   (default 1 10 50, 3 runs)
//
// For each size: writing a pkx file through the C++ API (appending every
// point, then close: octree build and write), the octree build alone, a plain
// buffered write of as many bytes as the pkx file has, reading the pkx file
// (open, then every point handed out) and a plain buffered read of the plain
// file. Every measurement runs in a child process of its own (so that the
// writer's peak memory can be told apart from its input, which is made before
// the clock starts), after sync() so that no earlier write is still being
// flushed, and the median of the runs is shown.
//
// Unless --cold is given, each child first takes, touches and gives back as
// much memory as the measured step will take. On a virtual machine whose host
// takes back the guest's free memory, the first touch of such memory costs
// many times what it does on real hardware and varies from second to second
// (the "fresh mem" column shows it); this makes both sides of every
// comparison start from memory the guest already holds.
#include "com/NubraPkx.h"
#include "format/Punktspeicher.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// kB of a /proc/self/status field.
long statusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// A scan-like cloud: points in a 100 m cube, a third each without colour, grey and RGB.
struct Generator
{
    std::mt19937_64 gen{42};
    std::uniform_real_distribution<double> d{-50.0, 50.0};
    uint64_t i = 0;
    Nubra::PunktBeschreibung next()
    {
        Nubra::PunktBeschreibung p;
        p.x = d(gen);
        p.y = d(gen);
        p.z = d(gen) * 0.1;
        p.farbe = int32_t(i % 3);
        p.red = p.green = p.blue = uint8_t(i);
        if (p.farbe == 2) {
            p.green = uint8_t(i >> 8);
            p.blue = uint8_t(i >> 16);
        }
        ++i;
        return p;
    }
};

struct StepResult
{
    double appendSeconds = 0, closeSeconds = 0; // writing
    double stepSeconds = 0;                     // any other step
    long peakKb = 0, baseKb = 0;
    bool ok = false;
};

bool g_warm = true;

// Takes, touches and gives back `bytes` of new memory (see the top).
void settle(uint64_t bytes)
{
    if (g_warm && bytes) {
        void *m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            ::madvise(m, bytes, MADV_HUGEPAGE);
            for (uint64_t i = 0; i < bytes; i += 4096)
                static_cast<volatile char *>(m)[i] = 1;
            ::munmap(m, bytes);
        }
    }
    ::sync(); // nothing written before is still being flushed
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w"); // the peak starts again from here
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Runs f in a child process and returns what it wrote into the pipe.
template <class F> StepResult inChild(F f)
{
    int fd[2];
    if (pipe(fd) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        StepResult r = f();
        if (write(fd[1], &r, sizeof r) != sizeof r)
            _exit(1);
        _exit(0);
    }
    close(fd[1]);
    StepResult r;
    if (read(fd[0], &r, sizeof r) != sizeof r)
        r.ok = false;
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

double plainWrite(const std::string &file, uint64_t bytes)
{
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 31);
    const auto t0 = Clock::now();
    FILE *f = std::fopen(file.c_str(), "wb");
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    // In record-sized pieces, as a writer of records would hand them over.
    uint64_t done = 0;
    size_t at = 0;
    while (done < bytes) {
        const size_t n = size_t(std::min<uint64_t>(29, bytes - done));
        if (at + n > block.size())
            at = 0;
        std::fwrite(block.data() + at, 1, n, f);
        at += n;
        done += n;
    }
    std::fclose(f);
    return seconds(t0, Clock::now());
}

double plainRead(const std::string &file, uint64_t &checksum)
{
    const auto t0 = Clock::now();
    FILE *f = std::fopen(file.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    char rec[29];
    checksum = 0;
    while (std::fread(rec, 1, sizeof rec, f) == sizeof rec)
        checksum += uint8_t(rec[0]) + uint8_t(rec[28]);
    std::fclose(f);
    return seconds(t0, Clock::now());
}

// Seconds to take fresh memory for n points and write every page of it: what
// holding the points costs on this machine before any pkx work is done.
double freshMemory(uint64_t n)
{
    const auto t0 = Clock::now();
    HarvoIO::LargeArray<HarvoIO::PunktEintrag> a(n);
    for (uint64_t i = 0; i < n; i += 4096 / sizeof(HarvoIO::PunktEintrag))
        a[i].x = double(i);
    const double s = seconds(t0, Clock::now());
    return a[n / 2].x >= 0 ? s : 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<uint64_t> sizes;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--cold"))
            g_warm = false;
        else
            sizes.push_back(uint64_t(std::atof(argv[i]) * 1e6));
    }
    if (sizes.empty())
        sizes = {1000000, 10000000, 50000000};
    const std::string pkx = dir + "/bench_pkx.pkx", plain = dir + "/bench_pkx.plain";
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    std::printf("%d run(s) each, median; memory %s\n", runs, g_warm ? "settled before each step" : "as it comes (--cold)");
    std::printf("%12s %10s | %9s %9s %9s %7s | %9s %9s %7s | %9s %7s | %8s %6s | %9s\n", "points", "file MB",
                "write", "(append)", "plain w", "ratio", "read", "plain r", "ratio", "build", "Mpt/s", "peak MB",
                "x pts", "fresh mem");
    for (const uint64_t n : sizes) {
        const uint64_t pointBytes = n * sizeof(HarvoIO::PunktEintrag);
        std::vector<double> writeS, appendS, buildS, plainWS, readS, plainRS, peak;
        uint64_t bytes = 0;
        for (int run = 0; run < runs; ++run) {
            // Writing: append every point, then close (octree build and file write).
            StepResult w = inChild([&] {
                StepResult r;
                Generator g;
                std::vector<Nubra::PunktBeschreibung> input(n);
                for (auto &p : input)
                    p = g.next();
                settle(pointBytes * 2 + pointBytes / 8); // points, index, file pages
                r.baseKb = statusKb("VmRSS:"); // the input is the caller's, not the writer's
                Nubra::PkxWriter writer;
                writer.open(std::string_view(pkx));
                const auto t0 = Clock::now();
                for (const auto &p : input)
                    writer.append(p);
                writer.setParams(0.02, 0.01);
                const auto t1 = Clock::now();
                r.ok = writer.close();
                const auto t2 = Clock::now();
                r.appendSeconds = seconds(t0, t1);
                r.closeSeconds = seconds(t1, t2);
                r.peakKb = statusKb("VmHWM:");
                return r;
            });
            // The octree build alone.
            StepResult b = inChild([&] {
                StepResult r;
                Generator g;
                HarvoIO::PunktPuffer in;
                HarvoIO::Range range;
                for (uint64_t i = 0; i < n; ++i) {
                    const auto p = g.next();
                    in.append({p.x, p.y, p.z, 'C', p.red, p.green, p.blue, 0});
                    range.extend(HarvoIO::MathPunkt3d(p.x, p.y, p.z));
                }
                HarvoIO::Punktspeicher store(HarvoIO::Text(u"bench"));
                HarvoIO::PunktspeicherInfo info;
                info.range = range;
                HarvoIO::StatusAnzeigeLib status;
                HarvoIO::UserBreakLib brk;
                settle(pointBytes / 4); // index
                const auto t0 = Clock::now();
                r.ok = store.build(in, info, status, brk);
                r.stepSeconds = seconds(t0, Clock::now());
                return r;
            });
            if (!w.ok || !b.ok) {
                std::fprintf(stderr, "bench_pkx: writing %llu points failed\n", static_cast<unsigned long long>(n));
                return 1;
            }
            bytes = std::filesystem::file_size(pkx);
            const double plainW = inChild([&] {
                                      StepResult r;
                                      settle(bytes + bytes / 8);
                                      r.stepSeconds = plainWrite(plain, bytes);
                                      r.ok = true;
                                      return r;
                                  }).stepSeconds;

            // Reading: open (the whole file) and hand out every point.
            StepResult rd = inChild([&] {
                StepResult r;
                settle(pointBytes + pointBytes / 8);
                const auto t0 = Clock::now();
                Nubra::PkxReader reader;
                if (!reader.open(std::string_view(pkx))) {
                    std::fprintf(stderr, "bench_pkx: reading failed: %s\n", Nubra::errorStatusText(reader.error()));
                    return r;
                }
                Nubra::PunktBeschreibung p;
                bool got = false;
                uint64_t seen = 0;
                double sum = 0;
                while (reader.nextPoint(p, got) && got) {
                    ++seen;
                    sum += p.x;
                }
                r.stepSeconds = seconds(t0, Clock::now());
                reader.close();
                r.ok = seen == n && sum != 0;
                if (seen != n)
                    std::fprintf(stderr, "bench_pkx: read %llu of %llu points\n",
                                 static_cast<unsigned long long>(seen), static_cast<unsigned long long>(n));
                return r;
            });
            if (!rd.ok)
                return 1;
            const double plainR = inChild([&] {
                                      StepResult r;
                                      settle(0);
                                      uint64_t checksum = 0;
                                      r.stepSeconds = plainRead(plain, checksum);
                                      r.ok = checksum != 0;
                                      return r;
                                  }).stepSeconds;
            writeS.push_back(w.appendSeconds + w.closeSeconds);
            appendS.push_back(w.appendSeconds);
            buildS.push_back(b.stepSeconds);
            plainWS.push_back(plainW);
            readS.push_back(rd.stepSeconds);
            plainRS.push_back(plainR);
            peak.push_back(double(w.peakKb - w.baseKb) / 1024.0);
            std::filesystem::remove(pkx);
            std::filesystem::remove(plain);
        }
        // In a child of its own, like the writer: memory the process never had.
        const double fresh = inChild([&] {
                                 StepResult r;
                                 r.stepSeconds = freshMemory(n);
                                 r.ok = true;
                                 return r;
                             }).stepSeconds;
        const double write = median(writeS), plainW = median(plainWS), read = median(readS),
                     plainR = median(plainRS), build = median(buildS), peakMb = median(peak);
        const double pointsMb = double(pointBytes) / (1024.0 * 1024.0);
        std::printf(
            "%12llu %10.1f | %8.2fs %8.2fs %8.2fs %7.2f | %8.2fs %8.2fs %7.2f | %8.2fs %7.1f | %8.0f %6.2f | %8.2fs\n",
            static_cast<unsigned long long>(n), double(bytes) / 1e6, write, median(appendS), plainW, write / plainW,
            read, plainR, read / plainR, build, double(n) / build / 1e6, peakMb, peakMb / pointsMb, fresh);
        if (runs > 1) {
            std::vector<double> wr, rr;
            for (int i = 0; i < runs; ++i) {
                wr.push_back(writeS[i] / plainWS[i]);
                rr.push_back(readS[i] / plainRS[i]);
            }
            std::sort(wr.begin(), wr.end());
            std::sort(rr.begin(), rr.end());
            std::printf("%12s %10s   write %.1f Mpt/s, read %.1f Mpt/s; ratios of single runs: write %.2f to %.2f, "
                        "read %.2f to %.2f\n",
                        "", "", double(n) / write / 1e6, double(n) / read / 1e6, wr.front(), wr.back(), rr.front(),
                        rr.back());
        }
        std::fflush(stdout);
    }
    std::printf("peak MB: resident memory the writer added; x pts: that over the points' in-memory size "
                "(%zu bytes a point); fresh mem: taking and first writing that much new memory\n",
                sizeof(HarvoIO::PunktEintrag));
    return 0;
}
