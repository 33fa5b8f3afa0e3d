// signals.cpp -- termination signals turned into a close request for the host's pump.
#include "platform/platform.h"
#include <csignal>
#include <unistd.h>

static volatile sig_atomic_t g_pending = 0;    // the signal waiting for the pump
static volatile sig_atomic_t g_caught = 0;     // a signal was caught in this run

static void OnTerminationSignal(int sig)
{
    // A second Ctrl-C means "now": the shutdown of the first one is not waited for.
    if (g_caught && sig == SIGINT) _exit(128 + SIGINT);
    g_caught = 1;
    if (!g_pending) g_pending = sig;
}

void plat_catch_termination_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int plat_take_termination_signal()
{
    int sig = g_pending;
    g_pending = 0;
    return sig;
}
