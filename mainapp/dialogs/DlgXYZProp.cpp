/*
 * Carries export options between ExportSettings, integer members and check boxes for two property
 * pages. The settings' bools become 0 or 1 in the members, which DoDataExchange ties to the
 * controls. getSettings reads only the members, so edits in the boxes must have been exchanged
 * into them first.
 */
#include "DlgXYZProp.h"

#include "DlgDXFProp.h"

using namespace Zy;

// The two pages without handlers of their own share this source.
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgXYZProp, PropBase, u"DlgXYZProp")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgDXFProp, PropBase, u"DlgDXFProp")

DlgXYZProp::DlgXYZProp(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgXYZProp::setSettings(const ExportSettings &s)
{
    m_includeRowCol = s.xyzIncludeRowCol ? 1 : 0;
    m_rawReflections = s.xyzRawReflections ? 1 : 0;
}

void DlgXYZProp::getSettings(ExportSettings &s) const
{
    s.xyzIncludeRowCol = m_includeRowCol != 0;
    s.xyzRawReflections = m_rawReflections != 0;
}

bool DlgXYZProp::OnInitDialog()
{
    PropBase::OnInitDialog();
    // Passing false sends members to controls, so setSettings must run earlier for its values to
    // show.
    UpdateData(false);
    return true;
}

void DlgXYZProp::DoDataExchange(DataExchange &dx)
{
    dx.check(8326, m_includeRowCol);
    dx.check(8328, m_rawReflections);
}

DlgDXFProp::DlgDXFProp(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

bool DlgDXFProp::OnInitDialog()
{
    PropBase::OnInitDialog();
    UpdateData(false);
    return true;
}

void DlgDXFProp::DoDataExchange(DataExchange &dx)
{
    dx.check(4100, m_exportObjectNames);
}
