// The usage text, shared by the full-screen program and batch mode.
#pragma once

#include <string>

// The usage text (for --help and a command line without a file name, batch modes
// included), prog being the program's path as it was run.
std::string usage_text(const std::string& prog);
// A command line that cannot be run: why (a line, unless empty) and the usage text on
// standard error. Returns the exit code for it, 2.
int usage_error(const std::string& prog, const std::string& why);
