// F10: a shell in the foreground; exit comes back to the list.
#pragma once

#include "run/runstate.h"
#include "screens/keybinding.h"

key_result shell_key(runstate& rs);
