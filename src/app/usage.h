// The usage text and the command line's options, shared by the full-screen program,
// batch mode and the shell's completion.
#pragma once

#include <string>
#include <vector>

// An option of the command line: the one table that --help prints, the shell's
// completion offers and the check for unknown options accepts.
struct command_option {
    std::vector<std::string> names;  // "--help", "-h"
    // What follows the program's name on its usage line ("--list [--bbsdir DIR] [.x]
    // filename"); for an option that goes with the others (--bbsdir), the option alone.
    std::string synopsis;
    std::string help;   // what it does, one line
    bool alone = true;  // a command line of its own, shown after the program's name
};
const std::vector<command_option>& command_options();
// One of the table's names, or --bbsdir=DIR.
bool is_command_option(const std::string& arg);

// The note on the keys that terminals take for themselves, as --help, the README and the
// man page give it.
inline constexpr const char* terminal_keys_note =
    "Many terminals keep F1 and F10 for themselves: Alt-1 and Alt-0 always work.";

// The usage text (for --help and a command line without a file name, batch modes
// included), prog being the program's path as it was run.
std::string usage_text(const std::string& prog);
// A command line that cannot be run: why (a line, unless empty) and the usage text on
// standard error. Returns the exit code for it, 2.
int usage_error(const std::string& prog, const std::string& why);
