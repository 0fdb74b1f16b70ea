#include "TransferView.h"

#include "FerrimoModule.h"

#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/exec/TransferJob.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <QPointer>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QIcon programIcon()
{
    const QString path = Zyv4m8p0i23502t0::ferrimoModule()->resourcePath(Zyv4m8p0i23502t0::Module::Kind::Icon, IDI_FERRIMO);
    if (path.isEmpty())
        return {};
    QIcon icon(path);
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
    m_status = new QLabel(QStringLiteral("Updating Project"), this);
    m_status->setObjectName(QStringLiteral("1004"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(440);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1002"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(15);
    m_button = new QPushButton(QStringLiteral("Abort"), this);
    m_button->setObjectName(QStringLiteral("2"));
    m_button->setAutoDefault(false);
    m_problems = new QPlainTextEdit(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setReadOnly(true);
    m_problems->setMinimumHeight(90);
    m_problems->hide();
    m_noTray = new QLabel(
        QStringLiteral("No notification area is available: this window stays open and closing it only minimises it."), this);
    m_noTray->setObjectName(QStringLiteral("noTray"));
    m_noTray->setWordWrap(true);
    m_noTray->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->addWidget(m_noTray);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_problems);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_button);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    connect(m_button, &QPushButton::clicked, this, &TransferView::onCancel);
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
    const bool shown = isTrayIconShown() || addTrayIcon();
    m_noTray->setVisible(!shown);

    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status->setText(QString());
    return shown;
}

namespace Zy = Zyv4m8p0i23502t0;

bool TransferView::mayUpdateNow()
{
    if (!Zy::MainThreadIdContainer::isMainThread())
        return false;
    // Inside a model operation of this thread the window waits its turn.
    Zy::AllocMain lock(false, Zy::Models::instance()->context(-1));
    return !lock.isNested();
}

int TransferView::changedNotify(Zy::Observer *changed, Zy::Observer *source)
{
    auto *attr = Zy::classCast<Zy::Attribute>(changed);
    if (!attr)
        return Zy::Observer::changedNotify(changed, source);
    Zy::AttrContainer *container = attr->getLocation(-1);
    if (!container || container->getClassType() != Zy::TransferJob::Class())
        return 1;
    auto *job = static_cast<Zy::TransferJob *>(container);
    JobUpdate update;
    update.token = attr->getNumber();
    switch (update.token) {
    case Zy::Job::AttrState: {
        update.state = job->getState();
        update.complete = job->isTransferComplete();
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
    if (!mayUpdateNow()) {
        // Keeps the job alive and forgets the window if it went away meanwhile.
        Zy::SmartPtr<Zy::TransferJob> keep(job);
        QPointer<TransferView> view(this);
        Zy::getDelayedOperations().delayOperation(Zy::makeFunctor([view, keep, update] {
            if (view)
                view->applyUpdate(update);
        }), true, "TransferView", __LINE__);
        return 0;
    }
    applyUpdate(update);
    return Zy::Observer::changedNotify(changed, source);
}

void TransferView::applyUpdate(const JobUpdate &u)
{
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
    if (QSystemTrayIcon *tray = trayIcon(); tray && isTrayIconShown())
        tray->setToolTip(QStringLiteral("%1 - %2 %").arg(windowTitle()).arg(percent));
}

void TransferView::showStatusText(const QString &text)
{
    m_status->setText(text);
}

void TransferView::showProblems(const QString &details)
{
    m_button->setText(QStringLiteral("Close"));
    if (details.isEmpty())
        return;
    m_problems->appendPlainText(details);
    m_problems->show();
    // Keep the user's attention on a transfer that left files behind.
    if (!isVisible())
        showNormal();
    if (QSystemTrayIcon *tray = trayIcon(); tray && isTrayIconShown())
        tray->showMessage(windowTitle(), details.section(QLatin1Char('\n'), 0, 0), QSystemTrayIcon::Warning);
}

void TransferView::onCancel()
{
    deleteTrayIcon();
    emit cancelRequested();
}
