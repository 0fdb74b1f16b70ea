#pragma once
// The connection button of the status bar: shows whether the scanner is
// connected, disconnected or deactivated.
#include <QToolButton>

namespace Zyv4m8p0i23502t0 {
class ScannerModuleStatus;
}

class StatButtonCtrl : public QToolButton
{
public:
    static constexpr int ControlId = 16384; // IDD_STATBUTTON_CTRL
    enum Shown { ShownNothing, ShownConnected, ShownDisconnected, ShownDeactivated };

    explicit StatButtonCtrl(QWidget *parent = nullptr);
    int controlId() const { return ControlId; }

    void showConnected();
    // Both also put every lit module of `status` back to 0.
    void showDisconnected(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    void showDeactivated(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    Shown shown() const { return m_shown; }

private:
    void show(Shown what, unsigned tooltipId, const QColor &color);
    Shown m_shown = ShownNothing;
};
