// bench_pkx [--dir DIR] [--runs N] [--cold] [--threads N] [--busy N] [MILLIONS...]   (default 1 10 50, 3 runs)
//
// For each size: writing a pkx file through the C++ API (appending every
// point, then close: octree build, write and sync), the octree build alone,
// reading the pkx file from the page cache (every point handed to a sink as
// it is decoded; and, on a line of its own, open with every point held, then
// every point handed out by nextPoint), and the baseline, the machine's limit for the same bytes: a bulk
// write(2) in 1 MiB calls (then fsync, as the pkx writer syncs) and a bulk
// read(2) in 1 MiB calls. An older baseline hands 29-byte records to stdio.
// Every measurement runs in a child process of its own (so that the writer's
// peak memory can be told apart from its input, which is made before the
// clock starts), after sync() so that no earlier write is still being
// flushed. The ratio shown is the median of the ratios within each run, whose
// two sides ran a moment apart under the same load of the shared machine.
//
// Unless --cold is given, each child first takes, touches and gives back as
// much memory as the measured step will take. On a virtual machine whose host
// takes back the guest's free memory, the first touch of such memory costs
// many times what it does on real hardware and varies from second to second;
// this makes both sides of every comparison start from memory the guest
// already holds.
//
// --busy N runs N busy loops (processes at normal priority spinning on a
// core) for the whole run: a loaded machine that can be had again at will.
//
// For the pkx write and read and their bulk baselines, a line gives what the
// step cost its process beside the wall clock (the median run): processor
// time in user and system mode, page faults, and how often its threads gave
// up a core to wait for another thread or were made to by the scheduler.
// Those move far less with the machine's load than the wall clock does.
#include "../BusyLoops.h"
#include "com/NubraPkx.h"
#include "format/Parallel.h"
#include "format/Punktspeicher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// What a step cost its process beside the wall clock: processor time in user
// and system mode, page faults, and the times its threads gave up a core
// (waiting for another) or were made to (by the scheduler). The load changes
// the wall clock far more than these.
struct Usage
{
    double user = 0, sys = 0;
    long faults = 0, waits = 0, preempted = 0;
};

rusage usageNow()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u;
}

Usage usageSince(const rusage &a)
{
    const rusage b = usageNow();
    auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {s(b.ru_utime) - s(a.ru_utime), s(b.ru_stime) - s(a.ru_stime), b.ru_minflt - a.ru_minflt,
            b.ru_nvcsw - a.ru_nvcsw, b.ru_nivcsw - a.ru_nivcsw};
}

struct StepResult
{
    Usage usage;                                // of the step measured
    double appendSeconds = 0, closeSeconds = 0; // writing
    Nubra::WritePhases phases;                  // of the close
    double stepSeconds = 0;                     // any other step
    double syncSeconds = 0;                     // bulk write: the fsync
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

// The baseline: the same number of bytes in 1 MiB write(2) calls to a new
// file, then fsync (stepSeconds: the writes, syncSeconds: the fsync).
StepResult bulkWrite(const std::string &file, uint64_t bytes)
{
    StepResult r;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 31);
    const rusage u0 = usageNow();
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return r;
    uint64_t done = 0;
    while (done < bytes) {
        const ssize_t w = ::write(fd, block.data(), size_t(std::min<uint64_t>(block.size(), bytes - done)));
        if (w <= 0) {
            ::close(fd);
            return r;
        }
        done += uint64_t(w);
    }
    const auto t1 = Clock::now();
    r.ok = ::fsync(fd) == 0;
    ::close(fd);
    r.stepSeconds = seconds(t0, t1);
    r.syncSeconds = seconds(t1, Clock::now());
    r.usage = usageSince(u0);
    return r;
}

// The baseline: every byte of the file in 1 MiB read(2) calls.
double bulkRead(const std::string &file, uint64_t &checksum, Usage *usage = nullptr)
{
    std::vector<char> block(1 << 20);
    const rusage u0 = usageNow();
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    checksum = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        checksum += uint8_t(block[0]) + uint8_t(block[size_t(n) - 1]);
    ::close(fd);
    const double s = seconds(t0, Clock::now());
    if (usage)
        *usage = usageSince(u0);
    return s;
}

// The older baseline: 29-byte records through stdio.
double recordWrite(const std::string &file, uint64_t bytes)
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

double recordRead(const std::string &file, uint64_t &checksum, Usage * = nullptr)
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
// holding the points costs on this machine before any pkx work is done (the
// bulk baselines hold 1 MiB).
double freshMemory(uint64_t n)
{
    const auto t0 = Clock::now();
    HarvoIO::LargeArray<HarvoIO::PunktEintrag> a(n);
    for (uint64_t i = 0; i < n; i += 4096 / sizeof(HarvoIO::PunktEintrag))
        a[i].x = double(i);
    const double s = seconds(t0, Clock::now());
    return a[n / 2].x >= 0 ? s : 0;
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string span(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    char t[64];
    std::snprintf(t, sizeof t, "%.2f..%.2f", v.front(), v.back());
    return t;
}

// The median run's usage (by processor time), as "user+sys s, faults f, waits/preemptions".
std::string usageText(std::vector<Usage> v)
{
    std::sort(v.begin(), v.end(), [](const Usage &a, const Usage &b) { return a.user + a.sys < b.user + b.sys; });
    const Usage &u = v[v.size() / 2];
    char t[96];
    std::snprintf(t, sizeof t, "%.3f+%.3fs %ldf %ld/%ld", u.user, u.sys, u.faults, u.waits, u.preempted);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = std::filesystem::temp_directory_path().string();
    std::vector<uint64_t> sizes;
    int runs = 3;
    unsigned busy = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--cold"))
            g_warm = false;
        else if (!std::strcmp(argv[i], "--busy") && i + 1 < argc)
            busy = unsigned(std::max(0, std::atoi(argv[++i])));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            HarvoIO::setWorkerThreads(unsigned(std::max(1, std::atoi(argv[++i]))));
        else
            sizes.push_back(uint64_t(std::atof(argv[i]) * 1e6));
    }
    if (sizes.empty())
        sizes = {1000000, 10000000, 50000000};
    const std::string pkx = dir + "/bench_pkx.pkx", plain = dir + "/bench_pkx.plain";

    const bench::BusyLoops loops(busy);
    std::printf("%d run(s) each, median; memory %s; %u busy loop(s) beside it; %u worker thread(s); load average %s\n",
                runs, g_warm ? "settled before each step" : "as it comes (--cold)", loops.size(),
                HarvoIO::workerThreads(), loadAverage().c_str());
    std::printf("%11s %8s | %8s %8s %6s | %8s %8s %6s | %8s %8s %6s | %7s %5s\n", "points", "file MB", "write",
                "bulk w", "ratio", "w-sync", "bulk -s", "ratio", "read", "bulk r", "ratio", "peak MB", "x pts");
    for (const uint64_t n : sizes) {
        const uint64_t pointBytes = n * sizeof(HarvoIO::PunktEintrag);
        std::vector<double> writeS, writeNoSyncS, appendS, buildPhaseS, treeS, syncS, buildS, bulkWS, bulkSyncS,
            recWS, readS, heldS, bulkRS, recRS, peak, wr, wrNoSync, rr, rrHeld;
        std::vector<Usage> writeUse, bulkWUse, readUse, bulkRUse;
        uint64_t bytes = 0;
        for (int run = 0; run < runs; ++run) {
            // Writing: append every point, then close (octree build, file write, sync).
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
                const rusage u0 = usageNow();
                const auto t0 = Clock::now();
                // In pieces, as a caller handing over a scan's points would.
                for (size_t at = 0; at < input.size(); at += 8192)
                    writer.append(input.data() + at, std::min<size_t>(8192, input.size() - at));
                writer.setParams(0.02, 0.01);
                const auto t1 = Clock::now();
                r.ok = writer.close();
                const auto t2 = Clock::now();
                r.usage = usageSince(u0);
                r.appendSeconds = seconds(t0, t1);
                r.closeSeconds = seconds(t1, t2);
                r.phases = writer.lastWrite();
                r.peakKb = statusKb("VmHWM:");
                if (!r.ok)
                    std::fprintf(stderr, "bench_pkx: %s\n", writer.errorText().c_str());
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
            const StepResult bulkW = inChild([&] {
                settle(bytes + bytes / 8);
                return bulkWrite(plain, bytes);
            });
            const double recW = inChild([&] {
                                    StepResult r;
                                    settle(bytes + bytes / 8);
                                    r.stepSeconds = recordWrite(plain, bytes);
                                    r.ok = true;
                                    return r;
                                }).stepSeconds;
            if (!bulkW.ok) {
                std::fprintf(stderr, "bench_pkx: the bulk write failed\n");
                return 1;
            }

            // Reading: read(reader, seen, sum) hands every point over and answers false on failure.
            auto readStep = [&](uint64_t memory, auto read) {
                return inChild([&] {
                    StepResult r;
                    settle(memory);
                    const rusage u0 = usageNow();
                    const auto t0 = Clock::now();
                    Nubra::PkxReader reader;
                    uint64_t seen = 0;
                    double sum = 0;
                    if (!read(reader, seen, sum)) {
                        std::fprintf(stderr, "bench_pkx: reading failed: %s\n", reader.errorText().c_str());
                        return r;
                    }
                    r.stepSeconds = seconds(t0, Clock::now());
                    r.usage = usageSince(u0);
                    reader.close();
                    r.ok = seen == n && sum != 0;
                    if (seen != n)
                        std::fprintf(stderr, "bench_pkx: read %llu of %llu points\n",
                                     static_cast<unsigned long long>(seen), static_cast<unsigned long long>(n));
                    return r;
                });
            };
            // Every point handed to the caller as it is decoded. The caller
            // reads every point into four sums: one sum would make each point
            // wait for the addition before it (about 1 ns a point, 52 ms of the
            // calling thread at 50 million), a cost of this loop, not of reading.
            // The read's blocks and the sink's pieces beside them: eight blocks a
            // thread and three more, never more than the file's, each a MiB and a
            // piece of up to a MiB's shortest records as 40-byte points.
            const uint64_t readBlocks = std::min<uint64_t>(HarvoIO::workerThreads() * 8 + 3, bytes / (1 << 20) + 2);
            const uint64_t readMemory = std::max<uint64_t>(32 << 20, readBlocks * ((1 << 20) + (1 << 20) / 26 * 40));
            const StepResult rd = readStep(readMemory, [&](Nubra::PkxReader &reader, uint64_t &seen, double &sum) {
                return reader.readPoints(std::string_view(pkx), [&](const Nubra::PunktBeschreibung *p, size_t k) {
                    double a = 0, b = 0, c = 0, d = 0;
                    size_t i = 0;
                    for (; i + 4 <= k; i += 4) {
                        a += p[i].x;
                        b += p[i + 1].x;
                        c += p[i + 2].x;
                        d += p[i + 3].x;
                    }
                    for (; i < k; ++i)
                        a += p[i].x;
                    sum += (a + b) + (c + d);
                    seen += k;
                    return true;
                });
            });
            // Every point held: open (the whole file), then every point from nextPoint.
            const StepResult held =
                readStep(pointBytes + pointBytes / 8, [&](Nubra::PkxReader &reader, uint64_t &seen, double &sum) {
                    if (!reader.open(std::string_view(pkx)))
                        return false;
                    Nubra::PunktBeschreibung p;
                    bool got = false;
                    while (reader.nextPoint(p, got) && got) {
                        ++seen;
                        sum += p.x;
                    }
                    return true;
                });
            if (!rd.ok || !held.ok)
                return 1;
            auto plainRead = [&](double (*read)(const std::string &, uint64_t &, Usage *)) {
                return inChild([&] {
                    StepResult r;
                    settle(0);
                    uint64_t checksum = 0;
                    r.stepSeconds = read(pkx, checksum, &r.usage);
                    r.ok = checksum != 0;
                    return r;
                });
            };
            const StepResult bulkRd = plainRead(bulkRead);
            const double bulkR = bulkRd.stepSeconds, recR = plainRead(recordRead).stepSeconds;
            const double write = w.appendSeconds + w.closeSeconds;
            writeS.push_back(write);
            writeNoSyncS.push_back(write - w.phases.sync);
            appendS.push_back(w.appendSeconds);
            buildPhaseS.push_back(w.phases.build);
            treeS.push_back(w.phases.write);
            syncS.push_back(w.phases.sync);
            buildS.push_back(b.stepSeconds);
            bulkWS.push_back(bulkW.stepSeconds);
            bulkSyncS.push_back(bulkW.stepSeconds + bulkW.syncSeconds);
            recWS.push_back(recW);
            readS.push_back(rd.stepSeconds);
            heldS.push_back(held.stepSeconds);
            bulkRS.push_back(bulkR);
            recRS.push_back(recR);
            peak.push_back(double(w.peakKb - w.baseKb) / 1024.0);
            // The ratios within one run: both sides under the same load.
            wr.push_back(write / (bulkW.stepSeconds + bulkW.syncSeconds));
            wrNoSync.push_back((write - w.phases.sync) / bulkW.stepSeconds);
            rr.push_back(rd.stepSeconds / bulkR);
            rrHeld.push_back(held.stepSeconds / bulkR);
            writeUse.push_back(w.usage);
            bulkWUse.push_back(bulkW.usage);
            readUse.push_back(rd.usage);
            bulkRUse.push_back(bulkRd.usage);
            std::filesystem::remove(pkx);
            std::filesystem::remove(plain);
        }
        const double fresh = inChild([&] {
                                 StepResult r;
                                 settle(pointBytes);
                                 r.stepSeconds = freshMemory(n);
                                 r.ok = true;
                                 return r;
                             }).stepSeconds;
        const double peakMb = median(peak), pointsMb = double(pointBytes) / (1024.0 * 1024.0);
        std::printf("%11llu %8.1f | %7.3fs %7.3fs %6.2f | %7.3fs %7.3fs %6.2f | %7.3fs %7.3fs %6.2f | %7.0f %5.2f\n",
                    static_cast<unsigned long long>(n), double(bytes) / 1e6, median(writeS), median(bulkSyncS),
                    median(wr), median(writeNoSyncS), median(bulkWS), median(wrNoSync), median(readS), median(bulkRS),
                    median(rr), peakMb, peakMb / pointsMb);
        std::printf("%21s write: append %.3fs, build %.3fs, tree %.3fs, sync %.3fs; build alone %.3fs (%.0f Mpt/s)\n",
                    "", median(appendS), median(buildPhaseS), median(treeS), median(syncS), median(buildS),
                    double(n) / median(buildS) / 1e6);
        std::printf("%21s ratios of single runs: write %s, w-sync %s, read %s\n", "", span(wr).c_str(),
                    span(wrNoSync).c_str(), span(rr).c_str());
        std::printf("%21s read with every point held (open, then nextPoint): %.3fs (ratio %.2f, single runs %s)\n",
                    "", median(heldS), median(rrHeld), span(rrHeld).c_str());
        std::printf("%21s 29-byte stdio baseline: write %.3fs (ratio %.2f), read %.3fs (ratio %.2f)\n", "",
                    median(recWS), median(writeS) / median(recWS), median(recRS), median(readS) / median(recRS));
        std::printf("%21s processor s user+sys, page faults, waits/preemptions: write %s, bulk %s; read %s, bulk %s\n",
                    "", usageText(writeUse).c_str(), usageText(bulkWUse).c_str(), usageText(readUse).c_str(),
                    usageText(bulkRUse).c_str());
        std::printf("%21s fresh memory for the points (%.0f MB): %.3fs, %.0f MB/s\n", "", pointsMb, fresh,
                    fresh > 0 ? pointsMb / fresh : 0.0);
        std::fflush(stdout);
    }
    std::printf("ratio: median of the single runs' ratios. write = append + close (build, tree, sync), against the "
                "bulk write and its fsync; w-sync: the write without its sync, against the bulk write without "
                "fsync; read: every point handed to the caller as it is decoded (readPoints), against the bulk read. peak MB: resident memory the "
                "writer added; x pts: that over the points' in-memory size (%zu bytes a point). load average at "
                "the end: %s\n",
                sizeof(HarvoIO::PunktEintrag), loadAverage().c_str());
    return 0;
}
