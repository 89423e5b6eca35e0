#include "store/journal_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "io/file.h"

namespace {

// The directory of a full path and the name in it.
void split(const std::string& path, std::string& dir, std::string& name)
{
    const auto slash = path.find_last_of('/');
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

// The directory, opened for the *at calls: the journal's name is then looked at and
// opened in one and the same directory.
class dir_handle {
public:
    explicit dir_handle(const std::string& dir) : fd_(fileio::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~dir_handle()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    dir_handle(const dir_handle&) = delete;
    dir_handle& operator=(const dir_handle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Why st is no journal of this user's (what it is or has), or "" when it may be trusted.
std::string distrust(const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_nlink != 1) return "has " + std::to_string(st.st_nlink) + " links";
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by others";
    return "";
}

bool unsupported_errno(int e) { return e == ENOTSUP || e == EOPNOTSUPP; }

}  // namespace

std::string journal_name(std::uint64_t ino) { return ".kapsul-" + std::to_string(ino) + ".journal"; }

journal_entry open_journal_entry(const std::string& path, int& fd, std::string& why)
{
    fd = -1;
    std::string dir, name;
    split(path, dir, name);
    dir_handle d(dir);
    if (d.fd() < 0) return errno == ENOENT ? journal_entry::none : journal_entry::failed;
    struct stat st {};
    if (::fstatat(d.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? journal_entry::none : journal_entry::failed;
    why = distrust(st);
    if (!why.empty()) return journal_entry::refused;
    if (faults::hit(faults::open)) return journal_entry::failed;
    // Never waiting on a FIFO put there meanwhile, never through a link.
    fd = ::openat(d.fd(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
        why = "is a symbolic link";
        return journal_entry::refused;
    }
    if (fd < 0) return errno == ENOENT ? journal_entry::none : journal_entry::failed;
    // What was opened is judged again: the name may have been given to another file.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
        !(why = distrust(now)).empty() || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        if (why.empty()) why = "was replaced while it was opened";
        ::close(fd);
        fd = -1;
        return journal_entry::refused;
    }
    return journal_entry::trusted;
}

int create_journal_entry(const std::string& path)
{
    std::string dir, name;
    split(path, dir, name);
    dir_handle d(dir);
    if (d.fd() < 0) return -1;
    if (faults::hit(faults::open)) return -1;
    const int fd = ::openat(d.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Told as the file layer's own opens are, so a model of the disk follows the new file.
    if (fd >= 0) faults::tell({faults::effect::open, fd, path.c_str(), nullptr, 0, 0, O_CREAT});
    return fd;
}

bool journal_entry_exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

bool is_journal_name(const std::string& name, std::uint64_t ino) { return name == journal_name(ino); }

}  // namespace

journal_pointer read_file_pointer(int fd, const char* attr, bool (*fits)(const std::string& name, std::uint64_t ino),
                                  std::uint64_t ino, std::string& path, std::string& why)
{
    char buf[PATH_MAX];
    const ssize_t n = fileio::fgetxattr(fd, attr, buf, sizeof buf);
    if (n < 0) {
        if (errno == ENODATA) return journal_pointer::none;
        if (unsupported_errno(errno)) return journal_pointer::unsupported;
        if (errno == ERANGE) {
            why = "its pointer " + std::string(attr) + " is too long";
            return journal_pointer::bad;
        }
        return journal_pointer::failed;
    }
    path.assign(buf, std::size_t(n));
    // Only an entry of the kind named, by a full path: a pointer is no way to point
    // recovery at some other file.
    const auto slash = path.find_last_of('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || !fits(path.substr(slash + 1), ino)) {
        why = "its pointer " + std::string(attr) + " names no journal of this file";
        return journal_pointer::bad;
    }
    return journal_pointer::found;
}

journal_pointer read_journal_pointer(int fd, std::uint64_t ino, std::string& path, std::string& why)
{
    return read_file_pointer(fd, journal_pointer_attr, is_journal_name, ino, path, why);
}

bool set_file_pointer(int fd, const char* attr, const std::string& path, bool& unsupported)
{
    unsupported = false;
    if (fileio::fsetxattr(fd, attr, path.data(), path.size()) != 0) {
        unsupported = unsupported_errno(errno);
        return unsupported;
    }
    return fileio::fsync(fd) == 0;
}

bool clear_file_pointer(int fd, const char* attr)
{
    if (fileio::fremovexattr(fd, attr) == 0) return true;
    return errno == ENODATA || unsupported_errno(errno);
}

bool set_journal_pointer(int fd, const std::string& path, bool& unsupported)
{
    return set_file_pointer(fd, journal_pointer_attr, path, unsupported);
}

bool clear_journal_pointer(int fd) { return clear_file_pointer(fd, journal_pointer_attr); }
