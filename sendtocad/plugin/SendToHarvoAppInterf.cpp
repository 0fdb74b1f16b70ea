/*
 * Holds the process's link to a CAD program and starts the pick modes that send through it.
 * connect tries the versions behind a progress window and keeps the object that succeeded,
 * startTransfer shares it with a new handler, and sendFailed drops it when a send fails. The model
 * lock is given up during the attempts and around message boxes, so other calls can come in
 * between; the connecting flag and the pointer comparison in sendFailed allow for that.
 */
#include "SendToHarvoAppInterf.h"

#include <pick/SendToHarvoHandler.h>

#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/BaseViewer.h>

#include <QWidget>
#include <zylib/ui/EventHandler.h>
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/ProgressBar.h>

#include <zybase/Log.h>
#include <zybase/Module.h>

#include <QFileInfo>

#include <dlfcn.h>

namespace Zyv4m8p0i23502t0 {

namespace {
SendToHarvoAppInterf *s_the = nullptr;
CadConnector *s_connector = nullptr;
} // namespace

SendToHarvoAppInterf::SendToHarvoAppInterf()
{
    s_the = this;
}

SendToHarvoAppInterf::~SendToHarvoAppInterf()
{
    // Only the registered object clears the pointer, so destroying an older instance leaves a
    // newer one in place.
    if (s_the == this)
        s_the = nullptr;
}

SendToHarvoAppInterf *SendToHarvoAppInterf::the()
{
    return s_the;
}

bool SendToHarvoAppInterf::init(int, const char16_t *const *)
{
    m_active.reset();
    return true;
}

void SendToHarvoAppInterf::exit()
{
    m_active.reset();
}

CadConnector &SendToHarvoAppInterf::connector()
{
    // Built on the first call and kept until the process ends; setting a null connector brings it
    // back into use.
    static EndpointCadConnector s_endpoints;
    return s_connector ? *s_connector : s_endpoints;
}

void SendToHarvoAppInterf::setConnector(CadConnector *connector)
{
    s_connector = connector;
}

bool SendToHarvoAppInterf::connect()
{
    if (m_connected)
        return true;
    if (m_connecting)
        return false; // a second Connect while the first waits for the CAD side
    m_connecting = true;
    // Each version's CAD side may take its time to answer (up to the
    // connector's time-out): the versions are tried on a thread of their own
    // behind a progress window with Cancel, while the user-interface thread
    // keeps painting, and nobody waits on our lock meanwhile.
    std::shared_ptr<SendToHarvoAutoCADInterf> found;
    // The work below writes these locals by reference from its own thread; they are read only
    // after runShowingProgress has returned.
    int lastState = SendToHarvoAutoCADInterf::StateNone;
    bool cancelled = false;
    {
        // The inner block ends this release before any member is changed again.
        ReleaseAllocMain unlocked;
        runShowingProgress(
            String(u"Connecting to AutoCAD..."), frameworkMainWindow(),
            [&](const ProgressFn &progress) {
                const std::uint64_t versions = std::size(kCadVersions);
                std::uint64_t tried = 0;
                for (const CadVersion &version : kCadVersions) {
                    // The count passed is that of finished attempts, 0 before the first; a false
                    // answer ends the search.
                    if (!progress(tried++, versions))
                        return false;
                    auto attempt = std::make_shared<SendToHarvoAutoCADInterf>(version, connector());
                    if (attempt->connect()) {
                        found = std::move(attempt);
                        return true;
                    }
                    // StateNone means this version's application was not found, so the next is
                    // tried. An application reached without its server ends the search, and its
                    // state selects the message below.
                    lastState = attempt->getState();
                    if (lastState != SendToHarvoAutoCADInterf::StateNone)
                        return false;
                }
                return false;
            },
            &cancelled);
    }
    m_connecting = false;
    // Tested before the result, so a cancelled run keeps no link even if an attempt had succeeded.
    if (cancelled)
        return false; // the user gave up: nothing to tell
    if (found) {
        m_active = std::move(found);
        m_connected = true;
        return true;
    }
    m_active.reset();
    showPluginError(lastState == SendToHarvoAutoCADInterf::StateApplication ? IDS_SENDTOHARVO_NO_SENDTOHARVO
                                                                           : IDS_SENDTOHARVO_NO_AUTOCAD);
    return false;
}

void SendToHarvoAppInterf::sendFailed(const SendToHarvoAutoCADInterf *which)
{
    // Handlers share ownership of the link they started with, so an old one can still report here.
    // After the first report the active pointer is null, and further failures of the same link
    // stop at this test.
    if (!which || which != m_active.get())
        return; // an earlier link whose loss was reported already
    // Both members are cleared before the message box, which gives up the lock: a call arriving
    // while it is shown already finds the link gone.
    m_active.reset();
    m_connected = false;
    showPluginError(IDS_SENDTOHARVO_NO_AUTOCAD);
}

template <class Handler>
void SendToHarvoAppInterf::startTransfer()
{
    SmartPtr<ModelContext> context = Models::instance()->context(-1);
    std::shared_ptr<EventHandlerStack> stack = EventHandlerStack::of(context.get());
    BaseViewer *viewer = BaseViewer::getActiveViewer();
    if (!stack || !viewer)
        return;
    // The test is for the common base class, so a running 2-D mode also keeps a 3-D mode from
    // being pushed on top of it, and the reverse.
    if (dynamic_cast<SendToHarvoHandler *>(stack->top().get()))
        return; // a pick mode runs already
    auto handler = std::make_shared<Handler>(0, viewer, m_active);
    // Set before the push, so the handler knows its stack from the moment it is on it. The handler
    // keeps only a weak pointer, which avoids an ownership cycle with the stack.
    handler->setEventHandlerStack(stack);
    stack->push(handler);
}

void SendToHarvoAppInterf::start2DTransfer()
{
    startTransfer<SendToHarvo2DHandler>();
}

void SendToHarvoAppInterf::start3DTransfer()
{
    startTransfer<SendToHarvo3DHandler>();
}

void showPluginError(unsigned id)
{
    // An id without a string still gives a readable box, such as "Error 4" for id 4.
    const auto text = getResourceModule()->loadString(id);
    ReleaseAllocMain unlocked;
    SyncMessageBoxUserInform(String(text.value_or(QStringLiteral("Error %1").arg(id))), MB_ICONERROR, 0);
}

String getHelpFilePath()
{
    Dl_info info{};
    // Looking up this function's own address yields the file of the module that contains it, not
    // that of the host program.
    if (!dladdr(reinterpret_cast<void *>(&getHelpFilePath), &info) || !info.dli_fname)
        return String();
    const QString folder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    const auto name = getResourceModule()->loadString(IDS_SENDTOHARVO);
    if (folder.isEmpty() || !name)
        return String();
    return String(folder + QLatin1Char('/') + *name + QStringLiteral(".html"));
}

} // namespace Zyv4m8p0i23502t0
