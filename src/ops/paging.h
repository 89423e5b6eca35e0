// The keys that move the highlight and turn pages: Up, Down, PgUp, PgDn, Home, End.
#pragma once

#include "run/runstate.h"

// Up and Down: the line before or after, across pages.
void key_up(runstate& rs);
void key_down(runstate& rs);
// PgUp and PgDn: the page before or after; a short page fills up first when the file grew.
void key_pgup(runstate& rs);
void key_pgdn(runstate& rs);
// Home and End: the page's first and last line.
void key_home(runstate& rs);
void key_end(runstate& rs);
