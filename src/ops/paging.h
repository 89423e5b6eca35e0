// The keys that move the highlight and turn pages: Up, Down, PgUp, PgDn, Home, End.
#pragma once

#include "run/runstate.h"
#include "screens/keybinding.h"

// Up and Down: the line before or after, across pages.
key_result key_up(runstate& rs);
key_result key_down(runstate& rs);
// PgUp and PgDn: the page before or after; a short page fills up first when the file grew.
key_result key_pgup(runstate& rs);
key_result key_pgdn(runstate& rs);
// Home and End: the page's first and last line.
key_result key_home(runstate& rs);
key_result key_end(runstate& rs);
