// The state of a run that main owns and the browse loop works on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/file.h"
#include "kapsul/pages.h"

struct runstate {
    file handle;                            // the packet file, open for reading and writing
    std::string filename;                   // its name as normalised and shown
    std::string hostname;                   // the host path actually opened
    std::int16_t netnum = 0;
    std::vector<std::int64_t> chunkoffsets;  // page table: entry p + 1 is the start of page p
    bunchanetthings chunk;                  // the page shown
    bool done = false;
};
