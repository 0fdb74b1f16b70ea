#pragma once
// One Module per deliverable (program, library, plug-in): its name and its
// resources, embedded with Qt's resource system under a prefix of its own
// (see docs/zybase.md for the layout). Modules form one process-wide list.

#include <zybase/ZyBaseConfig.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace Zyv4m8p0i23502t0 {

class String;

class ZYBASE_EXPORT Module
{
public:
    // `name` names the deliverable ("ZyPlova"); `resourcePrefix` is the Qt
    // resource folder of its resources (":/zyplova"), empty for none.
    Module(const QString &name, const QString &resourcePrefix);
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module();

    // Binds the module to its loaded image (a handle, may be null) and marks
    // it initialised; false when its resources cannot be found.
    bool internalInit(void *handle = nullptr);
    void internalTerm();
    bool isInitialised() const noexcept { return m_initialised; }
    void *handle() const noexcept { return m_handle; }

    const QString &getName() const noexcept { return m_name; }
    const QString &resourcePrefix() const noexcept { return m_prefix; }

    // ---- the module list
    static Module *head();
    Module *next() const;
    static int count();
    static Module *find(const QString &name);

    // ---- resources
    // Resource kinds and their folders under the prefix.
    enum class Kind { Menu, Accelerator, Toolbar, Bitmap, Icon, Dialog, Cursor };
    // String-table entry `id`; nullopt when the table has none.
    std::optional<QString> loadString(unsigned id) const;
    // The bytes of resource `name` of type `type` (<prefix>/<type>/<name>);
    // nullopt when absent.
    std::optional<QByteArray> loadResource(const QString &name, const QString &type) const;
    // Resource path (":/prefix/menus/128.xml") of resource `id` of a kind;
    // empty when absent.
    QString resourcePath(Kind kind, unsigned id) const;
    std::optional<QByteArray> loadResource(Kind kind, unsigned id) const;
    // Numeric value of a symbolic resource id from the module's resource.h
    // (METADATA/resource.h); -1 when unknown.
    long symbolValue(const QString &symbol) const;
    // Reads one "#define NAME number" line of a resource header (decimal or
    // hex, maybe in parentheses, maybe followed by a comment); false for any
    // other line, expressions included.
    static bool parseDefine(const QString &line, QString &name, long &value);

private:
    struct Tables;
    const Tables &tables() const;

    QString m_name;
    QString m_prefix;
    void *m_handle = nullptr;
    bool m_initialised = false;
    Module *m_next = nullptr;
    mutable Tables *m_tables = nullptr;
};

// The resource module of the deliverable that calls it. Declared hidden, so
// each shared object binds to its own definition: every deliverable that
// registers classes defines it once with ZY_DEFINE_RESOURCE_MODULE.
ZYBASE_HIDDEN Module *getResourceModule();

} // namespace Zyv4m8p0i23502t0

// Defines this deliverable's resource module (a function-local static built
// on first use; its destructor runs at exit). Use at global scope, once per
// deliverable.
#define ZY_DEFINE_RESOURCE_MODULE(Name, Prefix)                                                                        \
    namespace Zyv4m8p0i23502t0 {                                                                                       \
    ZYBASE_HIDDEN Module *getResourceModule()                                                                          \
    {                                                                                                                  \
        static Module s_module(QStringLiteral(Name), QStringLiteral(Prefix));                                         \
        return &s_module;                                                                                              \
    }                                                                                                                  \
    }
