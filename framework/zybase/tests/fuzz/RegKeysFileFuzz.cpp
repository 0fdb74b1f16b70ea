// Any bytes in a settings file: reading never crashes, and a write through
// RegKeys afterwards leaves a file that reads back what was written.
#include <zybase/Log.h>
#include <zybase/RegKeys.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace Zy = Zyv4m8p0i23502t0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    [[maybe_unused]] static QTemporaryDir *dir = [] {
        auto *d = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(d->path()));
        Zy::Log::setLevel(0);
        return d;
    }();
    static const Zy::String keyPath(u"Software\\Dorv\\Fuzz\\Settings");
    static const QString file = Zy::RegKeys::filePathFor(Zy::HKEY_CURRENT_USER, keyPath.toQString());
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const Zy::RegKeys key(keyPath);
    (void)key.queryKey(Zy::String(u"Name"));
    (void)key.queryValue(Zy::String(u"Count"));
    (void)key.subKeyNames();
    (void)key.valueNames();
    (void)key.subKey(Zy::String(u"Sub")).exists();
    // Now and then a write: it must read back.
    if (size % 32 == 0) {
        if (!key.setDword(Zy::String(u"Written"), uint32_t(size)) || key.queryDword(Zy::String(u"written")) != uint32_t(size))
            std::abort();
    }
    return 0;
}
