// Writes and reads a scan of 20 million points (or more) through the scan-file
// writer and reader, and the same number of bytes with plain write()/read()
// on the same folder, and prints both throughputs side by side.
//   bench_kvs [folder] [million points] [rounds]
// Every timed write ends with fsync; before each read the file's cached pages
// are dropped (posix_fadvise), so both roads read from the disk alike; a
// second read of each from the page cache shows the reader's own cost.
#include <zylib/scan/KvsReader.h>
#include <zylib/scan/KvsWriter.h>
#include <zylib/scan/PointSet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Length 0 in the advice means up to the end of the file. The data is synced first because the
// kernel only drops clean pages; dirty ones would stay cached and the next read would come from
// memory. A file that can't be opened is skipped silently.
void dropCache(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double plainWrite(const std::string &path, const std::vector<unsigned char> &src, std::uint64_t bytes)
{
    const auto t = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 1 MiB a call, the same cap as in plainRead.
    const std::size_t chunk = 1 << 20;
    for (std::uint64_t done = 0; done < bytes;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(chunk, bytes - done));
        // The source offset wraps at src.size() - chunk, 64 MiB for the buffer main passes, so
        // even an offset of 64 MiB - 1 leaves a full chunk to read. src must be larger than one
        // chunk.
        const ssize_t w = ::write(fd, src.data() + (done % (src.size() - chunk)), n);
        // A failed open ends here too, since writing to descriptor -1 returns -1.
        if (w <= 0) { std::perror("write"); std::exit(1); }
        // Advances by what was really written, so a short write just continues from there.
        done += std::uint64_t(w);
    }
    ::fsync(fd);
    ::close(fd);
    return since(t);
}

double plainRead(const std::string &path, std::uint64_t bytes)
{
    const auto t = Clock::now();
    // Plain new[] leaves the bytes unset, so no zero fill is timed. The allocation and the first
    // touch of its pages do count, as they do for the PointSet filled in the scan read.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[bytes]);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::uint64_t done = 0;
    while (done < bytes) {
        const ssize_t r = ::read(fd, buf.get() + done, std::size_t(std::min<std::uint64_t>(1 << 20, bytes - done)));
        if (r <= 0) break;
        done += std::uint64_t(r);
    }
    ::close(fd);
    // Needs bytes to be at least 1, or the index lies outside the buffer.
    volatile unsigned char sink = buf[bytes / 2];
    (void)sink;
    return since(t);
}

struct Layout {
    const char *name;
    std::uint32_t fields;
};

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = argc > 1 ? argv[1] : std::filesystem::current_path().string();
    const double millions = argc > 2 ? std::atof(argv[2]) : 20.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::uint32_t rows = 5000;
    // Rounds to the nearest whole line: 0.013 million points give 2.6 + 0.5, cut to 3 lines, so
    // 15000 points are really used.
    const auto lines = std::uint32_t(millions * 1e6 / rows + 0.5);
    const std::uint64_t points = std::uint64_t(lines) * rows;

    std::printf("scan of %u lines x %u points = %.1f million points, folder %s, best of %d\n", lines, rows,
                double(points) / 1e6, dir.c_str(), rounds);
    // By the sizes filled in below, a point takes 4 + 2 = 6 bytes in the first layout and 12 + 2 +
    // 3 = 17 in the second.
    const Layout layouts[] = {{"distance+intensity (recorded scan)", Zy::FieldDistance | Zy::FieldIntensity},
                              {"xyz+intensity+colour (imported scan)", Zy::FieldXYZ | Zy::FieldIntensity | Zy::FieldColor}};
    // The fixed seed gives the same bytes on every run, so runs stay comparable.
    std::mt19937 rng(1);
    // The extra 1 MiB is the room plainWrite needs behind its wrapping offset.
    std::vector<unsigned char> noise((64u << 20) + (1u << 20));
    for (auto &b : noise) b = std::uint8_t(rng());

    for (const auto &lay : layouts) {
        // source scan in memory
        Zy::PointSet src;
        src.allocate(lines, rows, lay.fields, false);
        for (std::uint32_t c = 0; c < lines; ++c) {
            auto fill = [&](void *p, std::size_t n) { std::memcpy(p, noise.data() + (std::size_t(c) * 4099) % (32u << 20), n); };
            // A null column pointer skips that field.
            if (auto *p = src.xyz(c)) fill(p, std::size_t(rows) * 12);
            if (auto *p = src.distance(c)) fill(p, std::size_t(rows) * 4);
            if (auto *p = src.intensity(c)) fill(p, std::size_t(rows) * 2);
            if (auto *p = src.color(c)) fill(p, std::size_t(rows) * 3);
            auto &l = src.lineRecord(c);
            l.lineNumber = std::int32_t(c);
            l.count = rows;
        }
        Zy::KvsHeader h;
        h.fields = lay.fields;
        h.pointsPerLine = rows;
        h.plannedLines = lines;

        const std::string kvs = dir + "/bench_kvs.kvs", plain = dir + "/bench_kvs.bin";
        // Start values far above any real time, so the first round replaces them. The fastest
        // round is kept because other load on the machine only adds time.
        double bestW = 1e9, bestPW = 1e9, bestR = 1e9, bestPR = 1e9, bestRC = 1e9, bestPRC = 1e9;
        std::uint64_t fileBytes = 0;
        for (int r = 0; r < rounds; ++r) {
            auto t = Clock::now();
            {
                Zy::KvsWriter w;
                w.open(kvs, h);
                for (std::uint32_t c = 0; c < lines; ++c) {
                    Zy::KvsLine l;
                    l.lineNumber = std::int32_t(c);
                    l.count = rows;
                    l.xyz = src.xyz(c);
                    l.distance = src.distance(c);
                    l.intensity = src.intensity(c);
                    l.color = src.color(c);
                    w.appendLine(l);
                }
                w.close(); // includes fsync
                // Read after close; the plain write and both plain reads use this size, so the
                // scan file has to be written first in each round.
                fileBytes = w.bytesWritten();
            }
            bestW = std::min(bestW, since(t));
            bestPW = std::min(bestPW, plainWrite(plain, noise, fileBytes));

            // Done before the clock restarts, so syncing and dropping aren't timed.
            dropCache(kvs);
            t = Clock::now();
            {
                Zy::KvsReader rd;
                rd.open(kvs);
                Zy::PointSet dst;
                Zy::readScanFile(rd, dst);
                // Compares the line count only, not the point values.
                if (dst.sizeCols() != int(lines)) { std::fprintf(stderr, "read back wrong\n"); return 1; }
            }
            bestR = std::min(bestR, since(t));
            dropCache(plain);
            bestPR = std::min(bestPR, plainRead(plain, fileBytes));

            // again from the page cache: what the reader itself costs
            t = Clock::now();
            {
                // The read just before has brought the file's pages back into the cache, so this
                // must follow it without another dropCache.
                Zy::KvsReader rd;
                rd.open(kvs);
                Zy::PointSet dst;
                Zy::readScanFile(rd, dst);
            }
            bestRC = std::min(bestRC, since(t));
            bestPRC = std::min(bestPRC, plainRead(plain, fileBytes));
        }
        std::filesystem::remove(kvs);
        std::filesystem::remove(plain);
        const double mb = double(fileBytes) / 1e6;
        std::printf("\n%s: %.1f MB per file\n", lay.name, mb);
        // Both sides move the same bytes, so the speed ratio is the inverse ratio of times: 1.0 s
        // plain against 1.25 s gives 80 %.
        std::printf("  write: scan file %7.1f MB/s   plain %7.1f MB/s   ratio %5.1f %%  (%.2f Mpoints/s)\n", mb / bestW,
                    mb / bestPW, 100.0 * bestPW / bestW, double(points) / 1e6 / bestW);
        std::printf("  read:  scan file %7.1f MB/s   plain %7.1f MB/s   ratio %5.1f %%  (%.2f Mpoints/s)\n", mb / bestR,
                    mb / bestPR, 100.0 * bestPR / bestR, double(points) / 1e6 / bestR);
        std::printf("  read, cached: scan file %7.1f MB/s   plain %7.1f MB/s   ratio %5.1f %%\n", mb / bestRC,
                    mb / bestPRC, 100.0 * bestPRC / bestRC);
    }
    return 0;
}
