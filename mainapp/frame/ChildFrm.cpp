#include "ChildFrm.h"

#include <QDockWidget>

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
