/*
 * Runs the program's file calls through a layer that can make a chosen one fail and can tell an
 * observer what a successful one changed. The class at the end loops over the fileio functions; a
 * typical one of these asks faults::hit first, makes the system call only if that lets it pass,
 * and then reports through faults::tell. An injected failure thus looks like a real one: -1 with
 * errno set and nothing done. The counters, the armed failures and the observer are shared by the
 * whole process and have no lock. Calls such as fstat and close go straight to the system and are
 * not counted.
 */
#include "io/file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------
// The fault seam

namespace faults {
namespace {

struct arm {
    // Compared with the running count, so it is an absolute call number and not a distance from
    // now.
    int at = 0;  // the call number that fails first; 0 = never
    bool sticky = false;
    int err = 0;
};

std::array<int, op_count> counts{};
std::array<arm, op_count> arms{};
// Lets hit return early while nothing is armed; it stays true after a one-time failure has fired,
// until clear.
bool armed_any = false;
int injected_count = 0;
int all_count = 0;
arm all_arm;

void set(op o, int n, int err, bool sticky)
{
    // An n below 1 would name a call already made, or give 0, which means never.
    if (o < 0 || o >= op_count || n < 1) return;
    // With 3 writes counted, n = 1 gives at = 4, the next write. Arming the same kind again
    // replaces its earlier arm.
    arms[o] = arm{counts[o] + n, sticky, err};
    armed_any = true;
}

}  // namespace

void fail_nth(op o, int n, int err) { set(o, n, err, false); }
void fail_from(op o, int n, int err) { set(o, n, err, true); }

void fail_all_from(int n, int err)
{
    if (n < 1) return;
    all_arm = arm{all_count + n, true, err};
    armed_any = true;
}

int calls_all() { return all_count; }

// Counts and arms go back together, since each at was worked out from a count. The observer stays
// in place.
void clear()
{
    all_count = 0;
    all_arm = arm{};
    counts.fill(0);
    arms.fill(arm{});
    armed_any = false;
    injected_count = 0;
}

int calls(op o) { return o >= 0 && o < op_count ? counts[o] : 0; }
int injected() { return injected_count; }

const char* op_name(op o)
{
    // Indexed by op, so the order must follow the enum.
    static constexpr std::array<const char*, op_count> names{"open",  "read",   "write",  "seek",
                                                             "fsync", "rename", "unlink", "lock"};
    return o >= 0 && o < op_count ? names[o] : "?";
}

bool hit(op o)
{
    // Both counts advance before any return, so a call has the same number in an unarmed run as in
    // an armed one.
    int n = ++counts[o];
    int all = ++all_count;
    if (!armed_any) return false;
    // The arm over all kinds is looked at first, so its errno wins when both would fire. The >=
    // makes it last.
    if (all_arm.at != 0 && all >= all_arm.at) {
        ++injected_count;
        errno = all_arm.err;
        return true;
    }
    const arm& a = arms[o];
    // With at = 4, call 3 passes and call 4 fails; call 5 passes again unless the arm is sticky.
    if (a.at == 0 || n < a.at || (!a.sticky && n != a.at)) return false;
    ++injected_count;
    errno = a.err;
    return true;
}

namespace {
std::function<void(const call_effect&)>& the_observer()
{
    // Built on first use, so a file call made while other globals are still being constructed
    // finds it ready.
    static std::function<void(const call_effect&)> f;
    return f;
}
}  // namespace

void observe(std::function<void(const call_effect&)> observer) { the_observer() = std::move(observer); }

// Runs the observer inside the file call. The pointers in e may belong to temporaries of the
// caller, so an observer that keeps a path or data must copy it.
void tell(const call_effect& e)
{
    if (the_observer()) the_observer()(e);
}

}  // namespace faults

// ---------------------------------------------------------------------------------------
// The system calls through the seam

namespace fileio {

int open(const char* path, int flags, mode_t perm)
{
    if (faults::hit(faults::open)) return -1;
    int fd = ::open(path, flags, perm);
    if (fd >= 0) faults::tell({faults::effect::open, fd, path, nullptr, 0, 0, flags});
    return fd;
}

int openat(int dirfd, const char* name, const char* path, int flags, mode_t perm)
{
    if (faults::hit(faults::open)) return -1;
    int fd = ::openat(dirfd, name, flags, perm);
    if (fd >= 0) faults::tell({faults::effect::open, fd, path, nullptr, 0, 0, flags});
    return fd;
}

int mkostemp(char* templ, int flags)
{
    if (faults::hit(faults::open)) return -1;
    int fd = ::mkostemp(templ, flags);
    // templ now holds the name that was made. O_CREAT is reported because mkostemp creates the
    // file without being passed that flag.
    if (fd >= 0) faults::tell({faults::effect::open, fd, templ, nullptr, 0, 0, O_CREAT});
    return fd;
}

ssize_t read(int fd, void* buf, std::size_t n)
{
    if (faults::hit(faults::read)) return -1;
    return ::read(fd, buf, n);
}

ssize_t write(int fd, const void* buf, std::size_t n)
{
    if (faults::hit(faults::write)) return -1;
    // Taken before the write moves the position, and by the raw call so that it does not count as
    // a seek.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    ssize_t w = ::write(fd, buf, n);
    // Reports the w bytes that were written, which can be fewer than n.
    if (w > 0) faults::tell({faults::effect::write, fd, nullptr, buf, at, off_t(w), 0});
    return w;
}

off_t lseek(int fd, off_t offset, int whence)
{
    if (faults::hit(faults::seek)) return -1;
    return ::lseek(fd, offset, whence);
}

ssize_t pread(int fd, void* buf, std::size_t n, off_t offset)
{
    if (faults::hit(faults::read)) return -1;
    return ::pread(fd, buf, n, offset);
}

ssize_t pread_cached(int fd, void* buf, std::size_t n, off_t offset)
{
    if (faults::hit(faults::read)) return -1;
    iovec v{buf, n};
    const ssize_t r = ::preadv2(fd, &v, 1, offset, RWF_NOWAIT);
    // EAGAIN is left out on purpose: it is the answer that the bytes are not cached. The fallback
    // uses the raw call, so the read is counted once, but it may wait for the disk.
    if (r < 0 && (errno == EOPNOTSUPP || errno == EINVAL)) return ::pread(fd, buf, n, offset);
    return r;
}

ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset)
{
    if (faults::hit(faults::write)) return -1;
    ssize_t w = ::pwrite(fd, buf, n, offset);
    if (w > 0) faults::tell({faults::effect::write, fd, nullptr, buf, offset, off_t(w), 0});
    return w;
}

int fdatasync(int fd)
{
    if (faults::hit(faults::fsync)) return -1;
    int rc = ::fdatasync(fd);
    if (rc == 0) faults::tell({faults::effect::fdatasync, fd});
    return rc;
}

int fsync(int fd)
{
    if (faults::hit(faults::fsync)) return -1;
    int rc = ::fsync(fd);
    if (rc == 0) faults::tell({faults::effect::fsync, fd});
    return rc;
}

int ftruncate(int fd, off_t n)
{
    if (faults::hit(faults::write)) return -1;
    int rc = ::ftruncate(fd, n);
    if (rc == 0) faults::tell({faults::effect::truncate, fd, nullptr, nullptr, 0, n, 0});
    return rc;
}

int fallocate(int fd, off_t length)
{
    if (faults::hit(faults::write)) return -1;
    // Mode 0 also lengthens a file shorter than length, unlike the calls below that keep the size.
    int rc = ::fallocate(fd, 0, 0, length);
    if (rc == 0) faults::tell({faults::effect::reserve, fd, nullptr, nullptr, 0, length, 0});
    return rc;
}

int reserve(int fd, off_t from, off_t n)
{
    if (faults::hit(faults::write)) return -1;
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, n);
}

int release(int fd, off_t from, off_t n)
{
    if (faults::hit(faults::write)) return -1;
    // The kernel accepts a punched hole only together with the keep-size flag; the range reads as
    // zeros afterwards.
    int rc = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, n);
    if (rc == 0) faults::tell({faults::effect::punch, fd, nullptr, nullptr, from, n, 0});
    return rc;
}

void start_writeout(int fd, off_t from, off_t n) { ::sync_file_range(fd, from, n, SYNC_FILE_RANGE_WRITE); }

ssize_t copy_file_range(int in, int out, std::size_t n)
{
    if (faults::hit(faults::read) || faults::hit(faults::write)) return -1;
    // The null offsets make the kernel use and advance the position of both descriptors, so
    // repeated calls go on where the last one stopped.
    return ::copy_file_range(in, nullptr, out, nullptr, n, 0);
}

int rename(const char* from, const char* to)
{
    if (faults::hit(faults::rename)) return -1;
    int rc = ::rename(from, to);
    if (rc == 0) faults::tell({faults::effect::rename, -1, to, nullptr, 0, 0, 0, from});
    return rc;
}

int rename_noreplace(const char* from, const char* to)
{
    if (faults::hit(faults::rename)) return -1;
    int rc = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    // EEXIST does not lead here, so a name already taken fails at once. In the fallback both names
    // lead to the file for a moment, between the link and the unlink.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        rc = ::link(from, to);
        if (rc == 0) ::unlink(from);
    }
    if (rc == 0) faults::tell({faults::effect::rename, -1, to, nullptr, 0, 0, 0, from});
    return rc;
}

int unlink(const char* path)
{
    if (faults::hit(faults::unlink)) return -1;
    int rc = ::unlink(path);
    if (rc == 0) faults::tell({faults::effect::unlink, -1, path});
    return rc;
}

ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size)
{
    if (faults::hit(faults::read)) return -1;
    return ::fgetxattr(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, std::size_t size)
{
    if (faults::hit(faults::write)) return -1;
    // Flag 0 creates the attribute or replaces its value.
    return ::fsetxattr(fd, name, value, size, 0);
}

int fremovexattr(int fd, const char* name)
{
    if (faults::hit(faults::write)) return -1;
    return ::fremovexattr(fd, name);
}

bool pwrite_all(int fd, const void* buf, std::size_t n, off_t offset)
{
    const auto* b = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        // This is the pwrite above, so each round counts as a write. If 4 of 10 bytes go out, the
        // next round writes 6 at offset + 4.
        ssize_t w = pwrite(fd, b, n, offset);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        b += w;
        n -= std::size_t(w);
        offset += w;
    }
    return true;
}

std::int64_t pread_full(int fd, void* buf, std::size_t n, off_t offset)
{
    auto* b = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, b + got, n - got, offset + off_t(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            // An error drops the count of bytes already read, so the caller cannot take it for a
            // short file.
            return -1;
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    return std::int64_t(got);
}

int flock(int fd, int operation)
{
    if (faults::hit(faults::lock)) return -1;
    return ::flock(fd, operation);
}

int ofd_lock(int fd)
{
    if (faults::hit(faults::lock)) return -1;
    // Zeroed because the kernel wants l_pid to be 0 for this kind of lock.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // to the end of the file, however far it grows
    // The lock belongs to the open file description: a second open of the file conflicts even
    // within this process.
    return ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace fileio

bool file_sync_dir(const std::string& dir)
{
    int fd = fileio::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fileio::fsync(fd) == 0;
    // Kept across the close, which could overwrite the errno of a failed fsync.
    int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

namespace {

// An inode number is unique only within its device, so both are needed.
file_id id_from(const struct stat& st) { return file_id{st.st_dev, st.st_ino}; }

}  // namespace

std::optional<file_id> file_id_of(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return id_from(st);
}

std::vector<file_id> open_regular_files(int except)
{
    std::vector<file_id> ids;
    DIR* d = ::opendir("/proc/self/fd");
    // Without /proc the list is empty, the same as when no regular file is open.
    if (!d) return ids;
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this listing itself
        // uses. Two descriptors of one file give its identity twice.
        if (end == e->d_name || *end != '\0' || fd == own || fd == except) continue;
        struct stat st;
        if (::fstat(int(fd), &st) == 0 && S_ISREG(st.st_mode)) ids.push_back(id_from(st));
    }
    ::closedir(d);
    return ids;
}

// ---------------------------------------------------------------------------------------
// file

file::~file()
{
    if (fd_ >= 0) ::close(fd_);
}

file::file(file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

file& file::operator=(file&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor and lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool file::open(const std::string& path, int flags, mode_t perm)
{
    // The old file is closed first, so a failed open leaves the object with none.
    if (fd_ >= 0) close();
    int fd;
    do {
        fd = fileio::open(path.c_str(), flags | O_CLOEXEC, perm);
    } while (fd < 0 && errno == EINTR);
    fd_ = fd;
    return fd_ >= 0;
}

bool file::open_regular(const std::string& path, int flags, mode_t perm)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; keep_if_regular takes
    // the flag off again.
    if (!open(path, flags | O_NONBLOCK, perm)) return false;
    return keep_if_regular();
}

bool file::open_regular_at(int dirfd, const std::string& name, const std::string& path, int flags, mode_t perm)
{
    if (fd_ >= 0) close();
    int fd;
    do {
        fd = fileio::openat(dirfd, name.c_str(), path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, perm);
    } while (fd < 0 && errno == EINTR);
    fd_ = fd;
    return fd_ >= 0 && keep_if_regular();
}

// Judges the open descriptor and not the name, so a name changed meanwhile makes no difference.
// The first failing test decides errno.
bool file::keep_if_regular()
{
    struct stat st;
    int err = 0;
    if (::fstat(fd_, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = EISDIR;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err == 0) return true;
    close();
    // Set after close, which may change errno itself.
    errno = err;
    return false;
}

std::int64_t file::read(void* buf, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = fileio::read(fd_, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;  // never a short count that would pass for the end of the file
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    return std::int64_t(got);
}

std::int64_t file::write(const void* buf, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(buf);
    std::size_t put = 0;
    while (put < n) {
        ssize_t w = fileio::write(fd_, p + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Bytes from earlier rounds are already in the file and the position has moved past
            // them.
            return -1;
        }
        put += std::size_t(w);
    }
    return std::int64_t(put);
}

std::int64_t file::seek(std::int64_t offset, int whence) { return fileio::lseek(fd_, off_t(offset), whence); }

// Counts as a seek for the seam, although nothing moves.
std::int64_t file::tell() { return fileio::lseek(fd_, 0, SEEK_CUR); }

std::int64_t file::length()
{
    struct stat st;
    // Asks the descriptor instead of seeking to the end, so the position stays put.
    if (::fstat(fd_, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

bool file::sync() { return fileio::fsync(fd_) == 0; }

bool file::truncate(std::int64_t n)
{
    int rc;
    do {
        rc = fileio::ftruncate(fd_, off_t(n));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::optional<file_id> file::id() const
{
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return id_from(st);
}

bool file::close()
{
    // Closing when nothing is open counts as success, so a second close does no harm.
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    // Forgotten even when close fails: Linux has released the number by then, and closing it again
    // could hit a file opened since.
    fd_ = -1;
    return rc == 0;
}
