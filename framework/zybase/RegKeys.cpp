/*
 * Stores registry-style keys and values in INI-like text files under a per-user and a machine-wide
 * folder. locate() turns a root and key path into a file and a section; queries then search a
 * parsed copy, which cachedDoc() refreshes when the file's stat data changes. Writes go through
 * modifyFile(), which locks, reads the file fresh, applies a callback, replaces the file by rename
 * and drops the cached copy. One process-wide mutex guards the cache and the machine folder
 * override; it is not recursive, so locate(), which may take it, is called before it is locked.
 */
#include <zybase/RegKeys.h>

#include <zybase/Log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <mutex>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {

// Files larger than this are not settings files: read as empty (and kept
// aside before the first write replaces them).
constexpr qint64 kMaxFileSize = qint64(64) << 20;
constexpr int kLockWaitMs = 15000;

struct Section
{
    QString name; // key path inside the file, as first written; "" is the file's own key
    std::vector<std::pair<QString, RegValue>> values;
};

// `corrupt` means that something in the file was not understood; modifyFile() then sets a copy
// aside before writing, since serialise() can only write what was parsed.
struct Doc
{
    std::vector<Section> sections;
    bool corrupt = false;
};

// A parsed file with the stat data it was read under. The defaults describe a missing file, so a
// new entry for a path without a file already matches and holds an empty Doc.
struct CacheEntry
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    Doc doc;
};

struct Store
{
    std::mutex mutex;
    std::unordered_map<QString, CacheEntry> cache;
    QString machineDir;
};
// Never deleted, so settings can still be read and written from destructors that run at exit.
Store &store()
{
    static Store *s = new Store;
    return *s;
}

bool sameKey(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key path split into components, empty ones dropped.
QStringList components(const QString &path)
{
    QStringList out;
    for (const QString &c : path.split(u'\\', Qt::SkipEmptyParts))
        if (!c.isEmpty())
            out.push_back(c);
    return out;
}

// A key component as a file name: lower case, characters outside a safe set
// percent-encoded, so no key name can reach outside the settings folder.
QString fileComponent(const QString &c)
{
    QString out;
    const QString l = c.toLower();
    // Lower-casing makes keys that differ only in case share a file. '%' is itself encoded, so a
    // name cannot imitate an escape: "a/b" becomes "a%2fb", and "a%2fb" becomes "a%252fb".
    for (QChar ch : l) {
        const char16_t u = ch.unicode();
        const bool safe = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' ||
                          u == u' ' || u == u'.' || u > 0x7f;
        if (safe && u != u'/' && !ch.isSurrogate())
            out.append(ch);
        else
            out += QStringLiteral("%%1").arg(uint(u), 2, 16, QLatin1Char('0'));
    }
    // The dot is allowed above, but "." and ".." alone would name folders; they become "%2e" and
    // "%2e%2e".
    if (out.isEmpty() || out == u"." || out == u"..")
        out.replace(u'.', QStringLiteral("%2e"));
    return out;
}

QString rootDir(RegRoot root)
{
    switch (root) {
    case RegRoot::LocalMachine: return RegKeys::machineConfigDir();
    case RegRoot::ClassesRoot: return RegKeys::userConfigDir() + QStringLiteral("/classes");
    case RegRoot::CurrentUser: break;
    }
    return RegKeys::userConfigDir();
}

struct Location
{
    QString file;
    QString section;       // key path inside the file
    QString folderForKeys; // for a one-component key: the folder whose files are its subkeys
};

// A leading "Software" is dropped, whatever its case. The first two components left name the file
// and the others the section: `Software\Foo\Bar\View\Main` gives foo/bar.ini with section
// `View\Main`. A single component gives foo.ini plus the folder foo, where the files of its
// subkeys lie; an empty path gives registry.ini.
Location locate(RegRoot root, const QString &keyPath)
{
    QStringList c = components(keyPath);
    if (!c.isEmpty() && sameKey(c.front(), QStringLiteral("Software")))
        c.pop_front();
    const QString dir = rootDir(root);
    Location loc;
    if (c.isEmpty()) {
        loc.file = dir + QStringLiteral("/registry.ini");
    } else if (c.size() == 1) {
        loc.file = dir + u'/' + fileComponent(c[0]) + QStringLiteral(".ini");
        loc.folderForKeys = dir + u'/' + fileComponent(c[0]);
    } else {
        loc.file = dir + u'/' + fileComponent(c[0]) + u'/' + fileComponent(c[1]) + QStringLiteral(".ini");
        loc.section = c.mid(2).join(u'\\');
    }
    return loc;
}

// ---- text form

QString quote(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out.append(u'"');
    for (QChar ch : s) {
        switch (ch.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(uint(ch.unicode()), 4, 16, QLatin1Char('0'));
            else
                out.append(ch);
        }
    }
    out.append(u'"');
    return out;
}

// Reads a quoted text at `pos`; advances past it. False on malformed input.
bool unquote(const QString &line, int &pos, QString &out)
{
    if (pos >= line.size() || line[pos] != u'"')
        return false;
    out.clear();
    for (int i = pos + 1; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == u'"') {
            pos = i + 1;
            return true;
        }
        if (ch != u'\\') {
            out.append(ch);
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i].unicode()) {
        case u'"': out.append(u'"'); break;
        case u'\\': out.append(u'\\'); break;
        case u'n': out.append(u'\n'); break;
        case u'r': out.append(u'\r'); break;
        case u't': out.append(u'\t'); break;
        case u'u': {
            if (i + 4 >= line.size())
                return false;
            bool ok = false;
            const uint v = line.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            out.append(QChar(char16_t(v)));
            i += 4;
            break;
        }
        // quote() writes no other escape; an unknown one fails the whole text instead of being
        // kept as it stands.
        default: return false;
        }
    }
    return false;
}

// Escapes what would break the header line: brackets, control characters and '%', the escape sign
// itself. `a[1]` becomes `a%5B1%5D`. Backslashes stay, as they separate the parts of the key path.
QString encodeSection(const QString &s)
{
    QString out;
    for (QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == u'%' || u == u']' || u == u'[' || u < 0x20 || u == 0x7f)
            out += QStringLiteral("%%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            out.append(ch);
    }
    return out;
}

// Undoes encodeSection(); subKeyNames() also uses it on file names. A '%' with fewer than two
// characters after it, or with ones that do not read as hex, returns false and leaves `out` partly
// filled.
bool decodeSection(const QString &s, QString &out)
{
    out.clear();
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] != u'%') {
            out.append(s[i]);
            continue;
        }
        if (i + 2 >= s.size())
            return false;
        bool ok = false;
        const uint v = s.mid(i + 1, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        out.append(QChar(char16_t(v)));
        i += 2;
    }
    return true;
}

// A type tag and then the data in a form parseValue() reads back: the number 42 gives
// `dword:0000002a` or `qword:000000000000002a`, the bytes 1 and 255 give `hex:01,ff`.
// RegType::None has no text form and gives an empty string, which parseValue() would refuse.
QString formatValue(const RegValue &v)
{
    switch (v.type) {
    case RegType::String: return QStringLiteral("sz:") + quote(v.text);
    case RegType::ExpandString: return QStringLiteral("expand_sz:") + quote(v.text);
    case RegType::MultiString: {
        QString s = QStringLiteral("multi_sz:");
        for (int i = 0; i < v.list.size(); ++i) {
            if (i)
                s.append(u',');
            s += quote(v.list[i]);
        }
        return s;
    }
    case RegType::Dword: return QStringLiteral("dword:%1").arg(qulonglong(uint32_t(v.number)), 8, 16, QLatin1Char('0'));
    case RegType::Qword: return QStringLiteral("qword:%1").arg(qulonglong(v.number), 16, 16, QLatin1Char('0'));
    case RegType::Binary: {
        QString s = QStringLiteral("hex:");
        s += QString::fromLatin1(v.bytes.toHex(','));
        return s;
    }
    case RegType::None: break;
    }
    return QString();
}

bool parseValue(const QString &line, int pos, RegValue &v)
{
    const QString rest = line.mid(pos);
    auto take = [&](const char *tag) {
        const QString t = QLatin1String(tag);
        if (!rest.startsWith(t))
            return false;
        pos += int(t.size());
        return true;
    };
    auto endOk = [&](int p) { return line.mid(p).trimmed().isEmpty(); };
    if (take("sz:") || take("expand_sz:")) {
        v.type = rest.startsWith(u"sz:") ? RegType::String : RegType::ExpandString;
        return unquote(line, pos, v.text) && endOk(pos);
    }
    if (take("multi_sz:")) {
        v.type = RegType::MultiString;
        // Ends at the first thing that is not a quoted item; endOk() then refuses anything left
        // but blanks. No items at all gives an empty list, which formatValue() writes as the bare
        // tag.
        while (pos < line.size() && line[pos] == u'"') {
            QString item;
            if (!unquote(line, pos, item))
                return false;
            v.list.push_back(item);
            if (pos < line.size() && line[pos] == u',')
                ++pos;
        }
        return endOk(pos);
    }
    if (take("dword:") || take("qword:")) {
        const bool dword = rest.startsWith(u"dword:");
        const QString digits = line.mid(pos).trimmed();
        bool ok = false;
        const qulonglong n = digits.toULongLong(&ok, 16);
        if (!ok || digits.size() > (dword ? 8 : 16))
            return false;
        v.type = dword ? RegType::Dword : RegType::Qword;
        v.number = n;
        return true;
    }
    if (take("hex:")) {
        const QString digits = line.mid(pos).trimmed();
        v.type = RegType::Binary;
        // `hex:` alone means zero bytes; without this test the split would give one empty item,
        // which does not parse.
        if (digits.isEmpty())
            return true;
        for (const QString &b : digits.split(u',')) {
            bool ok = false;
            const uint x = b.trimmed().toUInt(&ok, 16);
            if (!ok || x > 0xff || b.trimmed().size() > 2)
                return false;
            v.bytes.append(char(x));
        }
        return true;
    }
    return false;
}

Doc parse(const QByteArray &bytes, const QString &fileName)
{
    Doc doc;
    // Points into doc.sections. A push_back may move the sections, so the pointer is set again
    // right after one.
    Section *current = nullptr;
    int lineNo = 0;
    // Splitting the raw bytes works for UTF-8, where a line feed byte is never part of a longer
    // character. trimmed() below also removes the carriage return of CRLF files.
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &raw : lines) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        // Comments leave no trace in the Doc, so the next write of the file drops them.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        bool good = false;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            QString name;
            if (decodeSection(line.mid(1, line.size() - 2), name)) {
                good = true;
                current = nullptr;
                // A header that appears twice continues the first section instead of adding a
                // second, so findSection() sees all the values.
                for (Section &s : doc.sections)
                    if (sameKey(s.name, name))
                        current = &s;
                if (!current) {
                    doc.sections.push_back(Section{name, {}});
                    current = &doc.sections.back();
                }
            }
        } else if (current && line.startsWith(u'"')) {
            int pos = 0;
            QString name;
            RegValue v;
            if (unquote(line, pos, name) && pos < line.size() && line[pos] == u'=' && parseValue(line, pos + 1, v)) {
                good = true;
                bool replaced = false;
                for (auto &nv : current->values)
                    if (sameKey(nv.first, name)) {
                        nv.second = v;
                        replaced = true;
                    }
                if (!replaced)
                    current->values.emplace_back(name, v);
            }
        }
        if (!good) {
            if (!doc.corrupt)
                Log::write(Log::Warning, "RegKeys", __LINE__,
                           QStringLiteral("%1:%2: unreadable line skipped").arg(fileName).arg(lineNo));
            doc.corrupt = true;
        }
    }
    return doc;
}

// Sections without values are written too, as an empty section is how create() records a key.
QByteArray serialise(const Doc &doc)
{
    QString out = QStringLiteral("; settings, written by ZyBase RegKeys (see docs/zybase.md)\n");
    for (const Section &s : doc.sections) {
        out += u'[' + encodeSection(s.name) + QStringLiteral("]\n");
        for (const auto &[name, v] : s.values)
            out += quote(name) + u'=' + formatValue(v) + u'\n';
        out += u'\n';
    }
    return out.toUtf8();
}

struct FileState
{
    bool exists = false;
    struct stat st = {};
};

FileState statFile(const QString &path)
{
    FileState f;
    const QByteArray p = QFile::encodeName(path);
    f.exists = ::stat(p.constData(), &f.st) == 0;
    return f;
}

// Reads the file (or nothing when it is missing or not readable as settings).
Doc readFile(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return Doc();
    // Marked corrupt and not just empty, so that modifyFile() keeps a copy before writing over it.
    if (f.size() > kMaxFileSize) {
        Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("%1: too large for a settings file").arg(path));
        Doc d;
        d.corrupt = true;
        return d;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        Log::write(Log::Warning, "RegKeys", __LINE__,
                   QStringLiteral("%1: cannot be read: %2").arg(path, f.errorString()));
        return Doc();
    }
    return parse(f.readAll(), path);
}

// The parsed file, re-read when it changed on disk. Caller holds the store's lock.
const Doc &cachedDoc(const QString &path)
{
    Store &s = store();
    // The reference returned points into the cache, and modifyFile() erases entries, so callers
    // may use it only while they hold the lock.
    CacheEntry &e = s.cache[path];
    // Taken before the file is read: if the file is replaced in between, the entry holds older
    // stat data than its content, and the next call reads again.
    const FileState fs = statFile(path);
    const bool same = fs.exists == e.exists &&
                      (!fs.exists || (fs.st.st_dev == e.dev && fs.st.st_ino == e.ino && fs.st.st_size == e.size &&
                                      fs.st.st_mtim.tv_sec == e.mtime.tv_sec && fs.st.st_mtim.tv_nsec == e.mtime.tv_nsec));
    if (!same) {
        e.doc = fs.exists ? readFile(path) : Doc();
        e.exists = fs.exists;
        if (fs.exists) {
            e.dev = fs.st.st_dev;
            e.ino = fs.st.st_ino;
            e.size = fs.st.st_size;
            e.mtime = fs.st.st_mtim;
        }
    }
    return e.doc;
}

const Section *findSection(const Doc &doc, const QString &name)
{
    for (const Section &s : doc.sections)
        if (sameKey(s.name, name))
            return &s;
    return nullptr;
}

Section &sectionFor(Doc &doc, const QString &name)
{
    for (Section &s : doc.sections)
        if (sameKey(s.name, name))
            return s;
    doc.sections.push_back(Section{name, {}});
    return doc.sections.back();
}

// True for strict descendants: `View\Main` is below `View`, while `View` itself and `Viewer` are
// not, the latter because a backslash must follow the prefix. Every section with a name is below
// the empty key.
bool isBelow(const QString &name, const QString &key)
{
    if (key.isEmpty())
        return !name.isEmpty();
    return name.size() > key.size() + 1 && name.startsWith(key, Qt::CaseInsensitive) && name[key.size()] == u'\\';
}

// Exclusive lock between processes on a lock file beside the settings file.
// flock() locks go with the process: one that dies holding the lock releases
// it, so there are no stale locks. The lock file itself is never removed.
class FileLock
{
public:
    explicit FileLock(const QString &path) : m_path(QFile::encodeName(path)) {}
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    // To be called once per object, as each call opens a new descriptor. Tries at least once, then
    // pauses 1, 2, 4, 8, 16, 32 and from then on 50 ms until the pauses add up to `waitMs`. An
    // interrupted call is tried again like a busy lock; any other error gives up.
    bool acquire(int waitMs)
    {
        // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the
        // lock on after this process closes its own.
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return false;
        // Holders keep the lock only for one small read-modify-write; wait
        // with growing pauses, but never without bound.
        int pause = 1, waited = 0;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited >= waitMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            waited += pause;
            pause = std::min(pause * 2, 50);
        }
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// Writes `bytes` to a new file beside `path` and renames it over `path`:
// readers see the old or the new file, never a part. Like the registry, the
// write is not forced to disk (no fsync): a settings write costs no disk
// round trip, and a crash of the process loses nothing that was written.
bool replaceFile(const QString &path, const QByteArray &bytes)
{
    // Created in the same folder, so the rename below stays within one file system, where it is
    // atomic.
    QTemporaryFile tmp(path + QStringLiteral(".XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open()) {
        Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("%1: cannot be written: %2").arg(path, tmp.errorString()));
        return false;
    }
    // Keep the permissions of the file replaced; new per-user files are private.
    const FileState old = statFile(path);
    const mode_t mode = old.exists ? (old.st.st_mode & 07777) : (path.startsWith(RegKeys::userConfigDir() + u'/') ? 0600 : 0644);
    // flush() must come before the rename: data still in Qt's buffer would be missing from the
    // file that readers then open.
    if (::fchmod(tmp.handle(), mode) != 0 || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
        Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("%1: cannot be written: %2").arg(path, tmp.errorString()));
        return false;
    }
    const QByteArray from = QFile::encodeName(tmp.fileName()), to = QFile::encodeName(path);
    if (::rename(from.constData(), to.constData()) != 0) {
        Log::write(Log::Error, "RegKeys", __LINE__,
                   QStringLiteral("%1: cannot be replaced: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    tmp.setAutoRemove(false);
    return true;
}

// Changes the file under its lock: reads it fresh, applies `change`, writes it
// to a temporary file and renames that over it. False when nothing was written.
template <typename F>
bool modifyFile(const QString &path, F change)
{
    const QFileInfo fi(path);
    if (!QDir().mkpath(fi.absolutePath())) {
        Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("cannot create folder %1").arg(fi.absolutePath()));
        return false;
    }
    Store &s = store();
    // Held to the end. It orders the threads of this process, while the lock file orders
    // processes; destructors run in reverse, so the file lock is released first.
    std::lock_guard guard(s.mutex);
    // A separate file is locked because replaceFile() puts a new inode under the settings file's
    // name. A lock on the settings file itself would stay with the old inode and not stop a
    // process that opens the new one.
    FileLock lock(path + QStringLiteral(".lock"));
    if (!lock.acquire(kLockWaitMs)) {
        Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("%1: settings file is locked").arg(path));
        return false;
    }
    // Read from disk under the file lock and not taken from the cache, so that changes another
    // process has just made are kept.
    Doc doc = readFile(path);
    if (doc.corrupt && QFile::exists(path)) {
        // Keep what could not be read before it is replaced.
        const QString aside = path + QStringLiteral(".bad");
        QFile::remove(aside);
        // Without a copy the write is given up, as it would destroy the lines that could not be
        // parsed.
        if (!QFile::copy(path, aside)) {
            Log::write(Log::Error, "RegKeys", __LINE__, QStringLiteral("%1: cannot keep a copy of the unreadable file").arg(path));
            return false;
        }
        Log::write(Log::Warning, "RegKeys", __LINE__, QStringLiteral("%1: unreadable parts kept in %2").arg(path, aside));
    }
    doc.corrupt = false;
    if (!change(doc))
        return false;
    if (!replaceFile(path, serialise(doc)))
        return false;
    // Makes the next query parse the new file, without relying on its stat data to differ.
    s.cache.erase(path);
    return true;
}

QString normaliseKey(const QString &path)
{
    return components(path).join(u'\\');
}

} // namespace

// ---------------------------------------------------------------- RegKeys

RegKeys::RegKeys(const String &path, RegRoot root, int) : m_prefix(normaliseKey(path.toQString())), m_root(root) {}

void RegKeys::setPrefix(const String &prefix, RegRoot root, bool)
{
    m_prefix = String(normaliseKey(prefix.toQString()));
    m_root = root;
}

RegKeys RegKeys::subKey(const String &sub) const
{
    const QString s = normaliseKey(sub.toQString());
    if (s.isEmpty())
        return *this;
    return RegKeys(m_prefix.isEmpty() ? String(s) : String(m_prefix.toQString() + u'\\' + s), m_root);
}

QString RegKeys::keyPath() const
{
    return m_prefix.toQString();
}

// A relative XDG_CONFIG_HOME is ignored, so it cannot make the location depend on the current
// folder.
QString RegKeys::userConfigDir()
{
    const QString x = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!x.isEmpty() && QDir::isAbsolutePath(x))
        return QDir::cleanPath(x);
    return QDir::homePath() + QStringLiteral("/.config");
}

// The folder set by setMachineConfigDir() comes first, then ZY_MACHINE_CONFIG_DIR if it is
// absolute, then the default.
QString RegKeys::machineConfigDir()
{
    {
        Store &s = store();
        std::lock_guard lock(s.mutex);
        if (!s.machineDir.isEmpty())
            return s.machineDir;
    }
    const QString e = qEnvironmentVariable("ZY_MACHINE_CONFIG_DIR");
    if (!e.isEmpty() && QDir::isAbsolutePath(e))
        return QDir::cleanPath(e);
    return QStringLiteral("/etc/xdg");
}

// An empty `dir` removes the override. The cache needs no clearing, as its entries go by full file
// path.
void RegKeys::setMachineConfigDir(const QString &dir)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    s.machineDir = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString RegKeys::filePathFor(RegRoot root, const QString &path)
{
    return locate(root, path).file;
}

// The value is copied out while the lock is held, since the cache entry may be replaced as soon as
// it is released. A missing file, section or name gives a default RegValue.
RegValue RegKeys::queryValue(const String &valueName) const
{
    const Location loc = locate(m_root, keyPath());
    const QString name = valueName.toQString();
    Store &s = store();
    std::lock_guard lock(s.mutex);
    const Section *sec = findSection(cachedDoc(loc.file), loc.section);
    if (sec)
        for (const auto &[n, v] : sec->values)
            if (sameKey(n, name))
                return v;
    return RegValue();
}

String RegKeys::queryKey(const String &valueName) const
{
    return valueText(queryValue(valueName));
}

// List items are joined by line feeds and numbers are written as unsigned decimal; the types
// without a case here give String::EMPTY.
String RegKeys::valueText(const RegValue &v)
{
    switch (v.type) {
    case RegType::String:
    case RegType::ExpandString: return String(v.text);
    case RegType::MultiString: return String(v.list.join(u'\n'));
    case RegType::Dword: return String::number(uint64_t(uint32_t(v.number)));
    case RegType::Qword: return String::number(uint64_t(v.number));
    default: return String::EMPTY;
    }
}

// A qword is accepted when it fits: 0xffffffff is returned, while 0x100000000 gives nullopt rather
// than a cut-off number.
std::optional<uint32_t> RegKeys::queryDword(const String &valueName) const
{
    const RegValue v = queryValue(valueName);
    if (v.type == RegType::Dword)
        return uint32_t(v.number);
    if (v.type == RegType::Qword && v.number <= 0xffffffffull)
        return uint32_t(v.number);
    return std::nullopt;
}

std::optional<uint64_t> RegKeys::queryQword(const String &valueName) const
{
    const RegValue v = queryValue(valueName);
    if (v.type == RegType::Dword || v.type == RegType::Qword)
        return v.number;
    return std::nullopt;
}

std::optional<QByteArray> RegKeys::queryBinary(const String &valueName) const
{
    const RegValue v = queryValue(valueName);
    if (v.type == RegType::Binary)
        return v.bytes;
    return std::nullopt;
}

std::optional<QStringList> RegKeys::queryMultiString(const String &valueName) const
{
    const RegValue v = queryValue(valueName);
    if (v.type == RegType::MultiString)
        return v.list;
    return std::nullopt;
}

// The typed setters below all end here. An existing value is replaced in place, with the first
// spelling of its name kept; a new one goes to the end of its section, which is made on demand.
// False for an invalid value or when modifyFile() wrote nothing.
bool RegKeys::setValue(const String &valueName, const RegValue &v) const
{
    if (!v.isValid())
        return false;
    const Location loc = locate(m_root, keyPath());
    const QString name = valueName.toQString();
    RegValue stored = v;
    if (stored.type == RegType::Dword)
        stored.number = uint32_t(stored.number);
    return modifyFile(loc.file, [&](Doc &doc) {
        Section &sec = sectionFor(doc, loc.section);
        for (auto &nv : sec.values)
            if (sameKey(nv.first, name)) {
                nv.second = stored;
                return true;
            }
        sec.values.emplace_back(name, stored);
        return true;
    });
}

bool RegKeys::setKey(const String &valueName, const String &text) const
{
    RegValue v;
    v.type = RegType::String;
    v.text = text.toQString();
    return setValue(valueName, v);
}

bool RegKeys::setDword(const String &valueName, uint32_t n) const
{
    RegValue v;
    v.type = RegType::Dword;
    v.number = n;
    return setValue(valueName, v);
}

bool RegKeys::setQword(const String &valueName, uint64_t n) const
{
    RegValue v;
    v.type = RegType::Qword;
    v.number = n;
    return setValue(valueName, v);
}

bool RegKeys::setBinary(const String &valueName, const QByteArray &b) const
{
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = b;
    return setValue(valueName, v);
}

bool RegKeys::setMultiString(const String &valueName, const QStringList &l) const
{
    RegValue v;
    v.type = RegType::MultiString;
    v.list = l;
    return setValue(valueName, v);
}

bool RegKeys::hasValue(const String &valueName) const
{
    return queryValue(valueName).isValid();
}

// A key exists when its own section or one below it is there: with only `View\Main` in the file,
// `View` exists too. A file without sections is not enough.
bool RegKeys::exists() const
{
    const Location loc = locate(m_root, keyPath());
    Store &s = store();
    std::lock_guard lock(s.mutex);
    const Doc &doc = cachedDoc(loc.file);
    for (const Section &sec : doc.sections)
        if (sameKey(sec.name, loc.section) || isBelow(sec.name, loc.section))
            return true;
    // The subkeys of a one-component key are files in this folder, so the folder counts as proof
    // as well.
    return !loc.folderForKeys.isEmpty() && QFileInfo(loc.folderForKeys).isDir();
}

bool RegKeys::deleteValue(const String &valueName) const
{
    const Location loc = locate(m_root, keyPath());
    const QString name = valueName.toQString();
    {
        // Nothing to do (and nothing to write) when the value is not there.
        Store &s = store();
        // This scope has to end before modifyFile(), which locks the same mutex. Returning from
        // here also avoids creating the folder and the lock file for nothing.
        std::lock_guard lock(s.mutex);
        const Section *sec = findSection(cachedDoc(loc.file), loc.section);
        bool found = false;
        if (sec)
            for (const auto &nv : sec->values)
                found = found || sameKey(nv.first, name);
        if (!found)
            return false;
    }
    bool removed = false;
    // The file is read again here, so another process may have removed the value since the check;
    // `removed` then stays false and nothing is written.
    const bool written = modifyFile(loc.file, [&](Doc &doc) {
        for (Section &sec : doc.sections)
            if (sameKey(sec.name, loc.section))
                for (auto it = sec.values.begin(); it != sec.values.end(); ++it)
                    if (sameKey(it->first, name)) {
                        // The section stays even when its last value goes, so the key still
                        // exists. The iterator is invalid from here on, hence the break.
                        sec.values.erase(it);
                        removed = true;
                        break;
                    }
        return removed;
    });
    return written && removed;
}

bool RegKeys::deleteKey() const
{
    const Location loc = locate(m_root, keyPath());
    if (!QFile::exists(loc.file))
        return false;
    bool removed = false;
    const bool written = modifyFile(loc.file, [&](Doc &doc) {
        std::vector<Section> keep;
        for (Section &sec : doc.sections) {
            if (sameKey(sec.name, loc.section) || isBelow(sec.name, loc.section))
                removed = true;
            else
                keep.push_back(std::move(sec));
        }
        doc.sections = std::move(keep);
        return removed;
    });
    return written && removed;
}

// A key that exists through a subkey alone gets no section of its own, and nothing is written.
bool RegKeys::create() const
{
    if (exists())
        return true;
    const Location loc = locate(m_root, keyPath());
    return modifyFile(loc.file, [&](Doc &doc) {
        sectionFor(doc, loc.section);
        return true;
    });
}

QStringList RegKeys::valueNames() const
{
    const Location loc = locate(m_root, keyPath());
    Store &s = store();
    std::lock_guard lock(s.mutex);
    QStringList out;
    if (const Section *sec = findSection(cachedDoc(loc.file), loc.section))
        for (const auto &nv : sec->values)
            out.push_back(nv.first);
    return out;
}

// Merges two sources without duplicates: the sections below this key in its own file and, for a
// one-component key, the .ini files in its folder.
QStringList RegKeys::subKeyNames() const
{
    const Location loc = locate(m_root, keyPath());
    QStringList out;
    auto add = [&](const QString &n) {
        for (const QString &o : out)
            if (sameKey(o, n))
                return;
        out.push_back(n);
    };
    {
        Store &s = store();
        std::lock_guard lock(s.mutex);
        for (const Section &sec : cachedDoc(loc.file).sections)
            if (isBelow(sec.name, loc.section)) {
                // With the key `View`, `View\Main\Pos` loses `View\` and yields `Main`, the first
                // component left. isBelow() ensures that something follows the separator.
                const QString rest = loc.section.isEmpty() ? sec.name : sec.name.mid(loc.section.size() + 1);
                add(rest.section(u'\\', 0, 0));
            }
    }
    // The filter passes bar.ini but not bar.ini.lock or bar.ini.bad, which modifyFile() leaves in
    // the same folder.
    if (!loc.folderForKeys.isEmpty())
        for (const QString &f : QDir(loc.folderForKeys).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
            QString name;
            if (decodeSection(f.chopped(4), name))
                add(name);
        }
    return out;
}

} // namespace Zyv4m8p0i23502t0
