#pragma once
// Options page "Scan Data": how scans are loaded and kept, all application
// attributes (24 maximum points per scan, shown in millions, 0 unlimited;
// 25 automatic adjustment; 26 grey or colour; 27 save modified points;
// 29 colorize all points; 196 project selector; 198 automatic SD-card
// transfer, whose box stays hidden).
#include <zylib/ui/PropBase.h>

class DlgScanDataPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgScanDataPage)
public:
    enum : int {
        IdUnlimited = 8283, IdSize = 8284, IdSaveModified = 8285, IdSizeSpin = 8286, IdAutoSize = 8287,
        IdFullColor = 8289, IdGrey = 8343, IdColor = 8344, IdProjectSelector = 8410, IdSdTransfer = 8414
    };
    // The up-down's (and so the field's) range in millions.
    enum : int { MaxMillions = 1000 };
    DlgScanDataPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings();
    void storeSettings();

    // Attribute 24 shown in millions (rounded half away from zero).
    static int millionsOf(int points);
    // Millions as attribute 24 stores them; the field's range keeps the
    // product inside the attribute.
    static int pointsOf(int millions);

    int sizeMillions() const { return m_size; }
    bool unlimited() const { return m_unlimited != 0; }
    bool autoAdjust() const { return m_auto != 0; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void refresh();
    void showColourChoice();

    int m_size = 0;
    int m_unlimited = 0;
    int m_auto = 0;
    int m_saveModified = 0;
    int m_fullColor = 0;
    int m_color = 0;
    int m_projectSelector = 0;
    int m_sdTransfer = 0;
};
