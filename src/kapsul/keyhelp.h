// The F1 box: every key of the packet list with its help line, in as many pages as they
// need.
#pragma once

#include <string>
#include <vector>

#include "kapsul/keybinding.h"

// The box's pages, each its lines of text: a key's name, then its help line folded at
// blanks to the box's width, the lines of one key never split over two pages.
std::vector<std::vector<std::string>> key_help_pages(const std::vector<key_binding>& keys);
// Shows the pages: PgDn and most keys go on (past the last page the box closes), PgUp and
// Up go back, Esc and Q close it.
void show_key_help(const std::vector<key_binding>& keys);
