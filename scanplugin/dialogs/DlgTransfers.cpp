/*
 * Starts two kinds of transfer from the scanner: scan data into a chosen text file, and the
 * scanner's log file. The first dialog checks the limits and passes the whole job to the
 * application interface. The second asks for a file name as it opens, registers a
 * SaveLogFileListener and requests the log; the listener's reply attribute then tells it through
 * changedNotify() when to close. m_listener also serves as the state of that dialog: while it is
 * null, no request is running.
 */
#include "DlgTransfers.h"

#include <Common/ZyScanAppInterf_common.h>
#include <ZyScanAppInterf_requests.h>

#include <zybase/Log.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/PromptFilename.h>

#include <QAbstractButton>
#include <QDir>
#include <QTimer>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgReadData, DlgBase, u"DlgReadData")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgScannerLogFile, DlgBase, u"DlgScannerLogFile")

namespace {
enum : unsigned { IDS_SAVE_LOG_FILE = 16403, IDS_LOG_FILE_FILTER = 16404, IDS_SCANNER_BUSY = 16437,
                  IDS_NO_TASK = 16438, IDS_ALL_FILES = 16470, IDS_SCAN_DATA_FILE = 16480, IDS_TXT_FILTER = 16483 };
}

// ---------------------------------------------------------------- read scan data

DlgReadData::DlgReadData(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent), m_destination(defaultDestination())
{
    if (auto *b = item<QAbstractButton>(IdBrowse))
        connect(b, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
    if (auto *b = item<QAbstractButton>(IdApply))
        connect(b, &QAbstractButton::clicked, this, [this] { OnSet(); });
}

String DlgReadData::defaultDestination()
{
    // Only builds the path, for example /tmp/readData.txt where /tmp is the temporary directory;
    // no file is created here.
    return String(QDir(QDir::tempPath()).filePath(QStringLiteral("readData.txt")));
}

bool DlgReadData::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    return true;
}

void DlgReadData::DoDataExchange(DataExchange &dx)
{
    dx.text(IdDestination, m_destination);
    dx.text(IdWords, m_words);
    dx.check(IdWordsOn, m_wordsOn);
    dx.text(IdLines, m_lines);
    dx.check(IdLinesOn, m_linesOn);
    dx.text(IdPoints, m_points);
    dx.check(IdPointsOn, m_pointsOn);
}

void DlgReadData::OnBrowse()
{
    // Reads the controls first, because UpdateData(false) at the end rewrites all of them and
    // would otherwise undo limits typed since the last exchange.
    UpdateData(true);
    PromptFilename prompt(text(IDS_SCAN_DATA_FILE), String(), PromptFilename::Open, this);
    prompt.setFilter(text(IDS_TXT_FILTER) + u"\n" + text(IDS_ALL_FILES));
    prompt.setDefaultExtension(u"txt");
    prompt.setOptions(1);
    if (prompt.prompt() != 1) // a cancelled prompt keeps the destination
        return;
    m_destination = prompt.getFileName();
    UpdateData(false);
}

// Callers must not hold AllocMain here, so that the lock is not kept during the report.
void DlgReadData::refuse(unsigned textId)
{
    SmartPtr<ChannelException> e(new ChannelException(RefusedCode));
    e->setInfo(text(textId));
    e->report();
}

void DlgReadData::setValues()
{
    if (!UpdateData(true))
        return;
    ScanAppInterf *app = ScanAppInterf::the();
    {
        // The lock covers only the state check and is given up before the refusal is reported.
        AllocMain lock(true);
        if (!app || app->getOperationState() != ScanAppInterf::StateIdle) {
            lock.release();
            refuse(IDS_SCANNER_BUSY);
            return;
        }
    }
    // An unticked limit counts as 0 whatever its text says. With words ticked at "500", lines
    // unticked at "20" and points ticked at "0", the result is 500, 0 and 0, which is a valid task
    // because one limit is above zero.
    const int words = m_wordsOn ? m_words.toLeadingInt() : 0;
    const int lines = m_linesOn ? m_lines.toLeadingInt() : 0;
    const int points = m_pointsOn ? m_points.toLeadingInt() : 0;
    // A negative limit is no task either: the scanner would read it as "all".
    if (words < 0 || lines < 0 || points < 0 || (words == 0 && lines == 0 && points == 0)) {
        refuse(IDS_NO_TASK);
        return;
    }
    // The values are matched by position: points come before words and lines, unlike the order in
    // which they are read above. app is not null here, since the state check has already returned
    // in that case.
    app->startDataTransfer({m_destination.toUtf8(), points, words, lines});
}

// ---------------------------------------------------------------- scanner log file

DlgScannerLogFile::DlgScannerLogFile(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                     int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
}

DlgScannerLogFile::~DlgScannerLogFile()
{
    dropListener();
}

bool DlgScannerLogFile::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    return true;
}

void DlgScannerLogFile::getValues()
{
    ChannelContainer *connector = channels();
    // A listener already in place means the log was requested, so a repeated call neither prompts
    // nor sends again.
    if (!connector || m_listener)
        return;
    PromptFilename prompt(text(IDS_SAVE_LOG_FILE), String(u"Kelvor.txt"), PromptFilename::Save, this);
    prompt.setFilter(text(IDS_LOG_FILE_FILTER));
    // Leaving here keeps m_listener null, which showEvent() takes as the sign to close the dialog.
    if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
        return;
    // The listener writes beside the target and replaces it only with the
    // whole log: an unanswered or failed request keeps the previous file.
    m_listener = new SaveLogFileListener(prompt.getFileName());
    m_listener->init(0, nullptr);
    // Observer and listener are both registered before the request goes out, so even an immediate
    // reply is noticed.
    m_listener->replyAttr()->addObserver(this, 50);
    connector->addListener(m_listener);
    connector->sendString("RequestLogFile ()", true, 1);
    ScanPluginDlg::getValues();
}

void DlgScannerLogFile::showEvent(QShowEvent *event)
{
    ScanPluginDlg::showEvent(event);
    // The zero timer fires from the event loop, so the show event is finished before the dialog
    // closes.
    if (!m_listener) // nothing requested: the dialog goes as it appears
        QTimer::singleShot(0, this, [this] { OnCancel(); });
}

int DlgScannerLogFile::changedNotify(Observer *changed, Observer *source)
{
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    if (m_listener && changed == m_listener->replyAttr()) {
        String reply;
        {
            // The reply is copied in its own scope, so the lock is free again before OnCancel()
            // drops the listener.
            AllocMain lock(true);
            reply = m_listener->getReply();
        }
        // Only the "saved" reply closes the dialog; after other replies it stays open until the
        // user closes it.
        if (AttrStrings::token(reply) == AttrStrings::LogFileSaved)
            OnCancel();
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

void DlgScannerLogFile::dropListener()
{
    // Emptying the member first lets OnCancel() and the destructor both call this, the second time
    // without effect. The local reference keeps the listener alive until it has been stopped.
    if (SmartPtr<SaveLogFileListener> listener = std::move(m_listener)) {
        listener->replyAttr()->rmObserver(this);
        listener->stopListening();
    }
}

void DlgScannerLogFile::OnCancel()
{
    dropListener();
    ScanPluginDlg::OnCancel();
}

} // namespace Zyv4m8p0i23502t0
