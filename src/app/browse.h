// The key loop of the packet list: it reads a key, dispatches it through the key table
// (ops/keys.h) once the row's needs are met, and draws the screen from the run state.
#pragma once

#include "run/runstate.h"

// Runs until Q, q or Ctrl-Break sets rs.run.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)), then draws
// the view from the state it left and shows over it what the action had to say.
void browse_key(runstate& rs, int key);
