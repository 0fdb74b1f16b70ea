#pragma once
// "Load Scans": asked before the correspondence view works with a folder of
// which not all scans are loaded: load them in reduced resolution, with at
// most `value` million points per scan (0: no limit)? The caller presets
// `value` and `remembered`, runs DoModal (1 "Yes", 2 "No" or closed) and
// reads `value`; loading is the caller's.
//
// Controls: the edit 8284 with its up-down buttons 8286, the "unlimited"
// check box 8283. The up-down buttons never go below 1; a typed 0 means
// "unlimited"; unchecking "unlimited" brings back the remembered value;
// more than MaxMillions is taken as MaxMillions.
#include <zylib/ui/DlgBase.h>

class DlgLoadScansCorrView : public Zy::DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgLoadScansCorrView)
public:
    enum : int { IdUnlimited = 8283, IdEdit = 8284, IdSpin = 8286, IdYes = 6, IdNo = 7 };
    // The most millions a point limit holds (a signed 32-bit count).
    enum : int { MaxMillions = 2147 };

    DlgLoadScansCorrView(QWidget *parent, const Zy::DlgTemplate &tmpl, const Zy::Module *module,
                         int sizePercent = 100);

    int value = 0;      // maximum points per scan in millions; 0: no limit
    int unlimited = 0;  // 1 while "unlimited" is checked
    int remembered = 0; // restored when "unlimited" is unchecked

    // Handlers (also reached from code).
    void OnKillFocusEdit();
    void OnDeltaPosSpin(int delta);
    void OnUnlimited();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateControls();
};
