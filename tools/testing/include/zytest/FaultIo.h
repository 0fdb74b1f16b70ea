#pragma once
// Driving tools/testing/FaultIo.c, a disk that misbehaves on demand, from a
// test that starts a program: the environment that loads it, and the gate
// of the open it holds.
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace zytest {

// `env` loads the library from `binDir` into the programs started with it.
inline void loadFaultIo(QProcessEnvironment &env, const QString &binDir)
{
    env.insert("LD_PRELOAD", binDir + "/libzy_fault_io.so");
    // a sanitizer's run-time must otherwise come first among the loaded libraries
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
}

// Lets the open that the library holds (ZY_FAULT_HOLD) go on.
inline bool releaseHeldOpen(const QString &gate)
{
    const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "x", 1) == 1;
    ::close(fd);
    return written;
}

} // namespace zytest
