// The browse loop: the page number, keys, page turns and the packet operations.
#pragma once

#include "kapsul/runstate.h"

// Paints the main screen and reads and shows the first page, as start-up does.
void show_first_page(runstate& rs);
// Seeks to offset and reads the page there again; the selection is 0 afterwards.
void page_reread(runstate& rs, std::int64_t offset);
// True when slot k still holds in the file what the page shows: the packet's 24 header
// bytes, or for the End of File line the end of the file. Otherwise the file was changed
// by another program: this says so, reads the page again and returns false, so no
// header is written where it no longer belongs.
bool slot_still_there(runstate& rs, int k);
// Runs until Q, q or Ctrl-Break sets rs.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)).
void browse_key(runstate& rs, int key);
