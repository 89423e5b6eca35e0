// The browse loop: the page number, keys, page turns and the packet operations.
#pragma once

#include "kapsul/pageview.h"
#include "kapsul/runstate.h"

// Runs until Q, q or Ctrl-Break sets rs.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)).
void browse_key(runstate& rs, int key);
