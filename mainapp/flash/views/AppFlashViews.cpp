#include "flash/views/AppFlashViews.h"

#include <flash/FlashControl.h>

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
