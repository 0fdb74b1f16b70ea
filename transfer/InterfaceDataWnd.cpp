/*
 * Joins the endpoint server to the application: payloads the server accepts go through onCopyData
 * to CFerrimoApp::startTransfer, whose reply travels back, and refusals are logged as warnings.
 * The application is held by plain pointer and must outlive this object.
 */
#include "InterfaceDataWnd.h"

#include "CFerrimoApp.h"

#include <zybase/Log.h>

InterfaceDataWnd::InterfaceDataWnd(CFerrimoApp *app) : m_app(app)
{
    // The callback captures this object's address, so the object must not move while the server
    // lives.
    m_server = std::make_unique<ZyPlatform::EndpointServer>(
        QString::fromLatin1(title), maxPayload,
        [this](std::uint32_t kind, const QByteArray &payload) { return onCopyData(kind, payload); });
    QObject::connect(m_server.get(), &ZyPlatform::EndpointServer::refused, [](const QString &why) {
        Zyv4m8p0i23502t0::Log::write(Zyv4m8p0i23502t0::Log::Warning, "Ferrimo", __LINE__,
                                     QStringLiteral("Request refused: %1").arg(why));
    });
}

InterfaceDataWnd::~InterfaceDataWnd() = default;

bool InterfaceDataWnd::create()
{
    return m_server->listen();
}

void InterfaceDataWnd::close()
{
    m_server->close();
}

QString InterfaceDataWnd::errorString() const
{
    return m_server->errorString();
}

ZyPlatform::EndpointReply InterfaceDataWnd::onCopyData(std::uint32_t, const QByteArray &payload)
{
    // The kind (the data word) means nothing here.
    return m_app->startTransfer(payload);
}
