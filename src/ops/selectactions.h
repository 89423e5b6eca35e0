// The actions on a selection as whole steps, shared by the keys and batch mode: the walk
// that selects by a find term, and marking, changing, moving, copying and requeueing
// under the packet file's board lock, which the caller holds. Results, never output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
// The same walk gathering every packet of the file (a header cut short by its end too).
scan_outcome scan_all(file& f, selection::batch& found, const scan_tick& tick);

enum class action_kind { mark, change, move, copy, requeue, readdress };
enum class send_kind { move, copy };

struct action_outcome {
    action_kind kind = action_kind::mark;
    // Where the packets acted on start, in file order.
    std::vector<std::int64_t> done;
    // A change: the header of each after it, beside done.
    std::vector<net_header_rec> changed_to;
    // Del: the main type of each before its mark, beside done (what Ins puts back).
    std::vector<std::uint16_t> types_before;
    std::size_t marked = 0;             // those marked deleted by this action: the first of done
    long changed = 0;                   // left out: not the packet selected any more
    std::vector<std::int64_t> already;  // left out: already marked deleted, where each starts
    long unchanged = 0;                 // a change that left them as they were
    std::string target;                 // the file the packets went to
    std::string error_text;             // what failed, when something did
    int error = 0;
};

// The marks are the board's (packet.h: deleted_mark); so is what counts as marked already.
action_outcome mark_selected(int fd, const selection& sel, board_kind board);
// A new address for each packet: its header as header() makes it, and in its destination
// list every node list_node picks becomes list_to, in place (the list keeps its length,
// so the packet stays where it is). A node taken out of a list would change the packet's
// length: that is not done here.
struct address_change {
    std::function<net_header_rec(const net_header_rec&)> header;
    // Whether a node of the list of the packet with this header changes; empty: the
    // lists stay as they are.
    std::function<bool(const net_header_rec&, std::uint16_t node)> list_node;
    std::uint16_t list_to = 0;
};
// Alt-E's numbers as a change: the header's fields, and in the lists list_from becomes
// list_to when both are set.
address_change change_of(const header_fields& f);
// --readdress: the packets t matched go to [user@]node. A packet addressed by its
// destination list keeps tosys 0 and its user: the nodes t names in the list become node
// (a node term's node; for "unknown" each node not in the node list, for "not routable"
// each node without a route; other terms name none). Any other packet gets node (and
// user when given) as its addressee; for a node term only where the term's node is the
// addressee, so a packet matched by its sender keeps its address. ctx.nodes must live
// as long as the change.
address_change readdress_by_term(const find_term& t, std::optional<std::uint16_t> user, std::uint16_t node,
                                 const match_context& ctx);
// Writes each packet's new list and header, those that change; the closing line is
// Alt-E's ("Changed") or --readdress's ("Readdressed"). A readdress leaves out the
// packets marked deleted (the board's marks) and is flushed to disk before it returns.
action_outcome change_selected(int fd, const selection& sel, const address_change& c,
                               action_kind kind = action_kind::change, board_kind board = board_kind::none);
// Appends to target; a move then marks the packets here.
action_outcome send_selected(int fd, const selection& sel, board_kind board, send_kind kind, const packet_path& target,
                             const file_id& source, lock_wait how);
// A new pending file in dir, then the marks here.
action_outcome requeue_selected(int fd, const selection& sel, board_kind board, const std::string& dir);
// --copy: the packets t matches, found by a walk under the board lock the caller holds
// (once any earlier send of the file is settled), appended to target as they were found,
// with no selection held and none checked again. ctx as for scan_matching.
action_outcome copy_matching(file& f, const find_term& t, const match_context& ctx, const packet_path& target,
                             const file_id& source, lock_wait how);

// "1 packet", "N packets".
std::string packets_text(long n);

// The one line that ends an action: what was done to how many, what was left out and why.
std::string closing_line(const action_outcome& o);
// The same naming the target as target.
std::string closing_line(const action_outcome& o, const std::string& target);
