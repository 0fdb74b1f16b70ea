// Hands a folder to the running transfer tray program, as the outside program
// that starts transfers does: the folder's absolute path as UTF-16LE text with
// a terminating zero, sent to the endpoint named after the tray program's
// window title (docs/local-endpoints.md).
//
//   transfer-send [--timeout MS] [--no-absolute] FOLDER
//
// Exit status: 0 accepted, 2 refused by Ferrimo, 1 not delivered (not
// running, timed out) or bad arguments.
#include <endpoint/LocalEndpoint.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

constexpr const char *endpointName = "C04B6A02-F94C-4e8c-BFDE-AAA95102D769";

int usage()
{
    std::fprintf(stderr, "usage: transfer-send [--timeout MS] [--no-absolute] FOLDER\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int timeoutMs = 5000;
    bool absolute = true;
    QString folder;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--timeout") && !args.isEmpty()) {
            bool ok = false;
            timeoutMs = args.takeFirst().toInt(&ok);
            if (!ok || timeoutMs <= 0)
                return usage();
        } else if (a == QLatin1String("--no-absolute")) {
            absolute = false; // send the text as given (to try the receiver)
        } else if (folder.isNull() && !a.startsWith(QLatin1String("--"))) {
            folder = a;
        } else {
            return usage();
        }
    }
    if (folder.isNull())
        return usage();
    if (absolute)
        folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());

    QByteArray payload(reinterpret_cast<const char *>(folder.utf16()), folder.size() * 2);
    payload.append('\0').append('\0');

    const auto answer = ZyPlatform::sendToEndpoint(QString::fromLatin1(endpointName), 0, payload, timeoutMs);
    if (!answer.delivered) {
        std::fprintf(stderr, "transfer-send: %s\n", qPrintable(answer.error));
        return 1;
    }
    if (answer.reply.status != ZyPlatform::EndpointStatus::Accepted) {
        std::fprintf(stderr, "transfer-send: %s: %s\n", qPrintable(folder),
                     qPrintable(ZyPlatform::endpointStatusText(answer.reply.status)));
        return 2;
    }
    std::printf("transfer-send: %s handed over (answer %lld)\n", qPrintable(folder),
                static_cast<long long>(answer.reply.result));
    return 0;
}
