// The mouse in the packet list: a click selects a line, a double click reads it, the
// wheel moves the selection three lines.
#pragma once

#include "kapsul/globals.h"

void mouse_action(runstate& rs, int event);
