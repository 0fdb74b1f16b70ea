#pragma once
// Recorded scan files as the independent reader (tools/kvs-reader, written
// from docs/kvs-format.md alone) sees them, and the comparison of a file
// line with the block the scanner sent.
#include <FakeScene.h>

#include <zylib/scan/ScanDataStream.h>
#include <zylib/scan/ScanLine.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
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

// The phase the scene's streaming scanner sends for a point of line `index`.
inline uint32_t phaseOf(const fake_scanner::ScanScene &scene, int index, uint32_t row)
{
    const Zy::ScanLinePt p = scene.line(index).point(row);
    return p.distance > 0 ? uint32_t(std::lround(p.distance * 1e-4 / Zy::ScanPtPhaseToDistV5::fineStep())) : 0;
}

// A streamed scan's file as the independent reader sees it: closed and
// completed, no lines but the stream of lines first .. first + count - 1
// with the phases sent, and when `crossing`, the next file's first line
// information at its end.
inline void expectStreamedFile(const QJsonObject &file, const fake_scanner::ScanScene &scene, int first, int count,
                               bool crossing)
{
    EXPECT_TRUE(file["closed"].toBool());
    EXPECT_TRUE(file["info"].toString().contains("completed=1"));
    EXPECT_TRUE(file["lines"].toArray().isEmpty());
    const QJsonObject stream = file["stream"].toObject();
    EXPECT_TRUE(stream["broken"].isNull());
    EXPECT_EQ(stream["rest"].toInt(), 0);
    const QJsonArray lines = stream["lines"].toArray();
    ASSERT_EQ(lines.size(), count + (crossing ? 1 : 0));
    for (int i = 0; i < count; ++i) {
        const QJsonObject line = lines[i].toObject();
        ASSERT_EQ(line["number"].toInt(), first + i);
        const QJsonArray phase = line["phase"].toArray();
        ASSERT_EQ(phase.size(), scene.rows);
        int wrong = 0;
        for (int row = 0; row < scene.rows; ++row)
            if (uint32_t(phase[row].toDouble()) != phaseOf(scene, first + i, uint32_t(row)))
                ++wrong;
        EXPECT_EQ(wrong, 0) << "phases of line " << first + i << " differ";
    }
    if (crossing) {
        EXPECT_EQ(lines[count].toObject()["number"].toInt(), first + count);
    }
    // The info counts what the file's stream holds, as its reader finds it:
    // every line information, and the points of the sections stored here
    // (the crossing line's sections are in the next file).
    qsizetype points = 0;
    for (int i = 0; i < count; ++i)
        points += lines[i].toObject()["phase"].toArray().size();
    const QString info = file["info"].toString();
    EXPECT_TRUE(info.contains(QStringLiteral("\nlines=%1\n").arg(lines.size()))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\npoints=%1\n").arg(points))) << info.toStdString();
}

} // namespace scantest
