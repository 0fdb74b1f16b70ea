#pragma once
// Registry keys stored in INI-style files (docs/zybase.md gives the layout):
// HKEY_CURRENT_USER under $XDG_CONFIG_HOME (default ~/.config), HKEY_LOCAL_MACHINE
// under $ZY_MACHINE_CONFIG_DIR (default /etc/xdg) or the folder set with
// setMachineConfigDir. Key and value names are case-insensitive; values keep
// their types. Every write is atomic (temporary file + rename) under a lock
// file, so concurrent processes never lose or tear each other's writes. A
// missing or unreadable file reads as empty.

#include <zybase/String.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

enum class RegRoot { ClassesRoot = 0, CurrentUser = 1, LocalMachine = 2 };
inline constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;

// Value types, numbered as the registry numbers them.
enum class RegType : uint32_t { None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7, Qword = 11 };

struct RegValue
{
    RegType type = RegType::None;
    QString text;          // String, ExpandString
    QStringList list;      // MultiString
    uint64_t number = 0;   // Dword, Qword
    QByteArray bytes;      // Binary
    bool isValid() const noexcept { return type != RegType::None; }
    bool operator==(const RegValue &o) const = default;
};

class ZYBASE_EXPORT RegKeys
{
public:
    // The key `path` (backslash-separated, relative to the prefix set with
    // setPrefix) under `root`. `options` is kept for callers; unused.
    explicit RegKeys(const String &path = String(), RegRoot root = RegRoot::CurrentUser, int options = 0);

    // Re-targets this key: `prefix` becomes its path under `root`. `flag` is
    // kept for callers; unused.
    void setPrefix(const String &prefix, RegRoot root, bool flag = false);
    const String &getPrefix() const noexcept { return m_prefix; }
    RegRoot getRoot() const noexcept { return m_root; }
    // The key `sub` below this one.
    RegKeys subKey(const String &sub) const;
    // Full key path ("Software\Dorv\PLOVA\Settings\Sub").
    QString keyPath() const;

    // ---- text values
    // The value as text (numbers in decimal), empty when missing or unreadable.
    String queryKey(const String &valueName) const;
    // A value as queryKey gives it as text.
    static String valueText(const RegValue &v);
    bool setKey(const String &valueName, const String &text) const;

    // ---- typed values
    std::optional<uint32_t> queryDword(const String &valueName) const;
    std::optional<uint64_t> queryQword(const String &valueName) const;
    std::optional<QByteArray> queryBinary(const String &valueName) const;
    std::optional<QStringList> queryMultiString(const String &valueName) const;
    // The value with its type; type None when missing.
    RegValue queryValue(const String &valueName) const;
    bool setDword(const String &valueName, uint32_t v) const;
    bool setQword(const String &valueName, uint64_t v) const;
    bool setBinary(const String &valueName, const QByteArray &v) const;
    bool setMultiString(const String &valueName, const QStringList &v) const;
    bool setValue(const String &valueName, const RegValue &v) const;

    bool hasValue(const String &valueName) const;
    bool exists() const;
    bool deleteValue(const String &valueName) const;
    // Removes this key with its values and every key below it.
    bool deleteKey() const;
    // Removes the key `sub` below this one (with everything below it).
    bool deleteSubKey(const String &sub) const { return subKey(sub).deleteKey(); }
    // Creates the key (empty) when it does not exist.
    bool create() const;
    // Names of the values of this key and of the keys directly below it.
    QStringList valueNames() const;
    QStringList subKeyNames() const;

    // ---- storage folders
    static QString userConfigDir();
    static QString machineConfigDir();
    // Moves the per-machine folder (empty: back to the environment/default).
    static void setMachineConfigDir(const QString &dir);
    // The file that holds the key `path` under `root`.
    static QString filePathFor(RegRoot root, const QString &path);

private:
    String m_prefix;
    RegRoot m_root;
};

} // namespace Zyv4m8p0i23502t0
