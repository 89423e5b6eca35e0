// Compaction: the packet file rewritten in place without the packets marked deleted.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "store/compact_move.h"

// What a compaction or a recovery has to tell the sysop; nothing here prints it: the
// caller says it (ops/compactreport.h, batch mode), in this order: what happened (or the step that failed), that step's errno, what to do next.
// Names in it are made harmless as console::message_name makes them.
struct compaction_report {
    std::string line;            // whole lines, or empty
    bool step_failed = false;    // ern follows line, as "Error ..."
    int ern = 0;                 // the errno of the step that failed
    std::string next_step;       // whole lines, or empty
    bool out_of_memory = false;  // nothing changed; the caller ends the program: exit code 1
};

struct compact_result {
    bool ok = false;
    long packets = 0;  // packets read
    long removed = 0;  // packets dropped for their deleted marker
    compaction_report said;
};

// Removes the packets marked deleted from the packet file open (for reading and writing)
// on fd, in place, wherever the file now lies; the caller holds the board's lock. A
// journal beside the file makes a crash resumable (recover_compaction). filename is the
// name in the report. A failure is in the result's report: before the first change the
// file is as it was and no journal is left; after it the journal stays and the report
// says that the next run finishes the work. Ending signals wait for the end.
// board says which marks mean deleted (is_deleted). remove: packets dropped besides the
// marked ones, where each starts, increasing; the journal lists them, so a crash still
// drops exactly them. filter: drops packets besides, decided as the walk reaches each
// (--delete); a crash keeps those it had not reached. Both count among removed.
compact_result compact_file(const std::string& filename, int fd, const compact_progress& progress,
                            board_kind board = board_kind::none, std::span<const std::int64_t> remove = {},
                            const compact_filter& filter = {});

enum class recovery {
    none,        // no interrupted compaction
    finished,    // one was finished now
    left_alone,  // its journal was provably another file's: removed, the file untouched
    refused,     // a journal KAPSUL may not trust, or one the file does not fit: both left
                 // as they are, said in one line; the file is to be shown read-only
    failed,      // reported; the journal stays
};
struct recovery_result {
    recovery what = recovery::none;
    std::int64_t kept_bytes = 0;  // the file's length once finished
    std::string read_only;        // refused: why the file may not be changed, for the screen
    compaction_report said;       // what happened, in one line, or the failure
};

// Finishes a compaction of the file on fd that a crash interrupted, with the marks of
// board; the caller holds the board's lock and says the report.
recovery_result recover_compaction(const std::string& filename, int fd, board_kind board = board_kind::none);

// True when an interrupted compaction of the file on fd waits to be finished.
bool compaction_pending(int fd);
