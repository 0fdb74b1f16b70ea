/*
 * Turns button clicks into modeless settings dialogs. A click passes its control id to
 * openSettings, which picks the dialog class and lets openModeless build and show it with the
 * page's top-level window as parent.
 */
#include "DlgMatchingPropPage.h"

#include <zylib/ui/DlgPipeFitProperties.h>
#include <zylib/ui/DlgRegistrationSettings.h>

#include <QPushButton>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgMatchingPropPage, PropBase, u"DlgMatchingPropPage")

namespace {

// The page as parent, the template named after the class, the form from the
// module of the class's record; the page keeps no reference.
template <typename Dlg>
DlgBase *openModeless(QWidget *parent)
{
    // Tested before anything is built, so a blocked call creates no dialog.
    if (DlgBaseBlock::isBlocked())
        return nullptr;
    auto *dlg = new Dlg(parent, DlgTemplate{Dlg::Class()->getName(), 0}, Dlg::Class()->getModule(), 100);
    // Holds a reference while the window is being shown. It ends on return, so the caller gets a
    // plain pointer that keeps nothing alive.
    SmartPtr<Dlg> keep(dlg);
    return dlg->showWindow(DlgBase::SW_SHOW) ? dlg : nullptr;
}

} // namespace

DlgMatchingPropPage::DlgMatchingPropPage(PropertySheet *sheet, const DlgTemplate &tmpl, const Module *module)
    : PropBase(sheet, tmpl, module)
{
}

DlgBase *DlgMatchingPropPage::openSettings(int id)
{
    QWidget *parent = window();
    switch (id) {
    case IdPlaceScan: return openModeless<DlgPlaceScanSettings>(parent);
    case IdExpandPlane: return openModeless<DlgExpandPlaneSettings>(parent);
    case IdMatchSphere: return openModeless<DlgMatchSphereSettings>(parent);
    case IdColorize: return openModeless<DlgColorizeSettings>(parent);
    case IdEdgeDetector: return openModeless<DlgEdgeDetectorSettings>(parent);
    default: return nullptr;
    }
}

bool DlgMatchingPropPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    // IdEdgeDetector is not connected here and is reached through a direct call of openSettings.
    for (int id : {IdPlaceScan, IdExpandPlane, IdMatchSphere, IdColorize})
        on<QPushButton>(id, &QPushButton::clicked, [this, id] { openSettings(id); });
    UpdateData(false);
    return true;
}
