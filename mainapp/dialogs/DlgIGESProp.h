#pragma once
// Export page "IGES": header texts, how points are represented, colour and
// level modes, and the object options (unbounded planes, object names, the
// level of objects). The radio groups reach the members only through
// exchangeRadios or when one of the three texts loses the focus.
#include <zylib/app/ExportSettings.h>
#include <zylib/ui/PropBase.h>

class DlgIGESProp : public Zy::PropBase
{
    ZYLIB_CLASS(DlgIGESProp)
public:
    DlgIGESProp(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    void setSettings(const Zy::ExportSettings &s);
    void getSettings(Zy::ExportSettings &s) const;
    // With save: radios to members, then the data exchange; without: members
    // to radios, then the data exchange.
    bool exchangeRadios(bool save);

    bool unboundedPlanes() const { return m_unboundedPlanes != 0; }
    bool exportObjectNames() const { return m_exportObjectNames != 0; }
    const Zy::String &levelText() const { return m_levelText; }
    void setObjectOptions(bool unboundedPlanes, bool exportObjectNames, int level);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    void readRadios();
    void checkRadios();

    bool m_spheres = false;
    int m_colorMode = 0;
    int m_levelMode = 0;
    Zy::String m_author;
    Zy::String m_organization;
    Zy::String m_part;
    int m_unboundedPlanes = 0;
    int m_exportObjectNames = 1;
    Zy::String m_levelText{u"2"};
};
