#include "store/sharing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"
#include "io/ownlinks.h"

namespace {

// The board's writers hold the lock for one append, a few milliseconds: most waits end
// within this grace, before anything is shown.
constexpr int grace_ms = 200;
constexpr int grace_step_ms = 50;
// While the box shows, the lock is tried again after each key or this long without one.
constexpr int box_poll_ms = 250;

// Board locks this program holds now; page reads take no lock of their own meanwhile.
int board_locks_held = 0;

enum class attempt { granted, busy, failed };

attempt try_flock(int fd, int operation)
{
    for (;;) {
        if (fileio::flock(fd, operation | LOCK_NB) == 0) return attempt::granted;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? attempt::busy : attempt::failed;
    }
}

// Tries for about 0.2 s without showing anything.
attempt try_within_grace(int fd, int operation)
{
    attempt a = try_flock(fd, operation);
    for (int waited = 0; a == attempt::busy && waited < grace_ms; waited += grace_step_ms) {
        console::delay(grace_step_ms);
        a = try_flock(fd, operation);
    }
    return a;
}

std::string waiting_text(const std::string& name) { return "Waiting for " + name + ", in use by another program..."; }

attempt wait_with_box(int fd, const std::string& name)
{
    auto box = notice_box(waiting_text(name), "[Esc gives up]");
    for (;;) {
        if (console::getkey_within(box_poll_ms) == console::key::esc) {
            box.reset();
            errorbox("Nothing was changed: " + name + " is in use.");
            errno = ECANCELED;
            return attempt::failed;
        }
        attempt a = try_flock(fd, LOCK_EX);
        if (a != attempt::busy) return a;
    }
}

// Tries again every grace step until limit_ms have gone by since the first try; says
// nothing while it waits (the caller says why it gave up).
attempt wait_within(int fd, int limit_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, limit_ms - grace_ms));
    for (;;) {
        const attempt a = try_flock(fd, LOCK_EX);
        if (a != attempt::busy) return a;
        if (std::chrono::steady_clock::now() >= until) {
            errno = ETIMEDOUT;
            return attempt::failed;
        }
        console::delay(grace_step_ms);
    }
}

attempt wait_blocking(int fd, const std::string& name)
{
    std::fprintf(stderr, "%s\n", waiting_text(name).c_str());
    std::fflush(stderr);
    // Ctrl-C ends the program here with its signal, before anything was changed.
    for (;;) {
        if (fileio::flock(fd, LOCK_EX) == 0) return attempt::granted;
        if (errno != EINTR) return attempt::failed;
    }
}

}  // namespace

bool open_packet_file_to_read(file& f, const std::string& hostpath, std::string& refused_link)
{
    return open_regular_own_links(f, hostpath, O_RDONLY, refused_link);
}

bool open_packet_file(file& f, const std::string& hostpath, std::string& refused_link)
{
    if (!open_regular_own_links(f, hostpath, O_RDWR, refused_link)) return false;
    if (fileio::ofd_lock(f.fd()) == 0) return true;
    // A lock held by another KAPSUL is refused with EAGAIN (or EACCES on some systems).
    int e = errno == EAGAIN || errno == EACCES ? EDEADLOCK : errno;
    f.close();
    errno = e;
    return false;
}

bool open_packet_file_to_show(file& f, const std::string& hostpath, std::string& refused_link, std::string& read_only)
{
    read_only.clear();
    if (open_packet_file(f, hostpath, refused_link)) return true;
    if (errno != EROFS || !open_packet_file_to_read(f, hostpath, refused_link)) return false;
    read_only = "Read only: the file system is mounted read-only";
    return true;
}

board_lock::board_lock(int fd, const std::string& name, lock_wait how) : fd_(fd)
{
    attempt a = how.limit_ms >= 0 && how.limit_ms < grace_ms ? try_flock(fd, LOCK_EX) : try_within_grace(fd, LOCK_EX);
    if (a == attempt::busy) {
        if (how == lock_wait::box) a = wait_with_box(fd, name);
        else if (how.limit_ms >= 0) a = wait_within(fd, how.limit_ms);
        else a = wait_blocking(fd, name);
    }
    held_ = a == attempt::granted;
    err_ = held_ ? 0 : errno;
    if (held_) ++board_locks_held;
}

board_lock::~board_lock()
{
    if (!held_) return;
    --board_locks_held;
    int e = errno;
    fileio::flock(fd_, LOCK_UN);
    errno = e;
}

read_lock::read_lock(int fd) : fd_(fd)
{
    if (board_locks_held > 0) return;
    int e = errno;
    held_ = try_within_grace(fd, LOCK_SH) == attempt::granted;
    errno = e;
}

read_lock::~read_lock()
{
    if (!held_) return;
    int e = errno;
    fileio::flock(fd_, LOCK_UN);
    errno = e;
}

file_place where_is(const file& f, const std::string& hostpath)
{
    struct stat open_st {};
    if (::fstat(f.fd(), &open_st) != 0) return file_place::same;  // nothing to compare
    if (open_st.st_nlink == 0) return file_place::gone;
    const std::optional<file_id> named = file_id_of(hostpath);
    return named && named == f.id() ? file_place::same : file_place::moved;
}

std::string moved_text(const std::string& name) { return name + " was moved or removed by another program"; }
