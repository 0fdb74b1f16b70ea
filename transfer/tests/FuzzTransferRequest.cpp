// Request payloads from other processes: any bytes are either refused with a
// reason or give an absolute path read from inside the payload only.
#include <CFerrimoApp.h>

#include <QDir>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly `size` bytes, so reading past it is caught by the sanitizers.
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    QString why;
    const QString folder = CFerrimoApp::folderFromPayload(payload, &why);
    if (folder.isEmpty() == why.isEmpty())
        std::abort();
    if (!folder.isEmpty()) {
        if (!QDir::isAbsolutePath(folder) || folder.contains(QChar(0)) || qsizetype(folder.size()) * 2 + 2 > qsizetype(size))
            std::abort();
    }
    return 0;
}
