/*
 * Starts the child with posix_spawnp under a clean signal setup, then blocks until it ends.
 */
#include "console/spawn.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace console {

int spawn_and_wait(const std::vector<std::string>& argv)
{
    if (argv.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child gets the default dispositions back, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A blocked signal mask would otherwise be inherited, and the child might never receive
    // Ctrl-C.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawnp returns its error number instead of setting errno.
        errno = rc;
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handled here can interrupt the wait while the child still runs, so the wait is
        // repeated.
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace console
