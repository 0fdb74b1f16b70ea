#include "AppObject.h"

#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/Models.h>

#include <QCoreApplication>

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
    return true;
}

int AppObject::ExitInstance()
{
    return 0;
}

} // namespace Zyv4m8p0i23502t0
