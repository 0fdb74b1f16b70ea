#pragma once
// Options pages "View" and "Navigation": working copies of the application's
// view record (distance-range marking, plane-distance range) and navigation
// record (3-D speeds, snapping, mouse wheel). Lengths are held in metres and
// shown in the display unit; a number field whose text is not a number when
// the dialog is applied keeps the field's previous value.
#include <document/AppServices.h>

#include <zylib/app/AppInterface.h>
#include <zylib/ui/PropBase.h>

class DlgViewPropPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgViewPropPage)
public:
    enum : int {
        IdMarkAtStart = 8250, IdMarkInvalid = 8345, IdColorCoded = 8263, IdMin = 8251, IdMinSpin = 8253,
        IdMax = 8252, IdMaxSpin = 8235, IdPlane = 8254, IdPlaneSpin = 8255, IdConsiderReflection = 8262,
        IdUnit1 = 8316, IdUnit2 = 8317, IdUnit3 = 8318
    };
    DlgViewPropPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings(const Zy::ViewPropSettings &s);
    Zy::ViewPropSettings storeSettings();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;
    void onShow() override;

private:
    Zy::ViewPropSettings m_settings;
    Zy::String m_minText, m_maxText, m_planeText;
    int m_markAtStart = 0, m_markInvalid = 0, m_colorCoded = 0, m_considerReflection = 0;
};

class DlgNavPropPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgNavPropPage)
public:
    enum : int {
        IdDefaultSpeed = 8397, IdDefaultSpeedSpin = 8398, IdAccSpeed = 8399, IdAccSpeedSpin = 8400,
        IdInvertWheel = 8401, IdSnap = 8391
    };
    DlgNavPropPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void loadSettings(const AppServices::NavPropSettings &s);
    AppServices::NavPropSettings storeSettings();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    AppServices::NavPropSettings m_settings;
    Zy::String m_defaultText, m_accText;
    int m_snap = 0, m_invertWheel = 0;
};
