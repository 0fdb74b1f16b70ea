/*
 * Keeps a dialog open while a watchdog waits for a scanner host, and closes it when the watch
 * ends. The constructor starts the watchdog, whose shutdown() calls shutdownAck(); that leads to
 * OnCancel() on the main thread, by a queued call or by a delayed operation first. The watchdog's
 * pointer to the dialog is shared between threads and guarded by m_dialogMutex.
 */
#include "DlgShutdown.h"

#include <zylib/channel/ChannelErrors.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/ui/StatusText.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <zybase/QueuedCall.h>

using namespace Zyv4m8p0i23502t0;

ZY_IMPLEMENT_ABSTRACT_CLASS(ScannerShutdownWatchdog, ShutdownWatchdog, u"ScannerShutdownWatchdog")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgShutdown, DlgBase, u"DlgShutdown")

ScannerShutdownWatchdog::ScannerShutdownWatchdog(const String &host, DlgShutdown *dialog)
    : ShutdownWatchdog(host), m_dialog(dialog)
{
}

void ScannerShutdownWatchdog::detachDialog()
{
    std::lock_guard lock(m_dialogMutex);
    m_dialog = nullptr;
}

void ScannerShutdownWatchdog::shutdown()
{
    {
        // Under the lock: the dialog cannot detach (and go) while it is told.
        std::lock_guard lock(m_dialogMutex);
        // shutdownAck() must only queue the closing: a direct OnCancel() would reach
        // detachDialog() and lock this non-recursive mutex a second time.
        if (DlgShutdown *dialog = std::exchange(m_dialog, nullptr))
            dialog->shutdownAck();
    }
    // Called after the lock is released, so a dialog waiting in detachDialog() is not held up by
    // it.
    ShutdownWatchdog::shutdown();
}

DlgShutdown::DlgShutdown(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent,
                         const String &host)
    : DlgBase(parent, tmpl, module, sizePercent)
{
    m_watchdog = new ScannerShutdownWatchdog(host, this);
    m_watchdog->startWatch();
}

DlgShutdown::~DlgShutdown()
{
    // Covers a dialog destroyed without OnCancel(); after OnCancel() there is nothing left to end.
    endWatch();
}

bool DlgShutdown::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (auto *icon = findChild<QLabel *>(QStringLiteral("static1"))) {
        QIcon appIcon = QApplication::windowIcon();
        if (appIcon.isNull())
            appIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        icon->setPixmap(appIcon.pixmap(icon->size()));
    }
    return true;
}

void DlgShutdown::shutdownAck()
{
    if (MainThreadIdContainer::isMainThread()) {
        // Posted, like a command to the window: a dialog gone by then is not
        // touched.
        Zy::invokeQueued(this, [this] { OnCancel(); });
        return;
    }
    Models *models = Models::instance();
    if (!models || !models->getAppInterface())
        return;
    // A weak reference: a dialog the user closed meanwhile is left alone.
    QPointer<DlgShutdown> self(this);
    // The queued call enters shutdownAck() again, this time taking the main-thread branch above.
    getDelayedOperations().delayOperation(makeFunctor([self] {
                                              if (self)
                                                  self->shutdownAck();
                                          }),
                                          true, "DlgShutdown", __LINE__);
}

void DlgShutdown::endWatch()
{
    // Moving the pointer out makes a second call do nothing, while the local reference keeps the
    // watchdog alive through both steps. It is detached first, so nothing that ending the watch
    // sets off can reach the dialog.
    if (SmartPtr<ScannerShutdownWatchdog> watchdog = std::move(m_watchdog)) {
        watchdog->detachDialog();
        watchdog->endWatch();
    }
}

void DlgShutdown::OnCancel()
{
    endWatch();
    // A named local, so it lives until DlgBase::OnCancel() has returned.
    StatusBar text(String::fromUtf8(std::string(channelCodeText(ChannelCode::ScannerShutDown))));
    DlgBase::OnCancel();
}
