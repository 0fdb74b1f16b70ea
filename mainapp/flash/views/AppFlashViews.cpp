#include "flash/views/AppFlashViews.h"

#include <core/App.h>
#include <flash/FlashControl.h>
#include <view3d/PlovaCommand_View3d.h>

#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/Object.h>
#include <zylib/ui/BaseFrame.h>

#include <QMdiSubWindow>
#include <QWidget>

namespace Zy = Zyv4m8p0i23502t0;

namespace {
// Creates a Flash view by name only when a player can show it.
template <typename T>
class FlashViewCreator : public Zy::ZyClass {
public:
    using Zy::ZyClass::ZyClass;
    Zy::BaseNode *create() const override { return flashPlayerAvailable() ? new T() : nullptr; }
};
} // namespace

ZY_IMPLEMENT_ABSTRACT_CLASS(CAppFlashView, BaseViewer, u"CAppFlashView")
ZY_IMPLEMENT_CLASS_IMPL(CAppWebView, CAppFlashView, u"CAppWebView", FlashViewCreator<CAppWebView>)
ZY_IMPLEMENT_CLASS_IMPL(CAppSiteSelectionView, CAppFlashView, u"CAppSiteSelectionView",
                        FlashViewCreator<CAppSiteSelectionView>)
ZY_IMPLEMENT_CLASS_IMPL(CAppScannerGuiView, CAppFlashView, u"CAppScannerGuiView",
                        FlashViewCreator<CAppScannerGuiView>)

CAppFlashView::CAppFlashView(int type, int role) : BaseViewer(type, role) {}

CAppFlashView::~CAppFlashView() = default;

QWidget *CAppFlashView::createViewerWindow(QWidget *parent)
{
    QWidget *w = BaseViewer::createViewerWindow(parent);
    // The window owns its control.
    m_control = createFlashControl(w).release();
    return w;
}

FlashControl *CAppFlashView::flashControl() const
{
    return m_control.data();
}

QWidget *CAppFlashView::parentChildFrame() const
{
    for (QWidget *p = getWindow() ? getWindow()->parentWidget() : nullptr; p; p = p->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(p) && dynamic_cast<Zy::BaseFrame *>(p))
            return p;
    return nullptr;
}

void CAppFlashView::pushTitle(const QString &title)
{
    for (QWidget *w = getWindow(); w; w = w->parentWidget()) {
        if (w->windowTitle() != title)
            w->setWindowTitle(title);
        if (w->isWindow() || dynamic_cast<Zy::BaseFrame *>(w))
            break;
    }
}

CAppWebView::CAppWebView() : CAppFlashView(TypeWeb, RoleWebPublishing) {}

void CAppWebView::updateTitle()
{
    pushTitle(m_projectName.isEmpty() ? QStringLiteral("Web Publishing") : m_projectName);
}

CAppSiteSelectionView::CAppSiteSelectionView() : CAppFlashView(TypeSiteSelection, RoleSiteSelection) {}

void CAppSiteSelectionView::updateTitle()
{
    pushTitle(QStringLiteral("Project Selection"));
}

CAppScannerGuiView::CAppScannerGuiView() : CAppFlashView(TypeScannerGui, RoleScannerUI) {}

void CAppScannerGuiView::setObject(const Zy::SmartPtr<Zy::Object> &obj)
{
    BaseViewer::setObject(obj.get());
}

// ---- the commands that open the views

namespace {

// "ViewWeb:Create" and "ViewSiteSelection:Create": the view through the
// application's factory (the web view with the Flex path set before).
class CreateFlashViewCommand : public Zy::Command {
public:
    using Make = Zy::BaseViewer *(*)();
    CreateFlashViewCommand(const char16_t *name, Make make)
        : Zy::Command(Zy::String(name), Zy::getResourceModule()), m_make(make)
    {
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *) override { return Zy::SmartPtr<Zy::BaseNode>(m_make()); }

private:
    Make m_make;
};

CreateFlashViewCommand s_createWeb(u"ViewWeb:Create", [] {
    return theApp().createViewWeb(nullptr, nullptr, Zy::String::NIL);
});
CreateFlashViewCommand s_createSiteSelection(u"ViewSiteSelection:Create", [] {
    return theApp().createViewSiteSelection(nullptr, nullptr);
});
// "Plova:ViewWeb" and "Plova:ViewSiteSelection" forward to "<X>:Create" as
// the 3-D view-opening commands do.
Commands::PlovaCommand_View3d PlovaCommand_ViewWeb(Zy::String(u"Plova:ViewWeb"), Zy::getResourceModule());
Commands::PlovaCommand_View3d PlovaCommand_ViewSiteSelection(Zy::String(u"Plova:ViewSiteSelection"),
                                                             Zy::getResourceModule());

} // namespace
