/*
 * Runs a terminal whose text is also its state: the caret's line decides what is sent and where a
 * reply lands. Enter passes through eventFilter to enterHotKey, which copies the command box into
 * the terminal or calls setValues to send, depending on the focus flags. setValues leaves the
 * caret on a command line, and the listener's reply comes back through changedNotify to showReply,
 * which overwrites the line the caret is on.
 */
#include "DlgPortCtrl.h"

#include <Common/ScannerCtrlObserver_common.h>
#include <Common/ZyScanAppInterf_common.h>

#include <zybase/Log.h>
#include <zylib/channel/ChannelConnector.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/ui/MessageBox.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPortCtrl, DlgBase, u"DlgPortCtrl")

std::atomic<long long> DlgPortCtrl::s_open {0};

namespace {
enum : unsigned { IDS_PORT_COMMAND_REFUSED = 16501 };
}

DlgPortCtrl::DlgPortCtrl(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent)
    : ScanPluginDlg(parent, tmpl, module, sizePercent)
{
    // fetch_add returns the count before the increment, so 0 marks the first dialog; in the
    // destructor 1 marks the last one. Test and count are one atomic step, so two dialogs cannot
    // both be the first.
    if (s_open.fetch_add(1) == 0)
        if (ScanAppInterf *app = ScanAppInterf::the())
            app->doStopStatusPolling();
    // One listener for the dialog's life: no time-out, not stopped by a reply.
    m_listener = new PortCtrlResponseListener(0, -1.0, false);
    m_listener->init(0, nullptr);
    m_listener->setFormat(m_format);
    // Format and observer are in place before the listener joins the channels, so no reply can
    // arrive unobserved.
    m_listener->replyAttr()->addObserver(this, 50);
    if (ChannelContainer *c = channels())
        c->addListener(m_listener);
    if (auto *send = item<QAbstractButton>(IdSend))
        connect(send, &QAbstractButton::clicked, this, [this] { OnSet(); });
    setSizeGripEnabled(true);
    setMinimumSize(MinWidth, MinHeight);
}

DlgPortCtrl::~DlgPortCtrl()
{
    if (m_listener) {
        m_listener->replyAttr()->rmObserver(this);
        m_listener->stopListening();
    }
    if (s_open.fetch_sub(1) == 1)
        if (ScanAppInterf *app = ScanAppInterf::the())
            app->doResumeStatusPolling();
}

QPlainTextEdit *DlgPortCtrl::terminal() const { return item<QPlainTextEdit>(IdTerminal); }
QComboBox *DlgPortCtrl::commandBox() const { return item<QComboBox>(IdCommand); }

QStringList DlgPortCtrl::terminalLines() const
{
    QPlainTextEdit *t = terminal();
    return t ? t->toPlainText().split(QLatin1Char('\n')) : QStringList();
}

std::optional<std::string> DlgPortCtrl::comCtrlText(int portIndex, const String &command)
{
    if (!ScannerCtrlObserver::isQuotableText(command))
        return std::nullopt;
    // Item 0 with findHome gives ComCtrl (1;"findHome";), as the text counts ports from 1.
    return "ComCtrl (" + std::to_string(portIndex + 1) + ";\"" + command.toUtf8() + "\";)";
}

bool DlgPortCtrl::OnInitDialog()
{
    ScanPluginDlg::OnInitDialog();
    getValues();
    if (QPlainTextEdit *t = terminal()) {
        t->setPlainText(QStringLiteral(">"));
        t->installEventFilter(this);
    }
    if (QComboBox *c = commandBox()) {
        // In an editable combo box the typed keys go to the line edit inside, so both get the
        // filter.
        c->installEventFilter(this);
        if (c->lineEdit())
            c->lineEdit()->installEventFilter(this);
        // activated follows the user's choice alone, so the text that DoDataExchange sets writes
        // no line into the terminal.
        connect(c, &QComboBox::activated, this, [this, c](int index) {
            insertCommand(c->itemText(index));
            if (QPlainTextEdit *t = terminal())
                t->setFocus();
        });
    }
    if (auto *format = item<QComboBox>(IdFormat))
        connect(format, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_format = index;
            m_listener->setFormat(index);
        });
    return true;
}

void DlgPortCtrl::DoDataExchange(DataExchange &dx)
{
    auto *port = item<QComboBox>(IdPort);
    auto *format = item<QComboBox>(IdFormat);
    QComboBox *command = commandBox();
    if (dx.isSave()) {
        if (port)
            m_port = port->currentIndex();
        if (format)
            m_format = format->currentIndex();
        if (command)
            m_command = String(command->currentText());
        m_listener->setFormat(m_format);
    } else {
        if (port)
            port->setCurrentIndex(m_port);
        if (format)
            format->setCurrentIndex(m_format);
        if (command)
            command->setCurrentText(m_command.toQString());
    }
}

bool DlgPortCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the terminal, the combo box and its line edit, so whatever is not the
    // terminal counts as the command box.
    const bool isTerminal = watched == terminal();
    switch (event->type()) {
    case QEvent::FocusIn:
        // one box has the focus at a time
        m_terminalHasFocus = isTerminal;
        m_commandHasFocus = !isTerminal;
        break;
    case QEvent::FocusOut:
        (isTerminal ? m_terminalHasFocus : m_commandHasFocus) = false;
        break;
    case QEvent::KeyPress: {
        // The boxes take Enter themselves; the dialog's Enter comes first.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // the box the key went to has the focus, whatever came before
            m_terminalHasFocus = isTerminal;
            m_commandHasFocus = !isTerminal;
            // Returning true keeps the key from the box; the terminal would otherwise add a line
            // break of its own.
            if (enterHotKey())
                return true;
        }
        break;
    }
    default:
        break;
    }
    return ScanPluginDlg::eventFilter(watched, event);
}

bool DlgPortCtrl::enterHotKey()
{
    QPlainTextEdit *t = terminal();
    if (!t)
        return false;
    if (m_commandHasFocus) {
        // Enter does not send yet here: the focus moves to the terminal, where a second Enter
        // sends the line.
        UpdateData(true);
        replaceCaretLine(QStringLiteral(">") + m_command.toQString());
        t->ensureCursorVisible();
        t->setFocus();
        return true;
    }
    if (m_terminalHasFocus) {
        setValues();
        return true;
    }
    return false;
}

void DlgPortCtrl::replaceCaretLine(const QString &text)
{
    QPlainTextEdit *t = terminal();
    if (!t)
        return;
    QTextCursor c = t->textCursor();
    const QTextBlock block = t->document()->findBlock(c.selectionStart());
    c.setPosition(block.position());
    // length() counts the block's end mark, so 1 is taken off to keep the line break. A line ">ab"
    // at position 10 has length 4 and is selected from 10 to 13.
    c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(text); // the caret ends after the inserted text
    t->setTextCursor(c);
    t->ensureCursorVisible();
}

void DlgPortCtrl::insertCommand(const QString &command)
{
    replaceCaretLine(QStringLiteral(">") + command);
}

void DlgPortCtrl::setValues()
{
    if (!UpdateData(true))
        return;
    QPlainTextEdit *t = terminal();
    if (!t)
        return;
    AllocMain lock(true);
    QTextCursor c = t->textCursor();
    const QTextBlock block = t->document()->findBlock(c.selectionStart());
    // The cut comes before the > is removed, so a command holds at most 1022 characters. A line
    // without > gives an empty command.
    const QString line = block.text().left(MaxLineLength);
    const String command(line.startsWith(QLatin1Char('>')) ? line.mid(1) : QString());

    // A new command line after the last one; otherwise the line after the
    // caret's becomes the command line the reply replaces.
    const QTextBlock next = block.next();
    if (!next.isValid()) {
        c.setPosition(block.position() + block.length() - 1);
        c.insertText(QStringLiteral("\n>"));
    } else {
        c.setPosition(next.position());
        // Just the first character is replaced: "<ok" becomes ">ok", while an empty line, whose
        // length is 1, gets the > inserted.
        if (next.length() > 1)
            c.setPosition(next.position() + 1, QTextCursor::KeepAnchor);
        c.insertText(QStringLiteral(">"));
    }
    t->setTextCursor(c);
    t->ensureCursorVisible();
    t->setFocus();

    const auto sent = comCtrlText(m_port, command);
    if (!sent) {
        // A quotation mark would end the command early: nothing goes out.
        Log::write(Log::Notice, "DlgPortCtrl", __LINE__, String(u"Refused port command: ") + command);
        // The lock is given up before the message box, so it is not held while the user reads it.
        lock.release();
        SyncMessageBoxUserInform(text(IDS_PORT_COMMAND_REFUSED), MB_OK | MB_ICONWARNING);
        return;
    }
    m_listener->setFormat(m_format);
    if (ChannelContainer *c = channels())
        c->sendString(*sent, true, 1);
}

void DlgPortCtrl::showReply(const String &reply)
{
    // After ">findHome" is sent from the last line, the caret is on a new ">" line. The reply ok
    // turns that line into "<ok" and puts ">" below it, with the caret behind it for the next
    // command.
    replaceCaretLine(QStringLiteral("<") + reply.toQString() + QStringLiteral("\n>"));
}

int DlgPortCtrl::changedNotify(Observer *changed, Observer *source)
{
    if (!MainThreadIdContainer::isMainThread())
        return ScanPluginDlg::changedNotify(changed, source);
    if (m_listener && changed == m_listener->replyAttr()) {
        String reply;
        {
            // The lock covers just the fetching of the reply and is gone before the terminal is
            // changed.
            AllocMain lock(true);
            reply = m_listener->getReply();
        }
        showReply(reply);
        return 0;
    }
    return ScanPluginDlg::changedNotify(changed, source);
}

void DlgPortCtrl::showEvent(QShowEvent *event)
{
    ScanPluginDlg::showEvent(event);
    if (QPlainTextEdit *t = terminal()) {
        t->setFocus();
        QTextCursor c = t->textCursor();
        // characterCount includes the final end mark: with ">" it is 2 and the caret goes to 1,
        // behind the >; in an empty terminal it is 1 and the caret goes to 0.
        c.setPosition(std::min(1, t->document()->characterCount() - 1));
        t->setTextCursor(c);
        t->ensureCursorVisible();
    }
    layoutControls();
}

void DlgPortCtrl::resizeEvent(QResizeEvent *event)
{
    ScanPluginDlg::resizeEvent(event);
    layoutControls();
}

void DlgPortCtrl::layoutControls()
{
    if (!commandBox())
        return;
    if (width() < MinWidth || height() < MinHeight) {
        resize(std::max(width(), MinWidth), std::max(height(), MinHeight));
        return; // the resize lays out again
    }
    // At the smallest size, 300 by 200, the terminal is 290 by 73 and ends at y 168; the buttons
    // run from 173 to 195.
    const int w = width(), h = height();
    if (QPlainTextEdit *t = terminal())
        t->setGeometry(5, 95, w - 10, h - 127);
    const int buttons[] = {IdSend, 1, 2};
    for (int i = 0; i < 3; ++i)
        if (QWidget *b = control(buttons[i]))
            b->setGeometry(5 + 65 * i, h - 27, 60, 22);
}

} // namespace Zyv4m8p0i23502t0
