// The state of a run that main owns and the browse loop works on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/file.h"
#include "kapsul/pages.h"
#include "kapsul/selection.h"

// A packet marked deleted during this run: what its header was before, and how many
// confirmations the mark took, so Ins can put both back.
struct mark_taken {
    net_header_rec before{};
    std::int16_t count = 0;
};

struct runstate {
    file handle;                            // the packet file, open for reading and writing
    std::string filename;                   // its name as normalised and shown
    std::string hostname;                   // the host path actually opened
    std::int16_t netnum = 0;
    std::vector<std::int64_t> chunkoffsets;  // page table: entry p + 1 is the start of page p
    bunchanetthings chunk;                  // the page shown
    std::map<std::int64_t, mark_taken> marks;  // by the packet's offset in the file
    // The packets of the file, counted when a page read reached its end; good while the
    // file has the length it had then.
    std::int64_t counted = -1;
    std::int64_t counted_length = -1;
    selection selected;                     // the packets the operator selected
    bool done = false;
};
