/* Linked into every executable of the thread-sanitizer build only.
 *
 * Qt starts a QProcess child with clone(CLONE_VM | CLONE_VFORK): the child
 * shares the parent's memory until it execs. The sanitizer's clone
 * interceptor treats every clone as a fork and runs its child-side fork
 * bookkeeping in the child, which here is the parent's own memory and the
 * calling thread's own state: after one process started from a process with
 * threads, that thread ignored every access and report from then on, and the
 * next thread it started ended the process ("starting new threads after
 * multi-threaded fork"). Such a clone is handed to the sanitizer as the fork
 * it stands for, without the shared memory: the child's bookkeeping then
 * stays in its own copy, and it execs at once as before. Qt reports a child
 * that fails to exec through a pipe, not through the shared memory. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

typedef int (*CloneFn)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    /* The sanitizer's interceptor, next after this executable. */
    static CloneFn cached;
    CloneFn next = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);
    if (!next) {
        next = (CloneFn)dlsym(RTLD_NEXT, "clone");
        __atomic_store_n(&cached, next, __ATOMIC_RELEASE);
    }
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    va_list ap;
    va_start(ap, arg);
    pid_t *parentTid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *childTid = va_arg(ap, pid_t *);
    va_end(ap);
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
