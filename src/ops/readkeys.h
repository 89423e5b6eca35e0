// The keys that show the highlighted packet over the list: Enter (its message) and Alt-I
// (every field of it and of the file).
#pragma once

#include "run/runstate.h"
#include "screens/keybinding.h"

// Enter: the message in the viewer, then the list again.
key_result read_key(runstate& rs);
// Alt-I: the details window.
key_result details_key(runstate& rs);
