// The state of a run that main owns and the browse loop works on, in three parts by how
// long each lives: the whole run, the packet file open, the view of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/bbsdata.h"
#include "io/file.h"
#include "listbox/listbox.h"
#include "packet/pages.h"
#include "packet/pagewalk.h"
#include "packet/selection.h"
#include "run/rundeletions.h"
#include "run/runsends.h"

// What lasts the whole run: the board's network and what was asked for in it.
struct run_part {
    std::int16_t netnum = 0;
    std::optional<std::string> bbsdir;    // --bbsdir as given: the board a typed name is looked up on
    std::string netdir;                   // the network's directory (board form), "" without one
    std::optional<node_list_read> nodes;  // its node list, read on first need (nodelist.h)
    std::string network_name;             // the network's name (at most 14 characters), "" without one
    std::uint16_t local_node = 0;         // this system's node number in it, 0 without one
    std::string last_find;                // the last find term as typed (Alt-F), "" before any
    bool from_glance = false;             // the file shown was opened from the board's glance: Esc goes back
    bool done = false;
};

enum class name_leads { open_file, other_file, nowhere };

// What belongs to the packet file open: F5 and any other reopening replace it whole, so
// nothing of one file (its selection, this run's deletions, its counts) carries over to
// the next.
struct file_part {
    file handle;                            // the packet file, open for reading and writing
    std::string filename;                   // its name as normalised and shown
    std::string hostname;                   // the host path actually opened
    board_kind board = board_kind::none;    // what the lookup found: what the marks mean
    std::vector<std::int64_t> page_starts;  // page table: entry p + 1 is the start of page p
    deletion_table run_deletions;           // this run's, by the packet's offset in the file
    sent_table sent;                        // this run's sends, by the packet's offset in the file
    std::int16_t confirmed_deletions = 0;   // deletions confirmed during this run: a compaction at the end
    // The packets of the file, counted when a page read reached its end; good while the
    // file has the length it had then.
    std::int64_t counted = -1;
    std::int64_t counted_length = -1;
    // Packets already marked deleted when the file was opened: only a compaction removes
    // them. Unknown until the walk below has been through the file.
    std::optional<std::int64_t> marked_before;
    // Start-up's walk over the headers after the first page (startwalk.h): it counts the
    // marks above and the packets, and fills the page table.
    header_walk walk;
    // Where the file's name led at the last page read: F5 follows it when not to the open file.
    name_leads name_now = name_leads::open_file;
    selection selected;  // the packets the operator selected
    // Why the file may not be changed in this run (a compaction journal that was refused);
    // "" when it may.
    std::string read_only;
};

// What is on the screen of the file: the page shown and its highlighted line.
struct view_part {
    std::int32_t page_number = 0;  // index of the page shown, from 0
    page shown;                    // the page shown
    int highlighted = 0;           // its highlighted line
    listbox list{3, 4, 78, 23};    // the page's lines on the screen, columns 3-78 of rows 4-23
    // Whole packets the board appended past the page shown since the operator last saw the
    // end of the file: the page row counts them while the page is not the last.
    std::int64_t new_packets = 0;
    // What the last key has to say on the page row (Alt-S's count), until the next key.
    std::string said;
};

struct runstate {
    run_part run;
    file_part file;
    view_part view;
};
