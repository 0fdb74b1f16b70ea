/*
 * Translates between the VRML flag word and the page's controls. The radio buttons follow the
 * members through refresh and change them by their click handlers, while the VRML2 box goes
 * through the data exchange.
 */
#include "DlgVRMLProp.h"

#include <QRadioButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgVRMLProp, PropBase, u"DlgVRMLProp")

namespace {
enum : int { IdPoints = 8259, IdSpheres = 8260, IdBoxes = 8261, IdVrml2 = 8258, IdTurn = 8376, IdDefault = 8377 };
} // namespace

DlgVRMLProp::DlgVRMLProp(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

void DlgVRMLProp::setVrmlMode(int mode)
{
    m_spheres = mode & ExportSettings::VrmlSpheres;
    m_boxes = mode & ExportSettings::VrmlBoxes;
    m_turn90ByX = mode & ExportSettings::VrmlTurn90ByX;
    // This bit is inverted: set means not VRML2. Mode 0 thus gives points, no turn and VRML2
    // ticked, and getVrmlMode turns that back into 0.
    m_vrml2 = (mode & ExportSettings::VrmlNotVrml2) ? 0 : 1;
    if (hasWindow()) {
        refresh();
        UpdateData(false);
    }
}

int DlgVRMLProp::getVrmlMode() const
{
    return (m_spheres ? ExportSettings::VrmlSpheres : 0) | (m_boxes ? ExportSettings::VrmlBoxes : 0)
           | (m_vrml2 ? 0 : ExportSettings::VrmlNotVrml2) | (m_turn90ByX ? ExportSettings::VrmlTurn90ByX : 0);
}

void DlgVRMLProp::refresh()
{
    // Spheres win if a stored mode has both style bits set; with neither, points are shown.
    const int style = m_spheres ? IdSpheres : m_boxes ? IdBoxes : IdPoints;
    if (auto *r = item<QRadioButton>(style))
        r->setChecked(true);
    if (auto *r = item<QRadioButton>(m_turn90ByX ? IdTurn : IdDefault))
        r->setChecked(true);
}

bool DlgVRMLProp::OnInitDialog()
{
    PropBase::OnInitDialog();
    refresh();
    // Uses clicked, which setChecked does not raise, so refresh can set the buttons without
    // running these handlers again.
    auto click = [this](int id, auto change) {
        on<QRadioButton>(id, &QRadioButton::clicked, [this, change] {
            change();
            refresh();
        });
    };
    click(IdPoints, [this] { m_spheres = m_boxes = false; });
    click(IdSpheres, [this] { m_boxes = false, m_spheres = true; });
    click(IdBoxes, [this] { m_spheres = false, m_boxes = true; });
    click(IdTurn, [this] { m_turn90ByX = true; });
    click(IdDefault, [this] { m_turn90ByX = false; });
    UpdateData(false);
    return true;
}

void DlgVRMLProp::DoDataExchange(DataExchange &dx)
{
    dx.check(IdVrml2, m_vrml2);
}
