// The main of every test program. Before anything reads them (Qt's standard
// paths and settings keep what they find first), the home, configuration,
// data, state, cache and runtime folders point into a fresh temporary
// folder of this program's own, removed when it ends: no test reads or
// writes the files of the user who runs the suite.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_root;
pid_t g_owner = 0;

int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

// After the last static of the tests has gone (registered before any of
// them); never in a child a test forked.
void RemoveRoot()
{
    if (getpid() == g_owner && !g_root.empty())
        nftw(g_root.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ProgramName(const char *argv0)
{
    const std::string path = argv0 ? argv0 : "test";
    return path.substr(path.rfind('/') + 1);
}

std::string ProgramDir()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    const std::string path(exe, size_t(n));
    return path.substr(0, path.rfind('/'));
}

bool MakeTestHome(const char *argv0)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvin-home-" + ProgramName(argv0) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(("cannot make the test's home " + pattern).c_str());
        return false;
    }
    g_root = pattern;
    g_owner = getpid();
    std::atexit(RemoveRoot);
    static const char *const kFolders[][2] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto &[variable, folder] : kFolders) {
        const std::string path = g_root + '/' + folder;
        if (mkdir(path.c_str(), 0700) != 0) {
            std::perror(("cannot make " + path).c_str());
            return false;
        }
        setenv(variable, path.c_str(), 1);
    }
    // The suite's own paths follow the folders above; the program folder is
    // the build's, whatever an installed suite of the user names.
    for (const char *variable :
         {"QUORVIN_DB_SETTINGS", "QUORVIN_DATA_DIR", "QUORVIN_DB_PASSWORD", "QUORVIN_PG_DUMP"})
        unsetenv(variable);
    const std::string programDir = ProgramDir();
    if (!programDir.empty())
        setenv("QUORVIN_HOME", programDir.c_str(), 1);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!MakeTestHome(argc > 0 ? argv[0] : nullptr))
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
