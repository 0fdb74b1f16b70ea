// Busy loops beside a benchmark (`--busy N`): N child processes at the
// benchmark's own priority, each spinning on a core for the whole run, so
// that a figure "on a loaded machine" can be taken again at will rather than
// when other builds happen to run. The children end with the benchmark (they
// are killed by the destructor, and by the kernel if the benchmark dies).
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

class BusyLoops
{
public:
    explicit BusyLoops(unsigned n)
    {
        const pid_t parent = ::getpid();
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) // the benchmark ended before the line above
                    ::_exit(0);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_children.push_back(pid);
        }
    }
    BusyLoops(const BusyLoops &) = delete;
    BusyLoops &operator=(const BusyLoops &) = delete;
    ~BusyLoops()
    {
        for (const pid_t pid : m_children)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }
    unsigned size() const { return unsigned(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};

} // namespace bench
