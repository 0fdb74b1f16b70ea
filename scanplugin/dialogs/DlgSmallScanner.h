#pragma once
// Three small dialogs of the plug-in: the About box (versions of the
// plug-in, its channel protocol and of the connected scanner), the GPS
// sensor (asks the scanner for a reading and lists its lines) and the
// scanner angles (turns head and mirror to a horizontal and a vertical
// angle on every scanner channel).
#include "ScanPluginDlg.h"

class QListWidget;

namespace Zyv4m8p0i23502t0 {

class DlgAboutBox : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgAboutBox)
public:
    enum : int { IdPluginVersion = 36878, IdChannelVersion = 36879, IdRemoteVersion = 36880,
                 IdRemoteChannelVersion = 36881 };
    DlgAboutBox(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

    const String &pluginVersion() const { return m_pluginVersion; }
    const String &channelVersion() const { return m_channelVersion; }
    const String &remoteVersion() const { return m_remoteVersion; }
    const String &remoteChannelVersion() const { return m_remoteChannelVersion; }
    // Fills the four texts from the versions known now.
    void readVersions();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;

private:
    String m_pluginVersion, m_channelVersion, m_remoteVersion, m_remoteChannelVersion;
};

class DlgGPS : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgGPS)
public:
    enum : int { IdList = 37006, IdUpdate = 37004 };
    DlgGPS(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    ~DlgGPS() override;

    void setObject(Object *object) override;
    int changedNotify(Observer *changed, Observer *source) override;
    // Asks the scanner for a reading (Update); false when nothing was sent.
    bool requestReading();
    QStringList lines() const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void getValues() override;

private:
    QListWidget *list() const;
    void updateEnabled();
};

class DlgSetAngles : public ScanPluginDlg
{
    ZYLIB_CLASS(DlgSetAngles)
public:
    enum : int { IdHorizontal = 37011, IdVertical = 37012, IdApply = 4098 };
    // Code and string of the refusal while the scanner is busy.
    enum : int { BusyCode = 115 };
    DlgSetAngles(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);

    // "SetAngles (<h>;<v>;1;true;true;)"
    static std::string setAnglesText(double horizontal, double vertical);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange &dx) override;
    void setValues() override;

private:
    String m_horizontal {u"0"};
    String m_vertical {u"0"};
};

} // namespace Zyv4m8p0i23502t0
