// The F1 box: every key of the packet list with its help line, then the find terms with
// an example each, in as many pages as they need.
#pragma once

#include <string>
#include <vector>

#include "screens/keybinding.h"

// A find term as the F1 box shows it: how it is typed, what it finds, an example.
struct term_help {
    std::string typed;  // "type N/M"
    std::string finds;  // "main type N and minor type M"
    std::string example;
};

// Shows the pages: PgDn and most keys go on (past the last page the box closes), PgUp and
// Up go back, Esc and Q close it.
void show_key_help(const std::vector<key_binding>& keys, const std::vector<term_help>& terms);
// The find terms' pages alone: F1 in the boxes that ask for a term.
void show_term_help(const std::vector<term_help>& terms);
