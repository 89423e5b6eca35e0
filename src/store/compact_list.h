// The packets batch mode hands straight to the compaction to remove (besides those marked
// deleted): the selection read again under the board's lock, each packet still as selected
// kept by where it starts. 8 bytes a packet, so a million of them stay within 8 MB.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "packet/packet.h"
#include "packet/selection.h"

struct removal_list {
    std::vector<std::int64_t> offsets;  // increasing: still as selected, whole, not marked
    long changed = 0;                   // changed, cut short or gone since they were selected
    long already = 0;                   // marked deleted already: the marks remove them
    int error = 0;                      // errno of a failed read: remove none of them
};

// Reads the selected headers again, in file order, and keeps those still as selected.
removal_list check_removals(int fd, const selection& sel, board_kind board);

// Headers read at increasing offsets through a small window of the file, so that packets
// lying close together cost one read between them.
class header_peek {
public:
    explicit header_peek(int fd) : fd_(fd) {}
    // The bytes of the header at at (fewer at the end of the file); -1 with errno set.
    std::int64_t read(std::int64_t at, header_bytes& raw);

private:
    int fd_;
    std::array<std::uint8_t, 4096> buf_{};
    std::int64_t off_ = 0;
    std::size_t len_ = 0;
};
