#pragma once
// A scanner peer for tests and demos: listens on 127.0.0.1 like the scanner,
// speaks the channel framing, answers the requests a plug-in sends at the
// start of a connection and on demand, and lets a test send any frame or raw
// bytes and drop the connection.
#include "FakeScene.h"

#include <zylib/channel/ChannelRecords.h>
#include <zylib/scan/ScanLine.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fake_scanner {

using namespace std::chrono_literals;

struct Received {
    std::string text; // whole command text
    std::string name;
    std::string args;
    std::vector<uint8_t> payload;
};

class FakeScanner {
public:
    FakeScanner();
    ~FakeScanner();
    FakeScanner(const FakeScanner &) = delete;
    FakeScanner &operator=(const FakeScanner &) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves one connection
    // at a time on its own thread.
    bool listen(int port = 0);
    // Connects out to 127.0.0.1:port (a plug-in that takes scanners'
    // connections) and serves that one connection; no listening.
    bool dial(int port);
    int port() const { return m_port; }
    void stop();

    // --- behaviour ---
    // Argument text of the "InterfaceInfo" sent on each new connection;
    // empty sends none.
    void setInterfaceInfo(std::string args);
    void setAutoReply(bool on) { m_autoReply = on; }
    void setParameters(const Zyv4m8p0i23502t0::ScannerParamText &p);
    void setNetworkProfiles(const Zyv4m8p0i23502t0::NetworkProfilesText &n);
    void setModuleStatus(const Zyv4m8p0i23502t0::ModuleStatusText &m);
    // Closes each new connection right after accepting it.
    void setRefuseConnections(bool on) { m_refuse = on; }
    // A hung scanner: keeps the connection (and new ones) open and reads what
    // arrives, but sends nothing, not even its greeting.
    void setSilent(bool on) { m_silent = on; }
    // The answer to a test other than 8 and the connection's first test 4
    // (its connection test; a later test 4 is the self test):
    // "TestResult (<n>;<code>;"<text>";)".
    void setTestResult(int code, std::string text);
    // The test result goes out this long after the test command (0: at
    // once); a negative delay holds it until releaseTestResults.
    void setTestResultDelay(std::chrono::milliseconds delay);
    void releaseTestResults() { releaseHeldReplies(); }
    size_t heldTestResults() const;
    // The answers to "RequestParam" ("Parameter") and to "Parameter"
    // ("ParamAcknowledged") go out this long after the request (0: at once;
    // negative: held until releaseHeldReplies).
    void setParamReplyDelay(std::chrono::milliseconds delay);
    // The answers to the connection's first test 4 ("ConnectionEstablished",
    // "ModuleStatus") go out this long after it (0: at once): a scanner slow
    // to confirm the connection.
    void setConnectionReplyDelay(std::chrono::milliseconds delay);
    // Sends every held answer (test results and parameter answers).
    void releaseHeldReplies();
    // A "Parameter" the client sends becomes the set the scanner answers with.
    std::string parameters() const;
    // The scanner's own change of its parameters: an unasked "Parameter".
    bool sendParameters();
    // After "Shutdown" the scanner leaves the network: it stops listening and
    // calls `leave` (e.g. takeLoopbackDown inside a private network
    // namespace). Without it only the connection ends.
    void setLeaveNetworkOnShutdown(std::function<void()> leave);
    // Called on the connection's thread with each command as it arrives
    // (before its answers go out); set before listening.
    void setCommandObserver(std::function<void(const Received &)> observer) { m_commandObserver = std::move(observer); }
    // The raw data a transfer (test 8) sends before "ReadDataDone": a FIFO
    // section of these words, then a scan-point section of these
    // 18-byte records, then (when the request asks for scan lines) a
    // scan-line count section of that many lines (at most MaxTransferLines):
    // line k (1-based) with 1000 + k points.
    void setRawData(std::vector<uint16_t> words, std::vector<uint8_t> pointRecords);
    static constexpr int MaxTransferLines = 1000;

    // --- replies read by request listeners ---
    // "RequestModuleParam (<module>;<slot>;)" is answered with
    // "ModuleParameter (<n>;)" and this record text (empty: no answer).
    void setModuleParameters(std::string record);
    // "ComCtrl (<port>;"<command>";"<expected>";<time-out>;)" is answered with
    // "ComResponse (<port>;<n>;)" and these bytes (empty: no answer).
    void setPortResponse(std::string bytes);
    // "RequestLogFile ()" is answered with "LogFile (<n>;)" and this text
    // (no answer while `answer` is false).
    void setLogFile(std::string text, bool answer = true);
    // "SetAngles (<h>;<v>;)" is answered with "AngleData (<h>;<v>;)".
    // "DataOn ()" is answered with this many raw scan lines of `points`
    // points each (numbered from 0).
    void setRawLinesOnDataOn(int count, uint32_t points);
    // Raw-data mode: "DataOn ()" is answered with "ScannerRangeDef" (the
    // tables of rawRangeDefinition) and then raw lines of `points` points of
    // one mirror turn in a room (mirrorTurnLine), the first at once and one
    // every `interval` until "DataOff ()"; a negative interval holds every
    // line until releaseRawLines. Points 0 switches the mode off.
    void setRawStream(uint32_t points, std::chrono::milliseconds interval);
    // Sends `count` lines of the held stream now (only while data is on).
    void releaseRawLines(int count);
    // Raw lines sent since the connection began.
    int rawLinesSent() const { return m_rawLinesSent.load(); }
    // The scanner's modulation frequencies (Hz) and phase factors.
    static constexpr double RawFrequencies[5] = {125000000.0, 15625000.0, 1953125.0, 244140.625, 30517.578125};
    static constexpr double RawFactors[5] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    // "ScannerRangeDef (...)": frequencies twice, then the factors twice.
    static std::string rawRangeDefinition();
    // Line `number` of the raw stream: the distance (0.1 mm) along the
    // mirror angle -pi/2 + 2 pi i / points to the walls of a 10 m x 8 m
    // room (scanner 4 m from the left wall, 3 m from the near one), the
    // reflectance 1000 + 400 cos(3 angle) + number, the phase words the
    // distance modulo each ambiguity range in units of factor x 0.1 mm, the
    // reference phases 1000 + j.
    static Zyv4m8p0i23502t0::RawScanLine mirrorTurnLine(int number, uint32_t points);

    // --- camera ---
    // "RequestDigitalCameraStatus ()" is answered with
    // "DigitalCameraStatus (<n>;)" and this record (default: a Nikon D70
    // with the recommended settings); "WriteDigitalCameraProperties (<n>;)"
    // applies the written values (decimal property codes) to it.
    void setCameraStatus(const Zyv4m8p0i23502t0::PTPDeviceStatusText &status);
    Zyv4m8p0i23502t0::PTPDeviceStatusText cameraStatus() const;
    // "RequestDigitalCameraPicture (1)" is answered with
    // "CameraPicture (<d>;<n>;)" and one byte, the description and the picture
    // (by default sampleJpeg(), made when first asked for).
    void setCameraPicture(std::string description, std::string jpeg);
    // "CameraPicture" now, as the camera sends it after a scan.
    bool sendCameraPicture(const std::string &description, const std::string &jpeg);
    // "QueryCameraRun (<value>)", or "QueryCameraRun ()" for a negative value.
    bool sendCameraQuery(int value);

    // --- scans ---
    // "ScanStart ()" is answered with "ScanToStart" and the scene's
    // parameters; "ScanStart2 ()" with "ScanStarted" and one "ScanLine" per
    // line of the scene, one every `lineInterval` (0: at once; negative:
    // each held until releaseLines).
    void setScanScene(const ScanScene &scene, std::chrono::milliseconds lineInterval = 0ms);
    // Sends the next `count` held lines (all: -1).
    void releaseLines(int count = -1);
    size_t heldLines() const;
    // A scanner that takes a moment to stop: the end of a scan stopped by
    // "ScanStop" ("InformScanCompleted (0;0;)", "ScanStopped ()") is held
    // until releaseHeldReplies; the answer to a "ScanStart" heard meanwhile
    // goes out after it.
    void setStopReportHeld(bool on);
    // The scans started from the `n`-th "ScanStart" on (1: every scan; 0:
    // as the scene says) are kept on the scanner (ScanScene::storedOnScanner).
    void setStoredOnScannerFrom(int n);
    // "RawScanLine (<number>;<points>;<bytes>;)" with a deterministic raw line.
    bool sendRawScanLine(int number, uint32_t points);
    // The "ScanToStart" text and payload the scene starts with.
    std::pair<std::string, std::string> scanToStart() const;

    // --- inclinometer ---
    // The sensor's error: its axes turned by `baseAngle` against the
    // scanner's horizontal zero, its reading per radian of tilt (`gain`) and
    // its reading of a leveled scanner (docs/inclinometer.md has the model).
    struct InclinometerSensor {
        double baseAngle = 0, gain = 1, zeroX = 0, zeroY = 0;
    };
    // With a scene, "InclinationCaptureStart ()" records a capture: a small
    // scan whose parameters carry a full turn of readings of the scene's
    // mounting (main record value 60); "InclinometerMeasure ()" answers
    // "InclinometerData" at the next of its horizontal angles; and
    // "InclinometerCalib" reports "InclinometerCalibProgress" per reading
    // and puts the turn into its parameters (values 1 and 2 of the main
    // record), which the next "RequestParam" returns.
    void setInclinometer(const InclinometerSensor &sensor);
    static constexpr int CaptureDataToken = 60;
    static constexpr int ReadingsPerTurn = 24;
    // The readings (x, y, horizontal angle) of a full turn now.
    std::vector<std::array<double, 3>> inclinometerTurn() const;

    // --- scripting ---
    bool sendCommand(std::string_view text, const std::vector<uint8_t> &payload = {});
    bool sendCommand(std::string_view text, std::string_view payload);
    bool sendRaw(const std::vector<uint8_t> &bytes);
    void dropConnection();

    bool isConnected() const;
    int connectionCount() const { return m_connections.load(); }
    bool waitForConnections(int count, std::chrono::milliseconds timeout = 5s) const;
    bool waitForDisconnect(std::chrono::milliseconds timeout = 5s) const;
    // Waits until a command of that name has arrived (counting from the start
    // or the last clearReceived).
    bool waitForCommand(const std::string &name, std::chrono::milliseconds timeout = 5s) const;
    bool waitForCount(size_t n, std::chrono::milliseconds timeout = 5s) const;
    // Waits until `count` commands of that name have arrived.
    bool waitForCommandCount(const std::string &name, size_t count, std::chrono::milliseconds timeout = 5s) const;
    std::vector<Received> received() const;
    std::vector<std::string> receivedNames() const;
    void clearReceived();
    // Drops what arrived up to and including the first text equal to `text`;
    // what came after it stays (everything goes when it never came).
    void clearReceivedThrough(const std::string &text);
    // Errors seen in what the client sent (malformed frames).
    std::vector<std::string> errors() const;

    // The replies the scanner gives to a received command (used by the
    // automatic answers; public so tests can see the exact bytes).
    std::vector<std::pair<std::string, std::string>> repliesTo(const Received &r);

private:
    void loop();
    void closeClient();
    void sendDue(bool all);
    int pollTimeoutMs() const;
    void onConnected();
    bool writeFrame(std::string_view text, const uint8_t *payload, size_t size);

    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    int m_clientFd = -1;
    std::mutex m_writeMutex;
    int m_repliesPending = 0; // commands heard whose replies are still being sent (m_mutex)
    std::vector<Received> m_received;
    std::vector<std::string> m_errors;
    std::atomic<int> m_connections {0};
    std::atomic<bool> m_autoReply {true};
    std::atomic<bool> m_refuse {false};
    std::atomic<bool> m_dropRequested {false};
    std::atomic<bool> m_silent {false};
    std::atomic<bool> m_stopping {false}; // the loop ends at its next wake-up
    struct Pending {
        std::chrono::steady_clock::time_point due;
        bool held;
        std::string text;
        std::string payload = {};
        bool line = false;
    };
    void queueScanLines();
    void queueLocalProgress();
    // "InformScanCompleted (0;0;)" and "ScanStopped ()" after what is queued
    // (held: until releaseHeldReplies).
    void queueStop(std::chrono::steady_clock::time_point due, bool held = false);
    ScanScene m_scene;
    bool m_hasScene = false;
    bool m_stopReportHeld = false;
    int m_storedOnScannerFrom = 0;
    int m_scansStarted = 0;
    bool m_capturing = false; // the next "ScanStart2" records a capture
    bool m_announced = false; // "ScanToStart" sent, no "ScanStart2" yet
    bool m_connectionTested = false; // the connection's test 4 answered
    InclinometerSensor m_sensor;
    int m_measureStep = 0;
    std::array<double, 3> readingAt(double h) const;
    std::string captureParameters() const;
    std::chrono::milliseconds m_lineInterval {0};
    std::vector<Pending> m_pending;
    std::chrono::milliseconds m_testDelay {0};
    std::chrono::milliseconds m_paramDelay {0};
    std::chrono::milliseconds m_connectionDelay {0};
    std::function<void()> m_leaveNetwork;
    std::function<void(const Received &)> m_commandObserver;
    int m_testCode = 0;
    std::string m_testText;
    std::vector<uint16_t> m_rawWords {0x8001, 12, 34, 0x8002, 56};
    std::vector<uint8_t> m_rawPoints;

    std::string m_moduleParameters;
    std::string m_portResponse;
    std::string m_logFile;
    bool m_answerLogFile = false;
    int m_rawLinesOnDataOn = 0;
    uint32_t m_rawLinePoints = 0;
    uint32_t m_streamPoints = 0;
    std::chrono::milliseconds m_streamInterval {0};
    bool m_streaming = false;
    int m_streamNumber = 0;
    std::chrono::steady_clock::time_point m_streamDue;
    std::atomic<int> m_rawLinesSent {0};
    // The next stream line's frame (under m_mutex).
    std::pair<std::string, std::string> nextStreamLine();

    Zyv4m8p0i23502t0::PTPDeviceStatusText m_cameraStatus;
    std::string m_pictureDescription = "Picture 1";
    std::string m_picture;

    std::string m_interfaceInfo = "(1.6.2;3.1.0;)";
    std::string m_parameters;
    std::string m_profiles;
    std::string m_moduleStatus;
};

// Takes the loopback interface down: the whole network of a private network
// namespace goes, as a scanner that powers off. False with `error` set when
// not permitted (outside such a namespace).
bool takeLoopbackDown(std::string *error = nullptr);
// Brings it up (a new private network namespace starts with it down).
bool bringLoopbackUp(std::string *error = nullptr);

// The defaults the fake scanner answers with.
Zyv4m8p0i23502t0::ScannerParamText defaultParameters();
Zyv4m8p0i23502t0::NetworkProfilesText defaultNetworkProfiles();
Zyv4m8p0i23502t0::ModuleStatusText defaultModuleStatus();
// A Nikon D70 whose settings are the recommended ones.
Zyv4m8p0i23502t0::PTPDeviceStatusText defaultCameraStatus();
// A small real JPEG image (width x height, a colour gradient); needs the
// process's application object (the image plug-ins).
std::string sampleJpeg(int width = 64, int height = 48);

} // namespace fake_scanner
