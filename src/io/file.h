// One open file over a POSIX descriptor. Operations return counts (or -1) and leave
// errno as the failed call set it, for the error-number dialog. Offsets are 64-bit.
//
// Every file operation of the program goes through the calls below (the class or the
// fileio functions), so the fault seam at the end can make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Which file a name or a descriptor leads to: every name and link of one file gives the
// same identity.
struct file_id {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const file_id&, const file_id&) = default;
};

class file {
public:
    file() = default;
    ~file();
    file(file&& other) noexcept;
    file& operator=(file&& other) noexcept;
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // open(2) flags and permission bits for a created file. O_CLOEXEC is always added.
    bool open(const std::string& path, int flags, mode_t perm = 0666);
    // Opens a regular file only (created with perm when flags ask), never waiting: a
    // FIFO, a device or a directory fails (EINVAL, EISDIR), since reading or writing one
    // could hang or never end.
    bool open_regular(const std::string& path, int flags, mode_t perm = 0666);
    // The same for name in the directory open on dirfd; path names it for the seam.
    bool open_regular_at(int dirfd, const std::string& name, const std::string& path, int flags, mode_t perm = 0666);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads up to n bytes, going on after short reads until n bytes or the end of the
    // file: returns the count (less than n only at the end), or -1 when a read fails,
    // also after some bytes arrived.
    std::int64_t read(void* buf, std::size_t n);
    // Writes all n bytes: returns n, or -1.
    std::int64_t write(const void* buf, std::size_t n);
    // lseek: returns the new position, or -1.
    std::int64_t seek(std::int64_t offset, int whence = SEEK_SET);
    std::int64_t tell();
    // The file's current length, or -1.
    std::int64_t length();
    bool sync();
    // Cuts the file to n bytes (a write for the fault seam).
    bool truncate(std::int64_t n);
    // The identity of the open file, or none (errno set).
    std::optional<file_id> id() const;
    // Closes the descriptor; false (errno set) when close reports an error.
    bool close();

private:
    // Keeps fd_ only when it is a regular file, and makes it blocking again.
    bool keep_if_regular();

    int fd_ = -1;
};

// Makes a rename or a creation in the directory durable.
bool file_sync_dir(const std::string& dir);
// The identity of the file a name leads to (through links), or none when there is none.
std::optional<file_id> file_id_of(const std::string& path);
// The regular files this process has open, but for descriptor except: what writing to
// a file by name must not clobber.
std::vector<file_id> open_regular_files(int except = -1);

// The system calls themselves, with their POSIX signatures and results, for code that
// works on raw descriptors (compaction's buffered copy). EINTR is the caller's business,
// as with the system calls.
namespace fileio {
int open(const char* path, int flags, mode_t perm = 0);
// openat(2); path names the file for the seam's observer.
int openat(int dirfd, const char* name, const char* path, int flags, mode_t perm = 0);
int mkostemp(char* templ, int flags);
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t write(int fd, const void* buf, std::size_t n);
off_t lseek(int fd, off_t offset, int whence);
// pread and pwrite count as a read and a write for the seam, fdatasync as an fsync.
ssize_t pread(int fd, void* buf, std::size_t n, off_t offset);
ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset);
// A pread of what the page cache holds, never waiting for the disk: -1 with EAGAIN when
// its first byte is not there, a short count when a later one is not (or at the end of
// the file). A plain pread where the kernel cannot. Counted as a read for the seam.
ssize_t pread_cached(int fd, void* buf, std::size_t n, off_t offset);
int fsync(int fd);
int fdatasync(int fd);
int ftruncate(int fd, off_t n);
// Blocks for the first length bytes, counted as a write for the seam.
int fallocate(int fd, off_t length);
// Blocks for [from, from + n) without changing the length (FALLOC_FL_KEEP_SIZE): holes
// filled and room past the end set aside, so later writes there cannot meet a full disk.
// Counted as a write.
int reserve(int fd, off_t from, off_t n);
// Gives back the blocks of [from, from + n) without changing the length. Counted as a write.
int release(int fd, off_t from, off_t n);
// Starts writing [from, from + n) out to disk without waiting (a hint, never failed by
// the seam, never a flush).
void start_writeout(int fd, off_t from, off_t n);
// A kernel copy counts as one read and one write for the seam.
ssize_t copy_file_range(int in, int out, std::size_t n);
int rename(const char* from, const char* to);
// A rename that never replaces a name (EEXIST); where the file system cannot, a link and
// an unlink, which never replace one either.
int rename_noreplace(const char* from, const char* to);
int unlink(const char* path);
// Extended attributes of an open file: reading one counts as a read, setting or
// removing one as a write.
ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size);
int fremovexattr(int fd, const char* name);
// flock(2): the lock the board's software takes on a packet file.
int flock(int fd, int operation);
// A write lock over the whole file on the open file description (F_OFD_SETLK, never
// waiting): independent of flock, so programs that only use flock never see it.
int ofd_lock(int fd);

// pwrite until all n bytes are written (false, errno set, on failure), and pread until n
// bytes or the end of the file (the count, or -1); both go on after EINTR.
bool pwrite_all(int fd, const void* buf, std::size_t n, off_t offset);
std::int64_t pread_full(int fd, void* buf, std::size_t n, off_t offset);
}  // namespace fileio

// Test seam: makes a chosen call of one kind fail with a chosen errno (EIO, ENOSPC,
// EACCES, EMFILE ...) without touching the descriptor. Off unless a test arms it; when
// off a call costs one counter increment and one test.
namespace faults {

enum op { open, read, write, seek, fsync, rename, unlink, lock, op_count };

// The n-th call of o from now (1 = the next) fails with err; later calls succeed.
void fail_nth(op o, int n, int err);
// The n-th call of o from now and every one after it fail with err (a full disk).
void fail_from(op o, int n, int err);
// The n-th call of any kind from now and every call after it fail with err: the program
// as if it had died there, for crash tests.
void fail_all_from(int n, int err);
// Calls of every kind since the last clear.
int calls_all();
// Disarms every kind and restarts the counts.
void clear();
// Calls of o since the last clear (or program start): how many failure points an
// operation offers.
int calls(op o);
// Failures injected since the last clear.
int injected();

const char* op_name(op o);

// Used by the file layer: counts the call and says whether it is to fail (errno set).
bool hit(op o);

// What a call that succeeded did, for a test's model of the disk (the power-cut model
// drops what was not yet durable). path for open, unlink and directory syncs; data and
// len for writes; len the new length for a truncation.
enum class effect { open, write, truncate, reserve, punch, fsync, fdatasync, unlink, rename };
struct call_effect {
    effect what;
    int fd = -1;
    const char* path = nullptr;
    const void* data = nullptr;
    off_t off = 0;
    off_t len = 0;
    int flags = 0;
    const char* from = nullptr;  // rename: the old name (path the new one)
};
// The observer is told of every call that succeeded; none when empty.
void observe(std::function<void(const call_effect&)> observer);
void tell(const call_effect& e);

}  // namespace faults
