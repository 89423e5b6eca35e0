// The page shown: read from the file again, with the selection put back.
#pragma once

#include <cstdint>

#include "kapsul/runstate.h"

// Paints the main screen and reads and shows the first page, as start-up does.
void show_first_page(runstate& rs);
// Seeks to offset and reads the page there again; the selection is 0 afterwards.
void page_reread(runstate& rs, std::int64_t offset);
// Reads the page shown again and puts the selection back on slot k, or on the last
// filled slot when the page now ends before it.
void reread_keeping(runstate& rs, int k);
// Selects slot k, or the nearest filled slot.
void select_slot(int k);
// Where slot k's packet starts in the file.
std::int64_t packet_start(const runstate& rs, int k);
// Slot k holds the End of File line.
bool is_end_line(const runstate& rs, int k);
// The packets on the page shown: neither empty slots nor the End of File line count.
int packets_on_page(const runstate& rs);
