// The state of the board's glance: the networks shown, the files found in each, the
// order they are shown in and the highlighted line. F5 reads the directories again and
// replaces the files whole, keeping the highlight on the file it was on; what the board
// changes meanwhile is read file by file as the watch on the directories reports it.
#pragma once

#include <string>
#include <vector>

#include "config/boardnets.h"
#include "packet/glance.h"
#include "run/boardwatch.h"

// A line of the glance: a file of a network, or a problem with the network itself (its
// directory, node list or contact.net could not be read).
struct glance_line {
    std::size_t net = 0;  // index into glance_state::networks
    int row = -1;         // index into that network's rows; -1 for a problem line
    std::string problem;  // the problem's text when row is -1
};

struct glance_state {
    std::vector<board_network> networks;
    std::vector<network_glance> found;  // one for each network, in the same order
    glance_order order = glance_order::waiting;
    std::vector<glance_line> lines;  // what is shown, network after network
    int highlighted = 0;             // index into lines
    int top = 0;                     // the first line in the window
    bool done = false;               // Q: the run ends
    board_watch watch;               // the networks' directories, in the order of networks

    // The file of a line, nullptr for a problem line.
    const glance_row* file_of(const glance_line& l) const
    {
        return l.row < 0 ? nullptr : &found[l.net].rows[std::size_t(l.row)];
    }
};

// Reads every network's directory (again) and lays the lines out in the state's order;
// the highlight stays on the file it was on when that file is still there.
void glance_read(glance_state& g);
// Watches every network's directory, then reads them (glance_read).
void glance_start(glance_state& g);
// Reads again what the watch reported changed: each file named (a network whole when
// its node list or contact.net changed, or the watch lost count), the highlight kept.
void glance_changed(glance_state& g, const board_changes& changes);
// Shows the files in another order, the highlight staying on its file.
void glance_sort(glance_state& g, glance_order o);
// Moves the highlight to line i (held within the lines), scrolling a window of rows lines.
void glance_highlight(glance_state& g, int i, int rows);
