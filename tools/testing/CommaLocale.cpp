/*
 * Builds a throwaway locale with localedef and switches LC_NUMERIC to it for the lifetime of one
 * object. The constructor saves the old locale name and LOCPATH, makes a private folder, compiles
 * the source there and loads the result. A step that fails leaves a message in m_error and
 * m_active false instead of throwing it to the caller. The destructor runs in either case, so the
 * saved values are taken before anything that can fail.
 */
#include "CommaLocale.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zytest {

namespace {

// Only LC_NUMERIC is defined; localedef fills the other categories from C
// (-c: it warns about them and still writes the locale).
constexpr const char *kSource = "LC_NUMERIC\n"
                                "decimal_point \",\"\n"
                                "thousands_sep \"\"\n"
                                "grouping -1\n"
                                "END LC_NUMERIC\n";

// Runs localedef without a shell; its warnings go to /dev/null.
bool runLocaledef(const std::string &source, const std::string &target, std::string &error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv needs writable char pointers, so the arguments live in named strings that outlast the
    // spawn call.
    std::string a0 = "localedef", a1 = "-c", a2 = "-i";
    std::string a3 = source, a4 = target;
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns the error number itself, so rc is passed to strerror, not errno.
        error = std::string("localedef cannot be started: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // localedef answers 1 for the warnings about the categories left out.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        error = "localedef failed";
        return false;
    }
    return true;
}

} // namespace

CommaLocale::CommaLocale()
{
    // A null second argument only queries. The name is copied because a later setlocale call may
    // overwrite the returned text.
    if (const char *old = std::setlocale(LC_NUMERIC, nullptr))
        m_oldNumeric = old;
    else
        m_oldNumeric = "C";
    if (const char *p = std::getenv("LOCPATH")) {
        m_hadLocPath = true;
        m_oldLocPath = p;
    }

    std::string templ = (std::filesystem::temp_directory_path() / "zy-locale-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        m_error = std::string("no private folder: ") + std::strerror(errno);
        return;
    }
    // mkdtemp has replaced the X's in place, so templ now names the real folder. Until here m_dir
    // is empty, which tells the destructor there is nothing to remove.
    m_dir = templ;
    const std::string source = m_dir + "/comma.src";
    {
        std::ofstream out(source);
        out << kSource;
        // The text must have reached the file before localedef, a separate process, reads it.
        if (!out.flush()) {
            m_error = "cannot write the locale source";
            return;
        }
    }
    if (!runLocaledef(source, m_dir + "/comma", m_error))
        return;
    // glibc reads LOCPATH at each setlocale call.
    ::setenv("LOCPATH", m_dir.c_str(), 1);
    if (!std::setlocale(LC_NUMERIC, "comma")) {
        m_error = "the locale made by localedef does not load";
        return;
    }
    // With a comma as separator, strtod stops at the point and yields 0; with a point it would
    // yield 0.5.
    m_active = std::strtod("0.5", nullptr) == 0.0;
    if (!m_active)
        m_error = "the locale loads but its decimal separator is not a comma";
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_NUMERIC, m_oldNumeric.c_str());
    if (m_hadLocPath)
        ::setenv("LOCPATH", m_oldLocPath.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
    if (!m_dir.empty()) {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(m_dir, ec);
    }
}

} // namespace zytest
