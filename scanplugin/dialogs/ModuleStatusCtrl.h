#pragma once
// Status-bar control with one lamp per scanner module, lit from the scanner
// module-status record (a module state other than 0 lights its lamp).
#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;

namespace Zyv4m8p0i23502t0 {
class ScannerModuleStatus;
}

class ModuleStatusCtrl : public QWidget
{
public:
    static constexpr int ControlId = 16409; // IDD_MODULESTATUS_CTRL

    explicit ModuleStatusCtrl(QWidget *parent = nullptr);
    ~ModuleStatusCtrl() override;

    int controlId() const { return ControlId; }
    // Follows `status` (null: all lamps off).
    void setStatusRecord(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    // Reads the record again; from any thread.
    void refresh();
    // The lamps' states as shown (for the status dialogs and tests).
    int shownStatus(int module) const;

private:
    class Watch;
    void refreshNow();
    std::array<QLabel *, 5> m_lamps {};
    std::array<int, 5> m_shown {};
    Watch *m_watch = nullptr;
};
