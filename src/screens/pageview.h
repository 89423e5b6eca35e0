// The page shown: read from the file again, drawn in the list box, with the highlight
// put back.
#pragma once

#include <cstdint>

#include "run/runstate.h"

// Paints the main screen and reads and shows the first page, as start-up does.
void show_first_page(runstate& rs);
// Seeks to offset and reads the page there again as page rs.view.page_number; the highlight is
// on line 0 afterwards.
void page_reread(runstate& rs, std::int64_t offset);
// Shows rs.view.shown, just read: the list box takes its lines, the highlight is on line 0.
void draw_page(runstate& rs);
// Reads the page shown again and puts the highlight back on line k, or on the last
// filled line when the page now ends before it.
void reread_keeping(runstate& rs, int k);
// Highlights line k, or the nearest filled line.
void highlight_line(runstate& rs, int k);
// Moves the highlight to line k (or the nearest filled one), redrawing the two lines.
void move_highlight(runstate& rs, int k);
// Draws the list box again, the highlight where it is.
void redraw_list(const runstate& rs);
// The header line k of the page shown holds.
const net_header_rec& header_at(const runstate& rs, int k);
// Where line k's packet starts in the file.
std::int64_t packet_start(const runstate& rs, int k);
// Line k holds the End of File line.
bool is_end_line(const runstate& rs, int k);
// The packets on the page shown: neither empty lines nor the End of File line count.
int packets_on_page(const runstate& rs);
