// What start-up, the end of a run and F5 say about a compaction or a recovery: src/store
// returns a report and prints nothing; these put it into the console's plain messages
// (standard output once the full screen is gone).
#pragma once

#include <cstdint>
#include <string>

#include "config/boardkind.h"
#include "console/statusline.h"
#include "screens/keyresult.h"
#include "store/compact.h"

inline constexpr const char* out_of_memory_text = "OUT OF MEMORY!!";

// Thrown when a key's work ran out of memory where the program cannot end by returning
// (F5's recovery, Alt-X, inside the key loop): kapsul_main ends the run with exit code 1,
// the file as it was, and no compaction at the end.
struct out_of_memory_end {};

// Says the report: its line, the failed step's errno as showerrno shows it, what the sysop
// does next. False when the work ran out of memory ("OUT OF MEMORY!!" said): the caller
// then ends the program with exit code 1.
bool say_compaction_report(const compaction_report& r);

// The report as whole lines in one box, for the key loop to show over the screen (a
// reopening, a file opened from the glance); out of memory is the caller's to end.
key_result report_boxes(const compaction_report& r);

// The compaction's progress on line: each packet's list line in place, on a terminal only
// (none elsewhere). local_node marks this system's packets.
compact_progress progress_on(console::status_line& line, board_kind board, std::uint16_t local_node);

// The compaction at the end of a run, with the progress line on a terminal and the line of
// what it did; the caller holds the board's lock. local_node marks this system's packets in
// the progress line; marked_in_run is how many packets this run marked, so the line can say
// how many of those removed were marked before it. True when complete (or nothing was to
// be done); false when it failed or ran out of memory (both said).
bool compact_and_report(const std::string& filename, int fd, board_kind board, std::uint16_t local_node,
                        long marked_in_run);

// The line of what that compaction did: "13 packets removed (6 marked in this run, 7
// before it), 7 kept." The parts add up to the whole, whatever marked_in_run says.
std::string removed_line(long removed, long kept, long marked_in_run);
