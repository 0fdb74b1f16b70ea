// fake-scanner: a scanner peer on 127.0.0.1 for demos and manual tests.
#include "FakeScanner.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns the command line into settings for one scanner peer on the loopback address, then lets
// signals drive it until it is told to quit. Options are checked in full before anything is set
// up, so a bad argument ends the process with status 2 and no port opened. The signals are blocked
// next, then the scanner is configured, and only then does it listen; a failure there gives status
// 1. From that point the main thread just waits: SIGUSR1 triggers an action and waits again, while
// SIGINT or SIGTERM leaves the loop, stops the scanner and returns 0.
int main(int argc, char **argv)
{
    int port = 8765;
    bool silent = false;
    bool leaveNetwork = false;
    bool printCommands = false;
    // Numeric options are held as long, the type strtol returns, so that the range checks see the
    // whole value before it is narrowed to int or uint32_t.
    long testDelay = 0;
    long connectionDelay = 0;
    // Zero points means no raw stream is set up, so an interval given without a point count has no
    // effect.
    long rawPoints = 0, rawInterval = 1000;
    // Milliseconds per line. The default scene sends 360 lines in column mode 2, so a scan takes
    // about 3.6 seconds at 10 ms; modes 0 and 3 pack two half-lines into each line and send 180,
    // about 1.8 seconds.
    long lineInterval = 10;
    long columnMode = 2;
    bool holdStopReport = false;
    // Zero stands for "not asked for". The option itself accepts only 1 and up, so the two cannot
    // be confused.
    long storedFrom = 0;
    long largeFrameMb = 0;
    // An option with a value moves i on to that value itself, and the loop's own increment then
    // steps past it. When an option is repeated, the last value wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0) {
            silent = true;
            continue;
        }
        if (std::strcmp(argv[i], "--print-commands") == 0) {
            printCommands = true;
            continue;
        }
        if (std::strcmp(argv[i], "--hold-stop-report") == 0) {
            holdStopReport = true;
            continue;
        }
        // The test for a following argument is part of the match: an option given last without its
        // value matches no branch and ends in the usage text.
        if (std::strcmp(argv[i], "--stored-on-scanner-from") == 0 && i + 1 < argc) {
            char *end = nullptr;
            storedFrom = std::strtol(argv[++i], &end, 10);
            // A character left after the number makes *end nonzero, so "12x" is refused. A number
            // too large for long comes back from strtol as the largest long, which the upper bound
            // then refuses.
            if (!end || *end || storedFrom < 1 || storedFrom > 1000000) {
                std::fprintf(stderr, "fake-scanner: invalid scan number \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--leave-network-on-shutdown") == 0) {
            leaveNetwork = true;
            continue;
        }
        if (std::strcmp(argv[i], "--test-delay") == 0 && i + 1 < argc) {
            char *end = nullptr;
            testDelay = std::strtol(argv[++i], &end, 10);
            if (!end || *end || testDelay < 0 || testDelay > 600000) {
                std::fprintf(stderr, "fake-scanner: invalid test delay \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--connection-delay") == 0 && i + 1 < argc) {
            char *end = nullptr;
            connectionDelay = std::strtol(argv[++i], &end, 10);
            if (!end || *end || connectionDelay < 0 || connectionDelay > 600000) {
                std::fprintf(stderr, "fake-scanner: invalid connection delay \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--line-interval") == 0 && i + 1 < argc) {
            char *end = nullptr;
            lineInterval = std::strtol(argv[++i], &end, 10);
            // Zero is allowed here, unlike for the raw interval, which must be at least 1.
            if (!end || *end || lineInterval < 0 || lineInterval > 60000) {
                std::fprintf(stderr, "fake-scanner: invalid line interval \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--large-frame") == 0 && i + 1 < argc) {
            char *end = nullptr;
            largeFrameMb = std::strtol(argv[++i], &end, 10);
            // At least 1, because zero is the value that turns the large frame off in the signal
            // loop below.
            if (!end || *end || largeFrameMb < 1 || largeFrameMb > 64) {
                std::fprintf(stderr, "fake-scanner: invalid frame size \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if (std::strcmp(argv[i], "--column-mode") == 0 && i + 1 < argc) {
            char *end = nullptr;
            columnMode = std::strtol(argv[++i], &end, 10);
            if (!end || *end || columnMode < 0 || columnMode > 3) {
                std::fprintf(stderr, "fake-scanner: invalid column mode \"%s\"\n", argv[i]);
                return 2;
            }
            continue;
        }
        if ((std::strcmp(argv[i], "--raw-stream") == 0 || std::strcmp(argv[i], "--raw-interval") == 0) &&
            i + 1 < argc) {
            // Which of the two options this is must be noted before ++i moves argv[i] on to the
            // value; the limit, the error text and the variable assigned all depend on it.
            const bool points = std::strcmp(argv[i], "--raw-stream") == 0;
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v < 1 || v > (points ? 1000000 : 600000)) {
                std::fprintf(stderr, "fake-scanner: invalid %s \"%s\"\n", points ? "point count" : "interval", argv[i]);
                return 2;
            }
            (points ? rawPoints : rawInterval) = v;
            continue;
        }
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end || p < 0 || p > 65535) {
                std::fprintf(stderr, "fake-scanner: invalid port \"%s\"\n", argv[i]);
                return 2;
            }
            port = int(p);
        } else {
            // Reached by an unknown argument and by a known option whose value is missing.
            std::fprintf(stderr, "usage: fake-scanner [--port N] [--silent] [--print-commands] [--test-delay MS] [--connection-delay MS]\n"
                                 "       [--leave-network-on-shutdown] [--raw-stream POINTS [--raw-interval MS]] [--line-interval MS] [--column-mode M]\n"
                                 "       [--hold-stop-report] [--stored-on-scanner-from N] [--large-frame MB]\n"
                                 "       (default 8765, 0 takes a free port; listens on 127.0.0.1 and prints its port;\n"
                                 "       --silent: accepts connections but never answers, like a hung scanner;\n"
                                 "       --print-commands: prints each command heard, \"fake-scanner: heard <command>\";\n"
                                 "       --test-delay: a test's result comes MS milliseconds after the test command;\n"
                                 "       --connection-delay: the connection is confirmed (\"ConnectionEstablished ()\")\n"
                                 "       MS milliseconds after the client's connection test;\n"
                                 "       --leave-network-on-shutdown: after \"Shutdown\" takes the loopback interface down,\n"
                                 "       as a scanner powering off; only inside a private network namespace, unshare -rn;\n"
                                 "       --raw-stream: \"DataOn ()\" starts raw lines of POINTS points, one every MS\n"
                                 "       milliseconds (default 1000), until \"DataOff ()\";\n"
                                 "       --line-interval: a scan of the demo room sends a line every MS milliseconds\n"
                                 "       (default 10);\n"
                                 "       --column-mode: the demo room's lines in column mode M (2 full lines from the top\n"
                                 "       down, default; 1 from the bottom up; 0 and 3 two half-lines a line);\n"
                                 "       --hold-stop-report: the end of a scan stopped by \"ScanStop\" is held until the\n"
                                 "       process gets SIGUSR1 (a scanner that takes a moment to stop); a \"ScanStart\" heard\n"
                                 "       meanwhile is answered after it;\n"
                                 "       --stored-on-scanner-from: the N-th scan and those after it are kept on the\n"
                                 "       scanner (\"LocalScanStart\", progress reports, no lines);\n"
                                 "       --large-frame: on SIGUSR1 sends \"Bulk (MB;)\" with a payload of MB megabytes (1 to 64)\n"
                                 "       and then \"Bulk (0;)\" without one, and prints \"fake-scanner: sent a frame of N bytes\")\n");
            return 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    // Has to come before anything that may start a thread, since new threads inherit the mask. A
    // thread with these signals unblocked could take one by its default action, which ends the
    // process, instead of leaving it to sigwait. A signal that arrives during setup stays pending
    // until the loop collects it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Image plug-ins (the camera's JPEG) load through the application object.
    QCoreApplication app(argc, argv);
    fake_scanner::FakeScanner scanner;
    scanner.setSilent(silent);
    scanner.setTestResultDelay(std::chrono::milliseconds(testDelay));
    scanner.setConnectionReplyDelay(std::chrono::milliseconds(connectionDelay));
    // "ScanStart ()" records the demo room, line by line, and completes.
    fake_scanner::ScanScene room;
    // The scene's default is no end at all, which would leave a client waiting after the last
    // line.
    room.end = fake_scanner::ScanScene::End::Completed;
    room.columnMode = int(columnMode);
    scanner.setScanScene(room, std::chrono::milliseconds(lineInterval));
    scanner.setStopReportHeld(holdStopReport);
    if (storedFrom > 0)
        scanner.setStoredOnScannerFrom(int(storedFrom));
    if (rawPoints > 0)
        scanner.setRawStream(uint32_t(rawPoints), std::chrono::milliseconds(rawInterval));
    if (leaveNetwork)
        scanner.setLeaveNetworkOnShutdown([] {
            std::string error;
            if (fake_scanner::takeLoopbackDown(&error))
                std::printf("fake-scanner: shut down, left the network\n");
            else
                std::fprintf(stderr, "fake-scanner: %s\n", error.c_str());
            // Output to a pipe is buffered in blocks, so without the flush a program reading it
            // would not see the message until much later.
            std::fflush(stdout);
        });
    if (printCommands)
        scanner.setCommandObserver([](const fake_scanner::Received &r) {
            std::printf("fake-scanner: heard %s\n", r.text.c_str());
            std::fflush(stdout);
        });
    if (!scanner.listen(port)) {
        std::fprintf(stderr, "fake-scanner: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }
    // Prints the port asked of the scanner, not the option's value: with --port 0 the system picks
    // the number, and this line is how a caller learns it.
    std::printf("fake-scanner listening on 127.0.0.1:%d\n", scanner.port());
    std::fflush(stdout);
    int sig = 0;
    // SIGUSR1 sends the large frame when one is asked for, else what is held (a stop's end), and goes on
    while (sigwait(&set, &sig) == 0 && sig == SIGUSR1) {
        if (largeFrameMb <= 0) {
            scanner.releaseHeldReplies();
            std::printf("fake-scanner: released what was held\n");
            std::fflush(stdout);
            continue;
        }
        // a frame as large as the channel allows, for a receiver short of memory
        const std::string payload(std::size_t(largeFrameMb) << 20, 'b');
        // The shift by 20 turns megabytes into bytes, so 64 gives 67108864. The empty frame
        // follows only if the first call succeeded, and one failure of either selects the "no
        // client" message.
        const bool sent = scanner.sendCommand("Bulk (" + std::to_string(largeFrameMb) + ";)", payload) &&
                          scanner.sendCommand("Bulk (0;)", std::string_view());
        // Both formats take exactly one %zu, so the single size argument fits whichever is chosen.
        std::printf(sent ? "fake-scanner: sent a frame of %zu bytes\n" : "fake-scanner: no client for a frame of %zu bytes\n",
                    payload.size());
        std::fflush(stdout);
    }
    // Reached on SIGINT, SIGTERM or a failing sigwait.
    scanner.stop();
    return 0;
}
