// Records a scan of 100 million points (or more) from the scanner peer over
// loopback through the scanner channel, on the line road and on the streamed
// road: every line is calibrated, drawn into a live 2-D picture and appended
// to the scan file (the streamed road stores the stream and decodes it), and
// the scan is completed and closed. In the same run the same frames are read and dropped by a
// plain socket reader, and the file's bytes are written with plain write()
// to the same folder; the three rates are printed side by side.
//   bench_scan_recording [folder] [million points] [rounds]
// Targets: at least 20 million points per second sustained, and at least
// 50 % of the plain loopback rate.
#include <FakeScanner.h>
#include <ZyOpChannel_common.h>

#include <zylib/channel/ChannelConnector.h>
#include <zylib/channel/ChannelFrame.h>
#include <zylib/ui/ScanPicture.h>

#include <QApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Zy = Zyv4m8p0i23502t0;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The channel's host: the scan's parameters, one live picture per scan, and
// the moments the first line arrived and the scan was completed.
class BenchHost : public ScanChannelHost {
public:
    std::recursive_mutex model;
    std::mutex mutex;
    std::condition_variable cv;
    Zy::ScannerParamText params;
    Zy::SmartPtr<Zy::ScanPicture> picture;
    Clock::time_point firstLine;
    Clock::time_point completedAt;
    bool started = false, completed = false;

    void lockModel() override { model.lock(); }
    void unlockModel() override { model.unlock(); }
    int getOperationState() const override { return OpStateIdle; }
    void updateOperationState(int) override {}
    void updateConnectionState() override {}
    void resetConnectionData() override {}
    void beginScan() override {}
    void endScan() override {}
    void setOperatorMode(bool) override {}
    std::string getRemoteHost() const override { return "127.0.0.1"; }
    std::string getRemotePath() const override { return {}; }
    void setRemotePath(const std::string &) override {}
    int getScanModeValue() const override { return 2; }
    int getParameterSendCount() const override { return 0; }
    void incrementParameterSendCount() override {}
    std::optional<Zy::ScannerParamText> getScannerParam() const override { return params; }
    void setScannerParam(const Zy::ScannerParamText &p) override { params = p; }
    void updateScannerParam(const Zy::ScannerParamText &p) override { params = p; }
    void setScannerParamAttr(int token, const Zy::RecordValue &v) override { params.set(0, token, v); }
    void signalScannerParam(int, bool) override {}
    bool isScannerParamLocalStorage() const override { return false; }
    void setCompensationDataFrom(const Zy::ScannerParamText &) override {}
    std::optional<std::string> getCompensationDataText() const override { return std::nullopt; }
    void backupParameter() override {}
    std::optional<std::string> promptScanDirectory() override { return std::nullopt; }
    void setInclinometerMeasure(const InclinometerReading &) override {}
    void setInclinometerCalibProgress(double, double, double, double) override {}
    bool hasGPSMeasureHost() const override { return false; }
    void setGPSData(const Zy::GpsFix &) override {}
    void readModuleStatus(const Zy::ModuleStatusText &) override {}
    void touchModuleStatus() override {}
    std::optional<Zy::NetworkProfilesText> getNetworkProfiles() const override { return std::nullopt; }
    void setNetworkProfiles(const Zy::NetworkProfilesText &, bool) override {}
    void showStatusText(const std::string &) override {}
    void informUser(const std::string &text, bool) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    void reportException(const Zy::ChannelExceptionPtr &e) override
    {
        std::fprintf(stderr, "error %s\n", Zy::describeChannelException(*e).c_str());
    }

    // the 2-D view opened on the new scan: its live picture
    void showScanInViewer(Zy::Scan2DataR *d) override
    {
        picture = new Zy::ScanPicture(d->columnCount(), d->rowCount());
    }
    std::vector<Zy::SmartPtr<Zy::ScanPicture>> scanPictures(Zy::Scan2DataR *) const override { return {picture}; }
    // a line or a block of the stream arrived (the channel's thread)
    void lineArrived()
    {
        if (!started) {
            started = true;
            firstLine = Clock::now();
        }
    }
    bool completeCurrentScan() override
    {
        std::lock_guard g(mutex);
        completedAt = Clock::now();
        completed = true;
        cv.notify_all();
        return true;
    }
};

// The channel, noting when the scan's first line or stream block arrived.
class BenchChannel : public OpChannel {
public:
    BenchChannel(BenchHost *host, Zy::ChannelContainer *c) : OpChannel(host, c), m_bench(host) {}
    Result commandScanLine() override
    {
        m_bench->lineArrived();
        return OpChannel::commandScanLine();
    }
    Result commandScanDataStream() override
    {
        m_bench->lineArrived();
        return OpChannel::commandScanDataStream();
    }

private:
    BenchHost *m_bench;
};

class BenchChannelFactory : public OpChannelFactory {
public:
    explicit BenchChannelFactory(BenchHost *host) : OpChannelFactory(host), m_bench(host) {}
    std::unique_ptr<Zy::SockChannel> createChannel(Zy::ChannelContainer *c) override
    {
        return std::make_unique<BenchChannel>(m_bench, c);
    }

private:
    BenchHost *m_bench;
};

fake_scanner::ScanScene sceneOf(double millionPoints)
{
    fake_scanner::ScanScene scene;
    scene.rows = 5000;
    scene.columns = std::max(2, int(millionPoints * 1e6 / scene.rows));
    scene.end = fake_scanner::ScanScene::End::Completed;
    return scene;
}

Zy::ScannerParamText parametersOf(const std::string &folder, bool streamed)
{
    auto p = fake_scanner::defaultParameters();
    p.set(0, 22, folder);
    if (streamed)
        p.set(1, 27, 8); // a streaming scanner
    return p;
}

// Reads the frames of one scan from a peer with a plain socket and drops
// them; answers the seconds from the first line to the completion and the
// points read.
std::pair<double, uint64_t> plainRead(fake_scanner::FakeScanner &peer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(peer.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    auto send = [&](const char *text) {
        std::vector<uint8_t> frame;
        Zy::ChannelFrame::encode(text, nullptr, 0, frame);
        [[maybe_unused]] auto n = ::write(fd, frame.data(), frame.size());
    };
    send("ScanStart ()");
    Zy::FrameDecoder decoder;
    std::vector<uint8_t> buffer(1 << 20);
    std::vector<Zy::FrameDecoder::Item> items;
    Clock::time_point first;
    bool started = false;
    uint64_t points = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        items.clear();
        decoder.feed(buffer.data(), size_t(n), items);
        for (const auto &item : items) {
            const std::string &name = item.line.name;
            if (name == "ScanToStart") {
                send("ScanStart2 ()");
            } else if (name == "ScanLine" || name == "ScanDataStream") {
                if (!started) {
                    started = true;
                    first = Clock::now();
                }
                // a stream reply's bytes are not a line block: only lines carry a count
                uint32_t count = 0;
                if (name == "ScanLine" && item.message.payload.size() >= 72)
                    std::memcpy(&count, item.message.payload.data() + 68, 4);
                points += count;
            } else if (name == "InformScanCompleted") {
                const double s = since(first);
                ::close(fd);
                return {s, points};
            }
        }
    }
    ::close(fd);
    return {0, points};
}

// The machine's load (1, 5 and 15 minutes): the figures of a shared machine
// swing with it.
std::string loadAverage()
{
    char text[64] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    const std::string s(text);
    const size_t third = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
    return third == std::string::npos ? s : s.substr(0, third);
}

double plainWrite(const std::string &path, uint64_t bytes)
{
    std::vector<unsigned char> src(1 << 20, 0x5a);
    const auto t = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = size_t(std::min<uint64_t>(src.size(), bytes - done));
        const ssize_t w = ::write(fd, src.data(), n);
        if (w <= 0) {
            std::perror("write");
            std::exit(1);
        }
        done += uint64_t(w);
    }
    ::fsync(fd);
    ::close(fd);
    const double s = since(t);
    std::filesystem::remove(path);
    return s;
}

// Runs the user-interface thread's events until `done` (checked every
// 20 ms) or ten minutes after `began`.
bool runUntil(const std::function<bool()> &done, Clock::time_point began)
{
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (Clock::now() - began > 600s)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    const std::string base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const double millions = argc > 2 ? std::atof(argv[2]) : 100.0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const std::string folder = base + "/zy-scan-recording-bench";
    std::filesystem::create_directories(folder);
    const fake_scanner::ScanScene lineScene = sceneOf(millions);
    const double points = double(lineScene.columns) * lineScene.rows;
    std::printf("scan of %d x %d = %.1f million points, %d round(s), folder %s\n", lineScene.columns, lineScene.rows,
                points / 1e6, rounds, folder.c_str());

    for (int round = 0; round < rounds; ++round)
    for (const bool streamed : {false, true}) {
        fake_scanner::ScanScene scene = lineScene;
        scene.streamed = streamed;
        const char *road = streamed ? "streamed road" : "line road";
        for (const auto &e : std::filesystem::directory_iterator(folder))
            std::filesystem::remove(e.path());

        // the plain reader first: the same frames, read and dropped
        double plainSeconds = 0;
        {
            fake_scanner::FakeScanner peer;
            peer.setInterfaceInfo("");
            peer.setParameters(parametersOf(folder, streamed));
            peer.setScanScene(scene);
            peer.listen(0);
            plainSeconds = plainRead(peer).first;
        }

        // the recording
        BenchHost host;
        fake_scanner::FakeScanner peer;
        peer.setParameters(parametersOf(folder, streamed));
        peer.setScanScene(scene);
        peer.listen(0);
        host.params = parametersOf(folder, streamed);
        Zy::ChannelConnector connector;
        connector.setChannelFactory(std::make_shared<BenchChannelFactory>(&host));
        connector.connectToPort(peer.port(), "127.0.0.1");
        if (!connector.waitForConnected(true, 10s) || !peer.waitForCommand("Test", 10s)) {
            std::fprintf(stderr, "no connection to the scanner peer\n");
            return 1;
        }
        connector.sendString("ScanStart ()");
        // the user-interface thread runs as in the program: the live picture
        // of a streamed scan is drawn there, from the files
        const std::shared_ptr<OpChannel> channel = firstOpChannel(connector);
        auto completed = [&] {
            std::lock_guard g(host.mutex);
            return host.completed;
        };
        const auto began = Clock::now();
        if (!runUntil([&] { return completed(); }, began)) {
            std::fprintf(stderr, "the scan did not complete\n");
            return 1;
        }
        const double recordSeconds = std::chrono::duration<double>(host.completedAt - host.firstLine).count();
        // and until the live picture has shown every file
        if (!runUntil([&] { return !channel || channel->writerManager().empty() || !streamed; }, began)) {
            std::fprintf(stderr, "the live picture did not catch up\n");
            return 1;
        }
        const double shownSeconds = since(host.firstLine);
        connector.unconnect();
        const std::string file = folder + "/Scan000.kvs";
        const uint64_t bytes = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
        const double writeSeconds = plainWrite(folder + "/plain.bin", bytes);

        const double recordRate = points / recordSeconds / 1e6, plainRate = points / plainSeconds / 1e6;
        std::printf("round %d, %s: recording %.1f M points/s (%.2f s), plain loopback %.1f M points/s (%.2f s), "
                    "%.0f %% of loopback; file %.0f MB, plain write %.0f MB/s, recording writes %.0f MB/s\n",
                    round + 1, road, recordRate, recordSeconds, plainRate, plainSeconds, 100.0 * recordRate / plainRate,
                    double(bytes) / 1e6, double(bytes) / 1e6 / writeSeconds, double(bytes) / 1e6 / recordSeconds);
        if (streamed)
            std::printf("  the live picture showed the last file %.2f s after the first line\n", shownSeconds);
        // the file must reach the disk: its plain write rate bounds the recording too
        std::printf("  the recording wrote its file at %.0f %% of the plain write rate\n",
                    100.0 * (double(bytes) / recordSeconds) / (double(bytes) / writeSeconds));
        std::printf("  targets: >= 20 M points/s %s, >= 50 %% of loopback %s; load average %s\n",
                    recordRate >= 20 ? "met" : "MISSED", recordRate >= 0.5 * plainRate ? "met" : "MISSED",
                    loadAverage().c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
