#pragma once
// An X display of one test's own: an Xvfb server on a free display number,
// ended with the object. The session's display is shared by every test that
// runs at the same time, and each window such a test shows takes the keyboard
// focus; a test that types into a window, or waits for its window to become
// active, needs a display where nothing else can take it.
//
// Plain fork/exec rather than QProcess: the test main starts one before the
// application object exists. The server is told to end when the test process
// dies, so a test killed on its timeout leaves no server behind.
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zytest {

class PrivateDisplay
{
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() { stop(); }

    // Starts the server (as the session's: GLX, 24-bit colour; its screen
    // `screen`, "<width>x<height>x<depth>") and waits up to `boundMs` until
    // it takes connections. Empty on success, else why not.
    QString start(int boundMs = 30000, const char *screen = "1600x1200x24")
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QStringLiteral("no pipe: %1").arg(errno);
        const std::string writeEnd = std::to_string(fds[1]);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the server keeps the write end; its notes on stdout and
            // stderr (keyboard maps, fonts) are no test's business.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(127);
            ::fcntl(fds[1], F_SETFD, 0);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const char *argv[] = {"Xvfb",   "-displayfd", writeEnd.c_str(), "-screen", "0",       screen,
                                  "+extension", "GLX",    "+render",        "-noreset", "-nolisten", "tcp", nullptr};
            ::execvp(argv[0], const_cast<char **>(argv));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return QStringLiteral("no fork: %1").arg(errno);
        }
        // The server writes its display number once it accepts clients; an
        // end of file first means it did not start.
        QByteArray number;
        pollfd p {fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&p, 1, boundMs) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.endsWith('\n')) {
            stop();
            return QStringLiteral("Xvfb did not start (is it installed?)");
        }
        m_name = ':' + number.trimmed();
        return {};
    }

    // ":<n>", for DISPLAY and XOpenDisplay.
    const QByteArray &name() const { return m_name; }

    // Ends the server (a display lost under its clients).
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // Ten seconds to end, then it is killed.
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = 0;
                return;
            }
            ::usleep(10000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    QByteArray m_name;
};

} // namespace zytest
