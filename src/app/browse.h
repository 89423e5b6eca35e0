// The key loop of the packet list: it reads a key, dispatches it through the key table
// (ops/keys.h) once the row's needs are met, and draws the screen from the run state.
#pragma once

#include "run/runstate.h"
#include "screens/keyresult.h"

// Runs until Q, q or Ctrl-Break sets rs.run.done; first is what to say over the page
// shown before the first key (what opening the file came to).
void browse(runstate& rs, const key_result& first = {});
// Acts on one key (read whole: a character code or console::ext_key(scan)), then draws
// the view from the state it left and shows over it what the action had to say.
void browse_key(runstate& rs, int key);
