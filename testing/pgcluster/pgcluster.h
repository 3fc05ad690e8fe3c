#pragma once
// A throw-away PostgreSQL cluster: initdb into a temporary folder, listening
// on a unix socket in that folder only, trust authentication for the role
// "vorl_sa" and for a role named after the user running the tests. One
// cluster per test program: Shared() starts it on first use and it is
// stopped and removed when the program ends; a watchdog process stops it too
// when the program dies.
//
// Running as root, the server runs as the "postgres" system user (initdb
// refuses root); otherwise as the current user.

#include <string>

class TPgCluster {
public:
    // Whether initdb and pg_ctl are installed.
    static bool Available();
    // The clusters started from now on keep fsync, synchronous commit and
    // full page writes on, as a user's server runs (benchmarks); the tests'
    // leave them off.
    static void SetDurable(bool durable);
    static TPgCluster &Shared();  // throws std::runtime_error when it cannot start

    TPgCluster() = default;
    ~TPgCluster();
    TPgCluster(const TPgCluster &) = delete;
    TPgCluster &operator=(const TPgCluster &) = delete;

    void Start();
    void Stop();
    // The server alone, under running clients: StopServer ends it (its
    // connections are cut) and keeps the data, socket folder and port;
    // StartServer starts it again on them.
    void StopServer();
    void StartServer();
    bool Running() const { return FRunning; }
    const std::string &SocketDir() const { return FSocketDir; }
    int Port() const { return FPort; }
    std::string Superuser() const { return "vorl_sa"; }

private:
    std::string FDir, FSocketDir;
    int FPort = 5432;
    bool FRunning = false;
    int FWatchdogFd = -1;
};
