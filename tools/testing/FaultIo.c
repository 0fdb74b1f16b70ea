/* A disk that misbehaves on demand, for tests of what the programs do then.
 * Loaded into a program with LD_PRELOAD, or linked into a test executable
 * ahead of the C library; every other call goes to the C library.
 *
 * While ZY_FAULT_SYNC is set and non-empty, fsync and fdatasync of a
 * descriptor whose path contains its text fail with EIO, as a disk that
 * reports an I/O error does (tests of what a failed save or recording leaves
 * and says). The variable is read on each call, so a test may set and clear
 * it while it runs.
 *
 * While ZY_FAULT_HOLD and ZY_FAULT_HOLD_GATE are set and non-empty, the first
 * open of a file whose path contains the text of ZY_FAULT_HOLD waits, as on a
 * disk that stalls: it says "zy_fault_io: holding <path>" on standard error
 * and goes on once a byte comes through the named pipe ZY_FAULT_HOLD_GATE
 * (or its last writer closes it). The test holds the program's work at a
 * known point without guessing at times. Later opens never wait.
 *
 * While ZY_FAULT_READONLY is set and non-empty, opening a path that contains
 * its text for writing or creation, and making a folder there, fail with
 * EROFS, as on a read-only medium: the mode bits cannot show that to a test
 * that runs as root. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fails(int fd)
{
    const char *want = getenv("ZY_FAULT_SYNC");
    if (!want || !*want)
        return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = 0;
    return strstr(path, want) != NULL;
}

typedef int (*SyncFn)(int);

static int forward(const char *name, int fd)
{
    SyncFn real = (SyncFn)dlsym(RTLD_NEXT, name);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

int fsync(int fd)
{
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return forward("fsync", fd);
}

int fdatasync(int fd)
{
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return forward("fdatasync", fd);
}

static int g_holdTaken = 0;

typedef int (*OpenAtFn)(int, const char *, int, ...);

/* One write for the whole line, so a reader never sees half of it. */
static void sayHolding(const char *path, const char *tail)
{
    static const char head[] = "zy_fault_io: holding ";
    char line[4608];
    size_t n = 0;
    for (const char *parts[] = {head, path, tail}, **p = parts; p < parts + 3; ++p)
        for (const char *c = *p; *c && n < sizeof line; ++c)
            line[n++] = *c;
    const char *text = line;
    while (n > 0) {
        const ssize_t w = write(2, text, n);
        if (w <= 0 && errno != EINTR)
            return;
        if (w > 0) {
            text += w;
            n -= (size_t)w;
        }
    }
}

static void holdIfChosen(const char *path)
{
    const char *want = getenv("ZY_FAULT_HOLD");
    const char *gate = getenv("ZY_FAULT_HOLD_GATE");
    if (!want || !*want || !gate || !*gate || !path || !strstr(path, want))
        return;
    if (__atomic_exchange_n(&g_holdTaken, 1, __ATOMIC_SEQ_CST))
        return;
    const int saved = errno;
    OpenAtFn realOpenAt = (OpenAtFn)dlsym(RTLD_NEXT, "openat");
    /* Read and write: the open never waits for a writer, and the test's
     * writer finds a reader as soon as the hold is told. */
    const int fd = realOpenAt ? realOpenAt(AT_FDCWD, gate, O_RDWR | O_CLOEXEC) : -1;
    sayHolding(path, fd < 0 ? " (no gate: going on)\n" : "\n");
    if (fd >= 0) {
        char byte;
        while (read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    errno = saved;
}

static int readOnly(const char *path)
{
    const char *want = getenv("ZY_FAULT_READONLY");
    return want && *want && path && strstr(path, want) != NULL;
}

/* Every open goes to the C library's openat, which open is too. */
static int heldOpenAt(int dir, const char *path, int flags, mode_t mode)
{
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 && readOnly(path)) {
        errno = EROFS;
        return -1;
    }
    holdIfChosen(path);
    OpenAtFn real = (OpenAtFn)dlsym(RTLD_NEXT, "openat");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(dir, path, flags, mode);
}

/* The mode argument is there only when the flags create a file. */
#define MODE_OF(flags, mode)                                                                                           \
    do {                                                                                                               \
        if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {                                          \
            va_list ap;                                                                                                \
            va_start(ap, flags);                                                                                       \
            mode = va_arg(ap, mode_t);                                                                                 \
            va_end(ap);                                                                                                \
        }                                                                                                              \
    } while (0)

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return heldOpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return heldOpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return heldOpenAt(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    mode_t mode = 0;
    MODE_OF(flags, mode);
    return heldOpenAt(dir, path, flags, mode);
}

typedef int (*MkdirAtFn)(int, const char *, mode_t);

int mkdirat(int dir, const char *path, mode_t mode)
{
    if (readOnly(path)) {
        errno = EROFS;
        return -1;
    }
    MkdirAtFn real = (MkdirAtFn)dlsym(RTLD_NEXT, "mkdirat");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(dir, path, mode);
}

int mkdir(const char *path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

/* Linking a test against this library keeps it loaded (and ahead of the C
 * library) even where the linker drops libraries nothing refers to. */
int zyFaultIoLoaded(void) { return 1; }
