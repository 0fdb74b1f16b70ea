// Run: build/default/bin/bench_zybase
#include <zybase/BaseNode.h>
#include <zybase/RegKeys.h>
#include <zybase/String.h>
#include <zybase/ZyClass.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

ZY_DEFINE_RESOURCE_MODULE("ZyBaseBench", "")

namespace Zy = Zyv4m8p0i23502t0;

namespace {
// Item and Leaf add no members. They give the casts and the creation by name a two-step class
// chain below BaseNode to work on.
class Item : public Zy::BaseNode
{
    ZY_DECLARE_CLASS(Item)
};
class Leaf : public Item
{
    ZY_DECLARE_CLASS(Leaf)
};
} // namespace
// The registered names differ from the C++ ones, and CreateAndRelease looks its class up as
// "BenchLeaf", so the two strings must stay in step.
ZY_IMPLEMENT_CLASS(Item, Zy::BaseNode, u"BenchItem")
ZY_IMPLEMENT_CLASS(Leaf, Item, u"BenchLeaf")

static void StringCopy(benchmark::State &state)
{
    const Zy::String s(u"a text of ordinary length for a name");
    for (auto _ : state) {
        // Each pass times a copy and its destruction; DoNotOptimize keeps the compiler from
        // dropping the unused object.
        Zy::String copy(s);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(StringCopy);

static void StringCopyContended(benchmark::State &state)
{
    // Static, so the runs with one and with four threads copy one and the same object instead of
    // one per thread.
    static const Zy::String s(u"shared by every thread");
    for (auto _ : state) {
        Zy::String copy(s);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(StringCopyContended)->Threads(1)->Threads(4);

static void StringBuild(benchmark::State &state)
{
    for (auto _ : state) {
        Zy::String s(u"Scan ");
        s << 12345 << u" of " << 2.5;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(StringBuild);

static void SmartPtrCopyRelease(benchmark::State &state)
{
    Zy::SmartPtr<Item> p(new Leaf);
    for (auto _ : state) {
        Zy::SmartPtr<Item> copy(p);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SmartPtrCopyRelease);

static void ClassTestedCast(benchmark::State &state)
{
    Zy::SmartPtr<Zy::BaseNode> p(new Leaf);
    for (auto _ : state) {
        // The target lies between the pointer's static type and the object's real class, Leaf.
        auto leaf = p.castTo<Item>();
        benchmark::DoNotOptimize(leaf);
    }
}
BENCHMARK(ClassTestedCast);

static void CreateAndRelease(benchmark::State &state)
{
    for (auto _ : state) {
        Zy::SmartPtr<Zy::BaseNode> p(Zy::ZyClass::createByName(Zy::String(u"BenchLeaf")));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(CreateAndRelease);

static void RegKeysQuery(benchmark::State &state)
{
    QTemporaryDir dir;
    // Set before the key is built, so a store located through this variable lands in the temporary
    // directory. dir is declared before key and so is removed after key is destroyed.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    Zy::RegKeys key(Zy::String(u"Software\\Dorv\\Bench\\Settings"));
    for (int i = 0; i < 100; ++i)
        key.setDword(Zy::String(QStringLiteral("Value%1").arg(i)), uint32_t(i));
    // Stored as "Value50" but asked for as "value50", so the query also exercises how names that
    // differ in case are matched.
    const Zy::String name(u"value50");
    for (auto _ : state)
        benchmark::DoNotOptimize(key.queryDword(name));
}
BENCHMARK(RegKeysQuery);

static void RegKeysSet(benchmark::State &state)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    Zy::RegKeys key(Zy::String(u"Software\\Dorv\\Bench\\Settings"));
    for (int i = 0; i < 100; ++i)
        key.setDword(Zy::String(QStringLiteral("Value%1").arg(i)), uint32_t(i));
    uint32_t n = 0;
    // The increment makes every write carry a value other than the one before: 1, 2, 3 and so on.
    for (auto _ : state)
        key.setDword(Zy::String(u"Counter"), ++n);
}
BENCHMARK(RegKeysSet);

BENCHMARK_MAIN();
