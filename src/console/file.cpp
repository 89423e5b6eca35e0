/*
 * Owns one POSIX descriptor, with -1 standing for no file. Opening, moving and closing keep that
 * field in step with who must close the descriptor. Reads and writes share the kernel's file
 * position, which seek moves and tell reports.
 */
#include "console/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

file::~file()
{
    if (fd_ >= 0) ::close(fd_);
}

// The source drops to -1, so its destructor leaves the descriptor alone.
file::file(file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

file& file::operator=(file&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool file::open(const std::string& path, int flags, mode_t perm)
{
    if (fd_ >= 0) close();
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, perm);
    } while (fd < 0 && errno == EINTR);
    fd_ = fd;
    return fd_ >= 0;
}

std::int64_t file::read(void* buf, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd_, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            // An error after 300 bytes returns 300; -1 means nothing was read.
            return got > 0 ? std::int64_t(got) : -1;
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
        ssize_t w = ::write(fd_, p + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Unlike read, a failure after a partial write returns -1, not the count.
            return -1;
        }
        put += std::size_t(w);
    }
    return std::int64_t(put);
}

std::int64_t file::seek(std::int64_t offset, int whence) { return ::lseek(fd_, off_t(offset), whence); }

std::int64_t file::tell() { return ::lseek(fd_, 0, SEEK_CUR); }

std::int64_t file::length()
{
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return std::int64_t(st.st_size);
}

bool file::sync() { return ::fsync(fd_) == 0; }

bool file::close()
{
    if (fd_ < 0) return true;
    int rc = ::close(fd_);
    // Cleared even when close fails: the number may soon belong to another file, which the
    // destructor would then close.
    fd_ = -1;
    return rc == 0;
}
