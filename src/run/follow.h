// Following the packet file shown while the board appends to it: the watch on its
// directory, and where the packets the operator has seen end. On the last page the
// board's new packets appear on the page; on another page they are counted for the page
// row, from that end on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/boardwatch.h"
#include "run/runstate.h"

struct file_follow {
    board_watch watch;             // the file's directory (nothing watched: F5 alone)
    std::string name;              // the file's name in it
    std::optional<file_id> of;     // the file counted for: another one (F5) starts again
    std::int64_t seen_end = -1;    // where the packets seen end; -1 while unknown
    std::int64_t counted_to = -1;  // the new packets are counted up to here (a packet's start)
};

// The follow of the file shown: its directory watched when the file lies on a board's
// network (the lookup found one), else nothing is.
file_follow follow_file(const runstate& rs);
// Notes what the page shown lets the operator see: on the last page, the end of the file.
// Called after every key and every read.
void follow_seen(file_follow& f, runstate& rs);
// The board changed the directory: the file's page is read again (its new packets
// appear on it when it is the last) and the packets past the page counted.
void follow_changed(file_follow& f, runstate& rs, const board_changes& changes);
