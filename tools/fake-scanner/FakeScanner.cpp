/*
 * Plays the scanner's side of a framed TCP connection on the loopback interface, so that a test
 * can drive the program without a device. Either listen or dial opens the socket and starts one
 * thread in loop, which polls for wake-ups, new clients and data, decodes frames, asks repliesTo
 * for the answers and records the commands for the waitFor methods. Answers meant for later sit in
 * m_pending until sendDue finds them due, and the release methods lift a hold and wake the loop.
 * m_mutex guards the settings, the queue, the record of commands and the client descriptor. It is
 * let go before anything is sent, because sendRaw locks it again.
 */
#include "FakeScanner.h"

#include <QBuffer>
#include <QImage>

#include <zylib/channel/ChannelArgs.h>
#include <zylib/channel/ChannelFrame.h>

#include <zybase/String.h>

#include <algorithm>
#include <cmath>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fake_scanner {

namespace Zy = Zyv4m8p0i23502t0;

// The starting set, which the constructor stores in written form. It lasts until setParameters, a
// "Parameter" command or an inclinometer calibration replaces it.
Zy::ScannerParamText defaultParameters()
{
    Zy::ScannerParamText p;
    p.set(0, 3, "FakeScanner");
    p.set(0, 5, 8000);
    p.set(0, 6, 0.036);
    p.set(1, 27, 8);
    p.set(1, 82, 0.25);
    p.set(1, 16, 1.5);
    return p;
}

Zy::NetworkProfilesText defaultNetworkProfiles()
{
    Zy::NetworkProfilesText n;
    n.hostName = "fake-scanner";
    // The two wireless profiles a scanner keeps: with the primary one the
    // program offers its wireless configuration.
    n.profiles.push_back({"WLANPrimaryProfile", "static", "127.0.0.1", "255.0.0.0", ""});
    n.profiles.push_back({"WLANSecondaryProfile", "dhcp", "", "", ""});
    n.active = {0};
    return n;
}

Zy::PTPDeviceStatusText defaultCameraStatus()
{
    Zy::PTPDeviceStatusText c;
    c.manufacturer = "Nikon Corporation";
    c.model = "D70";
    // Each code listed here also has an entry in values, even 0xD090 with its empty text, so a
    // code added to one list belongs in the other too.
    c.supported = {0x5001, 0x5003, 0x5004, 0x5005, 0x5008, 0x500A, 0x500E, 0xD090};
    c.values = {{0x5001, "20"}, {0x5003, "3008x2000"}, {0x5004, "4"}, {0x5005, "2"},
                {0x5008, "1050"}, {0x500A, "1"}, {0x500E, "1"}, {0xD090, ""}};
    return c;
}

// Draws a colour gradient, red rising with x and green with y over a constant blue, so the result
// depends on nothing but the size and has visible content in each direction.
std::string sampleJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Dividing by width - 1 makes the last column reach the full 255: for a width of 5, x = 2
    // gives 127 and x = 4 gives 255. The max with 1 avoids a division by zero when a side is one
    // pixel long.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes.toStdString();
}

Zy::ModuleStatusText defaultModuleStatus()
{
    Zy::ModuleStatusText m;
    m.status = {1, 1, 0, 2, 0};
    // The list must have its 25 entries before the first one is changed, since indexing does not
    // grow it.
    m.parameterStatus.assign(25, 0);
    m.parameterStatus[0] = 3;
    m.revision = {"4.2", "1.0", "", "2.7", ""};
    return m;
}

// The parameters, profiles and module status are kept as written text, ready to go out as
// payloads. The camera status stays a structure because "WriteDigitalCameraProperties" changes
// single values in it, and it is written anew for each request.
FakeScanner::FakeScanner()
    : m_cameraStatus(defaultCameraStatus()), m_parameters(defaultParameters().write()),
      m_profiles(defaultNetworkProfiles().write()), m_moduleStatus(defaultModuleStatus().write())
{
}

void FakeScanner::setCameraStatus(const Zy::PTPDeviceStatusText &status)
{
    std::lock_guard lock(m_mutex);
    m_cameraStatus = status;
}

Zy::PTPDeviceStatusText FakeScanner::cameraStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_cameraStatus;
}

// Sets what later picture requests are answered with. With an empty jpeg the next request fills in
// a generated sample and keeps it.
void FakeScanner::setCameraPicture(std::string description, std::string jpeg)
{
    std::lock_guard lock(m_mutex);
    m_pictureDescription = std::move(description);
    m_picture = std::move(jpeg);
}

namespace {
// The two sizes in the text leave out the zero byte that leads the payload: a description of 2
// bytes and a picture of 100 give "CameraPicture (2;100;)" with 103 bytes behind it.
std::pair<std::string, std::string> cameraPictureFrame(const std::string &description, const std::string &jpeg)
{
    return {"CameraPicture (" + std::to_string(description.size()) + ";" + std::to_string(jpeg.size()) + ";)",
            std::string(1, '\0') + description + jpeg};
}
} // namespace

// Sends a picture nobody asked for. The stored picture used for requests is left as it was.
bool FakeScanner::sendCameraPicture(const std::string &description, const std::string &jpeg)
{
    const auto [text, payload] = cameraPictureFrame(description, jpeg);
    return sendCommand(text, std::string_view(payload));
}

bool FakeScanner::sendCameraQuery(int value)
{
    // A negative value stands for no argument and gives empty parentheses, while 3 gives
    // "QueryCameraRun (3)".
    return sendCommand(value < 0 ? std::string("QueryCameraRun ()") : "QueryCameraRun (" + std::to_string(value) + ")");
}

FakeScanner::~FakeScanner()
{
    stop();
}

// Ends any earlier run, binds to loopback and starts the loop. With port 0 the system picks a free
// port, which m_port holds afterwards. On failure the socket is closed, no thread runs and false
// comes back.
bool FakeScanner::listen(int port)
{
    stop();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Without this option a bind to a port used a moment ago can fail while its old connections
    // are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    // Reads the bound address back, since addr still holds the requested port, which is 0 when the
    // system was to choose.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The descriptors are set before the thread starts, because the loop reads m_listenFd and
    // m_wakeFd without taking the mutex.
    m_listenFd = fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { loop(); });
    return true;
}

// The reverse of listen: connects to a program that is itself listening on loopback, then runs the
// same loop without a listening socket. When this connection ends nothing dials again, so a new
// one needs another call.
bool FakeScanner::dial(int port)
{
    stop();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    // Sends small frames at once instead of letting the system gather them, which would blur the
    // delays a test sets.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(m_mutex);
        m_clientFd = fd;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Runs before the thread starts, so the interface information goes out ahead of any answer the
    // loop could give.
    onConnected();
    m_thread = std::thread([this] { loop(); });
    return true;
}

// Does nothing when no thread runs, so listen, dial and the destructor can call it without asking
// first. It joins the loop's thread and therefore must not be called from a callback that runs on
// that thread.
void FakeScanner::stop()
{
    if (!m_thread.joinable())
        return;
    // a flag, not the counter's value: wake-ups that pile up before the loop
    // reads them would look like a stop
    m_stopping = true;
    // The written value only makes the descriptor readable, so that poll returns and the loop gets
    // to look at m_stopping.
    const uint64_t v = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &v, sizeof v);
    // The descriptors are closed after the join. Closed earlier, their numbers could be given to
    // other files while the loop still polls them.
    m_thread.join();
    // Cleared for the next listen or dial, whose loop would otherwise return at its first wake-up.
    m_stopping = false;
    closeClient();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = m_wakeFd = -1;
}

// Zero answers a test at once, a positive delay answers after that time, and a negative one holds
// the result until releaseHeldReplies. The connection's first test 4 and the raw-data test 8 do
// not go through this delay.
void FakeScanner::setTestResultDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_testDelay = delay;
}

// Applies to the answers to "RequestParam" and "Parameter", with the same meaning of zero,
// positive and negative as for test results.
void FakeScanner::setParamReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_paramDelay = delay;
}

// Delays both answers to the connection test together. Only a positive value has an effect here:
// zero and negative values answer at once, and nothing is held.
void FakeScanner::setConnectionReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_connectionDelay = delay;
}

std::string FakeScanner::parameters() const
{
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

bool FakeScanner::sendParameters()
{
    // Works on a copy taken under the lock, because sendCommand locks the same mutex further down.
    const std::string p = parameters();
    return sendCommand("Parameter (" + std::to_string(p.size()) + ";)", std::string_view(p));
}

// The function is called on the loop's thread after a "Shutdown" command, once the client and the
// listening socket are closed and with m_mutex free. An empty function leaves the listening socket
// open, so the program can connect again.
void FakeScanner::setLeaveNetworkOnShutdown(std::function<void()> leave)
{
    std::lock_guard lock(m_mutex);
    m_leaveNetwork = std::move(leave);
}

namespace {
// Reads the interface's flags, changes the up bit alone and writes them back. Linux lets only a
// process with network administration rights do the last step, so expect false in an ordinary one.
// All sockets in this file use loopback, so taking it down cuts them off as well.
bool setLoopbackUp(bool up, std::string *error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Starting from zeros leaves a terminator behind the name, which strncpy does not add when the
    // buffer is filled.
    ifreq ifr {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        if (up)
            ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
        else
            ifr.ifr_flags = short(ifr.ifr_flags & ~IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    // The message is built before the close below, which could overwrite errno.
    if (!ok && error)
        *error = std::string("cannot set the loopback interface ") + (up ? "up" : "down") + ": " + std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    return ok;
}
} // namespace

bool takeLoopbackDown(std::string *error) { return setLoopbackUp(false, error); }
bool bringLoopbackUp(std::string *error) { return setLoopbackUp(true, error); }

// Frees the held entries that are not lines: test results, parameter answers, a held stop report
// and a scan start waiting behind it. Lines are left to releaseLines.
void FakeScanner::releaseHeldReplies()
{
    {
        // The earliest possible time is past by any clock reading, so sendDue takes the entry in
        // its next pass. A timed answer that was not held is brought forward in the same way.
        std::lock_guard lock(m_mutex);
        for (auto &p : m_pending)
            if (!p.line)
                p.held = false, p.due = std::chrono::steady_clock::time_point();
    }
    // Wakes the loop, which sends them.
    const uint64_t v = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &v, sizeof v);
}

// Counts the waiting entries that are no lines, whatever their kind and whether they are held or
// merely timed. A pending parameter answer or a held stop report is therefore included.
size_t FakeScanner::heldTestResults() const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return !p.line; }));
}

// Until a scene is set, the scan commands get no answer and an inclination capture gets a fixed
// one. A negative line interval holds the lines for releaseLines, zero makes them all due at once,
// and a positive one spaces them out.
void FakeScanner::setScanScene(const ScanScene &scene, std::chrono::milliseconds lineInterval)
{
    std::lock_guard lock(m_mutex);
    m_scene = scene;
    m_hasScene = true;
    m_lineInterval = lineInterval;
}

namespace {
// Lays the scene's values over the given set. Text that does not parse counts as an empty set, so
// a scan can still be announced.
std::string sceneParameters(const ScanScene &scene, const std::string &parameters)
{
    auto base = Zy::ScannerParamText::parse(parameters);
    return scene.parameters(base ? *base : Zy::ScannerParamText {}).write();
}

std::pair<std::string, std::string> scanToStartOf(const ScanScene &scene, const std::string &parameters)
{
    // The size goes into the text before the string is moved into the payload. The order is
    // certain because the items of a braced list are evaluated from left to right.
    std::string params = sceneParameters(scene, parameters);
    // mode 1: the scanner keeps the scan
    return {"ScanToStart (" + std::string(scene.storedOnScanner ? "1" : "0") + ";" + std::to_string(params.size()) +
                ";" + std::to_string(scene.columnMode) + ";0.5;)",
            std::move(params)};
}
} // namespace

void FakeScanner::setInclinometer(const InclinometerSensor &sensor)
{
    std::lock_guard lock(m_mutex);
    m_sensor = sensor;
}

// With the up vector at (0, 0, 1) the tilt is 0 and the reading is just the two zero offsets and
// h. Tilted by 0.01 towards x with a gain of 1, it gives 0.01 in x when h + baseAngle is 0, and
// -0.01 in y when that sum is a quarter turn.
std::array<double, 3> FakeScanner::readingAt(double h) const
{
    // under m_mutex. Up in the sensor's axes, then its tilt vector.
    const std::array<double, 3> up = m_scene.upInScanner();
    const double a = -(h + m_sensor.baseAngle);
    const double sx = up[0] * std::cos(a) - up[1] * std::sin(a), sy = up[0] * std::sin(a) + up[1] * std::cos(a);
    // Rounding can put the component slightly outside -1 to 1, where acos would give NaN.
    const double tilt = std::acos(std::clamp(up[2], -1.0, 1.0));
    const double horizontal = std::hypot(sx, sy);
    // The direction comes from the horizontal part and the length from the tilt angle. An exactly
    // upright scanner has no horizontal part, so the division is skipped and both components are
    // 0.
    const double vx = horizontal > 0 ? tilt * sx / horizontal : 0, vy = horizontal > 0 ? tilt * sy / horizontal : 0;
    return {m_sensor.gain * vx + m_sensor.zeroX, m_sensor.gain * vy + m_sensor.zeroY, h};
}

// Gives a test the same turn that a capture or a calibration reports, to compare with. It locks
// the mutex itself, so code that already holds the lock calls readingAt directly, as
// captureParameters does.
std::vector<std::array<double, 3>> FakeScanner::inclinometerTurn() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::array<double, 3>> out;
    // The readings are evenly spaced from 0 and stop one step short of the full turn, which would
    // repeat the first.
    for (int k = 0; k < ReadingsPerTurn; ++k)
        out.push_back(readingAt(2 * 3.141592653589793 * k / ReadingsPerTurn));
    return out;
}

namespace {
Zy::RecordValue readingList(const std::vector<std::array<double, 3>> &turn)
{
    Zy::RecordValue::List l;
    for (const auto &r : turn)
        l.emplace_back(Zy::RecordValue::List {r[0], r[1], r[2]});
    return Zy::RecordValue(std::move(l));
}
} // namespace

// Adds the readings to a copy of the set. m_parameters keeps its content, so the readings travel
// with the capture scan and do not show up in later parameter answers.
std::string FakeScanner::captureParameters() const
{
    // under m_mutex
    std::vector<std::array<double, 3>> turn;
    for (int k = 0; k < ReadingsPerTurn; ++k)
        turn.push_back(readingAt(2 * 3.141592653589793 * k / ReadingsPerTurn));
    auto base = Zy::ScannerParamText::parse(m_parameters);
    Zy::ScannerParamText p = base ? *base : Zy::ScannerParamText {};
    p.set(0, CaptureDataToken, readingList(turn));
    return p.write();
}

std::pair<std::string, std::string> FakeScanner::scanToStart() const
{
    std::lock_guard lock(m_mutex);
    return scanToStartOf(m_scene, m_parameters);
}

void FakeScanner::queueLocalProgress()
{
    // under m_mutex; held and released like lines
    const auto now = std::chrono::steady_clock::now();
    // A negative interval means held. The times are then set to now, because adding a negative
    // interval would be meaningless.
    const bool held = m_lineInterval.count() < 0;
    // With an interval of 20 ms, "50" is due after 100 ms, and "100" after 200 ms together with
    // the completion message.
    for (int k = 1; k <= 10; ++k)
        m_pending.push_back({now + (held ? 0ms : m_lineInterval * k), held,
                             "LocalScanProgress (" + std::to_string(10 * k) + ";)", "", true});
    // Not held itself, but marked as a line, so sendDue keeps it behind any progress message still
    // held in front of it.
    m_pending.push_back({now + (held ? 0ms : m_lineInterval * 10), false, "InformScanCompleted (1;0;)", "", true});
}

// Queues a whole scan at once: the start, the data as single lines or as stream blocks, and the
// end. Times are counted from one reading of the clock, so slow sending does not shift later
// lines.
void FakeScanner::queueScanLines()
{
    // under m_mutex
    if (m_capturing) {
        // a capture is a small scan of its own whose parameters carry the readings
        m_capturing = false;
        // The scene, interval and parameters are swapped in place for one nested call and then put
        // back. m_capturing is cleared first, so the nested call takes the ordinary path and does
        // not recurse again.
        const ScanScene saved = m_scene;
        m_scene.columns = 4;
        m_scene.rows = 4;
        m_scene.oversample = 1;
        m_scene.streamed = false;
        m_scene.end = ScanScene::End::Completed;
        const std::chrono::milliseconds interval = m_lineInterval;
        // With interval 0 the capture's lines are neither held nor spaced, even when the test
        // holds the lines of real scans.
        m_lineInterval = 0ms;
        const std::string savedParameters = m_parameters;
        m_parameters = captureParameters();
        queueScanLines();
        m_parameters = savedParameters;
        m_scene = saved;
        m_lineInterval = interval;
        return;
    }
    const std::string params = sceneParameters(m_scene, m_parameters);
    const auto now = std::chrono::steady_clock::now();
    const bool held = m_lineInterval.count() < 0;
    // Due at once, not held and no line, so the start goes out even when all the lines are held,
    // and ScanStop does not remove it from the queue.
    m_pending.push_back({now, false, "ScanStarted (" + std::to_string(params.size()) + ";)", params, false});
    using End = ScanScene::End;
    // A scan that is to stop sends at most stopAfter lines, and fewer if the scene has fewer.
    const int lines = m_scene.end == End::Stopped ? std::min(m_scene.stopAfter, m_scene.linesSent())
                                                  : m_scene.linesSent();
    if (m_scene.streamed) {
        // "ScanDataStream" replies of streamBlock bytes: a reply ends where
        // the block is full, not where a message ends
        const size_t block = size_t(std::max(m_scene.streamBlock, 1));
        std::string stream;
        // Takes the given number of bytes off the front of the stream and queues them as one
        // reply, leaving the rest for the next. With blocks of 100 and lines of 60 bytes, the
        // second line brings 120, so 100 are cut and 20 stay. The third makes 80, which go out as
        // the short last block.
        auto cut = [&](std::chrono::steady_clock::time_point due, size_t bytes) {
            std::string payload = stream.substr(0, bytes);
            stream.erase(0, bytes);
            m_pending.push_back({due, held, "ScanDataStream (" + std::to_string(payload.size()) + ";)",
                                 std::move(payload), true});
        };
        for (int i = 0; i < lines; ++i) {
            const std::vector<uint8_t> bytes = m_scene.streamLine(i);
            stream.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
            const auto due = now + (held ? 0ms : m_lineInterval * (i + 1));
            // A long line can fill several blocks, all due at that line's time. The block size is
            // at least 1, since with 0 this loop would not end.
            while (stream.size() >= block)
                cut(due, block);
        }
        if (!stream.empty())
            cut(now + (held ? 0ms : m_lineInterval * lines), stream.size());
    }
    // A streamed scan has sent its data above, so the count becomes 0 here and no line is sent
    // twice.
    for (int i = 0; i < (m_scene.streamed ? 0 : lines); ++i) {
        const Zy::ScanLine l = m_scene.line(i);
        std::string block(reinterpret_cast<const char *>(l.block()), l.blockBytes());
        std::string text = "ScanLine (" + std::to_string(i) + ";" + std::to_string(l.pointCount()) + ";" +
                           std::to_string(block.size()) + ";)";
        m_pending.push_back({now + (held ? 0ms : m_lineInterval * (i + 1)), held, std::move(text), std::move(block), true});
    }
    // the end goes out after the last line, in order with the lines
    const auto last = now + (held ? 0ms : m_lineInterval * lines);
    // An end that is neither completed nor stopped queues nothing, and the scan then just falls
    // silent after its last line.
    if (m_scene.end == End::Completed)
        m_pending.push_back({last, false, "InformScanCompleted (1;0;)", "", true});
    else if (m_scene.end == End::Stopped)
        queueStop(last);
}

// A report that is not held counts as a line and so stays behind the lines before it. A held one
// waits for releaseHeldReplies, and sendDue steps over it meanwhile.
void FakeScanner::queueStop(std::chrono::steady_clock::time_point due, bool held)
{
    // under m_mutex; a held end is no line: the lines before it go out as usual
    m_pending.push_back({due, held, "InformScanCompleted (0;0;)", "", !held});
    m_pending.push_back({due, held, "ScanStopped ()", "", !held});
}

void FakeScanner::setStopReportHeld(bool on)
{
    std::lock_guard lock(m_mutex);
    m_stopReportHeld = on;
}

// From the n-th scan start on, scans are kept on the scanner. With 3, the first two starts follow
// the scene as set and the third switches the scene over, which then stays so until a new scene is
// set. Zero or less turns this off.
void FakeScanner::setStoredOnScannerFrom(int n)
{
    std::lock_guard lock(m_mutex);
    m_storedOnScannerFrom = n;
}

// Frees the oldest held lines first, at most count of them. Stream blocks and local progress
// messages count as lines, so each uses up one of the count.
void FakeScanner::releaseLines(int count)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto &p : m_pending) {
            if (count == 0)
                break;
            if (p.line && p.held) {
                p.held = false;
                p.due = std::chrono::steady_clock::time_point();
                --count;
            }
        }
    }
    // Wakes the loop, whose sendDue runs right after poll returns and sends what was freed.
    const uint64_t v = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &v, sizeof v);
}

size_t FakeScanner::heldLines() const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_pending.begin(), m_pending.end(), [](const Pending &p) { return p.line && p.held; }));
}

namespace {
// "RawScanLine (<number>;<points>;<bytes>;)" with a deterministic raw line.
std::pair<std::string, std::string> rawScanLineFrame(int number, uint32_t points)
{
    Zy::RawScanLine l;
    l.resize(points);
    l.setLineNumber(number);
    for (uint32_t i = 0; i < points; ++i) {
        Zy::RawScanLinePt p;
        for (int k = 0; k < 18; ++k)
            p.bytes[k] = uint8_t(number * 31 + int(i) * 7 + k);
        l.setPoint(i, p);
    }
    std::string block(reinterpret_cast<const char *>(l.block()), l.blockBytes());
    return {"RawScanLine (" + std::to_string(number) + ";" + std::to_string(points) + ";" +
                std::to_string(block.size()) + ";)",
            std::move(block)};
}
} // namespace

// Writes 20 numbers as four tables of five: the frequencies twice, then the factors twice.
std::string FakeScanner::rawRangeDefinition()
{
    std::string text = "ScannerRangeDef (";
    char v[64];
    for (int table = 0; table < 4; ++table)
        for (int j = 0; j < 5; ++j) {
            // 17 significant digits are enough for a double to be read back as exactly the same
            // value.
            std::snprintf(v, sizeof v, "%.17g;", table < 2 ? RawFrequencies[j] : RawFactors[j]);
            text += v;
        }
    return text + ")";
}

// Simulates one turn of the beam inside a rectangular room, starting straight at the wall at y =
// -3. With 4 points the distances are 3, 6, 5 and 4 m, stored as 30000, 60000, 50000 and 40000. No
// randomness is involved, so a number and a point count give the same line each time.
Zy::RawScanLine FakeScanner::mirrorTurnLine(int number, uint32_t points)
{
    constexpr double pi = 3.14159265358979323846, light = 299792458.0;
    // walls: x from -4 to 6 m, y from -3 to 5 m around the scanner
    constexpr double left = -4, right = 6, near = -3, far = 5;
    Zy::RawScanLine l;
    l.resize(points);
    l.setLineNumber(number);
    for (int j = 0; j < 5; ++j)
        l.setReferencePhase(j, 1000 + j);
    for (uint32_t i = 0; i < points; ++i) {
        const double a = -pi / 2 + 2 * pi * double(i) / double(points);
        const double c = std::cos(a), s = std::sin(a);
        // The nearest wall in the beam's direction wins. Each wall is tested only when the beam
        // really heads for it, which keeps near-zero cosines and sines out of the divisions.
        double d = 1e9;
        if (c > 1e-12)
            d = std::min(d, right / c);
        if (c < -1e-12)
            d = std::min(d, left / c);
        if (s > 1e-12)
            d = std::min(d, far / s);
        if (s < -1e-12)
            d = std::min(d, near / s);
        Zy::RawScanLinePt p;
        p.setDistance(int32_t(std::lround(d * 1e4)));
        // The cosine gives three bright and three dark stretches per turn. For line numbers from 0
        // up the value stays between 600 and 1499 and shifts a little from line to line.
        p.setReflectance(uint16_t(1000 + std::lround(400 * std::cos(3 * a)) + number % 100));
        for (int j = 0; j < 5; ++j) {
            // Half the wavelength, because the light travels out and back. The phase repeats each
            // time the distance grows by this much, so fmod keeps only the remainder and several
            // frequencies are needed to tell the distances apart.
            const double range = light / RawFrequencies[j] * 0.5;
            p.setPhase(j, uint16_t(std::lround(std::fmod(d, range) / (RawFactors[j] * 1e-4))));
        }
        l.setPoint(i, p);
    }
    return l;
}

// Called with m_mutex held, because it builds the line from m_streamNumber and then moves that on.
// Sending is left to the caller, after the lock is gone.
std::pair<std::string, std::string> FakeScanner::nextStreamLine()
{
    const Zy::RawScanLine l = mirrorTurnLine(m_streamNumber, m_streamPoints);
    std::string block(reinterpret_cast<const char *>(l.block()), l.blockBytes());
    std::string text = "RawScanLine (" + std::to_string(m_streamNumber) + ";" + std::to_string(m_streamPoints) + ";" +
                       std::to_string(block.size()) + ";)";
    ++m_streamNumber;
    return {std::move(text), std::move(block)};
}

// A positive interval sends lines by the clock after "DataOn". Zero sends one line with the answer
// to "DataOn" and leaves the rest to releaseRawLines, and a negative one leaves the first to it as
// well. Zero points ends a running stream.
void FakeScanner::setRawStream(uint32_t points, std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_streamPoints = points;
    m_streamInterval = interval;
    if (points == 0)
        m_streaming = false;
}

void FakeScanner::releaseRawLines(int count)
{
    std::vector<std::pair<std::string, std::string>> lines;
    {
        // The replies to a command a waiter heard of (the range definition
        // after "DataOn") go out before the lines released after it.
        std::unique_lock lock(m_mutex);
        // The wait ends after five seconds even if replies are still pending, and the lines then
        // go out all the same.
        m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_repliesPending == 0; });
        // Without a preceding "DataOn", or after a "DataOff", there is no stream and the call
        // sends nothing.
        if (!m_streaming)
            return;
        for (int i = 0; i < count; ++i)
            lines.push_back(nextStreamLine());
    }
    for (const auto &[text, payload] : lines)
        if (sendCommand(text, std::string_view(payload)))
            ++m_rawLinesSent;
}

bool FakeScanner::sendRawScanLine(int number, uint32_t points)
{
    const auto frame = rawScanLineFrame(number, points);
    return sendCommand(frame.first, std::string_view(frame.second));
}

// Gives poll the time to the nearest due entry or stream line, in milliseconds. Entries due in 250
// and 90 ms give 90, one already past gives 0, and -1, poll's value for waiting without limit,
// remains when nothing is timed.
int FakeScanner::pollTimeoutMs() const
{
    std::lock_guard lock(m_mutex);
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto &p : m_pending) {
        // A held entry has no meaningful time. Whoever releases it also writes to the wake
        // descriptor, so the loop need not look for it.
        if (p.held)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
        // The cap of one minute keeps the value within an int. A longer wait just takes several
        // rounds.
        const int ms = left < 0 ? 0 : int(std::min<long long>(left, 60000));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (m_streaming && m_streamInterval.count() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_streamDue - now).count();
        const int ms = left < 0 ? 0 : int(std::min<long long>(left, 60000));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

// Collects under the lock and sends after it. An entry that is not due yet is passed over if it is
// no line, whereas the first line that cannot go yet ends the search, so a later line never
// overtakes it. With all set, holds and times are ignored.
void FakeScanner::sendDue(bool all)
{
    std::vector<std::pair<std::string, std::string>> due;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (all || (!it->held && it->due <= now)) {
                due.emplace_back(std::move(it->text), std::move(it->payload));
                it = m_pending.erase(it);
            } else if (it->line) {
                break; // lines go out in order
            } else {
                ++it;
            }
        }
    }
    for (const auto &[text, payload] : due)
        sendCommand(text, std::string_view(payload));
    std::pair<std::string, std::string> line;
    {
        std::lock_guard lock(m_mutex);
        // At most one raw line goes out per call. A stream that has fallen behind catches up over
        // the next passes, with other work handled in between.
        if (!m_streaming || m_streamInterval.count() <= 0 || std::chrono::steady_clock::now() < m_streamDue)
            return;
        line = nextStreamLine();
        // Counted from the planned time and not from now, so small delays do not add up and slow
        // the stream.
        m_streamDue += m_streamInterval;
    }
    if (sendCommand(line.first, std::string_view(line.second)))
        ++m_rawLinesSent;
}

void FakeScanner::setInterfaceInfo(std::string args)
{
    std::lock_guard lock(m_mutex);
    m_interfaceInfo = std::move(args);
}

void FakeScanner::setParameters(const Zy::ScannerParamText &p)
{
    std::lock_guard lock(m_mutex);
    m_parameters = p.write();
}

void FakeScanner::setTestResult(int code, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_testCode = code;
    m_testText = std::move(text);
}

// Sets the data sent for a test 8. Points are taken in records of 18 bytes, and an incomplete
// record at the end is not sent.
void FakeScanner::setRawData(std::vector<uint16_t> words, std::vector<uint8_t> pointRecords)
{
    std::lock_guard lock(m_mutex);
    m_rawWords = std::move(words);
    m_rawPoints = std::move(pointRecords);
}

void FakeScanner::setNetworkProfiles(const Zy::NetworkProfilesText &n)
{
    std::lock_guard lock(m_mutex);
    m_profiles = n.write();
}

void FakeScanner::setModuleStatus(const Zy::ModuleStatusText &m)
{
    std::lock_guard lock(m_mutex);
    m_moduleStatus = m.write();
}

// Wraps text and payload in the channel's framing. False means either that the frame could not be
// built, in which case nothing was sent, or that sending failed.
bool FakeScanner::writeFrame(std::string_view text, const uint8_t *payload, size_t size)
{
    std::vector<uint8_t> frame;
    if (!Zy::ChannelFrame::encode(text, payload, size, frame))
        return false;
    return sendRaw(frame);
}

bool FakeScanner::sendCommand(std::string_view text, const std::vector<uint8_t> &payload)
{
    return writeFrame(text, payload.data(), payload.size());
}

bool FakeScanner::sendCommand(std::string_view text, std::string_view payload)
{
    return writeFrame(text, reinterpret_cast<const uint8_t *>(payload.data()), payload.size());
}

// Sends the bytes without any framing, so a test can also deliver broken or partial frames. False
// means no client or a failed send, after which part of the bytes may already be out.
bool FakeScanner::sendRaw(const std::vector<uint8_t> &bytes)
{
    // Held for the whole send, so frames from the test's thread and from the loop cannot mix, and
    // closeClient cannot close the descriptor in the middle. The order is this mutex first, then
    // m_mutex, and code that took them the other way round could deadlock.
    std::lock_guard w(m_writeMutex);
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_clientFd;
    }
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return. Without it
        // SIGPIPE would end the process. The call may take only part of the bytes, hence the loop
        // around it.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Leaves the closing to the loop, which may be polling or reading the socket just now, and waits
// until that is done. Called on the loop's own thread it would wait for itself.
void FakeScanner::dropConnection()
{
    m_dropRequested = true;
    const uint64_t v = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &v, sizeof v);
    waitForDisconnect();
}

void FakeScanner::closeClient()
{
    // Waits for a send in progress. Without it the descriptor's number could be reused while the
    // sender still writes to it.
    std::lock_guard w(m_writeMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_clientFd >= 0) {
            ::shutdown(m_clientFd, SHUT_RDWR);
            ::close(m_clientFd);
            m_clientFd = -1;
        }
    }
    // Wakes the threads in waitForDisconnect. It is harmless when there was no client, as they
    // check the descriptor again.
    m_cv.notify_all();
}

bool FakeScanner::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_clientFd >= 0;
}

// Counts connections since the object was made, not those open now. To wait for a reconnect after
// the first connection, pass 2. The check for a client also excludes one that came and has already
// gone.
bool FakeScanner::waitForConnections(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_connections.load() >= count && m_clientFd >= 0; });
}

bool FakeScanner::waitForDisconnect(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_clientFd < 0; });
}

// A command received earlier satisfies this at once. To wait for a new one, call clearReceived
// first or use waitForCommandCount.
bool FakeScanner::waitForCommand(const std::string &name, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] {
        for (const auto &r : m_received)
            if (r.name == name)
                return true;
        return false;
    });
}

bool FakeScanner::waitForCommandCount(const std::string &name, size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] {
        return size_t(std::count_if(m_received.begin(), m_received.end(),
                                    [&](const Received &r) { return r.name == name; })) >= count;
    });
}

bool FakeScanner::waitForCount(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_received.size() >= n; });
}

std::vector<Received> FakeScanner::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::vector<std::string> FakeScanner::receivedNames() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto &r : m_received)
        names.push_back(r.name);
    return names;
}

void FakeScanner::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

// Drops the commands up to and including the first whose text matches, keeping those that came
// after it. Without a match the search ends at the end and the whole record is cleared.
void FakeScanner::clearReceivedThrough(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_received.begin(), m_received.end(), [&](const Received &r) { return r.text == text; });
    m_received.erase(m_received.begin(), it == m_received.end() ? it : std::next(it));
}

std::vector<std::string> FakeScanner::errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

void FakeScanner::setModuleParameters(std::string record)
{
    std::lock_guard lock(m_mutex);
    m_moduleParameters = std::move(record);
}

void FakeScanner::setPortResponse(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_portResponse = std::move(bytes);
}

void FakeScanner::setLogFile(std::string text, bool answer)
{
    std::lock_guard lock(m_mutex);
    m_logFile = std::move(text);
    m_answerLogFile = answer;
}

// Sends a fixed number of simple raw lines on "DataOn". A stream set by setRawStream takes
// precedence, because its branch in repliesTo comes first.
void FakeScanner::setRawLinesOnDataOn(int count, uint32_t points)
{
    std::lock_guard lock(m_mutex);
    m_rawLinesOnDataOn = count;
    m_rawLinePoints = points;
}

// Works out the answers to one command and applies its effect on the simulated scanner. It holds
// m_mutex throughout, so it must not send or call a method that locks. Immediate answers are
// returned in order, later ones go to m_pending, and a command without a matching branch gets
// none.
std::vector<std::pair<std::string, std::string>> FakeScanner::repliesTo(const Received &r)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::lock_guard lock(m_mutex);
    auto withPayload = [&](const std::string &name, const std::string &payload) {
        out.emplace_back(name + " (" + std::to_string(payload.size()) + ";)", payload);
    };
    // Answers after the test's parameter delay (held while it is negative).
    auto paramReply = [&](std::string text, std::string payload) {
        if (m_paramDelay.count() == 0)
            out.emplace_back(std::move(text), std::move(payload));
        else
            m_pending.push_back({std::chrono::steady_clock::now() + m_paramDelay, m_paramDelay.count() < 0,
                                 std::move(text), std::move(payload)});
    };
    if (r.name == "RequestParam") {
        paramReply("Parameter (" + std::to_string(m_parameters.size()) + ";)", m_parameters);
    } else if (r.name == "RequestNetworkProfiles") {
        withPayload("NetworkProfiles", m_profiles);
    } else if (r.name == "Test" && r.args.rfind("(4;", 0) == 0 && !m_connectionTested) {
        // the connection's first test 4 is its connection test; a later one
        // is the user's self test, answered as the other tests below
        m_connectionTested = true;
        out.emplace_back("ConnectionEstablished ()", "");
        withPayload("ModuleStatus", m_moduleStatus);
        if (m_connectionDelay.count() > 0) {
            // Both answers get the same due time and keep their order. The returned list is
            // emptied so that they are not sent twice.
            const auto due = std::chrono::steady_clock::now() + m_connectionDelay;
            for (auto &[text, payload] : out)
                m_pending.push_back({due, false, std::move(text), std::move(payload)});
            out.clear();
        }
    } else if (r.name == "Test" && r.args.rfind("(8;", 0) == 0) {
        // A raw-data transfer: sections of data, then the end.
        std::string words;
        // Each word goes out low byte first, so 0x1234 becomes 0x34 and then 0x12.
        for (uint16_t w : m_rawWords) {
            words += char(w & 0xFF);
            words += char(w >> 8);
        }
        out.emplace_back("ScanRawDataSection (" + std::to_string(m_rawWords.size()) + ";1;)", "");
        out.emplace_back("ScanRawData (" + std::to_string(m_rawWords.size()) + ";0;0;)", words);
        // The division drops an incomplete record: 40 bytes give 2 points and a payload of 36
        // bytes.
        const size_t points = m_rawPoints.size() / 18;
        out.emplace_back("ScanRawDataSection (" + std::to_string(points) + ";3;)", "");
        out.emplace_back("ScanPtData (" + std::to_string(points) + ";0;0;)",
                         std::string(m_rawPoints.begin(), m_rawPoints.begin() + std::ptrdiff_t(points * 18)));
        // The request's text: "<points> <words> <lines>".
        long long limits[3] = {0, 0, 0};
        if (const size_t quote = r.args.find('"'); quote != std::string::npos)
            std::sscanf(r.args.c_str() + quote + 1, "%lld %lld %lld", &limits[0], &limits[1], &limits[2]);
        // The third number of the request decides how many line entries are sent. It stays 0 if
        // the text has no quote or fewer numbers, and the clamp keeps a huge request from building
        // a huge reply.
        const int lines = int(std::clamp<long long>(limits[2], 0, MaxTransferLines));
        if (lines > 0) {
            std::string numbers, counts;
            for (int k = 1; k <= lines; ++k) {
                for (int shift = 0; shift < 32; shift += 8) {
                    numbers += char((uint32_t(k) >> shift) & 0xFF);
                    counts += char((uint32_t(1000 + k) >> shift) & 0xFF);
                }
            }
            out.emplace_back("ScanRawDataSection (" + std::to_string(lines) + ";2;)", "");
            out.emplace_back("ScanIntData (" + std::to_string(lines) + ";0;0;)", numbers + counts);
        }
        out.emplace_back("ReadDataDone (0;0;0;0;)", "");
    } else if (r.name == "Test") {
        int n = 0;
        Zy::ArgReader(r.args).readInt(n);
        std::string result =
            "TestResult (" + std::to_string(n) + ";" + std::to_string(m_testCode) + ";\"" + m_testText + "\";)";
        if (m_testDelay.count() == 0)
            out.emplace_back(std::move(result), "");
        else
            m_pending.push_back({std::chrono::steady_clock::now() + m_testDelay, m_testDelay.count() < 0,
                                 std::move(result)});
    } else if (r.name == "Parameter") {
        // "Parameter (<parameters>;<use instruction>;)": the payload holds the
        // parameter record, then the instruction on how to use it; only the
        // record becomes the scanner's set. A length beyond the payload
        // leaves the set as it was.
        int64_t length = -1;
        Zy::ArgReader(r.args).readInt64(length);
        // The sign is checked before the cast, which would turn a negative length into a very
        // large one.
        if (length >= 0 && uint64_t(length) <= r.payload.size())
            m_parameters.assign(r.payload.begin(), r.payload.begin() + std::ptrdiff_t(length));
        else
            m_errors.push_back("Parameter: record length " + std::to_string(length) + " beyond the payload of " +
                               std::to_string(r.payload.size()) + " bytes");
        paramReply("ParamAcknowledged ()", "");
    } else if (r.name == "CalibData") {
        out.emplace_back("CalibAcknowledged ()", "");
    } else if (r.name == "NetworkProfiles") {
        m_profiles.assign(r.payload.begin(), r.payload.end());
        withPayload("NetworkProfiles", m_profiles);
    } else if (r.name == "InclinationCaptureStart" && m_hasScene) {
        // Remembered until "ScanStart2", where queueScanLines sends the small scan announced here.
        m_capturing = true;
        ScanScene small = m_scene;
        small.columns = 4;
        small.rows = 4;
        out.push_back(scanToStartOf(small, captureParameters()));
    } else if (r.name == "InclinationCaptureStart") {
        out.emplace_back("InclinometerData (0;0;1;0;0;1;0.01;-0.02;45;)", "");
    } else if (r.name == "InclinometerMeasure") {
        // Each measurement turns the scanner by another 0.3 radians, so successive ones read 0,
        // 0.3, 0.6 and so on.
        const double h = 0.3 * m_measureStep++;
        const std::array<double, 3> reading = readingAt(h);
        const std::array<double, 3> up = m_scene.upInScanner();
        Zy::String text(u"InclinometerData (0;0;1;");
        text << up[0] << u";" << up[1] << u";" << up[2] << u";" << reading[0] << u";" << reading[1] << u";" << h
             << u";)";
        out.emplace_back(text.toUtf8(), "");
    } else if (r.name == "InclinometerCalib") {
        std::vector<std::array<double, 3>> turn;
        for (int k = 0; k < ReadingsPerTurn; ++k) {
            const std::array<double, 3> reading = readingAt(2 * 3.141592653589793 * k / ReadingsPerTurn);
            turn.push_back(reading);
            Zy::String text(u"InclinometerCalibProgress (");
            // Progress counts finished readings, so the last message says 1. The cast makes the
            // division a fractional one.
            text << double(k + 1) / ReadingsPerTurn << u";" << reading[0] << u";" << reading[1] << u";" << reading[2]
                 << u";)";
            out.emplace_back(text.toUtf8(), "");
        }
        auto base = Zy::ScannerParamText::parse(m_parameters);
        Zy::ScannerParamText p = base ? *base : Zy::ScannerParamText {};
        // The calibration leaves its result in the scanner's set, where the program finds it with
        // its next "RequestParam".
        p.set(0, 1, m_sensor.baseAngle);
        p.set(0, 2, readingList(turn));
        m_parameters = p.write();
    } else if ((r.name == "ScanStart" || r.name == "ScanStartWithColor") && m_hasScene) {
        // a colour scan is announced and recorded as any other
        if (++m_scansStarted >= m_storedOnScannerFrom && m_storedOnScannerFrom > 0)
            m_scene.storedOnScanner = true;
        if (m_scene.storedOnScanner)
            out.emplace_back("LocalScanStart (\"LocalScan\";" + std::to_string(m_scene.linesSent()) + ";)", "");
        // A scanner still stopping (its stop report held) answers the next
        // start after the report.
        const bool stopping = !m_scene.storedOnScanner &&
                              std::any_of(m_pending.begin(), m_pending.end(), [](const Pending &p) { return p.held && !p.line; });
        auto [text, payload] = scanToStartOf(m_scene, m_parameters);
        if (stopping)
            m_pending.push_back({std::chrono::steady_clock::now(), true, std::move(text), std::move(payload), false});
        else
            out.emplace_back(std::move(text), std::move(payload));
        // A scan kept on the scanner starts recording right away. Any other waits for
        // "ScanStart2", and m_announced notes that it has been offered.
        if (m_scene.storedOnScanner)
            queueLocalProgress();
        else
            m_announced = true;
    } else if (r.name == "ScanStart2" && m_hasScene) {
        m_announced = false;
        queueScanLines();
    } else if (r.name == "ScanStop" && m_hasScene) {
        // the lines not sent yet are not sent; the scan ends as stopped
        const bool recording = std::any_of(m_pending.begin(), m_pending.end(), [](const Pending &p) { return p.line; });
        std::erase_if(m_pending, [](const Pending &p) { return p.line; });
        // Entries marked as lines show that a scan was under way, so the full stop report follows.
        // With neither such entries nor an announced scan, "ScanStop" gets no answer.
        if (recording)
            queueStop(std::chrono::steady_clock::now(), m_stopReportHeld);
        else if (m_announced) // refused before it began: it ends without data
            out.emplace_back("ScanStopped ()", "");
        m_announced = false;
    } else if (r.name == "RequestModuleParam" && !m_moduleParameters.empty()) {
        withPayload("ModuleParameter", m_moduleParameters);
    } else if (r.name == "ComCtrl" && !m_portResponse.empty()) {
        int port = 0;
        Zy::ArgReader(r.args).readInt(port);
        out.emplace_back("ComResponse (" + std::to_string(port) + ";" + std::to_string(m_portResponse.size()) + ";)",
                         m_portResponse);
    } else if (r.name == "RequestLogFile" && m_answerLogFile) {
        withPayload("LogFile", m_logFile);
    } else if (r.name == "SetAngles") {
        out.emplace_back("AngleData " + r.args, "");
    } else if (r.name == "DataOn" && m_streamPoints > 0) {
        // The definition comes first in the list, so it reaches the program before the raw lines
        // that need it.
        out.emplace_back(rawRangeDefinition(), "");
        m_streaming = true;
        m_streamDue = std::chrono::steady_clock::now();
        if (m_streamInterval.count() > 0)
            m_streamDue += m_streamInterval;
        if (m_streamInterval.count() >= 0) {
            out.push_back(nextStreamLine());
            ++m_rawLinesSent;
        }
    } else if (r.name == "DataOff") {
        m_streaming = false;
    } else if (r.name == "DataOn" && m_rawLinesOnDataOn > 0) {
        for (int i = 0; i < m_rawLinesOnDataOn; ++i)
            out.push_back(rawScanLineFrame(i, m_rawLinePoints));
    } else if (r.name == "RequestDigitalCameraStatus") {
        withPayload("DigitalCameraStatus", m_cameraStatus.write());
    } else if (r.name == "RequestDigitalCameraPicture" && r.args.find('1') != std::string::npos) {
        // made when first asked for: the image plug-ins need the application object
        if (m_picture.empty())
            m_picture = sampleJpeg();
        out.push_back(cameraPictureFrame(m_pictureDescription, m_picture));
    } else if (r.name == "WriteDigitalCameraProperties") {
        // the written values, by decimal property code, replace the camera's
        if (auto written = Zy::RecordText::parse(std::string_view(reinterpret_cast<const char *>(r.payload.data()),
                                                                  r.payload.size()))) {
            for (const auto &[key, value] : written->entries) {
                int code = -1;
                Zy::ArgReader(key).readInt(code);
                // Keys are decimal, so "20481" sets the property 0x5001. Keys outside 16 bits and
                // values that are lists are passed over.
                if (code >= 0 && code <= 0xFFFF && !value.isList())
                    m_cameraStatus.values[code] = value.toText();
            }
        }
    } else if (r.name == "GPSMeasure") {
        out.emplace_back("GPSData ($GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47)", "");
    }
    return out;
}

// Resets what belongs to a single connection, so the next test 4 is again taken as the connection
// test and no stream runs on from before. The descriptor must already be set, since the interface
// information is sent from here.
void FakeScanner::onConnected()
{
    std::string info;
    {
        // under the lock: a waiter between its check and its wait would miss the wake-up
        std::lock_guard lock(m_mutex);
        ++m_connections;
        m_connectionTested = false;
        info = m_interfaceInfo;
        m_streaming = false;
        m_rawLinesSent = 0;
    }
    m_cv.notify_all();
    // Sent after the lock is gone, on the scanner's own initiative. Without interface information,
    // or when silent, the program hears nothing until it asks.
    if (!info.empty() && !m_silent)
        sendCommand("InterfaceInfo " + info);
}

// Handles one kind of event per round: wake-ups first, then a new client, then data. What is left
// over is reported again by the next poll, so nothing is lost by going round early.
void FakeScanner::loop()
{
    Zy::FrameDecoder decoder;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        int client;
        {
            std::lock_guard lock(m_mutex);
            client = m_clientFd;
        }
        // poll ignores negative descriptors, so the slot of the listening socket can stay here
        // after dial or a shutdown, when there is none.
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {client, POLLIN, 0}};
        const int ready = ::poll(fds, client >= 0 ? 3 : 2, pollTimeoutMs());
        // Runs after each poll whatever the outcome, because a timeout means something may be due
        // and a wake-up may mean something was released.
        sendDue(false);
        if (ready <= 0)
            continue;
        if (fds[0].revents) {
            uint64_t v = 0;
            // Reading sets the counter back to zero. Otherwise the descriptor would stay readable
            // and poll would return at once each time.
            [[maybe_unused]] auto n = ::read(m_wakeFd, &v, sizeof v);
            if (m_stopping)
                return;
            if (m_dropRequested.exchange(false))
                closeClient();
            continue;
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The connection is accepted and closed at once, so the program sees it open and then
            // end. A client already connected is not disturbed.
            if (m_refuse) {
                ::close(fd);
                continue;
            }
            // One client at a time: a new one replaces the old.
            closeClient();
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard lock(m_mutex);
                m_clientFd = fd;
            }
            // A fresh decoder, since bytes of a half-received frame from the old client would
            // spoil the first frame of the new one.
            decoder = Zy::FrameDecoder();
            onConnected();
            continue;
        }
        if (client < 0 || !fds[2].revents)
            continue;
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed its side, and a negative value is an error. Both end the
        // connection here.
        if (n <= 0) {
            closeClient();
            continue;
        }
        std::vector<Zy::FrameDecoder::Item> items;
        const auto status = decoder.feed(buffer.data(), size_t(n), items);
        // One read can bring several frames, or only a part of one, which the decoder keeps for
        // the next read.
        for (auto &item : items) {
            if (!item.rejected.empty()) {
                std::lock_guard lock(m_mutex);
                m_errors.push_back(item.rejected);
                continue;
            }
            Received r {item.message.text, item.line.name, item.line.args, std::move(item.message.payload)};
            // The answers (and the held ones) are made before a waiter hears
            // of the command, so a release right after the wait finds them.
            std::vector<std::pair<std::string, std::string>> replies;
            // Without automatic replies, or when silent, the command is still recorded below, but
            // it neither gets an answer nor changes the scanner's state.
            if (m_autoReply && !m_silent)
                replies = repliesTo(r);
            // Runs on the loop's thread with m_mutex free. An observer that waits for another
            // command would block the reading that has to deliver it.
            if (m_commandObserver)
                m_commandObserver(r);
            {
                std::lock_guard lock(m_mutex);
                m_received.push_back(r);
                // Counted in the same locked step that records the command, so releaseRawLines,
                // called by a waiter that has just seen it, knows that replies are still on their
                // way.
                if (!replies.empty())
                    ++m_repliesPending;
            }
            m_cv.notify_all();
            for (const auto &[text, payload] : replies)
                sendCommand(text, std::string_view(payload));
            if (!replies.empty()) {
                {
                    std::lock_guard lock(m_mutex);
                    --m_repliesPending;
                }
                m_cv.notify_all();
            }
            // The scanner goes down: its connection ends.
            if (r.name == "Shutdown") {
                closeClient();
                std::function<void()> leave;
                {
                    std::lock_guard lock(m_mutex);
                    leave = m_leaveNetwork;
                }
                if (leave) {
                    ::close(m_listenFd);
                    // Set to -1 so that poll skips the slot and stop does not close the descriptor
                    // again.
                    m_listenFd = -1;
                    leave();
                }
                // Commands that came in the same read after "Shutdown" are dropped, as the
                // connection is gone.
                break;
            }
        }
        // The decoder cannot go on after such an error, so its message is kept for errors() and
        // the client is disconnected. The loop itself goes on.
        if (status == Zy::FrameDecoder::Status::Fatal) {
            {
                std::lock_guard lock(m_mutex);
                m_errors.push_back(decoder.error());
            }
            closeClient();
        }
    }
}

} // namespace fake_scanner
