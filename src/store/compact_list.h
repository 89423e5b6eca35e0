// The packets batch mode hands straight to the compaction to remove (besides those marked
// deleted): the selection read again under the board's lock, each packet still as selected
// kept by where it starts. 8 bytes a packet, so a million of them stay within 8 MB.
#pragma once

#include <cstdint>
#include <vector>

#include "packet/packet.h"
#include "packet/selection.h"

struct removal_list {
    std::vector<std::int64_t> offsets;  // increasing: still as selected, whole, not marked
    long changed = 0;                   // changed, cut short or gone since they were selected
    std::vector<std::int64_t> already;  // marked deleted already (the marks remove them), where each starts
    int error = 0;                      // errno of a failed read: remove none of them
};

// Reads the selected headers again, in file order, as a send checks them
// (checked_selection), and keeps those still as selected.
removal_list check_removals(int fd, const selection& sel, board_kind board);
