// --complete, for the shell's completion: what may follow on the command line, found
// the way a run finds its file, so the completion script reads no board file itself.
#pragma once

#include <string>
#include <vector>

// words are the command line's words after --complete, the last the one being
// completed ("" when none is typed yet); the others' ".x" choose the network, as for a
// run (WWIV_NET otherwise). A word beginning with "." (but "./", "../") completes to
// the board's network numbers; any other, without a slash, to the packet files (*.net
// in any case, and the board's p1.001-style files) of the current directory and of the
// network's directory. Prints one candidate a line; returns the exit code, 0.
int complete_main(const std::vector<std::string>& words);

// The candidates complete_main prints, sorted, each once.
std::vector<std::string> completions(const std::vector<std::string>& words);
