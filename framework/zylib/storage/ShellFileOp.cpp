/*
 * Copies the sources one by one, working out each destination and checking it before anything is
 * written, and ends at the first failure with the reason in the error text.
 */
#include <zylib/storage/ShellFileOp.h>

#include <zybase/File.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

bool ShellFileOp::execute()
{
    m_error = String();
    m_kept = 0;
    if (m_op != Copy || m_targets.empty()) {
        m_error = u"nothing to copy to";
        return false;
    }
    for (size_t i = 0; i < m_sources.size(); ++i) {
        const QString source = FileSystemItem::normalise(m_sources[i].toQString());
        // Sources beyond the last target share it, so one folder serves them all: with 3 sources
        // and 2 targets, the third source uses the second target.
        const QString target = FileSystemItem::normalise(m_targets[std::min(i, m_targets.size() - 1)].toQString());
        const QFileInfo src(source);
        if (!src.isFile()) {
            m_error = String(QStringLiteral("%1 is no file").arg(source));
            return false;
        }
        const QString dest = QFileInfo(target).isDir() ? QDir(target).filePath(src.fileName()) : target;
        // Checked before the replace question, so the user is not asked to replace a file by
        // itself.
        if (FileSystemItem(source).equals(FileSystemItem(dest)) == 1) {
            m_error = String(QStringLiteral("%1 is the file itself").arg(dest));
            return false;
        }
        bool replace = false;
        if (QFileInfo::exists(dest)) {
            if (!m_ask) {
                m_error = String(QStringLiteral("%1 exists").arg(dest));
                return false;
            }
            if (!m_ask(String(dest))) {
                ++m_kept;
                continue;
            }
            replace = true;
        }
        // The replace flag is true only after a yes for this very destination.
        if (!File(source).copyTo(String(dest), replace)) {
            m_error = String(QStringLiteral("%1 could not be written").arg(dest));
            return false;
        }
    }
    return true;
}

} // namespace Zyv4m8p0i23502t0
