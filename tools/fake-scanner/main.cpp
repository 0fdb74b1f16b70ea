// fake-scanner: a scanner peer on 127.0.0.1 for demos and manual tests.
#include "FakeScanner.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    int port = 8765;
    bool silent = false;
    long testDelay = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0) {
            silent = true;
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
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (!end || *end || p < 1 || p > 65535) {
                std::fprintf(stderr, "fake-scanner: invalid port \"%s\"\n", argv[i]);
                return 2;
            }
            port = int(p);
        } else {
            std::fprintf(stderr, "usage: fake-scanner [--port N] [--silent] [--test-delay MS]   (default 8765, listens on 127.0.0.1;\n"
                                 "       --silent: accepts connections but never answers, like a hung scanner;\n"
                                 "       --test-delay: a test's result comes MS milliseconds after the test command)\n");
            return 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // Image plug-ins (the camera's JPEG) load through the application object.
    QCoreApplication app(argc, argv);
    fake_scanner::FakeScanner scanner;
    scanner.setSilent(silent);
    scanner.setTestResultDelay(std::chrono::milliseconds(testDelay));
    if (!scanner.listen(port)) {
        std::fprintf(stderr, "fake-scanner: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }
    std::printf("fake-scanner listening on 127.0.0.1:%d\n", scanner.port());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    scanner.stop();
    return 0;
}
