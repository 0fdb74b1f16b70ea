#pragma once
// The status-bar row of five lamps, one per scanner module (Basis, Sensor,
// Mirror, PC, Inclinometer): the colour tells the module's state, the tool
// tip under the mouse its state text, parameter access and revision. It
// follows the module-status record; changes may come from any thread and are
// shown on the user-interface thread, where the tool-tip list is replaced
// whole.
#include <QPointer>
#include <QWidget>

#include <array>

namespace Zyv4m8p0i23502t0 {
class ScannerModuleStatus;
}

class ModuleStatusCtrl : public QWidget
{
public:
    static constexpr int ControlId = 16409; // IDD_MODULESTATUS_CTRL
    static constexpr int Lamps = 5;
    static constexpr int Width = 45, Height = 10;

    explicit ModuleStatusCtrl(QWidget *parent = nullptr);
    ~ModuleStatusCtrl() override;

    int controlId() const { return ControlId; }
    // Follows `status` (null: nothing is painted).
    void setStatusRecord(Zyv4m8p0i23502t0::ScannerModuleStatus *status);
    // Reads the record again: at once on the user-interface thread, queued
    // there from any other.
    void refresh();
    // The lamps' states as shown.
    int shownStatus(int module) const;

    // Lamp i covers (9 i + 1, 2) to (9 i + 8, 9): right and bottom edges out.
    static QRect lampRect(int lamp);
    // The lamp colour of a module state; `parameterError` turns "Ready" red.
    static QColor lampColour(int state, bool parameterError);
    // The tool-tip text of each lamp as last built.
    const std::array<QString, Lamps> &toolTipTexts() const { return m_toolTips; }
    // The text for a point of the control: "<module>: <tool tip>" over a
    // lamp, the title elsewhere.
    QString getToolTipText(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    bool event(QEvent *e) override;

private:
    class Watch;
    void refreshNow();
    // The state text of each lamp with its parameter detail and revision.
    void updateToolTips(const std::array<int, Lamps> &states, const std::array<int, Lamps * 3> &access,
                        const std::array<QString, Lamps> &revisions);

    QString m_title;
    std::array<QString, Lamps> m_names;
    std::array<QString, Lamps> m_toolTips;
    std::array<int, Lamps> m_shown {};
    std::array<bool, Lamps> m_paramError {};
    bool m_hasRecord = false;
    QPoint m_lastMouse {-1, -1};
    Watch *m_watch = nullptr;
};
