#pragma once
// The wait after "Scan:Shutdown": a small modeless dialog that stays until
// the scanner has left the network, told by its ScannerShutdownWatchdog, and
// then closes itself on the user-interface thread. Closing it first ends the
// watch; while its window goes the status bar shows that the scanner was
// shut down.
#include "../Common/ShutdownWatchdog.h"

#include <zylib/ui/DlgBase.h>

#include <mutex>

class DlgShutdown;

// The dialog's watchdog: acknowledges the end of the watch to its dialog at
// most once, and never after the dialog let go of it.
class ScannerShutdownWatchdog : public Zyv4m8p0i23502t0::ShutdownWatchdog
{
    ZYLIB_CLASS(ScannerShutdownWatchdog)
public:
    ScannerShutdownWatchdog(const Zyv4m8p0i23502t0::String &host, DlgShutdown *dialog);
    // The dialog goes: no acknowledgement reaches it from now on (waits for
    // one being made).
    void detachDialog();

protected:
    void shutdown() override;

private:
    std::mutex m_dialogMutex;
    DlgShutdown *m_dialog;
};

class DlgShutdown : public Zyv4m8p0i23502t0::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgShutdown)
public:
    DlgShutdown(QWidget *parent, const Zyv4m8p0i23502t0::DlgTemplate &tmpl, const Zyv4m8p0i23502t0::Module *module,
                int sizePercent, const Zyv4m8p0i23502t0::String &host);
    ~DlgShutdown() override;

    // The watch ended (any thread): closes the dialog on the user-interface
    // thread; from another thread through the user-interface queue.
    virtual void shutdownAck();

    ScannerShutdownWatchdog *getWatchdog() const { return m_watchdog.get(); }

protected:
    bool OnInitDialog() override;
    // Every way of closing (the acknowledgement, the caption's close button,
    // Escape) ends here.
    void OnCancel() override;

private:
    void endWatch();
    Zyv4m8p0i23502t0::SmartPtr<ScannerShutdownWatchdog> m_watchdog;
};
