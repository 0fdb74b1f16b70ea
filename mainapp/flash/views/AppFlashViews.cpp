#include "flash/views/AppFlashViews.h"

#include <core/App.h>
#include <flash/FlashControl.h>
#include <flash/bridge/FlexBridge.h>
#include <flash/scanner/ScannerGuiInterf.h>
#include <view3d/PlovaCommand_View3d.h>

#include <zybase/Module.h>
#include <zylib/command/Command.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/command/StateContext.h>
#include <zylib/app/UnitTest.h>
#include <zylib/model/Object.h>
#include <zylib/ui/BaseFrame.h>

#include <QCoreApplication>
#include <QLabel>

namespace Zy = Zyv4m8p0i23502t0;

ZY_IMPLEMENT_CLASS(CAppWebView, ViewFlex, u"CAppWebView")
ZY_IMPLEMENT_CLASS(CAppSiteSelectionView, ViewFlex, u"CAppSiteSelectionView")
ZY_IMPLEMENT_CLASS(CAppScannerGuiView, ViewFlex, u"CAppScannerGuiView")

CAppWebView::CAppWebView() : ViewFlex(TypeWeb, RoleWebPublishing) {}

void CAppWebView::updateTitle()
{
    pushTitle(m_projectName.isEmpty() ? QStringLiteral("Web Publishing") : m_projectName);
}

CAppSiteSelectionView::CAppSiteSelectionView() : ViewFlex(TypeSiteSelection, RoleSiteSelection) {}

void CAppSiteSelectionView::updateTitle()
{
    pushTitle(QStringLiteral("Project Selection"));
}

CAppScannerGuiView::CAppScannerGuiView() : ViewFlex(TypeScannerGui, RoleScannerUI) {}

CAppScannerGuiView::~CAppScannerGuiView()
{
    // The movie goes with the view: its blocks have nowhere to go.
    if (m_bridge && Zy::Plova_ScannerGuiInterf::instance()->bridge() == m_bridge)
        Zy::Plova_ScannerGuiInterf::setBridge(nullptr);
}

Zy::String CAppScannerGuiView::getMovieToLoad() const
{
    return Zy::String(QCoreApplication::applicationDirPath() + QStringLiteral("/ScannerGUI/FlexGui.swf"));
}

void CAppScannerGuiView::onBridgeReady(UIFlex_ASWork &work)
{
    CFlexBridge *bridge = work.bridge;
    const CASObject communication =
        bridge->classRef("dorv.core.GlobalAppVariables").call("getthe").call("getcommunication");
    communication.call("addEventListener", CASObject("Communication:SendMessage"),
                       CASObject(&Zy::Plova_ScannerGuiInterf::onMessage));
    m_bridge = bridge;
    Zy::Plova_ScannerGuiInterf::setBridge(bridge);
}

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
CreateFlashViewCommand s_createScannerGui(u"ViewScannerGui:Create", [] {
    return theApp().createViewScannerGui(nullptr, nullptr);
});
// "Plova:ViewWeb" and "Plova:ViewSiteSelection" forward to "<X>:Create" as
// the 3-D view-opening commands do.
Commands::PlovaCommand_View3d PlovaCommand_ViewWeb(Zy::String(u"Plova:ViewWeb"), Zy::getResourceModule());
Commands::PlovaCommand_View3d PlovaCommand_ViewSiteSelection(Zy::String(u"Plova:ViewSiteSelection"),
                                                             Zy::getResourceModule());
Commands::PlovaCommand_View3d PlovaCommand_ViewScannerGui(Zy::String(u"Plova:ViewScannerGui"),
                                                          Zy::getResourceModule());

// The real program's check of the scanner GUI view: "Plova:ViewScannerGui"
// opens it, and without a Flash player it shows the placeholder. With
// ZY_SCANNER_GUI_SCREENSHOT set the main window is saved there as a picture.
Zy::UnitTest::Registration s_scannerGuiCheck(Zy::String(u"ScannerGuiView"), []() -> QString {
    Zy::Command *open = Zy::UIDispatcher::the().getCommand(Zy::String(u"Plova:ViewScannerGui"));
    if (!open)
        return QStringLiteral("no command Plova:ViewScannerGui");
    Zy::SmartPtr<Zy::StateContext> state(new Zy::StateContext);
    auto *view = dynamic_cast<CAppScannerGuiView *>(open->execute(state.get()).get());
    if (!view)
        return QStringLiteral("no scanner GUI view was opened");
    if (view->getViewerRole() != Zy::BaseViewer::RoleScannerUI)
        return QStringLiteral("wrong viewer role %1").arg(view->getViewerRole());
    auto *label = qobject_cast<QLabel *>(view->placeholder());
    if (!label || label->text() != ViewFlex::placeholderText())
        return QStringLiteral("the view shows no placeholder");
    if (const QByteArray path = qgetenv("ZY_SCANNER_GUI_SCREENSHOT"); !path.isEmpty()) {
        QWidget *top = view->getWindow()->window();
        top->show();
        QCoreApplication::processEvents();
        if (!top->grab().save(QString::fromLocal8Bit(path)))
            return QStringLiteral("screenshot not written");
    }
    if (!label->isVisibleTo(view->getWindow()->window()))
        return QStringLiteral("the placeholder is hidden");
    return {};
});

} // namespace
