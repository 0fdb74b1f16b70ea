#pragma once
// The request endpoint of the program: other programs find it by its name
// (the title below) and hand it a folder to transfer. One request is a
// folder's absolute path as UTF-16LE text ending in a zero code unit.

#include <endpoint/LocalEndpoint.h>

#include <memory>

class CFerrimoApp;

class InterfaceDataWnd
{
public:
    static constexpr const char *title = "C04B6A02-F94C-4e8c-BFDE-AAA95102D769";
    // Longest request accepted (far longer than any path a file system takes).
    static constexpr std::uint32_t maxPayload = 64 * 1024;

    explicit InterfaceDataWnd(CFerrimoApp *app);
    ~InterfaceDataWnd();

    // Starts listening; false (see errorString) when another process serves
    // the name or the endpoint folder is unsafe.
    bool create();
    // No more requests.
    void close();
    QString errorString() const;

    // One request, on the user-interface thread.
    ZyPlatform::EndpointReply onCopyData(std::uint32_t kind, const QByteArray &payload);

private:
    CFerrimoApp *m_app;
    std::unique_ptr<ZyPlatform::EndpointServer> m_server;
};
