// The browse loop: the page number, keys, page turns and the packet operations.
#pragma once

#include <vector>

#include "run/runstate.h"
#include "screens/keybinding.h"
#include "screens/pageview.h"

// The keys of the packet list, one row each; browse_key dispatches from it.
const std::vector<key_binding>& list_keys();

// Runs until Q, q or Ctrl-Break sets rs.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)).
void browse_key(runstate& rs, int key);
