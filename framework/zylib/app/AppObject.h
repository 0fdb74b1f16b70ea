#pragma once
// The framework's application base. A program derives its application object
// from it (one global instance), creates the Qt application in main(), then
// runs InitInstance, the event loop when that answered true, and ExitInstance,
// whose answer is the process exit code.

#include <zylib/app/AppInterface.h>

#include <QPointer>
#include <QWidget>

namespace Zyv4m8p0i23502t0 {

class AppObject : public AppInterface
{
public:
    explicit AppObject(const char16_t *appName);
    ~AppObject() override;

    // Makes this the process's application interface, records the
    // user-interface thread and initialises the attribute tables. False when
    // no Qt application object exists yet.
    virtual bool InitInstance();
    // Answers the exit code (0).
    virtual int ExitInstance();

    const char16_t *getAppName() const override { return m_appName.stringValue(); }

    QWidget *getMainWnd() const { return m_mainWnd; }
    void setMainWnd(QWidget *w) { m_mainWnd = w; }

private:
    String m_appName;
    QPointer<QWidget> m_mainWnd;
};

} // namespace Zyv4m8p0i23502t0
