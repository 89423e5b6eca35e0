/*
 * Reads a whole file into memory and sorts the outcome into ok, missing or unreadable, checking
 * the length before any memory is taken for it.
 */
#include "config/boardfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "io/file.h"

board_file_read read_board_file(const std::string& host, std::uint64_t max_bytes, const std::string& too_large)
{
    board_file_read r;
    file f;
    if (!f.open_regular(host, O_RDONLY)) {
        // No such file, or no such directory on the way to it, leaves the state at its default,
        // missing.
        if (errno == ENOENT || errno == ENOTDIR) return r;
        r.state = board_file_read::unreadable;
        r.why = std::strerror(errno);
        return r;
    }
    // Holds for the early returns below; only a finished read changes it to ok.
    r.state = board_file_read::unreadable;
    const std::int64_t len = f.length();
    if (len < 0) {
        r.why = std::strerror(errno);
        return r;
    }
    if (std::uint64_t(len) > max_bytes) {
        r.why = too_large;
        return r;
    }
    r.bytes.assign(std::size_t(len), '\0');
    const std::int64_t got = f.read(r.bytes.data(), r.bytes.size());
    if (got < 0) {
        r.why = std::strerror(errno);
        r.bytes.clear();
        return r;
    }
    // The read may give fewer bytes than the length promised.
    r.bytes.resize(std::size_t(got));
    r.state = board_file_read::ok;
    return r;
}
