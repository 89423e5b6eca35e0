// The F1 box: every key of the packet list with its help line, in as many pages as they
// need.
#pragma once

#include <vector>

#include "screens/keybinding.h"

// Shows the pages: PgDn and most keys go on (past the last page the box closes), PgUp and
// Up go back, Esc and Q close it.
void show_key_help(const std::vector<key_binding>& keys);
