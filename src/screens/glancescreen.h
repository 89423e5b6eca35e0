// The board at a glance on the main screen's frame: a line a packet file under a header
// of its columns, the highlighted file's node, route and calls (or its error) on the page
// row, the glance's keys on the bottom edge. Drawn from the glance's state only.
#pragma once

#include <string>

#include "run/glancestate.h"

// The lines the window shows at once: rows 5 to 23, under the columns' header on row 4.
inline constexpr int glance_rows = 19;

// A file's line in the window, 76 columns: name, what it is (the node and its name for
// an outbound file), packets, bytes, marks, the oldest waiting packet's date.
std::string glance_list_line(const glance_row& r);
// The header above those lines.
std::string glance_header_line();
// What the page row says of the highlighted line: its error, or for an outbound file its
// route and calls, or its newest packet.
std::string glance_note(const glance_state& g);

void draw_glance(const glance_state& g);
