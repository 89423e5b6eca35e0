// A small board file read whole: a regular file only (never a FIFO or a device, which
// could block or never end), refused unread when larger than its records can be.
#pragma once

#include <cstdint>
#include <string>

struct board_file_read {
    enum state_t { ok, missing, unreadable } state = missing;
    std::string bytes;  // ok: the whole file
    std::string why;    // unreadable: what went wrong (too_large, the error's text)
};

board_file_read read_board_file(const std::string& host, std::uint64_t max_bytes, const std::string& too_large);
