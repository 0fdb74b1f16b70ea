#include "AppModule.h"

#include <zybase/Log.h>
#include <zycom/ClassRegistry.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>

namespace {
constexpr zycom::Guid kApplicationClsid = zycom::Guid::literal("{6B1D43C2-8E2F-4C53-9D0B-2F1A7A5E9C10}");
constexpr zycom::Guid kAppId = zycom::Guid::literal("{6B1D43C2-8E2F-4C53-9D0B-2F1A7A5E9C11}");
} // namespace

CAppModule &CAppModule::the()
{
    static CAppModule module;
    return module;
}

QString CAppModule::classObjectService()
{
    return QStringLiteral("org.dorv.ZyPlova.Application");
}

QString CAppModule::runningInstanceService(const Zy::String &appName, qint64 pid)
{
    // Bus names allow letters, digits and '_' in an element: "<name>:<pid>" becomes "<name>_<pid>".
    QString name;
    for (QChar c : appName.toQString())
        name += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return QStringLiteral("org.dorv.ZyPlova.Running.%1_%2").arg(name.isEmpty() ? QStringLiteral("App") : name).arg(pid);
}

bool CAppModule::registerInRegistry(const QString &programPath)
{
    zycom::ClassRegistration reg;
    reg.clsid = kApplicationClsid;
    reg.name = "ZyPlova Application";
    reg.progId = "ZyPlova.Application.1";
    reg.versionIndependentProgId = "ZyPlova.Application";
    reg.localServer = QFileInfo(programPath).absoluteFilePath().toStdString();
    reg.appId = kAppId;
    const zycom::HRESULT hr = zycom::ClassRegistry().registerClasses({reg}, "ZyPlova");
    if (zycom::FAILED(hr))
        Zy::Log::write(Zy::Log::Error, "AppModule", __LINE__, QStringLiteral("Registering the automation server failed"));
    return zycom::SUCCEEDED(hr);
}

bool CAppModule::unregisterFromRegistry()
{
    return zycom::SUCCEEDED(zycom::ClassRegistry().unregisterClasses({kApplicationClsid}));
}

bool CAppModule::registerAutomationServer(int mode, const Zy::String &appName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Zy::Log::write(Zy::Log::Error, "AppModule", __LINE__, QStringLiteral("No session bus for the automation server"));
        return false;
    }
    bool ok = true;
    auto take = [&](const QString &service) {
        if (m_registered.contains(service))
            return;
        if (bus.registerService(service))
            m_registered << service;
        else
            ok = false;
    };
    if (mode & 1)
        take(classObjectService());
    if (mode & 2)
        take(runningInstanceService(appName, QCoreApplication::applicationPid()));
    return ok;
}

bool CAppModule::revokeAutomationServer()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QStringList left;
    for (const QString &s : m_registered)
        if (!bus.isConnected() || !bus.unregisterService(s))
            left << s;
    m_registered = left;
    return left.isEmpty();
}
