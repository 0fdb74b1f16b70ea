/*
 * Carries the IGES export settings between ExportSettings, the members and the page's controls.
 * The check boxes and texts go through DoDataExchange, while the radio groups are handled by
 * readRadios and checkRadios, so a plain UpdateData misses them. A caller fills the members with
 * setSettings and setObjectOptions and shows them with exchangeRadios(false); to collect input it
 * calls exchangeRadios(true) before getSettings.
 */
#include "DlgIGESProp.h"

#include <QLineEdit>
#include <QRadioButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgIGESProp, PropBase, u"DlgIGESProp")

namespace {
// Each radio group takes consecutive ids from its first button, and a button's offset is the
// stored value: colour mode 2 is 8338 + 2 = 8340. The next id, 8341, already starts the point
// group.
enum : int {
    IdPart = 8292, IdAuthor = 8293, IdOrganization = 8295, IdAsPoint = 8341, IdColorDefault = 8338,
    IdLevelDefault = 8290, IdUnbounded = 4110, IdObjectNames = 4100, IdLevel = 4101
};
} // namespace

DlgIGESProp::DlgIGESProp(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgIGESProp::setSettings(const ExportSettings &s)
{
    m_spheres = s.igesSpheres;
    m_colorMode = s.igesColorMode;
    m_levelMode = s.igesLevelMode;
    m_author = s.igesAuthor;
    m_organization = s.igesOrganization;
    m_part = s.igesPart;
}

// Writes only the IGES fields; the rest of s stays as the caller passed it.
void DlgIGESProp::getSettings(ExportSettings &s) const
{
    s.igesSpheres = m_spheres;
    s.igesColorMode = m_colorMode;
    s.igesLevelMode = m_levelMode;
    s.igesAuthor = m_author;
    s.igesOrganization = m_organization;
    s.igesPart = m_part;
}

void DlgIGESProp::setObjectOptions(bool unboundedPlanes, bool exportObjectNames, int level)
{
    m_unboundedPlanes = unboundedPlanes ? 1 : 0;
    m_exportObjectNames = exportObjectNames ? 1 : 0;
    m_levelText = String::number(level);
}

// A group with no checked button (a stored mode outside its range) leaves
// its member as it was.
void DlgIGESProp::readRadios()
{
    // Gives the offset of the first checked button, or -1 if none is checked.
    auto checkedIndex = [this](int first, int count) {
        for (int i = 0; i < count; ++i)
            if (auto *r = item<QRadioButton>(first + i); r && r->isChecked())
                return i;
        return -1;
    };
    if (int i = checkedIndex(IdAsPoint, 2); i >= 0)
        m_spheres = i == 1;
    if (int i = checkedIndex(IdColorDefault, 3); i >= 0)
        m_colorMode = i;
    if (int i = checkedIndex(IdLevelDefault, 2); i >= 0)
        m_levelMode = i;
}

// Expects a colour mode of 0 to 2 and a level mode of 0 or 1, since the mode is added to the
// group's first id.
void DlgIGESProp::checkRadios()
{
    for (int id : {IdAsPoint + (m_spheres ? 1 : 0), IdColorDefault + m_colorMode, IdLevelDefault + m_levelMode})
        if (auto *r = item<QRadioButton>(id))
            r->setChecked(true);
}

bool DlgIGESProp::exchangeRadios(bool save)
{
    // A page without a window counts as success and keeps its members.
    if (!hasWindow())
        return true;
    if (save)
        readRadios();
    else
        checkRadios();
    return UpdateData(save);
}

bool DlgIGESProp::OnInitDialog()
{
    PropBase::OnInitDialog();
    checkRadios();
    for (int id : {IdAuthor, IdOrganization, IdPart})
        on<QLineEdit>(id, &QLineEdit::editingFinished, [this] {
            readRadios();
            UpdateData(true);
        });
    UpdateData(false);
    return true;
}

void DlgIGESProp::DoDataExchange(DataExchange &dx)
{
    dx.text(IdAuthor, m_author);
    dx.text(IdOrganization, m_organization);
    dx.text(IdPart, m_part);
    dx.check(IdUnbounded, m_unboundedPlanes);
    dx.check(IdObjectNames, m_exportObjectNames);
    dx.text(IdLevel, m_levelText);
}
