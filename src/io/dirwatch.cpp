#include "io/dirwatch.h"

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace {

// What the board does to a file: appends (written, closed after writing), creates,
// removes and renames; and the directory itself removed or moved away.
constexpr std::uint32_t watched_events = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Events read in one take: a flood of them (a board writing all the time, or someone
// creating files by the thousand) is taken a buffer at a time between keys.
constexpr std::size_t take_bytes = 64 * 1024;

}  // namespace

dir_watch::~dir_watch() { close(); }

dir_watch::dir_watch(dir_watch&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), wds_(std::move(o.wds_)), watches_(std::exchange(o.watches_, 0))
{}

dir_watch& dir_watch::operator=(dir_watch&& o) noexcept
{
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
        wds_ = std::move(o.wds_);
        watches_ = std::exchange(o.watches_, 0);
    }
    return *this;
}

void dir_watch::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    wds_.clear();
    watches_ = 0;
}

bool dir_watch::add(const std::string& dir)
{
    if (fd_ < 0 && wds_.empty()) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int wd = -1;
    if (fd_ >= 0) wd = ::inotify_add_watch(fd_, dir.empty() ? "." : dir.c_str(), watched_events);
    // Two names of one directory share the kernel's watch: each reports its changes.
    wds_.push_back(wd);
    if (wd >= 0) ++watches_;
    return wd >= 0;
}

std::vector<dir_watch::change> dir_watch::take()
{
    std::vector<change> out;
    if (fd() < 0) return out;
    alignas(inotify_event) char buf[take_bytes];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return out;  // EAGAIN: nothing waits
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
            // Events were lost: every directory may have changed.
            for (std::size_t d = 0; d < wds_.size(); ++d)
                if (wds_[d] >= 0) out.push_back({d, {}});
            continue;
        }
        const bool whole = (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
        const std::string name = e->len > 0 && !whole ? std::string(e->name) : std::string();
        for (std::size_t d = 0; d < wds_.size(); ++d)
            if (wds_[d] == e->wd) out.push_back({d, name});
        if (e->mask & IN_IGNORED) {
            // The kernel let the watch go (the directory was removed): it reports nothing more.
            for (int& wd : wds_)
                if (wd == e->wd) wd = -1, --watches_;
        }
    }
    return out;
}
