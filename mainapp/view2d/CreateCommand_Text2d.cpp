// "Text2d:Create" ("Add Text" of a scan view's menu): a new text label. In a
// scan view it goes under the view's scan, at the point the scan sees at the
// pixel last pressed on (the right press that opened the menu); elsewhere
// under the workspace, without a position.
#include <view2d/App2dView.h>

#include <zybase/Module.h>
#include <zylib/command/CreateObjectCommand.h>
#include <zylib/command/StateContext.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/Object2d.h>

#include <cmath>

using namespace Zy;

namespace Commands {

class CreateCommand_Text2d : public CreateObjectCommand
{
public:
    CreateCommand_Text2d() : CreateObjectCommand(Text2d::Class(), getResourceModule()) {}

protected:
    SmartPtr<Object> createObject(StateContext *state) override
    {
        SmartPtr<Object> obj = CreateObjectCommand::createObject(state);
        auto *text = classCast<Object2d>(obj.get());
        CAppView *view = scanViewOf(state);
        PtSetObject *scan = view ? scanOf(view) : nullptr;
        if (text && scan && text->getParent() == scan) {
            const QPointF p = view->mouseToViewCoord(view->pressPoint());
            text->placeAtPixel(*scan, QPoint(int(p.x()), int(p.y())));
        }
        return obj;
    }
    Object *parentFor(StateContext *state) const override
    {
        CAppView *view = scanViewOf(state);
        if (PtSetObject *scan = view ? scanOf(view) : nullptr)
            return scan;
        return CreateObjectCommand::parentFor(state);
    }

private:
    static CAppView *scanViewOf(StateContext *state)
    {
        return state ? classCast<CAppView>(state->getActiveViewer()) : nullptr;
    }
    static PtSetObject *scanOf(const CAppView *view)
    {
        PointSet *points = view->shownPointSet();
        return points ? points->getContainer() : nullptr;
    }
};

CreateCommand_Text2d s_createText;

} // namespace Commands
