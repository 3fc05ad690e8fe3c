/*
 * Sets up a private PostgreSQL server for tests by running the installed initdb, pg_ctl and
 * createuser as child processes. Start makes the folder, the data and the watchdog once and then
 * hands over to StartServer, which together with StopServer can cycle the server on the same data.
 * Stop ends the server first and only then closes the pipe the watchdog waits on, which makes it
 * delete the folder. The durability flag is process-wide and read at each server start.
 */
#include "pgcluster.h"

#include <atomic>

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
std::string BinDir()
{
    if (const char *own = std::getenv("QUORVIN_PG_BINDIR"))
        return own;
    glob_t g{};
    std::string found;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
        found = g.gl_pathv[g.gl_pathc - 1];
        found = found.substr(0, found.size() - std::string("/initdb").size());
    }
    globfree(&g);
    return found;
}

bool IsRoot()
{
    return geteuid() == 0;
}

// Runs a program (as the server's user when we are root); true on exit 0.
bool Run(std::vector<std::string> args, const std::string &outFile = "/dev/null")
{
    if (IsRoot())
        args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        const int nul = ::open("/dev/null", O_RDONLY);
        if (nul >= 0)
            dup2(nul, 0);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails: 127 makes Run answer false, and _exit keeps the child
        // from running the parent's exit handlers.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

bool TPgCluster::Available()
{
    const std::string bin = BinDir();
    return !bin.empty() && access((bin + "/initdb").c_str(), X_OK) == 0 &&
           access((bin + "/pg_ctl").c_str(), X_OK) == 0;
}

TPgCluster &TPgCluster::Shared()
{
    static std::unique_ptr<TPgCluster> cluster;
    if (!cluster) {
        cluster = std::make_unique<TPgCluster>();
        cluster->Start();
    }
    return *cluster;
}

TPgCluster::~TPgCluster()
{
    Stop();
}

void TPgCluster::Start()
{
    if (FRunning)
        return;
    const std::string bin = BinDir();
    if (bin.empty())
        throw std::runtime_error("PostgreSQL binaries not found");
    char tmpl[] = "/tmp/quorvin-pg-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("cannot make a temporary folder");
    FDir = tmpl;
    FSocketDir = FDir + "/sock";
    mkdir(FSocketDir.c_str(), 0755);
    // mkdtemp made the folder as root with mode 0700, so initdb, running as postgres, could not
    // create "data" in it without the change of owner.
    if (IsRoot()) {
        const passwd *pw = getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("no postgres system user to run the server as");
        if (chown(FDir.c_str(), pw->pw_uid, pw->pw_gid) != 0 ||
            chown(FSocketDir.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the cluster folder to postgres");
    }
    chmod(FDir.c_str(), 0755);
    const std::string data = FDir + "/data", log = FDir + "/server.log";
    if (!Run({bin + "/initdb", "-D", data, "-U", Superuser(), "--auth=trust", "-E", "UTF8", "--locale=C",
              "--no-sync"},
             "/dev/null"))
        throw std::runtime_error("initdb failed");
    // The watchdog stops the server when this program goes, however it goes:
    // it waits for the end of a pipe whose other end only we hold.
    int fds[2];
    // After a normal Stop there is no server left and pg_ctl fails, but the ";" runs rm all the
    // same.
    const std::string stop = (IsRoot() ? std::string("runuser -u postgres -- ") : std::string()) + "'" + bin +
                             "/pg_ctl' -D '" + data + "' -m immediate stop >/dev/null 2>&1; rm -rf '" + FDir +
                             "'";
    const std::string script = "read _; " + stop;
    // O_CLOEXEC keeps the write end out of the watchdog's shell and of the server; a copy held
    // there would keep "read" from seeing the end of the pipe.
    if (pipe2(fds, O_CLOEXEC) == 0) {
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            // A session of its own keeps the watchdog out of a Ctrl-C sent to the test's process
            // group.
            setsid();
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        FWatchdogFd = fds[1];
    }
    StartServer();
    // The programs' default login is the operating-system user: give it a
    // role too, as an installation's administrator would.
    const passwd *me = getpwuid(geteuid());
    // When the user has the superuser's name, initdb has already made that role and createuser
    // would fail.
    if (me && Superuser() != me->pw_name &&
        !Run({bin + "/createuser", "-h", FSocketDir, "-p", std::to_string(FPort), "-U", Superuser(), "-s",
              me->pw_name}))
        throw std::runtime_error("createuser failed for the test user");
}

namespace {

std::atomic<bool> &DurableFlag()
{
    static std::atomic<bool> durable{false};
    return durable;
}

bool Durable()
{
    return DurableFlag().load();
}

}  // namespace

// A server already running keeps its settings; the flag counts at the next StartServer.
void TPgCluster::SetDurable(bool durable)
{
    DurableFlag() = durable;
}

void TPgCluster::StartServer()
{
    if (FRunning || FDir.empty())
        return;
    const std::string data = FDir + "/data", log = FDir + "/server.log";
    const std::string opts =
        "-k " + FSocketDir + " -h '' -p " + std::to_string(FPort) +
        (Durable() ? " -c fsync=on -c synchronous_commit=on -c full_page_writes=on"
                   : " -F -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // With -w pg_ctl returns once the server is ready, or fails after 60 seconds, so clients can
    // connect right after this call.
    if (!Run({BinDir() + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", opts, "start"}))
        throw std::runtime_error("pg_ctl start failed; see " + log);
    FRunning = true;
}

void TPgCluster::StopServer()
{
    if (FRunning) {
        // Fast mode cuts the clients off instead of waiting for them, and -w waits for the
        // shutdown, so that StartServer can reuse the data folder.
        Run({BinDir() + "/pg_ctl", "-D", FDir + "/data", "-m", "fast", "-w", "stop"});
        FRunning = false;
    }
}

void TPgCluster::Stop()
{
    StopServer();
    if (FWatchdogFd >= 0) {
        close(FWatchdogFd);  // the watchdog removes the folder
        FWatchdogFd = -1;
    }
}
