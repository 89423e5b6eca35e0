// The real terminal: the screen model shown through ncursesw, keys decoded to PC codes.
#pragma once

#include "console/terminal.h"

namespace console {

// The one real terminal of the process. It does nothing to the tty until the first
// present.
terminal& real_terminal();

}  // namespace console
