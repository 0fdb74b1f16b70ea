#include "flash/views/AppFlashViews.h"

#include <core/App.h>
#include <flash/FlashControl.h>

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

// "Plova:ViewWeb" and "Plova:ViewSiteSelection": run "<action>:Create" on
// the state context given (start-up, opening a web project).
class PlovaCommand_OpenView : public Zy::Command {
public:
    PlovaCommand_OpenView(const char16_t *name, const char16_t *create)
        : Zy::Command(Zy::String(name), Zy::getResourceModule()), m_create(create)
    {
    }
    Zy::SmartPtr<Zy::BaseNode> execute(Zy::StateContext *state) override
    {
        Zy::Command *create = Zy::UIDispatcher::the().getCommand(m_create);
        return create ? create->execute(state) : nullptr;
    }

private:
    Zy::String m_create;
};

CreateFlashViewCommand s_createWeb(u"ViewWeb:Create", [] {
    return theApp().createViewWeb(nullptr, nullptr, Zy::String::NIL);
});
CreateFlashViewCommand s_createSiteSelection(u"ViewSiteSelection:Create", [] {
    return theApp().createViewSiteSelection(nullptr, nullptr);
});
PlovaCommand_OpenView PlovaCommand_ViewWeb(u"Plova:ViewWeb", u"ViewWeb:Create");
PlovaCommand_OpenView PlovaCommand_ViewSiteSelection(u"Plova:ViewSiteSelection", u"ViewSiteSelection:Create");

} // namespace
