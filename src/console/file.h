// One open file over a POSIX descriptor. Operations return counts (or -1) and leave
// errno as the failed call set it, for the error-number dialog. Offsets are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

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
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads up to n bytes, going on after short reads until n bytes or the end of the
    // file: returns the count (less than n only at the end), or -1.
    std::int64_t read(void* buf, std::size_t n);
    // Writes all n bytes: returns n, or -1.
    std::int64_t write(const void* buf, std::size_t n);
    // lseek: returns the new position, or -1.
    std::int64_t seek(std::int64_t offset, int whence = SEEK_SET);
    std::int64_t tell();
    // The file's current length, or -1.
    std::int64_t length();
    bool sync();
    // Closes the descriptor; false (errno set) when close reports an error.
    bool close();

private:
    int fd_ = -1;
};
