#include "io/ownlinks.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links in a row as the kernel itself follows.
constexpr int max_hops = 40;

// One descriptor of the walk, closed when the walk moves on.
class held_fd {
public:
    explicit held_fd(int fd = -1) : fd_(fd) {}
    ~held_fd() { reset(); }
    held_fd(const held_fd&) = delete;
    held_fd& operator=(const held_fd&) = delete;
    void reset(int fd = -1)
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::deque<std::string> components(const std::string& path)
{
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

int open_root_or_here(bool root) { return ::open(root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The link's own owner may send it anywhere; anyone else only to files of the link's owner.
bool link_may_be_followed(int dirfd, const std::string& name, const struct stat& link_st)
{
    struct stat dir {};
    if (::fstat(dirfd, &dir) != 0) return false;
    if (!dir_writable_by_others(dir)) return true;
    if (link_st.st_uid == ::geteuid()) return true;
    struct stat target {};
    return ::fstatat(dirfd, name.c_str(), &target, 0) == 0 && target.st_uid == link_st.st_uid;
}

bool read_link_at(int dirfd, const std::string& name, std::string& to)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(dirfd, name.c_str(), buf, sizeof buf);
    if (n <= 0 || std::size_t(n) >= sizeof buf) {
        if (n >= 0) errno = ENAMETOOLONG;
        return false;
    }
    to.assign(buf, std::size_t(n));
    return true;
}

// Where the walk stands: the directory reached, as the path named it, and the names
// still to go.
struct walk {
    held_fd dir;
    std::string shown;
    std::deque<std::string> rest;
    bool last_through_link = false;  // the last name now comes from a link's text
    int hops = 0;
};

enum class step { went_on, arrived, failed };

// Takes the link at the walk's next name, judged in its own directory: its text takes the
// name's place. False (errno set, refused_link when judged) when it may not be followed.
bool follow_link(walk& w, const std::string& name, const struct stat& st, std::string& refused_link)
{
    const std::string here = joined(w.shown, name);
    if (++w.hops > max_hops) {
        errno = ELOOP;
        return false;
    }
    if (!link_may_be_followed(w.dir.get(), name, st)) {
        refused_link = here;
        errno = ELOOP;
        return false;
    }
    std::string to;
    if (!read_link_at(w.dir.get(), name, to)) return false;
    // The link read must be the one judged: one swapped in meanwhile is judged again.
    struct stat again {};
    if (::fstatat(w.dir.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 || again.st_ino != st.st_ino ||
        again.st_uid != st.st_uid)
        return true;
    if (w.rest.size() == 1) w.last_through_link = true;
    w.rest.pop_front();
    const std::deque<std::string> parts = components(to);
    w.rest.insert(w.rest.begin(), parts.begin(), parts.end());
    if (to[0] == '/') {
        w.dir.reset(open_root_or_here(true));
        w.shown = "/";
        if (w.dir.get() < 0) return false;
    }
    return true;
}

// One name of the walk: a link followed, a directory gone into, or the last name reached
// (left in w.rest for the caller to open). dir_wanted: the last name is a directory too.
step advance(walk& w, bool dir_wanted, std::string& refused_link)
{
    const std::string name = w.rest.front();
    const bool last = w.rest.size() == 1;
    struct stat st {};
    if (::fstatat(w.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (last && errno == ENOENT && !dir_wanted) return step::arrived;  // to be created, or ENOENT
        return step::failed;
    }
    if (S_ISLNK(st.st_mode)) return follow_link(w, name, st, refused_link) ? step::went_on : step::failed;
    if (last && !dir_wanted) return step::arrived;
    if (name == "..") {
        // Up from where the walk is: no link to judge there.
        w.dir.reset(::openat(w.dir.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    } else {
        const int next = ::openat(w.dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        // Swapped for a link since the look: judged as one at the next step.
        if (next < 0 && errno == ENOTDIR && ::fstatat(w.dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(now.st_mode))
            return step::went_on;
        w.dir.reset(next);
    }
    if (w.dir.get() < 0) return step::failed;
    w.shown = joined(w.shown, name);
    w.rest.pop_front();
    return w.rest.empty() ? step::arrived : step::went_on;
}

// Walks path up to its last name (dir_wanted: through it), every link judged. False with
// errno set.
bool walk_to(walk& w, const std::string& path, bool dir_wanted, std::string& refused_link)
{
    refused_link.clear();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const bool root = path[0] == '/';
    w.dir.reset(open_root_or_here(root));
    if (w.dir.get() < 0) return false;
    w.shown = root ? "/" : "";
    w.rest = components(path);
    while (!w.rest.empty()) {
        switch (advance(w, dir_wanted, refused_link)) {
        case step::went_on: continue;
        case step::arrived: return true;
        case step::failed: return false;
        }
    }
    // The path named a directory ("/", ".", or a link to one) where a file was wanted.
    if (!dir_wanted) {
        errno = EISDIR;
        return false;
    }
    return true;
}

}  // namespace

bool dir_writable_by_others(const struct stat& dir)
{
    if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
    return dir.st_uid != ::geteuid() && dir.st_uid != 0;
}

bool open_regular_own_links(file& f, const std::string& path, int flags, std::string& refused_link, mode_t perm)
{
    walk w;
    if (!walk_to(w, path, false, refused_link)) return false;
    const std::string name = w.rest.front();
    // Creating where a link's text points is what a dangling link planted by another
    // user asks for: only a name that is itself missing is created.
    if (w.last_through_link) flags &= ~(O_CREAT | O_EXCL);
    const std::string here = joined(w.shown, name);
    if (f.open_regular_at(w.dir.get(), name, here, flags | O_NOFOLLOW, perm)) return true;
    // A link put there since the look: never followed unchecked.
    if (errno == ELOOP) refused_link = here;
    return false;
}

std::string refused_link_text(const std::string& link)
{
    return link + " is a symbolic link of another user: not followed.";
}

own_dir::~own_dir()
{
    if (fd_ >= 0) ::close(fd_);
}

bool own_dir::open(const std::string& path, std::string& refused_link)
{
    walk w;
    if (!walk_to(w, path, true, refused_link)) return false;
    // Read access, for the flush of the names made here.
    const int fd = fileio::openat(w.dir.get(), ".", path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool own_dir::create_new(file& f, const std::string& prefix, mode_t perm, std::string& name)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
        if (f.open_regular_at(fd_, name, joined(path_, name), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, perm))
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool own_dir::rename_new(const std::string& from, const std::string& to)
{
    if (faults::hit(faults::rename)) return false;
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) {
        const std::string old_name = joined(path_, from), new_name = joined(path_, to);
        faults::tell({faults::effect::rename, -1, new_name.c_str(), nullptr, 0, 0, 0, old_name.c_str()});
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without it: a link never replaces a name either.
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) return false;
    ::unlinkat(fd_, from.c_str(), 0);
    return true;
}

bool own_dir::unlink(const std::string& name)
{
    if (faults::hit(faults::unlink)) return false;
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return false;
    faults::tell({faults::effect::unlink, -1, joined(path_, name).c_str()});
    return true;
}

bool own_dir::sync() { return fileio::fsync(fd_) == 0; }
