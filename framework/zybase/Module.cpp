/*
 * Keeps a process-wide linked list of modules and reads each module's resources from files under
 * its prefix. Constructing a Module appends it to the list and destroying it unlinks it. Strings
 * and symbolic ids come from two hash tables, which tables() fills on the first loadString or
 * symbolValue and then leaves unchanged; raw resources are read from their files on each call. One
 * mutex guards the list links, the count and the building of the tables.
 */
#include <zybase/Module.h>

#include <zybase/Log.h>
#include <zybase/String.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <mutex>

namespace Zyv4m8p0i23502t0 {

namespace {
struct ModuleList
{
    std::recursive_mutex mutex;
    Module *head = nullptr;
    int count = 0;
};
// Allocated once and never deleted, so a Module with static storage can still lock the mutex and
// unlink itself when its destructor runs at exit.
ModuleList &moduleList()
{
    static ModuleList *l = new ModuleList;
    return *l;
}

// Largest resource file read into memory.
constexpr qint64 kMaxResourceSize = qint64(256) << 20;

// Takes decimal or 0x-prefixed hex with blanks around it: "0x80" and "128" both give 128. Empty
// text and values above 32 bits return false and leave `id` untouched.
bool parseId(QStringView text, unsigned &id)
{
    bool ok = false;
    const qulonglong v = text.trimmed().startsWith(u"0x", Qt::CaseInsensitive)
                             ? text.trimmed().mid(2).toULongLong(&ok, 16)
                             : text.trimmed().toULongLong(&ok, 10);
    if (!ok || v > 0xffffffffull)
        return false;
    id = unsigned(v);
    return true;
}

const char *kindFolder(Module::Kind kind)
{
    switch (kind) {
    case Module::Kind::Menu: return "menus";
    case Module::Kind::Accelerator: return "accelerators";
    case Module::Kind::Toolbar: return "toolbars";
    case Module::Kind::Bitmap: return "bitmaps";
    case Module::Kind::Icon: return "icons";
    case Module::Kind::Dialog: return "dialogs";
    case Module::Kind::Cursor: return "cursors";
    }
    return "other";
}
} // namespace

struct Module::Tables
{
    QHash<unsigned, QString> strings;
    QHash<QString, long> symbols;
};

Module::Module(const QString &name, const QString &resourcePrefix) : m_name(name), m_prefix(resourcePrefix)
{
    // Paths are built by appending '/' and a folder, so trailing slashes go; the size test keeps
    // the bare root ":/" whole.
    while (m_prefix.endsWith(u'/') && m_prefix.size() > 2)
        m_prefix.chop(1);
    ModuleList &l = moduleList();
    std::lock_guard lock(l.mutex);
    // `p` points at the link to fill, first `head` and then each m_next, so an empty list needs no
    // case of its own and modules stay in order of construction.
    Module **p = &l.head;
    while (*p)
        p = &(*p)->m_next;
    *p = this;
    ++l.count;
}

Module::~Module()
{
    {
        // Unlinked first, so find() no longer visits this module by the time its tables and
        // members go.
        ModuleList &l = moduleList();
        std::lock_guard lock(l.mutex);
        for (Module **p = &l.head; *p; p = &(*p)->m_next)
            if (*p == this) {
                *p = m_next;
                --l.count;
                break;
            }
    }
    delete m_tables;
}

bool Module::internalInit(void *handle)
{
    m_handle = handle;
    // An empty prefix means a module without resources and passes. On failure the handle stays
    // stored.
    if (!m_prefix.isEmpty() && !QFileInfo(m_prefix).isDir()) {
        Log::write(Log::Error, "Module", __LINE__,
                   QStringLiteral("resources of module %1 not found under %2").arg(m_name, m_prefix));
        return false;
    }
    m_initialised = true;
    return true;
}

void Module::internalTerm()
{
    m_initialised = false;
    m_handle = nullptr;
}

Module *Module::head()
{
    ModuleList &l = moduleList();
    std::lock_guard lock(l.mutex);
    return l.head;
}

Module *Module::next() const
{
    ModuleList &l = moduleList();
    std::lock_guard lock(l.mutex);
    return m_next;
}

int Module::count()
{
    ModuleList &l = moduleList();
    std::lock_guard lock(l.mutex);
    return l.count;
}

// Case is ignored; of modules with equal names the one constructed first is returned.
Module *Module::find(const QString &name)
{
    ModuleList &l = moduleList();
    std::lock_guard lock(l.mutex);
    for (Module *m = l.head; m; m = m->m_next)
        if (m->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return m;
    return nullptr;
}

const Module::Tables &Module::tables() const
{
    // Built once, on first use, under the list's lock.
    ModuleList &l = moduleList();
    // Callers use the returned reference after this lock is gone. That works because finished
    // tables are never changed or replaced, and only the destructor frees them.
    std::lock_guard lock(l.mutex);
    if (m_tables)
        return *m_tables;
    auto *t = new Tables;
    if (!m_prefix.isEmpty()) {
        QFile f(m_prefix + QStringLiteral("/strings.xml"));
        if (f.exists() && f.size() <= kMaxResourceSize && f.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&f);
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"string")
                    continue;
                const QXmlStreamAttributes attrs = xml.attributes();
                unsigned id = 0;
                const bool good = parseId(attrs.value(QStringLiteral("id")), id);
                const QString name = attrs.value(QStringLiteral("name")).toString();
                // Moves the reader on to the matching end tag, so the attributes have to be taken
                // before this call.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (xml.hasError())
                    break;
                if (!good) {
                    Log::write(Log::Warning, "Module", __LINE__,
                               QStringLiteral("%1/strings.xml: entry without a valid id skipped").arg(m_prefix));
                    continue;
                }
                // String-table texts use the resource compiler's escapes (\n, \t, \\, \").
                t->strings.insert(id, String(text).escToControls(true).toQString());
                if (!name.isEmpty())
                    t->symbols.insert(name, long(id));
            }
            if (xml.hasError())
                Log::write(Log::Error, "Module", __LINE__,
                           QStringLiteral("%1/strings.xml: %2 at line %3")
                               .arg(m_prefix, xml.errorString())
                               .arg(xml.lineNumber()));
        }
        // Read after strings.xml into the same hash, so a name found in both takes its value from
        // the header.
        QFile h(m_prefix + QStringLiteral("/METADATA/resource.h"));
        if (h.exists() && h.size() <= kMaxResourceSize && h.open(QIODevice::ReadOnly)) {
            QString name;
            long value = 0;
            while (!h.atEnd())
                if (parseDefine(QString::fromUtf8(h.readLine(4096)), name, value))
                    t->symbols.insert(name, value);
        }
    }
    m_tables = t;
    return *t;
}

// The whole line must match: `#define IDM_X (0x10)` gives 16, while `#define IDM_X (A + 1)` gives
// false. `name` and `value` are written only on success.
bool Module::parseDefine(const QString &line, QString &name, long &value)
{
    static const QRegularExpression def(QStringLiteral(
        R"(^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+\(?\s*(-?(?:0[xX][0-9a-fA-F]+|\d+))[uUlL]*\s*\)?\s*(?://.*|/\*.*)?$)"));
    const auto m = def.match(line.trimmed());
    if (!m.hasMatch())
        return false;
    QString v = m.captured(2);
    // The sign is cut off because the 0x test looks at the start of the text: -0x10 becomes 0x10,
    // then 16, then -16.
    const bool neg = v.startsWith(u'-');
    if (neg)
        v = v.mid(1);
    bool ok = false;
    const long n = v.startsWith(u"0x", Qt::CaseInsensitive) ? v.mid(2).toLong(&ok, 16) : v.toLong(&ok, 10);
    if (!ok)
        return false;
    name = m.captured(1);
    value = neg ? -n : n;
    return true;
}

std::optional<QString> Module::loadString(unsigned id) const
{
    const Tables &t = tables();
    auto it = t.strings.constFind(id);
    if (it == t.strings.constEnd())
        return std::nullopt;
    return *it;
}

// Both parts go into a path, so ".." anywhere in either is refused, even inside a name such as
// "a..b".
std::optional<QByteArray> Module::loadResource(const QString &name, const QString &type) const
{
    if (m_prefix.isEmpty() || name.isEmpty() || name.contains(QStringLiteral("..")) || type.contains(QStringLiteral("..")))
        return std::nullopt;
    QFile f(m_prefix + u'/' + type + u'/' + name);
    if (!f.exists() || f.size() > kMaxResourceSize || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// A file named exactly by the id wins; otherwise the first "id.*" in name order, so 128.bmp is
// taken before 128.png. The dot in the filter keeps 1280.png from matching 128.
QString Module::resourcePath(Kind kind, unsigned id) const
{
    if (m_prefix.isEmpty())
        return QString();
    const QString folder = m_prefix + u'/' + QLatin1String(kindFolder(kind));
    const QString base = QString::number(id);
    if (QFileInfo(folder + u'/' + base).isFile())
        return folder + u'/' + base;
    const QStringList found = QDir(folder).entryList({base + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    return found.isEmpty() ? QString() : folder + u'/' + found.first();
}

std::optional<QByteArray> Module::loadResource(Kind kind, unsigned id) const
{
    const QString path = resourcePath(kind, id);
    if (path.isEmpty())
        return std::nullopt;
    QFile f(path);
    if (f.size() > kMaxResourceSize || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

long Module::symbolValue(const QString &symbol) const
{
    const Tables &t = tables();
    return t.symbols.value(symbol, -1);
}

} // namespace Zyv4m8p0i23502t0
