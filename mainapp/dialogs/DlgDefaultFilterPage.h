#pragma once
// Options page "Default Filter": the filter applied to a scan when it is
// first loaded (the application's DefaultFilterSettings). The distance is
// shown in the display length unit, the allocation threshold in per cent.
// Stored values are limited: reflectance and distance not below 0 (a
// distance that is no number: 0.02 m), allocation 0 to 100 %, grid size at
// least 1.
#include <zylib/app/AppInterface.h>
#include <zylib/ui/PropBase.h>

class DlgDefaultFilterPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgDefaultFilterPage)
public:
    enum : int {
        IdOn = 8370, IdReflectance = 8371, IdDistance = 8372, IdAllocation = 8373, IdGridSize = 8374,
        IdDistanceUnit = 8316
    };
    DlgDefaultFilterPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings();
    void storeSettings();

    // The record the page's values give (the limits above); `distance` in
    // the display unit of `converter`.
    static Zy::DefaultFilterSettings toSettings(int on, int reflectance, const Zy::String &distance,
                                                double allocationPercent, int gridSize,
                                                const Zy::LengthConverterOnUsage &converter);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    int m_on = 1;
    int m_reflectance = 300;
    int m_gridSize = 3;
    Zy::String m_distance;
    double m_allocation = 50;
};
