#pragma once
// A CAD program of one version as the send-to-CAD plug-in sees it: it serves
// the endpoint of its application ProgID, offers its application interface,
// hands out the add-in server (or not) and records every point it receives,
// one line per point, flushed before the point is answered.
#include <cad/CadLink.h>

#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace fake_cad {

struct Options {
    int version = 17;
    bool x64 = false;
    // How the add-in server behaves: handed out and offering its interface;
    // not installed (the application fails the request); handed out but
    // without the interface.
    enum class Server { Installed, Missing, NoInterface } server = Server::Installed;
    bool failSends = false;  // point requests answer E_FAIL
    int vanishAfter = -1;    // leave after answering this many points (-1: never)
    QString recordPath;      // where points are recorded (empty: nowhere)
};

class FakeCad : public QObject {
    Q_OBJECT
public:
    explicit FakeCad(const Options &options, QObject *parent = nullptr);
    ~FakeCad() override;

    // Serves the endpoint; false (see errorString) when the version is not
    // one the plug-in knows, the record file cannot be opened or the
    // endpoint cannot be served.
    bool start();
    QString errorString() const { return m_error; }
    QString endpointName() const;
    int pointsReceived() const { return m_points; }

    // The answer to one request (also used by the fuzz-free unit tests).
    ZyPlatform::EndpointReply handle(std::uint32_t kind, const QByteArray &payload);

signals:
    // After the point that made the peer leave was answered.
    void vanishing();

private:
    Options m_options;
    const Zyv4m8p0i23502t0::CadVersion *m_version = nullptr;
    std::unique_ptr<ZyPlatform::EndpointServer> m_server;
    QFile m_record;
    QString m_error;
    int m_points = 0;
};

// Parses the command line of the fake-cad program; false with a message.
bool parseOptions(const QStringList &args, Options &options, QString &error);

} // namespace fake_cad
