// signals.cpp -- termination signals turned into a close request for the host's pump.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include <csignal>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

static volatile sig_atomic_t g_pending = 0;    // the signal waiting for the pump
static volatile sig_atomic_t g_caught = 0;     // a signal was caught in this run
static volatile sig_atomic_t g_inBox = 0;      // a message box waits for its answer
static volatile sig_atomic_t g_first = 0;      // the signal that asked for the shutdown
static unsigned g_graceSeconds = 10;

static void OnTerminationSignal(int sig)
{
    // A second Ctrl-C means "now": the shutdown of the first one is not waited for. Behind a
    // box nothing runs until it is answered, so a signal then ends at once too.
    if ((g_caught && sig == SIGINT) || g_inBox) _exit(128 + sig);
    if (!g_caught) {
        g_caught = 1;
        g_first = sig;
        alarm(g_graceSeconds);   // a run that does not get to its shutdown still ends
    }
    if (!g_pending) g_pending = sig;
}

static void OnGraceOver(int) { _exit(128 + g_first); }

// A process forked from the engine (the box window of the display library) keeps the usual
// dispositions and does not outlive the engine. The engine may have ended before the child
// asks to follow it; then the child has a new parent already and ends at once.
static pid_t g_forkParent = 0;
static void BeforeFork() { g_forkParent = getpid(); }
static void InForkedChild()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE}) std::signal(sig, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != g_forkParent) raise(SIGKILL);
}

void plat_catch_termination_signals(unsigned graceSeconds)
{
    g_graceSeconds = graceSeconds;
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnGraceOver;
    sigaction(SIGALRM, &sa, nullptr);
    // A reader of the log that goes away (velkin --log-stdout | head) does not end the game in
    // the middle: a write to the closed pipe fails and the run goes on to its own end.
    std::signal(SIGPIPE, SIG_IGN);
    static bool atFork = false;
    if (!atFork) { atFork = true; pthread_atfork(BeforeFork, nullptr, InForkedChild); }
}

int plat_take_termination_signal()
{
    int sig = g_pending;
    g_pending = 0;
    return sig;
}

void PlatBoxWaiting(bool waiting) { g_inBox = waiting ? 1 : 0; }
