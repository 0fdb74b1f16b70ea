#pragma once
// The plug-in's persistent settings (where the scanner is, whether to connect
// automatically, how scans are shown and kept) and the two small records that
// carry groups of them to the settings dialog and the scan path. A change of
// host, port or operation mode reconnects on the user-interface thread.
#include <zylib/model/AttrTable.h>

namespace Zyv4m8p0i23502t0 {

class ConnectionParam : public BaseNode {
    ZYLIB_CLASS(ConnectionParam)
public:
    String host = String(u"localhost");
    int port = 8765;
    int operationMode = 1;
};

class ScanModeParam : public BaseNode {
    ZYLIB_CLASS(ScanModeParam)
public:
    // Bits of the scan mode.
    enum { ViewScansWhileRecording = 2, AdjustViewWhileRecording = 4 };
    int maxScans = 0;
    int scanMode = ViewScansWhileRecording;
};

class AppSettings : public AttrRecord<AppSettings> {
    ZYLIB_CLASS(AppSettings)
public:
    enum Token { TokRemoteHost = 1, TokRemotePort = 2, TokMaxScans = 3, TokRemotePath = 4, TokScanMode = 5,
                 TokOperationMode = 6, TokParamBackupPath = 7, TokEnd = 8 };
    static constexpr int DefaultPort = 8765;

    static const AttrDefinition attrDefs[];

    void init(int createType = 0, const AttrContainer *source = nullptr) override;
    int changedNotify(Observer *changed, Observer *source) override;

    void getConnectionParam(ConnectionParam *p) const;
    void setConnectionParam(const ConnectionParam *p);
    void getScanModeParam(ScanModeParam *p) const;
    void setScanModeParam(const ScanModeParam *p);

    // Values by token: 0 or the empty text when the attribute is missing.
    int intValue(int token) const;
    String textValue(int token) const;
    // Writes through the attribute (its observers are told); false when missing.
    bool setInt(int token, int v);
    bool setText(int token, const String &v);

    // While one exists, changes of the connection settings do not reconnect
    // (the settings are being read).
    class Quiet {
    public:
        explicit Quiet(AppSettings &s) : m_s(s) { ++m_s.m_quiet; }
        ~Quiet() { --m_s.m_quiet; }
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;

    private:
        AppSettings &m_s;
    };

private:
    void reconnect(int operationMode);
    int m_quiet = 0;
};

} // namespace Zyv4m8p0i23502t0
