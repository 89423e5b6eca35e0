// The key loop of the packet list: it reads a key, dispatches it through the key table
// (ops/keys.h) once the row's needs are met, and draws the screen from the run state.
#pragma once

#include "run/runstate.h"

// Runs until Q, q or Ctrl-Break sets rs.run.done.
void browse(runstate& rs);
// Acts on one key (read whole: a character code or console::ext_key(scan)), then draws
// the view and shows what the action left to say (rs.view.boxes).
void browse_key(runstate& rs, int key);
