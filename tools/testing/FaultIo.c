/* Fails the flushes of chosen files, as a disk that reports an I/O error does,
 * for tests of what a failed save or recording leaves and says. Loaded into a
 * program with LD_PRELOAD, or linked into a test executable ahead of the C
 * library. While ZY_FAULT_SYNC is set and non-empty, fsync and fdatasync of a
 * descriptor whose path contains its text fail with EIO; every other call goes
 * to the C library. The variable is read on each call, so a test may set and
 * clear it while it runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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

/* Linking a test against this library keeps it loaded (and ahead of the C
 * library) even where the linker drops libraries nothing refers to. */
int zyFaultIoLoaded(void) { return 1; }
