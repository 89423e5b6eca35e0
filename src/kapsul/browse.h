// The browse loop: the page number, keys, page turns and the packet operations.
#pragma once

#include "kapsul/globals.h"

// Seeks to offset and reads the page there again; the selection is 0 afterwards.
void page_reread(runstate& rs, std::int64_t offset);
// Runs until Q, q or Ctrl-Break sets rs.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)).
void browse_key(runstate& rs, int key);
