// Arguments come from other processes: whatever value tree arrives, decoding
// answers a code without fault, and what it accepts goes back to the bus.
#include "TestObjects.h"

#include <automation/ArgumentCodec.h>

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace zycom;

// Consumes the fuzz input from front to back. Once the bytes run out, byte() and value() answer
// zero, so even an empty input still builds a complete tree.
struct Reader
{
    const uint8_t *p, *end;
    uint8_t byte() { return p < end ? *p++ : 0; }
    template <class T> T value()
    {
        T v{};
        // A short tail fills only the first bytes of v and the rest keep their zeros: with 3 bytes
        // left, an int gets three of its four and p stops at end.
        const std::size_t n = std::min<std::size_t>(sizeof v, std::size_t(end - p));
        std::memcpy(&v, p, n);
        p += n;
        return v;
    }
    QString text()
    {
        const std::size_t n = std::min<std::size_t>(byte() % 32, std::size_t(end - p));
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(p), qsizetype(n));
        p += n;
        return s;
    }
};

// Object paths the bus accepts: letters and digits only.
QString pathElement(QString s)
{
    // Works per UTF-16 unit, so "a/b" becomes "axb" and a slash in the text cannot add a path
    // level.
    for (QChar &c : s)
        if (!(c.unicode() < 128 && c.isLetterOrNumber()))
            c = QLatin1Char('x');
    // An empty element would turn the caller's path into "/", which the resolver answers as the
    // root.
    return s.isEmpty() ? QStringLiteral("x") : s;
}

// A value tree as the bus layer hands it over, nested deeper than allowed
// now and then.
QVariant build(Reader &r, int depth)
{
    // Bounds the recursion whatever the input holds, yet lets trees grow a few levels past
    // kMaxDepth so that the decoder's own limit is reached.
    if (depth > Automation::kMaxDepth + 4)
        return 0;
    // The remainder picks the kind: byte 22 gives 8, a nested variant. Exhausted input gives 0 and
    // ends in a plain false, so lists and variants stop growing there.
    switch (r.byte() % 14) {
    case 0: return bool(r.byte() & 1);
    case 1: return r.value<int>();
    case 2: return r.value<uint>();
    case 3: return r.value<qlonglong>();
    case 4: return r.value<qulonglong>();
    case 5: return r.value<double>();
    case 6: return r.text();
    case 7: {
        const uint8_t which = r.byte() % 3;
        // The third form never equals "/Known/1", since pathElement leaves no inner slash, and so
        // it leads to the resolver's refusal.
        return QVariant::fromValue(QDBusObjectPath(which == 0 ? QStringLiteral("/") : which == 1 ? QStringLiteral("/Known/1") : QLatin1Char('/') + pathElement(r.text())));
    }
    case 8: return QVariant::fromValue(QDBusVariant(build(r, depth + 1)));
    case 9: {
        QVariantList items;
        for (int n = r.byte() % 6; n > 0; --n)
            items << build(r, depth + 1);
        return items;
    }
    case 10: {
        QStringList items;
        for (int n = r.byte() % 4; n > 0; --n)
            items << r.text();
        return items;
    }
    case 11: return QVariant::fromValue(short(r.value<short>()));
    case 12: return QByteArray(1, char(r.byte())); // no dispatch form
    default: return QVariant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Created on the first run and shared by all later ones, so that every input resolves to the
    // same object.
    static auto *known = automationtest::Recorder::create();
    Reader r{data, data + size};
    const QVariant tree = build(r, 0);
    // Covers three outcomes: success with an empty pointer for the root, success with the
    // recorder, and a refusal.
    const Automation::ObjectResolver resolve = [](const QString &path, ComPtr<IDispatch> *object) -> HRESULT {
        if (path == QLatin1String("/")) {
            object->reset();
            return S_OK;
        }
        if (path != QLatin1String("/Known/1"))
            return E_INVALIDARG;
        *object = ComPtr<IDispatch>(known);
        return S_OK;
    };
    Variant decoded;
    const HRESULT h = Automation::decodeArgument(tree, resolve, decoded);
    if (FAILED(h)) {
        // Aborting is what makes the fuzzer report the input as a failure; a plain return would
        // count as a pass.
        if (h != DISP_E_BADVARTYPE && h != E_INVALIDARG)
            (std::fprintf(stderr, "decode answered %08x\n", unsigned(h)), std::abort()); // only the documented refusals
        return 0;
    }
    QVariant back;
    // Any object maps to the known path here, so a failure means that the value's type has no bus
    // form. The encoded value is not compared with the tree.
    if (!Automation::encodeResult(decoded.raw(), [](IUnknown *) { return QStringLiteral("/Known/1"); }, back))
        (std::fprintf(stderr, "no bus form for type %x\n", unsigned(decoded.type())), std::abort()); // everything accepted has a bus form
    return 0;
}
