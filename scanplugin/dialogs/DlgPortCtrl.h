#pragma once
// "Port Control": a small terminal on the scanner's serial ports. A line that
// begins with ">" is a command line, one that begins with "<" a reply. Enter
// in the command box writes ">" and the command into the terminal; Enter in
// the terminal (or Set, OK) sends the command of the caret's line as
// "ComCtrl (<port>;"<command>";)" and opens a new command line; the port's
// answer replaces the line after it, in the chosen result format (ASCII or
// hexadecimal).
//
// While at least one port-control dialog is open the scanner's status polling
// is stopped: the first dialog stops it, the last one to close resumes it.
// One reply listener serves the dialog for its whole life.
#include "ScanPluginDlg.h"

#include <Common/ReplyListeners.h>

#include <atomic>

class QComboBox;
class QPlainTextEdit;

namespace Zyv4m8p0i23502t0 {

class DlgPortCtrl : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgPortCtrl)
public:
    enum : int { IdPort = 36888, IdCommand = 36889, IdTerminal = 36893, IdFormat = 37008, IdSend = 16398 };
    static constexpr int MinWidth = 300, MinHeight = 200;
    static constexpr int MaxLineLength = 1023;

    DlgPortCtrl(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgPortCtrl() override;

    // Open port-control dialogs of the process.
    static int openCount() { return int(s_open.load()); }

    // The text "ComCtrl (<port>;"<command>";)" for port item `portIndex`
    // (0-based; the item "Advanced" is port 4); nothing for a command that
    // cannot travel in quotes (a quotation mark or a control character).
    static std::optional<std::string> comCtrlText(int portIndex, const String &command);

    PortCtrlResponseListener *listener() const { return m_listener.get(); }
    QPlainTextEdit *terminal() const;
    QComboBox *commandBox() const;
    // The terminal's lines (without line ends).
    QStringList terminalLines() const;

    int changedNotify(Observer *changed, Observer *source) override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    bool enterHotKey() override;
    void setValues() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls();
    void insertCommand(const QString &command);
    // Replaces the caret's line by `text` (which may hold line breaks).
    void replaceCaretLine(const QString &text);
    void showReply(const String &reply);

    String m_command {u"findHome"};
    int m_port = 0;
    int m_format = PortCtrlResponseListener::Text;
    bool m_commandHasFocus = false;
    bool m_terminalHasFocus = false;
    SmartPtr<PortCtrlResponseListener> m_listener;
    static std::atomic<long long> s_open;
};

} // namespace Zyv4m8p0i23502t0
