#pragma once
// The connection button of the status bar: a picture of the connection
// (connected, disconnected, deactivated) with its tool tip. A double click
// runs "Scan:ConnectionStatus", which switches automatic connection on or off.
#include <QPixmap>
#include <QWidget>

namespace Zyv4m8p0i23502t0 {
class ScannerModuleStatus;
}

class StatButtonCtrl : public QWidget
{
public:
    static constexpr int ControlId = 16384; // IDD_STATBUTTON_CTRL
    static constexpr int Width = 28, Height = 14;
    enum Shown { ShownNothing, ShownConnected, ShownDisconnected, ShownDeactivated };

    explicit StatButtonCtrl(QWidget *parent = nullptr);
    int controlId() const { return ControlId; }

    // Shows the deactivated picture when automatic connection is off (the
    // command's mark); the disconnected text stays until a state is set.
    void initFromCommand(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    void showConnected();
    // Both also put every lit module of `status` back to 0.
    void showDisconnected(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    void showDeactivated(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    Shown shown() const { return m_shown; }

    // The three pictures (28 x 16): "S_NETHOOD", "S_MYCOMP", "NETDEACTIVATED".
    static QPixmap picture(Shown state);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void show(Shown what, unsigned tooltipId);
    Shown m_shown = ShownNothing;
    QPixmap m_picture;
};
