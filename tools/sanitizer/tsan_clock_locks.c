/* Linked into every executable of the thread-sanitizer build only.
 *
 * libstdc++ takes a timed lock of std::shared_timed_mutex (try_lock_for,
 * try_lock_shared_for) and std::timed_mutex through the clock variants
 * pthread_rwlock_clockrdlock, pthread_rwlock_clockwrlock and
 * pthread_mutex_clocklock, which this sanitizer does not intercept; it does
 * intercept the unlock. A lock taken that way was invisible: nothing the
 * writer did before its unlock was ordered before what the timed reader then
 * read, and the sanitizer reported races on data both sides only touch under
 * the lock (the 3-D render thread copying a camera that the main thread had
 * moved under the viewer's write lock). Each such lock taken is handed to the
 * sanitizer as the acquisition it is; the lock itself is glibc's, unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>

/* The sanitizer's annotation of a lock taken (read or write). */
void AnnotateRWLockAcquired(const char *file, int line, unsigned long lock, unsigned long isWrite);

typedef int (*RwClockLockFn)(pthread_rwlock_t *, clockid_t, const struct timespec *);
typedef int (*MutexClockLockFn)(pthread_mutex_t *, clockid_t, const struct timespec *);

/* glibc's function, next after this executable. */
static void *resolve(void **cache, const char *name)
{
    void *next = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
    if (!next) {
        next = dlsym(RTLD_NEXT, name);
        __atomic_store_n(cache, next, __ATOMIC_RELEASE);
    }
    return next;
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t *lock, clockid_t clock, const struct timespec *abstime)
{
    static void *cached;
    RwClockLockFn next = (RwClockLockFn)resolve(&cached, "pthread_rwlock_clockrdlock");
    if (!next)
        return ENOSYS;
    const int r = next(lock, clock, abstime);
    if (r == 0)
        AnnotateRWLockAcquired(__FILE__, __LINE__, (unsigned long)lock, 0);
    return r;
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t *lock, clockid_t clock, const struct timespec *abstime)
{
    static void *cached;
    RwClockLockFn next = (RwClockLockFn)resolve(&cached, "pthread_rwlock_clockwrlock");
    if (!next)
        return ENOSYS;
    const int r = next(lock, clock, abstime);
    if (r == 0)
        AnnotateRWLockAcquired(__FILE__, __LINE__, (unsigned long)lock, 1);
    return r;
}

int pthread_mutex_clocklock(pthread_mutex_t *lock, clockid_t clock, const struct timespec *abstime)
{
    static void *cached;
    MutexClockLockFn next = (MutexClockLockFn)resolve(&cached, "pthread_mutex_clocklock");
    if (!next)
        return ENOSYS;
    const int r = next(lock, clock, abstime);
    if (r == 0)
        AnnotateRWLockAcquired(__FILE__, __LINE__, (unsigned long)lock, 1);
    return r;
}
