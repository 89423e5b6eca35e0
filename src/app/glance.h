// The glance's key loop: the board's packet files in one list; Enter opens the
// highlighted one in the packet list with every key of it, and Q there comes back.
#pragma once

#include <functional>

#include "run/glancestate.h"

// Shows one file of a network; false when the run must end (the terminal went away).
using glance_open = std::function<bool(const board_network&, const glance_row&)>;

// Reads the networks' directories and runs the glance until Q (or until open says the
// run ends).
void glance_main(glance_state& g, const glance_open& open);
