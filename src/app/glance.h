// The glance's key loop: the board's packet files in one list; Enter opens the
// highlighted one in the packet list with every key of it, and Q there comes back.
#pragma once

#include <functional>

#include "run/glancestate.h"
#include "screens/keyresult.h"

// How showing one file of a network ended: whether the glance goes on (not when the
// terminal went away), and what to say over the glance once it is drawn again.
struct glance_opened {
    bool go_on = true;
    key_result said;
};

// Shows one file of a network.
using glance_open = std::function<glance_opened(const board_network&, const glance_row&)>;

// Reads the networks' directories and runs the glance until Q (or until open says the
// run ends).
void glance_main(glance_state& g, const glance_open& open);
