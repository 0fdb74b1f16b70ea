#pragma once
// Model-context locks. Each ModelContext has one recursive lock with a depth
// count. AllocMain holds it for a scope; ReleaseAllocMain gives it up (every
// nesting level of this thread) for a scope and takes it back; AllocMainAll
// holds every context's lock, taken in id order. No code may wait on another
// thread while it holds a model lock: release it first.
#include <zybase/BaseNode.h>

#include <chrono>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class ModelContext;

class AllocMain {
public:
    // On the current context (Models::context(-1)); holds nothing without one.
    explicit AllocMain(bool wait);
    // Waits for the lock of `ctx` (so a context pointer never reads as a bool).
    explicit AllocMain(ModelContext *ctx) : AllocMain(true, ctx) {}
    // With `wait` false the lock is tried once. A null context holds nothing.
    AllocMain(bool wait, ModelContext *ctx);
    AllocMain(bool wait, const SmartPtr<ModelContext> &ctx) : AllocMain(wait, ctx.get()) {}
    // Waits at most `timeout`; not held afterwards when it ran out.
    AllocMain(ModelContext *ctx, std::chrono::milliseconds timeout);
    ~AllocMain();
    AllocMain(const AllocMain &) = delete;
    AllocMain &operator=(const AllocMain &) = delete;

    bool isHeld() const { return m_held; }
    // This thread's nesting depth on the context (0 when not held).
    int lockDepth() const;
    // Held inside an outer lock of the same thread (deferral decisions).
    bool isNested() const { return m_held && lockDepth() > 1; }
    // Gives the lock up when held.
    void release();
    // Takes it again (no-op when held); false when `wait` is false and it is busy.
    bool lock(bool wait = true);
    ModelContext *getContext() const { return m_ctx.get(); }
    // release, drop the context, free a heap AllocMain.
    void deleteThis();

private:
    SmartPtr<ModelContext> m_ctx;
    bool m_held = false;
};

// Frees a heap AllocMain (null does nothing) and clears the pointer.
void deleteAllocMain(AllocMain *&lock);

class ReleaseAllocMain {
public:
    // Gives up every level this thread holds on `held`'s context.
    explicit ReleaseAllocMain(AllocMain &held);
    explicit ReleaseAllocMain(ModelContext *ctx);
    // Gives up every context lock this thread holds.
    ReleaseAllocMain();
    ~ReleaseAllocMain();
    ReleaseAllocMain(const ReleaseAllocMain &) = delete;
    ReleaseAllocMain &operator=(const ReleaseAllocMain &) = delete;

private:
    struct Released {
        SmartPtr<ModelContext> ctx;
        int depth;
    };
    std::vector<Released> m_released;
};

class AllocMainAll {
public:
    // With `acquire` the locks are taken at once.
    explicit AllocMainAll(bool acquire = true);
    ~AllocMainAll();
    AllocMainAll(const AllocMainAll &) = delete;
    AllocMainAll &operator=(const AllocMainAll &) = delete;
    // Takes every open context's lock in id order without deadlocking with
    // other holders (a busy one is waited for with nothing else taken).
    void acquireLocks();
    void releaseLocks();
    int numLocks() const { return int(m_locks.size()); }

private:
    std::vector<SmartPtr<ModelContext>> m_locks;
};

// The nested-lock test: the calling thread holds the current context's
// lock more than once (its own scope inside an enclosing locked one).
// Work that reaches windows or other threads' locks moves elsewhere then.
bool isModelLockNested();
// The user-interface test: off the user-interface thread, or on it inside a
// nested model lock; work for windows must be queued to the UI queue then.
bool needsUiThreadHandOff();

// The contexts whose lock the calling thread holds, with depths.
std::vector<std::pair<ModelContext *, int>> heldContextLocks();

} // namespace Zyv4m8p0i23502t0
