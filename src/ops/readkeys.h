// The keys that show the highlighted packet over the list: Enter (its message) and Alt-I
// (every field of it and of the file).
#pragma once

#include "run/runstate.h"

// Enter: the message in the viewer, then the list again.
void read_key(runstate& rs);
// Alt-I: the details window.
void details_key(runstate& rs);
