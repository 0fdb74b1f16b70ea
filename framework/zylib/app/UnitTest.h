#pragma once
// The self-tests a program runs for its "unittest" switch. The program, the
// framework and plug-ins register named checks; runUnitTests runs the ones
// asked for, reports each on stdout and in the log, and its answer goes into
// the process's exit code.

#include <zybase/String.h>

#include <functional>
#include <vector>

namespace Zyv4m8p0i23502t0 {

class UnitTest
{
public:
    // Answers an empty text when the check passed, else what is wrong. An
    // exception that leaves a check counts as its failure.
    using Check = std::function<QString()>;

    // Registers `check` under `name` (names compare ignoring case; a second
    // registration under a name replaces the first, rank included). The checks
    // run by `rank`, lowest first, and those of one rank in the order they were
    // registered: static registrations in several files have no order of their
    // own, so checks that rely on running after others say so by their rank.
    // Answers an id for remove.
    static int add(const String &name, Check check, int rank = 0);
    static void remove(int id);
    // The registered names, in the order they run.
    static std::vector<String> names();

    // Runs the checks `first` names: all of them when it is empty, NIL, "all"
    // or "*", else the one so named. `second` and `rest` are reported only.
    // Writes "PASS <name>" or "FAIL <name>: <fault>" per check to stdout.
    // Answers 0 when every check run passed, 1 when one failed or none was
    // found.
    static int runUnitTests(const String &first, const String &second, const String &rest);

    // For checks that drive the user interface: runs the event loop and the
    // user-interface queue until `done` answers true, at most `boundMs`
    // milliseconds; answers whether it did.
    static bool waitUntil(const std::function<bool()> &done, int boundMs = 20000);

    // Keeps a check registered for its own lifetime (a static of a plug-in or
    // program file).
    class Registration
    {
    public:
        Registration(const String &name, Check check, int rank = 0) : m_id(add(name, std::move(check), rank)) {}
        ~Registration() { remove(m_id); }
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        int m_id;
    };
};

} // namespace Zyv4m8p0i23502t0
