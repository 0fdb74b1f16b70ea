/*
 * Builds the progress window and turns notifications from transfer jobs into changes of its
 * widgets. changedNotify runs on the thread that changed the attribute: it copies the values into
 * a JobUpdate, then calls applyUpdate directly or, when mayUpdateNow refuses, queues that call for
 * the user-interface thread. onInitDialog belongs between construction and first use, because it
 * sets the icons, the tray menu and the starting texts. Requests to end the program meet in
 * onCancel, which removes the tray icon and emits cancelRequested.
 */
#include "TransferView.h"

#include "ElidedLabel.h"
#include "FerrimoModule.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <zybase/Log.h>

#include <QPointer>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QIcon programIcon()
{
    const QString path = Zyv4m8p0i23502t0::ferrimoModule()->resourcePath(Zyv4m8p0i23502t0::Module::Kind::Icon, IDI_FERRIMO);
    if (path.isEmpty())
        return {};
    QIcon icon(path);
    // Having a path does not prove that the image can be decoded. An icon in a format Qt cannot
    // read yields a null pixmap, and that decides between it and the drawn mark.
    if (!icon.pixmap(16, 16).isNull())
        return icon;
    // No image plug-in for the drawing: a plain mark, so the icon has an image.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setBrush(QColor(0x2f, 0x5d, 0x8a));
    p.setPen(Qt::NoPen);
    p.drawRect(6, 2, 20, 28);
    return QIcon(pm);
}

} // namespace

TransferView::TransferView(QWidget *parent) : CTrayDialog(parent)
{
    setWindowTitle(QStringLiteral("SD-Card Data Transfer"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    // The dialog's own template texts; start-up replaces them before showing.
    m_status = new ElidedLabel(this);
    m_status->setText(QStringLiteral("Updating Project"));
    m_status->setObjectName(QStringLiteral("1004"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1002"));
    m_progress->setTextVisible(false);
    m_button = new QPushButton(QStringLiteral("Abort"), this);
    m_button->setObjectName(QStringLiteral("2"));
    // An auto-default button can be pressed by Enter in a dialog; without this, a stray Enter
    // could end the program.
    m_button->setAutoDefault(false);
    m_problems = new QPlainTextEdit(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setReadOnly(true);
    m_problems->hide();
    // Broken by hand, not wrapped: a wrapped label's height depends on its
    // width, which a window's minimum size does not follow (it gets clipped).
    m_noTray = new QLabel(
        QStringLiteral("No notification area is available:\nthis window stays open and closing it only minimises it."), this);
    m_noTray->setObjectName(QStringLiteral("noTray"));
    m_noTray->setTextFormat(Qt::PlainText);
    m_noTray->hide();
    m_folder = new ElidedLabel(this);
    m_folder->setObjectName(QStringLiteral("folder"));
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folder->hide(); // until a destination is known
    m_open = new QPushButton(QStringLiteral("Open Folder"), this);
    m_open->setObjectName(QStringLiteral("openFolder"));
    m_open->setAutoDefault(false);
    m_open->setEnabled(false);
    m_waiting = new QLabel(QStringLiteral("Waiting for scan data to transfer."), this);
    m_waiting->setObjectName(QStringLiteral("waiting"));
    m_waiting->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_noTray);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    // The report takes whatever height the window is given.
    layout->addWidget(m_problems, 1);
    layout->addWidget(m_folder);
    auto *row = new QHBoxLayout;
    row->addWidget(m_waiting);
    row->addStretch(1);
    row->addWidget(m_open);
    row->addWidget(m_button);
    layout->addLayout(row);
    // While the report is hidden, this spacer takes up spare height and keeps the rows together at
    // the top. Once the report is visible, its stretch of 1 wins over the 0 here.
    layout->addStretch(0);
    // The window never gets smaller than its contents need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    fitToFont();

    connect(m_button, &QPushButton::clicked, this, &TransferView::onCancel);
    connect(m_open, &QPushButton::clicked, this, &TransferView::openFolder);
}

TransferView::~TransferView() = default;

bool TransferView::onInitDialog()
{
    const QIcon icon = programIcon();
    setTrayIcon(icon);
    setWindowIcon(icon);
    m_button->setText(QStringLiteral("Cancel"));
    m_progress->setValue(0);

    auto *menu = new QMenu(QStringLiteral("Dorv Ferrimo"), this);
    QAction *abort = menu->addAction(QStringLiteral("Abort"));
    abort->setObjectName(QStringLiteral("2"));
    connect(abort, &QAction::triggered, this, &TransferView::onCancel);
    menu->setDefaultAction(abort);
    setTrayMenu(menu);

    setMinimizeToTray(false);
    setHideOnClose(true);
    // An icon that is already there is kept, and addTrayIcon is not called again. The same result
    // decides whether the note about the missing notification area appears.
    const bool shown = isTrayIconShown() || addTrayIcon();
    m_noTray->setVisible(!shown);

    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    showStatusText(QString());
    return shown;
}

void TransferView::fitToFont()
{
    // Room for a few lines of the report, whatever the font.
    const int lines = 5;
    // Frame and document margin count twice, for top and bottom. With a line spacing of 17, a
    // frame of 1 and a margin of 4, the minimum height is 5 * 17 + 2 + 8 = 95 pixels.
    const int frame = 2 * m_problems->frameWidth();
    const int margins = int(2 * m_problems->document()->documentMargin());
    m_problems->setMinimumHeight(lines * m_problems->fontMetrics().lineSpacing() + frame + margins);
}

void TransferView::changeEvent(QEvent *event)
{
    CTrayDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToFont();
}

namespace Zy = Zyv4m8p0i23502t0;

bool TransferView::mayUpdateNow()
{
    // The thread is checked first, so a job's thread leaves before it takes the lock below.
    if (!Zy::MainThreadIdContainer::isMainThread())
        return false;
    // Inside a model operation of this thread the window waits its turn.
    Zy::AllocMain lock(false, Zy::Models::instance()->context(-1));
    // The lock taken here is nested exactly when this thread already held one, which means the
    // notification came from inside a model operation.
    return !lock.isNested();
}

int TransferView::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    auto *attr = Zy::classCast<Zy::Attribute>(changed);
    if (!attr)
        return Zy::Observer::changedNotify(changed, source);
    Zy::AttrContainer *container = attr->getLocation(-1);
    // The class is compared exactly rather than by inheritance; this is what makes the static_cast
    // below valid.
    if (!container || container->getClassType() != Zy::TransferJob::Class())
        return 1;
    auto *job = static_cast<Zy::TransferJob *>(container);
    // The values are read now, on the notifying thread. A queued update therefore shows the job as
    // it was at this change, even if the job has moved on by the time the queue runs.
    JobUpdate update;
    update.token = attr->getNumber();
    switch (update.token) {
    case Zy::Job::AttrState: {
        update.state = job->getState();
        update.complete = job->isTransferComplete();
        // The report is fetched just for the two outcomes that display it; a complete transfer
        // needs no more than the flag.
        if (update.state == Zy::Job::Failed || update.state == Zy::Job::Cancelled) {
            const Zy::TransferReport report = job->getReport();
            update.summary = report.summary();
            update.details = report.details();
        }
        break;
    }
    case Zy::Job::AttrPercent:
        update.percent = job->getPercent();
        break;
    case Zy::Job::AttrStatus:
        update.status = job->getStatusText().toQString();
        break;
    default:
        return Zy::Observer::changedNotify(changed, source);
    }
    // The target goes along with each kind of update, so the folder line is right whichever
    // attribute happens to change first.
    update.target = job->getTarget();
    if (!mayUpdateNow()) {
        // Keeps the job alive and forgets the window if it went away meanwhile.
        Zy::SmartPtr<Zy::TransferJob> keep(job);
        QPointer<TransferView> view(this);
        Zy::getDelayedOperations().delayOperation(Zy::makeFunctor([view, keep, update] {
            if (view)
                view->applyUpdate(update);
        }), true, "TransferView", __LINE__);
        // Answers without calling the base class, since the change has not been shown yet.
        return 0;
    }
    applyUpdate(update);
    return Zy::Observer::changedNotify(changed, source);
}

void TransferView::applyUpdate(const JobUpdate &u)
{
    // The wording changes from "Copying to" to "Copied to" on a state change at or beyond
    // Finished, so this relies on the end states following the running ones in numeric order.
    if (!u.target.isEmpty())
        showTarget(u.target, u.token == Zy::Job::AttrState && u.state >= Zy::Job::Finished);
    switch (u.token) {
    case Zy::Job::AttrState:
        if (u.complete) {
            showJobState(true);
        } else if (u.state == Zy::Job::Failed) {
            // Not "Transfer Complete!": say what was left behind.
            showStatusText(u.summary);
            showProblems(u.details);
        } else if (u.state == Zy::Job::Cancelled) {
            showStatusText(u.summary);
        } else {
            // The remaining states put the bar back to 0 and offer "Cancel" again, which readies a
            // window still showing an earlier result for the next transfer.
            showJobState(false);
        }
        break;
    case Zy::Job::AttrPercent:
        showProgress(u.percent);
        break;
    case Zy::Job::AttrStatus:
        showStatusText(u.status);
        break;
    default:
        break;
    }
}

void TransferView::showJobState(bool complete)
{
    if (complete) {
        m_button->setText(QStringLiteral("Close"));
        m_status->setText(QStringLiteral("Transfer Complete!"));
        m_progress->setValue(100);
    } else {
        m_button->setText(QStringLiteral("Cancel"));
        m_progress->setValue(0);
    }
}

void TransferView::showProgress(int percent)
{
    if (percent < 0 || percent > 100)
        return;
    m_progress->setValue(percent);
    // The tool tip reads, for example, "SD-Card Data Transfer - 45 %". Without a shown icon the
    // progress appears in the bar alone.
    if (QSystemTrayIcon *tray = trayIcon(); tray && isTrayIconShown())
        tray->setToolTip(QStringLiteral("%1 - %2 %").arg(windowTitle()).arg(percent));
}

void TransferView::showStatusText(const QString &text)
{
    m_status->setText(text);
    // An empty line would only leave a gap.
    m_status->setVisible(!text.isEmpty());
}

void TransferView::showProblems(const QString &details)
{
    m_button->setText(QStringLiteral("Close"));
    if (details.isEmpty())
        return;
    // Reports are appended, so those of earlier transfers stay readable when several leave files
    // behind.
    m_problems->appendPlainText(details);
    m_problems->show();
    // Keep the user's attention on a transfer that left files behind.
    if (!isVisible())
        showNormal();
    // The balloon has little room and gets the first line of the report; the window holds the
    // rest.
    if (QSystemTrayIcon *tray = trayIcon(); tray && isTrayIconShown())
        tray->showMessage(windowTitle(), details.section(QLatin1Char('\n'), 0, 0), QSystemTrayIcon::Warning);
}

void TransferView::setDestination(const QString &folder)
{
    m_folderPath = folder;
    m_folder->setText(QStringLiteral("Files go to: %1").arg(folder));
    m_folder->setVisible(!folder.isEmpty());
    refreshOpenButton();
}

void TransferView::showTarget(const QString &folder, bool ended)
{
    // The bare path is kept apart from the label's text, which has a prefix and could not be
    // opened as a folder.
    m_folderPath = folder;
    m_folder->setText((ended ? QStringLiteral("Copied to: %1") : QStringLiteral("Copying to: %1")).arg(folder));
    m_folder->setVisible(!folder.isEmpty());
    refreshOpenButton();
}

void TransferView::showWaiting(bool waiting)
{
    m_waiting->setVisible(waiting);
    refreshOpenButton();
}

void TransferView::showStopping()
{
    m_waiting->hide();
    showStatusText(QStringLiteral("Stopping: copied files are kept, the file being copied is removed."));
    // Nothing in this class enables the button or the menu entries again: stopping is final for
    // this window.
    m_button->setEnabled(false);
    if (QMenu *menu = trayMenu())
        for (QAction *a : menu->actions())
            a->setEnabled(false);
}

void TransferView::refreshOpenButton()
{
    // The folder must exist at this moment; a path that is empty or names a file leaves the button
    // disabled.
    m_open->setEnabled(!m_folderPath.isEmpty() && QFileInfo(m_folderPath).isDir());
}

bool TransferView::openFolder()
{
    // The folder may have been removed since the button was last updated, for example with a
    // drive, so it is looked up again before opening.
    refreshOpenButton();
    if (m_open->isEnabled() && QDesktopServices::openUrl(QUrl::fromLocalFile(m_folderPath)))
        return true;
    if (Zy::Log::isEnabled(Zy::Log::Warning))
        Zy::Log::write(Zy::Log::Warning, "TransferView", __LINE__,
                       QStringLiteral("The folder %1 cannot be opened").arg(m_folderPath));
    return false;
}

void TransferView::onCancel()
{
    // The icon goes before the signal is sent, so the receiver may begin shutting down at once
    // without an icon staying behind.
    deleteTrayIcon();
    emit cancelRequested();
}
