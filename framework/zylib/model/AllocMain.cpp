/*
 * Scoped holders for the recursive lock that each model context carries. A holder remembers in a
 * flag whether it took a level, so giving it up twice does nothing more, while the releasing
 * counterpart records how many levels the thread gave up per context and restores those counts
 * when its scope ends. The holder of all contexts works in rounds of single tries and keeps its
 * list only once a round has got every lock.
 */
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>

#include <algorithm>

namespace Zyv4m8p0i23502t0 {

AllocMain::AllocMain(bool wait, ModelContext *ctx) : m_ctx(ctx)
{
    if (m_ctx)
        m_held = wait ? m_ctx->lockObject().lock() : m_ctx->lockObject().tryLock();
}

AllocMain::AllocMain(bool wait) : AllocMain(wait, Models::instance()->context(-1)) {}

AllocMain::AllocMain(ModelContext *ctx, std::chrono::milliseconds timeout) : m_ctx(ctx)
{
    if (m_ctx)
        m_held = m_ctx->lockObject().lock(timeout);
}

AllocMain::~AllocMain()
{
    release();
}

int AllocMain::lockDepth() const
{
    return m_ctx ? m_ctx->lockCount() : 0;
}

void AllocMain::release()
{
    if (m_held && m_ctx)
        m_ctx->lockObject().unlock();
    m_held = false;
}

bool AllocMain::lock(bool wait)
{
    if (m_held || !m_ctx)
        return m_held;
    m_held = wait ? m_ctx->lockObject().lock() : m_ctx->lockObject().tryLock();
    return m_held;
}

void AllocMain::deleteThis()
{
    release();
    // The destructor calls release() once more; with m_held already false that call does nothing.
    m_ctx = nullptr;
    delete this;
}

void deleteAllocMain(AllocMain *&lock)
{
    if (lock)
        lock->deleteThis();
    lock = nullptr;
}

// ---- ReleaseAllocMain

ReleaseAllocMain::ReleaseAllocMain(AllocMain &held) : ReleaseAllocMain(held.isHeld() ? held.getContext() : nullptr) {}

ReleaseAllocMain::ReleaseAllocMain(ModelContext *ctx)
{
    if (!ctx)
        return;
    const int depth = ctx->lockObject().releaseAll();
    // Recorded only when levels were held, so the destructor never takes a lock this thread did
    // not have. A depth of 3 is given up here in one call and restored as 3.
    if (depth > 0)
        m_released.push_back(Released{SmartPtr<ModelContext>(ctx), depth});
}

ReleaseAllocMain::ReleaseAllocMain()
{
    for (auto &ctx : Models::instance()->contexts()) {
        const int depth = ctx->lockObject().releaseAll();
        if (depth > 0)
            m_released.push_back(Released{ctx, depth});
    }
}

ReleaseAllocMain::~ReleaseAllocMain()
{
    // Retaken in id order (contexts() order), the order AllocMainAll uses.
    for (auto &r : m_released)
        r.ctx->lockObject().restore(r.depth);
}

std::vector<std::pair<ModelContext *, int>> heldContextLocks()
{
    std::vector<std::pair<ModelContext *, int>> out;
    for (auto &ctx : Models::instance()->contexts())
        if (const int d = ctx->lockCount())
            out.emplace_back(ctx.get(), d);
    return out;
}

// ---- AllocMainAll

AllocMainAll::AllocMainAll(bool acquire)
{
    if (acquire)
        acquireLocks();
}

AllocMainAll::~AllocMainAll()
{
    releaseLocks();
}

void AllocMainAll::acquireLocks()
{
    if (!m_locks.empty())
        return;
    const auto all = Models::instance()->contexts();
    // With contexts A, B and C and C busy, a round takes A and B, gives back B then A, waits for C
    // and starts again from A.
    for (;;) {
        std::vector<SmartPtr<ModelContext>> taken;
        ModelContext *busy = nullptr;
        for (const auto &ctx : all) {
            if (!ctx->lockObject().tryLock()) {
                busy = ctx.get();
                break;
            }
            taken.push_back(ctx);
        }
        if (!busy) {
            m_locks = std::move(taken);
            return;
        }
        // Give back what this round took and wait for the busy one with
        // nothing else taken, so two takers cannot block each other.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            (*it)->lockObject().unlock();
        // Taken only to wait until it is free and dropped at once; the next round starts from the
        // first context again and may find this one busy once more.
        busy->lockObject().lock();
        busy->lockObject().unlock();
    }
}

void AllocMainAll::releaseLocks()
{
    for (auto it = m_locks.rbegin(); it != m_locks.rend(); ++it)
        (*it)->lockObject().unlock();
    m_locks.clear();
}

bool isModelLockNested()
{
    // Read without taking the lock: a probe's own level would count.
    Models *models = Models::instance();
    SmartPtr<ModelContext> ctx = models ? models->context(-1) : SmartPtr<ModelContext>();
    if (!ctx)
        return false;
    // A context this thread does not hold is absent from the list and falls through to false;
    // depth 1 is also false, depth 2 is true.
    for (const auto &[held, depth] : heldContextLocks())
        if (held == ctx.get())
            return depth > 1;
    return false;
}

bool needsUiThreadHandOff()
{
    return !MainThreadIdContainer::isMainThread() || isModelLockNested();
}

} // namespace Zyv4m8p0i23502t0
