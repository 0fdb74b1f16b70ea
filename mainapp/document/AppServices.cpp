/*
 * Constructing the application object publishes it through g_services, which must be set before
 * appServices() is first called.
 */
#include "AppServices.h"

namespace {
AppServices *g_services = nullptr;
}

AppServices::AppServices(const char16_t *appName) : AppObject(appName)
{
    g_services = this;
}

AppServices::~AppServices()
{
    if (g_services == this)
        g_services = nullptr;
}

AppServices *AppServices::instance()
{
    return g_services;
}

AppServices &appServices()
{
    return *g_services;
}
