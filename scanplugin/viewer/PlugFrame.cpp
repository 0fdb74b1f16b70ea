/*
 * Ties one CPlugView to an MDI child window and lets a template hand out such frames for one
 * shared document. A frame creates its view's window, registers with the host interface while it
 * lives and passes command ids on to the view. The template makes the document on first request;
 * making a frame and showing it are separate steps, the second skipped for frames that are to stay
 * hidden.
 */
#include "PlugFrame.h"
#include "PlugView.h"

#include <zybase/Module.h>
#include <zybase/String.h>

#include <QMdiArea>

namespace Zyv4m8p0i23502t0 {

CPlugFrame::CPlugFrame(std::shared_ptr<CPlugDoc> document, QWidget *parent)
    : QMdiSubWindow(parent), m_view(new CPlugView(std::move(document)))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("ZyScanPlugin"));
    if (m_view->create(QRect(0, 0, 640, 480), this, 0))
        setWidget(m_view->getWindow());
    m_registeredWith = ScanAppInterf::the();
    if (m_registeredWith)
        m_registeredWith->registerFrame(this);
}

CPlugFrame::~CPlugFrame()
{
    // The stored pointer is compared with the current interface, so nothing is called through it
    // once the interface has gone or been replaced.
    if (m_registeredWith && m_registeredWith == ScanAppInterf::the())
        m_registeredWith->unregisterFrame(this);
    // The window goes with the frame (its end sends "DataOff ()").
    delete widget();
}

CPlugView *CPlugFrame::getActiveView() const
{
    return m_view.get();
}

int CPlugFrame::onCmdMsg(unsigned id, int, void *, void *)
{
    if (id == FirstRecentFileId)
        return 0;
    return m_view && m_view->onCommand(int(id)) ? 1 : 0;
}

void CPlugFrame::destroyWindow()
{
    // Destroyed, not asked: a close the area keeps back must not keep it.
    hide();
    // Deletion waits for the event loop, so a caller running inside one of the frame's own
    // handlers can still return through it.
    deleteLater();
}

bool CPlugFrame::isActiveChild() const
{
    QMdiArea *area = mdiArea();
    return area && area->activeSubWindow() == this;
}

QString CPlugFrame::getMessageString(unsigned id)
{
    String text = String::fromResource(id, getResourceModule());
    if (text.isEmpty())
        text = String::fromResource(id); // the program's resources
    return text.toQString();
}

std::shared_ptr<CPlugDoc> CPlugDocTemplate::createNewDocument()
{
    if (!m_doc)
        m_doc = std::make_shared<CPlugDoc>();
    return m_doc;
}

CPlugFrame *CPlugDocTemplate::createNewFrame(const std::shared_ptr<CPlugDoc> &document, QWidget *mainWindow)
{
    QMdiArea *area = mainWindow ? mainWindow->findChild<QMdiArea *>() : nullptr;
    auto *frame = new CPlugFrame(document);
    if (area)
        area->addSubWindow(frame);
    return frame;
}

void CPlugDocTemplate::initialUpdateFrame(CPlugFrame *frame, bool visible)
{
    if (!frame || !visible)
        return;
    frame->show();
    frame->raise();
    if (QWidget *w = frame->widget())
        w->setFocus();
}

} // namespace Zyv4m8p0i23502t0
