// The page shown, as state: read from the file under its brief lock, the highlight put
// on a line, and what a line of it holds. Nothing here draws; the key loop draws the
// view from this state once a turn (screens/pageview.h).
#pragma once

#include <cstdint>

#include "run/runstate.h"

// Reads the first page of the open file as page 0, the page table started again.
void read_first_page(runstate& rs);
// Seeks to offset and reads the page there again as page rs.view.page_number; notes where
// the file's name now leads and the file's packet count when the page reaches its end,
// drops selected packets past a file cut short. The highlight is on line 0 afterwards.
void page_reread(runstate& rs, std::int64_t offset);
// Reads the page shown again and puts the highlight back on line k, or on the last
// filled line when the page now ends before it.
void reread_keeping(runstate& rs, int k);
// As reread_keeping, without the brief shared lock: for the reads the board's own writes
// set off, which never keep the board waiting. A packet still being written shows cut
// short until the end of its write brings the next read.
void reread_unlocked_keeping(runstate& rs, int k);
// Highlights line k, or the nearest filled line.
void highlight_line(runstate& rs, int k);
// The last filled line of the page shown (-1 for none).
int last_line(const runstate& rs);
// The header line k of the page shown holds.
const net_header_rec& header_at(const runstate& rs, int k);
// Where line k's packet starts in the file.
std::int64_t packet_start(const runstate& rs, int k);
// Line k holds the End of File line.
bool is_end_line(const runstate& rs, int k);
// The packets on the page shown: neither empty lines nor the End of File line count.
int packets_on_page(const runstate& rs);
