#include "ChildFrm.h"

#include <frame/AppLayouter.h>
#include <frame/ViewerPane.h>

#include <QDockWidget>
#include <QMdiArea>

CChildFrame::CChildFrame(QWidget *pane, QWidget *parent) : QMdiSubWindow(parent), m_pane(pane)
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (!pane)
        return;
    if (auto *dock = qobject_cast<QDockWidget *>(pane))
        m_wasFloating = dock->isFloating();
    setWindowTitle(pane->windowTitle());
    setWindowIcon(pane->windowIcon());
    setWidget(pane);
    pane->show();
}

Zy::BaseLayouter::Ptr CChildFrame::createLayouter()
{
    auto *pane = qobject_cast<CViewerPane *>(m_pane.data());
    if (!pane)
        return nullptr;
    return AppLayouter::create(pane, Zy::ExceptionManager::the().getCurrentList(), nullptr);
}

void CChildFrame::activateFrame(int show)
{
    (void)show;
    if (QMdiArea *area = mdiArea())
        area->setActiveSubWindow(this);
    this->show();
    raise();
}
