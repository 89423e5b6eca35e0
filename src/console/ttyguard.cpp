#include "console/ttyguard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace console::ttyguard {

namespace {

// Everything the handlers touch is plain static data, set up before they can run.
char leave_seq[512];
std::size_t leave_len = 0;
char enter_seq[512];
std::size_t enter_len = 0;
termios normal_modes{};
termios program_modes{};
bool have_modes = false;
volatile sig_atomic_t active = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t stopped_by_us = 0;

int held_fd = -1;      // the temporary file standard error goes to
int real_stderr = -1;  // the real standard error, kept while it is held
volatile sig_atomic_t holding = 0;

volatile sig_atomic_t hangup = 0;

constexpr int fatal_signals[] = {SIGTERM, SIGQUIT, SIGINT};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int max_signal = 65;
struct sigaction previous[max_signal];
bool installed = false;
void (*exit_action)() = nullptr;

void write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= std::size_t(w);
    }
}

// Async-signal-safe: fd 2 back, then what was held written to it.
void release_stderr_now()
{
    if (!holding) return;
    holding = 0;
    ::dup2(real_stderr, STDERR_FILENO);
    static char buf[4096];
    off_t at = 0;
    while (true) {
        ssize_t n = ::pread(held_fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        write_all(STDERR_FILENO, buf, std::size_t(n));
        at += n;
    }
    if (::ftruncate(held_fd, 0) != 0) {
        // Nothing to be done: the held text may show again at the next release.
    }
}

// Async-signal-safe: the user's screen and modes back.
void restore_now()
{
    write_all(STDOUT_FILENO, leave_seq, leave_len);
    if (have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &normal_modes);
    release_stderr_now();
}

void on_fatal(int sig)
{
    if (active) {
        active = 0;
        restore_now();
    }
    // The action the program had before ours (the default, or a sanitizer's report for
    // a crash), taken as soon as this handler returns.
    ::sigaction(sig, &previous[sig], nullptr);
    ::raise(sig);
}

volatile sig_atomic_t hangup_deferred = 0;

// Deferred, the program ends the run itself (the compaction at the end included) and
// then dies of the signal; otherwise it is fatal at once, as the others are.
void on_hangup(int sig)
{
    if (hangup_deferred) hangup = sig;
    else on_fatal(sig);
}

void on_stop(int)
{
    int saved_errno = errno;
    bool was_active = active;
    if (was_active) {
        active = 0;
        restore_now();
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &dfl, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    stopped_by_us = 1;
    // The whole process group stops, as it would for Ctrl-Z in a cooked terminal.
    ::kill(0, SIGTSTP);
    // Continued.
    stopped_by_us = 0;
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    if (was_active) {
        if (have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes);
        write_all(STDOUT_FILENO, enter_seq, enter_len);
        if (held_fd >= 0 && ::dup2(held_fd, STDERR_FILENO) >= 0) holding = 1;
        active = 1;
    }
    resumed = 1;
    errno = saved_errno;
}

void on_continue(int)
{
    int saved_errno = errno;
    // Stopped by someone else (SIGSTOP): the shell may have changed the modes meanwhile.
    if (active && !stopped_by_us && have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes);
    resumed = 1;
    errno = saved_errno;
}

void at_exit()
{
    if (exit_action) exit_action();
    release_stderr();
}

void catch_signal(int sig, void (*handler)(int), bool keep_ignored)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns, so the key loop sees flags
    ::sigaction(sig, nullptr, &previous[sig]);
    if (keep_ignored && previous[sig].sa_handler == SIG_IGN) return;
    ::sigaction(sig, &sa, nullptr);
}

void copy_sequence(char* dst, std::size_t cap, std::size_t& len, const std::string& s)
{
    len = s.size() < cap ? s.size() : cap;
    std::memcpy(dst, s.data(), len);
}

}  // namespace

void install(void (*exit_hook)())
{
    if (installed) return;
    installed = true;
    exit_action = exit_hook;
    for (int sig : fatal_signals) catch_signal(sig, on_fatal, true);
    catch_signal(SIGHUP, on_hangup, true);
    for (int sig : crash_signals) catch_signal(sig, on_fatal, false);
    catch_signal(SIGTSTP, on_stop, true);
    catch_signal(SIGCONT, on_continue, false);
    std::atexit(at_exit);
}

void defer_hangup() { hangup_deferred = 1; }

int hangup_signal() { return hangup; }

void die_of(int sig)
{
    release_stderr();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);  // a signal whose default is not to end the program
}

void set_sequences(const std::string& leave, const std::string& enter)
{
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    copy_sequence(leave_seq, sizeof leave_seq, leave_len, leave);
    copy_sequence(enter_seq, sizeof enter_seq, enter_len, enter);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_modes(const termios& normal, const termios& program)
{
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    normal_modes = normal;
    program_modes = program;
    have_modes = true;
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void set_active(bool a) { active = a ? 1 : 0; }

bool take_resumed()
{
    if (!resumed) return false;
    resumed = 0;
    return true;
}

void hold_stderr()
{
    if (holding) return;
    std::fflush(stderr);
    if (held_fd < 0) {
        const char* dir = std::getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kapsul-stderr-XXXXXX";
        int fd = ::mkstemp(path.data());
        if (fd < 0) return;  // standard error stays where it is
        ::unlink(path.c_str());
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        // Appending, so that a truncation at release starts the file over for every copy
        // of the descriptor.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
        held_fd = fd;
    }
    if (real_stderr < 0) real_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real_stderr < 0) return;
    if (::dup2(held_fd, STDERR_FILENO) >= 0) holding = 1;
}

void release_stderr()
{
    std::fflush(stderr);
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    release_stderr_now();
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

void ignore_interrupts(bool ignore)
{
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGQUIT}) {
        if (previous[sig].sa_handler == SIG_IGN) continue;
        sa.sa_handler = ignore ? SIG_IGN : on_fatal;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace console::ttyguard
