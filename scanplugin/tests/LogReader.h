#pragma once
// What the independent reader (tools/log-readers/read_logs.py) makes of a
// log file of the raw-data viewer, as JSON; an empty object (and a test
// failure) when it could not read it.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace scantest {

inline QJsonObject readLog(const char *kind, const std::string &path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(ZY_LOG_READ_PY), QLatin1String(kind), QString::fromStdString(path)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "reader failed on " << path << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace scantest
