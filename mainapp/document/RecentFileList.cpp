/*
 * Keeps a list of recently used files, newest first, and mirrors it in numbered values under a
 * settings key. Each change to the list is written back at once; without a key the list lives in
 * memory only. Reading replaces whatever the list held.
 */
#include "RecentFileList.h"

#include <QDir>
#include <QFileInfo>

using namespace Zy;

namespace {

QString valueName(int index)
{
    return QStringLiteral("File%1").arg(index + 1);
}

// Two names of one file compare equal (a link or "a/../b" is the same file).
bool sameFile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // The canonical path is empty for a file that does not exist; without the test two different
    // missing files would count as the same.
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

} // namespace

void CRecentFileList::ReadList()
{
    m_entries.clear();
    if (!m_hasKey)
        return;
    for (int i = 0; i < m_size; ++i) {
        const QString path = m_key.queryKey(String(valueName(i))).toQString();
        if (!path.isEmpty() && !m_entries.contains(path))
            m_entries << path;
    }
}

void CRecentFileList::WriteList() const
{
    if (!m_hasKey)
        return;
    // Runs over all slots, not just the entries, so values left from a longer list are deleted and
    // do not return on the next read.
    for (int i = 0; i < m_size; ++i) {
        if (i < m_entries.size())
            m_key.setKey(String(valueName(i)), String(m_entries[i]));
        else if (m_key.hasValue(String(valueName(i))))
            m_key.deleteValue(String(valueName(i)));
    }
}

void CRecentFileList::Add(const String &path)
{
    if (path.isEmpty())
        return;
    const QString p = QDir::cleanPath(QFileInfo(path.toQString()).absoluteFilePath());
    // Taking out the old entry first moves a known file to the front instead of listing it twice.
    m_entries.removeIf([&](const QString &e) { return sameFile(e, p); });
    m_entries.prepend(p);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
    WriteList();
}

void CRecentFileList::Remove(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries.removeAt(index);
    WriteList();
}

void CRecentFileList::Remove(const String &path)
{
    const QString p = path.toQString();
    // Nothing is written when no entry matched.
    if (m_entries.removeIf([&](const QString &e) { return sameFile(e, p); }) > 0)
        WriteList();
}

QString CRecentFileList::menuText(int index) const
{
    QString path = m_entries.value(index);
    // Doubled so that an ampersand in the path is shown and not taken as a shortcut mark:
    // "a&b.kvw" at index 0 becomes "&1 a&&b.kvw".
    path.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(path);
}
