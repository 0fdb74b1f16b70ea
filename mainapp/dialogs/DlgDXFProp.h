/*
 * Holds one check box choice for DXF exports, which the export dialog sets and reads through the
 * two accessors.
 */
#pragma once
// Export page "DXF": whether object names are exported.
#include <zylib/ui/PropBase.h>

class DlgDXFProp : public Zy::PropBase
{
    ZYLIB_CLASS(DlgDXFProp)
public:
    DlgDXFProp(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    bool exportObjectNames() const { return m_exportObjectNames != 0; }
    void setExportObjectNames(bool on) { m_exportObjectNames = on ? 1 : 0; }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(Zy::DataExchange &dx) override;

private:
    // An int used as a flag: the setter stores 1 or 0, the getter takes any non-zero value as
    // true.
    int m_exportObjectNames = 1;
};
