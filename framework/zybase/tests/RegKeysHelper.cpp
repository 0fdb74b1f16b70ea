// Writes or reads one registry value for the tests, as a separate process:
//   zybase_regkeys_helper write <user|machine> <key> <name> <sz|dword|qword|binary|multi> <value>
//   zybase_regkeys_helper read  <user|machine> <key> <name>
// A read prints "<type> <value>" (binary as hex, multi joined by '|').
// Exit codes: 0 done, 1 failed, 2 usage.
#include <zybase/RegKeys.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace Zy = Zyv4m8p0i23502t0;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 5)
        return 2;
    const Zy::RegRoot root = a[2] == u"machine" ? Zy::HKEY_LOCAL_MACHINE : Zy::HKEY_CURRENT_USER;
    const Zy::RegKeys key(Zy::String(a[3]), root);
    const Zy::String name(a[4]);
    if (a[1] == u"write" && a.size() >= 7) {
        const QString type = a[5], v = a[6];
        bool ok = false;
        if (type == u"sz")
            ok = key.setKey(name, Zy::String(v));
        else if (type == u"dword")
            ok = key.setDword(name, v.toUInt());
        else if (type == u"qword")
            ok = key.setQword(name, v.toULongLong());
        else if (type == u"binary")
            ok = key.setBinary(name, QByteArray::fromHex(v.toLatin1()));
        else if (type == u"multi")
            ok = key.setMultiString(name, v.split(u'|'));
        return ok ? 0 : 1;
    }
    if (a[1] == u"read") {
        const Zy::RegValue v = key.queryValue(name);
        QString out;
        switch (v.type) {
        case Zy::RegType::String: out = QStringLiteral("sz ") + v.text; break;
        case Zy::RegType::Dword: out = QStringLiteral("dword %1").arg(v.number); break;
        case Zy::RegType::Qword: out = QStringLiteral("qword %1").arg(v.number); break;
        case Zy::RegType::Binary: out = QStringLiteral("binary ") + QString::fromLatin1(v.bytes.toHex()); break;
        case Zy::RegType::MultiString: out = QStringLiteral("multi ") + v.list.join(u'|'); break;
        default: return 1;
        }
        const QByteArray b = out.toUtf8();
        std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
        return 0;
    }
    return 2;
}
