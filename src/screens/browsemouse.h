// The mouse in the packet list: a click selects a line, a double click reads it, the
// wheel moves the highlight three lines.
#pragma once

#include <vector>

#include "run/runstate.h"

// Acts on a mouse event: a click selects the line under it here; what else the event
// means comes back as keys for the browse loop (Enter for a double click, three Up or
// Down for the wheel).
std::vector<int> mouse_keys(runstate& rs, int event);
