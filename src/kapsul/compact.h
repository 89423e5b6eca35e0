// Marking packets deleted, and compaction: the file rewritten without them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kapsul/runstate.h"

// One packet met by compaction: its running number from 1 and its header.
using compact_progress = std::function<void(long num, const net_header_rec& h)>;

struct compact_result {
    bool ok = false;
    long packets = 0;  // packets read
    long removed = 0;  // packets dropped for their deleted marker
};

// Rewrites the file at hostpath without the packets marked deleted, safely: the new
// file is written beside it and replaces it in one step. filename is the name shown in
// messages. Failures are reported through the console and leave the file as it was.
compact_result compact_file(const std::string& filename, const std::string& hostpath,
                            const compact_progress& progress);

// Compaction at shutdown, with the progress line. Returns 1 when complete, 0 on failure.
int deletethem(const std::string& filename, const std::string& hostpath);
