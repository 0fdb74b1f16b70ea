#pragma once
// Transfers from the scanner into files on this computer:
//
// - "Read Scan Data" (DlgReadData): a raw-data transfer (the scanner's test 8)
//   of up to the switched-on limits (raw words, scan lines, scan points) into
//   a destination file, which the plug-in's channel writes. Each Apply or OK
//   starts one transfer; a busy plug-in and a request without a positive
//   limit are refused.
// - "Scanner Log File" (DlgScannerLogFile): asks where to save the scanner's
//   own log, requests it with "RequestLogFile ()" and waits until the reply
//   listener has saved it, then closes. Cancel stops the listener; a
//   cancelled prompt sends nothing and the dialog closes as it is shown.
#include "ScanPluginDlg.h"

#include <Common/ReplyListeners.h>

namespace Zyv4m8p0i23502t0 {

class DlgReadData : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgReadData)
public:
    enum : int { IdDestination = 36943, IdBrowse = 36940, IdPointsOn = 36955, IdPoints = 36952, IdWordsOn = 36953,
                 IdWords = 36949, IdLinesOn = 36954, IdLines = 36951, IdApply = 4098 };
    enum : int { RefusedCode = 87 };

    DlgReadData(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    // "readData.txt" in the user's temporary folder.
    static String defaultDestination();
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void setValues() override;

private:
    void refuse(unsigned textId);

    String m_destination;
    String m_words {u"20000"};
    bool m_wordsOn = false;
    String m_lines {u"50"};
    bool m_linesOn = true;
    String m_points {u"20000"};
    bool m_pointsOn = false;
};

class DlgScannerLogFile : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgScannerLogFile)
public:
    DlgScannerLogFile(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgScannerLogFile() override;

    SaveLogFileListener *listener() const { return m_listener.get(); }
    int changedNotify(Observer *changed, Observer *source) override;

protected:
    bool OnInitDialog() override;
    // Chooses the file and sends the request.
    void getValues() override;
    void OnCancel() override;
    void showEvent(QShowEvent *event) override;

private:
    void dropListener();
    SmartPtr<SaveLogFileListener> m_listener;
};

} // namespace Zyv4m8p0i23502t0
