#include "AppObject.h"

#include <zybase/Module.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/Action.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>
#include <zylib/storage/Picture.h>
#include <zylib/storage/ModelStorage.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/exec/GenericFunctor.h>
#include <zylib/ui/ViewParam.h>

#include <QApplication>
#include <QMenu>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

AppObject::AppObject(const char16_t *appName) : m_appName(appName)
{
    // The program's "FrontEnd" entry goes through the installed application.
    ModelStorage::setFrontEndHandlers(
        [](const StorageRecord &record) {
            AppInterface *app = Models::instance()->getAppInterface();
            return app ? app->writeFrontEnd(record) : 0;
        },
        [](const StorageRecord &record, RootObject *root) {
            AppInterface *app = Models::instance()->getAppInterface();
            return app ? app->readFrontEnd(record, root) : 0;
        });
}

AppObject::~AppObject()
{
    // Nobody may reach the application through the framework once it is gone.
    if (Models::instance()->getAppInterface() == this)
        Models::instance()->setAppInterface(nullptr);
}

bool AppObject::InitInstance()
{
    if (!QCoreApplication::instance())
        return false;
    MainThreadIdContainer::setMainThreadToCurrent();
    Models::instance()->setAppInterface(this);
    init(0, nullptr);
    ResourceAssembler::setPreparer([](ResourceAssembler &ra) {
        if (auto *app = dynamic_cast<AppObject *>(AppInterface::the()))
            app->prepareUIAssembly(ra);
    });
    registerOpenReactions();
    registerCloseReactions();
    return true;
}

void AppObject::registerOpenReactions()
{
    // Opening a scan or a picture (from the tree: Open, or OpenObject) shows
    // it in its view through the application. These are the framework's
    // fallbacks: a reaction the program or a plug-in registers for these
    // keys decides instead. Views are made on the user-interface thread, so
    // an action set on another thread is queued there.
    static const bool registered = [] {
        auto open = [](const SmartPtr<Object> &obj) {
            AppInterface *app = AppInterface::the();
            if (!app)
                return;
            if (auto *scan = dynamic_cast<PtSetObject *>(obj.get()))
                app->openView2d(SmartPtr<PtSetObject>(scan));
            else if (auto *picture = dynamic_cast<Picture *>(obj.get()))
                app->openViewImg(SmartPtr<Picture>(picture));
        };
        Action::Reaction react = [open](Object &obj, Attribute &, Observer *) {
            SmartPtr<Object> keep(&obj);
            if (MainThreadIdContainer::isMainThread())
                open(keep);
            else
                Zy::invokeQueued(
                    QCoreApplication::instance(), [open, keep] { open(keep); });
            return int(Action::Done);
        };
        for (int key : {int(AttrStrings::Open), int(AttrStrings::OpenObject)}) {
            ActionContainer::the().addFallbackReaction(key, PtSetObject::Class(), react);
            ActionContainer::the().addFallbackReaction(key, Picture::Class(), react);
        }
        // A scan named at start-up is asked for while its workspace still
        // loads: its view opens once the workspace is the application's.
        // A progress bar of the load lets queued calls run before that, when
        // no document would take the view.
        Action::Reaction later = [open](Object &obj, Attribute &, Observer *) {
            SmartPtr<Object> keep(&obj);
            ViewParam::OpeningWorkspace::queueWhenOpened(makeFunctor([open, keep] {
                // A load that failed left its scans in no workspace.
                bool current = false;
                {
                    AllocMain lock(true);
                    RootObject *root = Models::instance()->theRoot();
                    current = root && keep->findRoot() == root;
                }
                if (current)
                    open(keep);
            }));
            return int(Action::Done);
        };
        ActionContainer::the().addFallbackReaction(AttrStrings::OpenScan, PtSetObject::Class(), later);
        return true;
    }();
    (void)registered;
}

void AppObject::registerCloseReactions()
{
    // A scan or picture that goes away (unloaded to make room, removed)
    // asks its views to close with CloseView. The application closes them
    // on the user-interface thread and queues the request from elsewhere;
    // the views are matched by the object they show, so a scan unloaded
    // right after the request still finds its views.
    static const bool registered = [] {
        Action::Reaction close = [](Object &obj, Attribute &, Observer *) {
            AppInterface *app = AppInterface::the();
            if (!app)
                return int(Action::NotDone);
            if (auto *scan = dynamic_cast<PtSetObject *>(&obj))
                app->removeViews2d(SmartPtr<PtSetObject>(scan));
            else if (auto *picture = dynamic_cast<Picture *>(&obj))
                app->removeViewsImg(SmartPtr<Picture>(picture));
            return int(Action::Done);
        };
        ActionContainer::the().addFallbackReaction(AttrStrings::CloseView, PtSetObject::Class(), close);
        ActionContainer::the().addFallbackReaction(AttrStrings::CloseView, Picture::Class(), close);
        return true;
    }();
    (void)registered;
}

bool AppObject::postThreadMessage(int message, const String &path)
{
    QCoreApplication *qapp = QCoreApplication::instance();
    if (!qapp)
        return false;
    // The receiver is the application object of the process at delivery
    // time: one that went away meanwhile gets nothing.
    return Zy::invokeQueued(
        qapp,
        [message, path] {
            if (auto *app = dynamic_cast<AppObject *>(AppInterface::the()))
                app->onThreadMessage(message, path);
        });
}

void AppObject::onThreadMessage(int message, const String &path)
{
    switch (message) {
    case UVM_OPEN_MODEL: openModelFile(path); break;
    case UVM_OPEN_SCANNER_ADMIN_VIEW: openScannerAdminView(); break;
    default: break;
    }
}

void AppObject::prepareUIAssembly(ResourceAssembler &assembler)
{
    StringSet modes = getUIModes();
    getAppSpecificUIModes(modes);
    for (const QString &m : modes)
        assembler.setUIMode(m, true);
    assembler.setUIVariable(QStringLiteral("APPNAME"), m_appName);
}

SmartPtr<BaseNode> AppObject::runContextMenu(StateContext *state, const String &name, QPoint pos, QWidget *parent,
                                             const MenuChooser &choose)
{
    SmartPtr<StateContext> keep(state);
    QMenu menu(parent);
    ResourceAssembler assembler(parent, state, true, m_resModule);
    const bool special = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    if (!assembler.assembleContextMenu(&menu, name.toQString(), true, 0, special))
        return nullptr;
    QAction *chosen = choose ? choose(&menu) : menu.exec(pos);
    if (!chosen)
        return nullptr;
    Command *command = UIDispatcher::the().getCommand(chosen->data().toInt());
    if (!command)
        return nullptr;
    if (state)
        state->setCallContext(StateContext::CallContextMenu);
    if (command->evaluated(state).accessibility != Enabled)
        return nullptr;
    SmartPtr<BaseNode> result;
    runCommand(*command, state, &result);
    return result;
}

int AppObject::ExitInstance()
{
    return 0;
}

} // namespace Zyv4m8p0i23502t0
