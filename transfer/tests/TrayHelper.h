#pragma once
// A notification area for GUI tests: trayer on the test display, stopped
// again at the end. Waits (bounded) until the area is announced.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>

class TrayArea
{
public:
    bool start()
    {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty())
            return false;
        m_proc.setProgram(trayer);
        m_proc.setArguments({"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                             "--heighttype", "pixel", "--height", "32", "--SetDockType", "true",
                             "--transparent", "false", "--tint", "0x3c4a5a", "--iconspacing", "4"});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            return false;
        return waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }
    void stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(10000)) {
                m_proc.kill();
                m_proc.waitForFinished(10000);
            }
        }
    }
    ~TrayArea() { stop(); }

    // Runs the event loop until `cond` holds, at most `ms`.
    template <typename F>
    static bool waitUntil(F cond, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!cond()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::yieldCurrentThread();
        }
        return true;
    }

private:
    QProcess m_proc;
};
