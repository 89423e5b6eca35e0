// The packet list's keys as one table, and the check of what a row needs, made once
// before its action runs.
#pragma once

#include <vector>

#include "run/runstate.h"
#include "screens/keybinding.h"

// A row a key: the F1 box, --help, the README and the man page show them in this order.
const std::vector<key_binding>& list_keys();

// True when the run meets what a row needs (need:: bits). A row that writes is refused
// while the file is shown read-only, with the one box that says why, whatever the line
// or the selection; a row whose line or packets are missing does nothing.
bool needs_met(const runstate& rs, unsigned needs);
