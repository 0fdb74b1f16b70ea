#pragma once
// An X display of one test's own: an Xvfb server on a free display number,
// ended with the object. The session's display is shared by every test that
// runs at the same time, and each window such a test shows takes the keyboard
// focus; a test that types into a program's window needs a display where
// nothing else can take it.
#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zytest {

class PrivateDisplay
{
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }

    // Starts the server (as the session's: GLX, 24-bit colour) and waits up
    // to `boundMs` until it takes connections. Empty on success, else why not.
    QString start(int boundMs = 30000)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return QStringLiteral("no pipe: %1").arg(errno);
        // Only the server inherits the write end.
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // Its notes on stderr (keyboard maps, fonts) are no test's business.
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x1200x24"), QStringLiteral("+extension"),
                        QStringLiteral("GLX"), QStringLiteral("+render"), QStringLiteral("-noreset"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ::close(fds[1]);
        const bool started = m_server.waitForStarted(boundMs);
        // The server writes its display number once it accepts clients.
        QByteArray number;
        pollfd p {fds[0], POLLIN, 0};
        while (started && !number.endsWith('\n') && ::poll(&p, 1, boundMs) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.endsWith('\n'))
            return QStringLiteral("Xvfb did not start: %1").arg(m_server.errorString());
        m_name = ':' + number.trimmed();
        return {};
    }

    // ":<n>", for DISPLAY and XOpenDisplay.
    const QByteArray &name() const { return m_name; }

private:
    QProcess m_server;
    QByteArray m_name;
};

} // namespace zytest
