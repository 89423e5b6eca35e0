// The actions on a selection as whole steps, shared by the keys and batch mode: the walk
// that selects by a find term, and marking, changing, moving, copying and requeueing
// under the packet file's board lock, which the caller holds. Results, never output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/pktname.h"
#include "io/file.h"
#include "ops/edithdr.h"
#include "ops/find.h"
#include "packet/selection.h"
#include "store/sendpackets.h"

struct scan_outcome {
    long packets = 0;  // looked at
    bool stopped = false;
    int error = 0;  // errno of a failed read
};

// Counts work as the find's walk does; the page is where the walk is. False stops it.
using scan_tick = std::function<bool(long work, std::int32_t page)>;

// Walks the whole file and gathers every packet that matches t into found.
scan_outcome scan_matching(file& f, const find_term& t, const match_context& ctx, selection::batch& found,
                           const scan_tick& tick);

enum class action_kind { mark, change, move, copy, requeue };
enum class send_kind { move, copy };

struct action_outcome {
    action_kind kind = action_kind::mark;
    // The packets acted on, with their headers before (after, for a change).
    std::vector<checked_packet> done;
    std::vector<checked_packet> marked;  // those marked deleted by this action
    long changed = 0;                    // left out: not the packet selected any more
    std::vector<std::int64_t> already;   // left out: already marked deleted, where each starts
    std::string target;                  // the file the packets went to
    std::string error_text;              // what failed, when something did
    int error = 0;
};

// The marks are the board's (packet.h: deleted_mark); so is what counts as marked already.
action_outcome mark_selected(int fd, const selection& sel, board_kind board);
action_outcome change_selected(int fd, const selection& sel, const header_fields& f);
// Appends to target; a move then marks the packets here.
action_outcome send_selected(int fd, const selection& sel, board_kind board, send_kind kind, const packet_path& target,
                             const file_id& source, lock_wait how);
// A new pending file in dir, then the marks here.
action_outcome requeue_selected(int fd, const selection& sel, board_kind board, const std::string& dir);

// The one line that ends an action: what was done to how many, what was left out and why.
std::string closing_line(const action_outcome& o);
