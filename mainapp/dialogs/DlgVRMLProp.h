#pragma once
// Export page "VRML": how scan points are drawn (as is, spheres, boxes),
// VRML2 and the coordinate system. Stored as the flag word of
// ExportSettings::VrmlBits; other bits are written 0 and ignored on reading.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgVRMLProp : public Zy::PropBase
{
    ZYLIB_CLASS(DlgVRMLProp)
public:
    DlgVRMLProp(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setVrmlMode(int mode);
    int getVrmlMode() const;
    void setSettings(const Zy::ExportSettings &s) { setVrmlMode(s.vrmlMode); }
    void getSettings(Zy::ExportSettings &s) const { s.vrmlMode = getVrmlMode(); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void refresh();

    bool m_spheres = false;
    bool m_boxes = false;
    bool m_turn90ByX = true;
    int m_vrml2 = 0;
};
