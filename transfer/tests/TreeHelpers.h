#pragma once
// Folder trees for transfer tests: files with known contents, a record of a
// tree to detect any change, and a byte-by-byte comparison of a copy.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

// `size` bytes that depend on `seed`.
inline QByteArray pattern(qsizetype size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(rng.generate() & 0xFF);
    return b;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Path -> content hash and modification time of every file below `root`
// (links and other kinds by kind only): detects any change at the source.
inline std::map<QString, QByteArray> snapshot(const QString &root)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        const QString rel = QDir(root).relativeFilePath(p);
        if (fi.isSymLink()) {
            out[rel] = "link:" + QFile::encodeName(fi.symLinkTarget());
        } else if (fi.isFile()) {
            QFile f(p);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << p.toStdString();
            out[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() + " "
                       + QByteArray::number(fi.lastModified().toMSecsSinceEpoch());
        } else if (fi.isDir()) {
            out[rel] = "dir";
        } else {
            out[rel] = "other";
        }
    }
    return out;
}

// Every file below `target` is byte-equal to its source and has its time;
// answers how many. A file without a source (a temporary left over) fails.
inline int compareTree(const QString &source, const QString &target)
{
    int n = 0;
    QDirIterator it(target, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(target).relativeFilePath(p);
        QFile a(p), b(source + "/" + rel);
        EXPECT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << rel.toStdString();
        EXPECT_TRUE(a.readAll() == b.readAll()) << rel.toStdString();
        EXPECT_EQ(QFileInfo(p).lastModified(), QFileInfo(source + "/" + rel).lastModified()) << rel.toStdString();
        ++n;
    }
    return n;
}
