// devsim: simulated devices on loopback addresses for trying the programs,
// driven by commands on standard input (devsim --help lists both).
#include "sim_site.h"

#include <QStringList>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
std::atomic<bool> gStop{false};
void OnStop(int)
{
    gStop = true;
}
}  // namespace

int main(int argc, char **argv)
{
    // Without SA_RESTART: a signal ends the wait for input at once.
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that went away must not end the devices
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return RunSimSite(args, STDIN_FILENO, stdout, stderr, gStop);
}
