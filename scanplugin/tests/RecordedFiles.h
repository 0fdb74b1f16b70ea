#pragma once
// Recorded scan files as the independent reader (tools/kvs-reader, written
// from docs/kvs-format.md alone) sees them, and the comparison of a file
// line with the block the scanner sent.
#include <zylib/scan/ScanLine.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace scantest {

namespace Zy = Zyv4m8p0i23502t0;
namespace fs = std::filesystem;

// The files as the independent reader (tools/kvs-reader) sees them, by path
// (one run: starting the interpreter is the slow part).
inline QJsonObject readWithPython(const std::vector<fs::path> &paths)
{
    std::string cmd = "python3 '" ZY_KVS_READ_PY "' --by-path";
    for (const auto &p : paths)
        cmd += " '" + p.string() + "'";
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return {};
    QByteArray out;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, qsizetype(n));
    if (::pclose(p) != 0)
        return {};
    return QJsonDocument::fromJson(out).object();
}

inline QJsonObject readWithPython(const fs::path &path)
{
    return readWithPython(std::vector<fs::path> {path})[QString::fromStdString(path.string())].toObject();
}

inline std::string hex(const unsigned char *b, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += d[b[i] >> 4], s += d[b[i] & 15];
    return s;
}

// Compares a file line with the expected block, field by field.
inline void expectLine(const QJsonObject &got, const Zy::ScanLine &want, int seq)
{
    SCOPED_TRACE("line " + std::to_string(seq));
    EXPECT_EQ(got["seq"].toInt(), seq);
    EXPECT_EQ(got["number"].toInt(), want.lineNumber());
    EXPECT_EQ(got["h1"].toDouble(), want.horizontal1());
    EXPECT_EQ(got["h2"].toDouble(), want.horizontal2());
    EXPECT_EQ(got["rowStart"].toDouble(), want.rowStartAngle());
    EXPECT_EQ(got["rowEnd"].toDouble(), want.rowEndAngle());
    EXPECT_EQ(got["column"].toString().toStdString(), hex(want.columnData(), 20));
    const uint32_t n = want.pointCount();
    ASSERT_EQ(uint32_t(got["count"].toInt()), n);
    const QJsonArray d = got["distance"].toArray(), in = got["intensity"].toArray();
    ASSERT_EQ(uint32_t(d.size()), n);
    int wrong = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (d[qsizetype(i)].toInt() != want.point(i).distance || in[qsizetype(i)].toInt() != want.point(i).intensity)
            ++wrong;
    EXPECT_EQ(wrong, 0) << "points differ";
}

} // namespace scantest
