#include "AppObject.h"

#include <zybase/Module.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/Exception.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>

#include <QApplication>
#include <QMenu>

namespace Zyv4m8p0i23502t0 {

AppObject::AppObject(const char16_t *appName) : m_appName(appName) {}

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
    return true;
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
    HandleExceptions scope(Models::instance()->theRoot(), true);
    SmartPtr<BaseNode> result;
    scope.run([&] { result = command->execute(state); });
    return result;
}

int AppObject::ExitInstance()
{
    return 0;
}

} // namespace Zyv4m8p0i23502t0
