// The packet list's keys as one table, and the check of what a row needs, made once
// before its action runs.
#pragma once

#include <optional>
#include <vector>

#include "run/runstate.h"
#include "screens/keybinding.h"

// A row a key: the F1 box, --help, the README and the man page show them in this order.
const std::vector<key_binding>& list_keys();

// Nothing when the run meets what a row needs (need:: bits); else what the refusal has to
// say, shown as an action's result is. A row that writes is refused while the file is
// shown read-only, with the one box that says why, whatever the line or the selection; a
// row whose line or packets are missing does nothing and says nothing.
std::optional<key_result> unmet_needs(const runstate& rs, unsigned needs);
