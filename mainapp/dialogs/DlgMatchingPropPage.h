#pragma once
// Options page "Matching": no values of its own; its buttons (and command
// 4111) open the registration functions' settings dialogs, modeless, a
// further one on every click.
#include <zylib/ui/PropBase.h>

class DlgMatchingPropPage : public Zy::PropBase
{
    ZYLIB_CLASS(DlgMatchingPropPage)
public:
    enum : int {
        IdPlaceScan = 8308, IdExpandPlane = 8306, IdMatchSphere = 8309, IdColorize = 8402, IdEdgeDetector = 4111
    };
    DlgMatchingPropPage(Zy::PropertySheet *sheet, const Zy::DlgTemplate &tmpl, const Zy::Module *module);

    // Opens the settings dialog of button (or command) `id`; null when
    // dialogs are blocked or the id is none of them.
    Zy::DlgBase *openSettings(int id);

protected:
    bool OnInitDialog() override;
};
