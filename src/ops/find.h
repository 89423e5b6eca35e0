// Find (Alt-F) and find again (F3, Alt-N): the next packet after the highlighted one that
// matches a term, wrapping once at the end of the file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "packet/headerread.h"
#include "packet/packet.h"
#include "packet/textscan.h"
#include "run/runstate.h"
#include "screens/keybinding.h"
#include "screens/keyhelp.h"

struct find_term {
    enum kind_t { none, node, system, type, type_minor, body, field, unknown, routable } kind = none;
    // "not TERM": the packets the term does not match (a header cut short still matches none).
    bool negated = false;
    // The text field of mail and posts a field term looks in.
    enum field_t { title, sender, to_name, subtype } field_name = title;
    std::uint16_t user = 0;
    std::uint16_t sys = 0;
    std::uint16_t main_type = 0;
    std::uint16_t minor_type = 0;
    std::string text;  // the body text as typed, or a field's text (code page 437 bytes)
};

// What a typed term asks for: "U@S" a user at a system, "@S" either system (the
// addressee's system is tosys, or each node of the destination list of a packet
// addressed by its list), "type N" or "type N/M" the main type (flag ignored) and the
// minor type; "title TEXT", "from TEXT", "to TEXT" and "sub TEXT" the text in that field
// of mail and posts; "unknown" a packet addressed to a node the node list lacks,
// "routable" one whose every addressed node is in it with a route; "not TERM" the
// opposite of a term; anything else the body.
find_term parse_term(const std::string& typed);
// A user or node number as a term writes it: decimal 0..65535 and nothing else.
bool parse_decimal16(std::string_view s, std::uint16_t& v);
// Whether matching t reads the network's node list.
bool needs_node_list(const find_term& t);
// Every kind of term parse_term reads, with an example each: the F1 box's page of them.
const std::vector<term_help>& find_terms();
// True when the text fields of a body's start hold the field term's text (A-Z as a-z,
// anywhere in the field); type is the packet's main type after base_type.
bool field_matches(const find_term& t, std::uint16_t type, const std::uint8_t* data, std::size_t n, bool whole_body);
// True when a header term matches the header alone; a body term never does here, and of
// a packet addressed by its destination list only the sender is in the header. A type
// is compared as the board's software reads it (base_type with board). Not negated.
// A type term ("type N", "type N/M") against a header. Without branches on the header:
// a file's types come in no order, so a branch on them is guessed wrong time and again,
// and a walk asks this of every packet.
inline bool type_matches(const find_term& t, const net_header_rec& h, board_kind board)
{
    const bool same_main = base_type(h.main_type, board) == t.main_type;
    const bool same_minor = t.kind != find_term::type_minor || h.minor_type == t.minor_type;
    return same_main & same_minor;
}
inline bool header_matches(const find_term& t, const net_header_rec& h, board_kind board = board_kind::none)
{
    switch (t.kind) {
    case find_term::node:
        return (h.fromuser == t.user && h.fromsys == t.sys) ||
               (!addressed_by_list(h) && h.touser == t.user && h.tosys == t.sys);
    case find_term::system: return h.fromsys == t.sys || (!addressed_by_list(h) && h.tosys == t.sys);
    case find_term::type:
    case find_term::type_minor: return type_matches(t, h, board);
    default: return false;
    }
}

// Counts work done (packets, or 4 KiB pieces of body); false stops the walk.
using walk_tick = std::function<bool(long work)>;

// What a term is judged by besides the packet: the board (whose marks and types), and
// for "unknown" and "routable" the network's node list (none: nothing is known to be
// missing from it, nor routable).
struct match_context {
    board_kind board = board_kind::none;
    const node_list* nodes = nullptr;
};

// Whether the packet at pos, whose header the walk read as at, matches t; bodies are
// read through reader, no further than length; bs searches for t's text. stopped is set
// when tick stopped it.
// Every walk over the packets for a term (find, select, batch mode) asks here. A type
// term is judged by the header alone, here in line: a walk of a million packets asks a
// million times, and the calls would cost as much as the judging.
bool packet_matches_read(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
                         const find_term& t, const match_context& ctx, body_search& bs, const walk_tick& tick,
                         bool& stopped);
inline bool packet_matches(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
                           const find_term& t, const match_context& ctx, body_search& bs, const walk_tick& tick,
                           bool& stopped)
{
    if (!t.negated && (t.kind == find_term::type || t.kind == find_term::type_minor))
        return type_matches(t, at.h, ctx.board);
    return packet_matches_read(reader, pos, at, length, t, ctx, bs, tick, stopped);
}
// The read size a walk for t does best with.
std::size_t walk_read_size(const find_term& t);
// The bytes after each header a walk for t looks at when it reads the headers alone (its
// packets being large): a field term's destination list and the start of the body; 0
// for any other term.
std::size_t walk_after_header(const find_term& t);

// Where a long walk is: a line in the help line's place, put back afterwards. tick()
// counts work; false once Esc was pressed.
class search_progress {
public:
    explicit search_progress(const char* doing = "Searching", const char* stops = "Esc stops the search");
    ~search_progress();
    search_progress(const search_progress&) = delete;
    search_progress& operator=(const search_progress&) = delete;

    bool tick(std::int32_t page, long work = 1);

private:
    void show(std::int32_t page);

    const char* doing_;
    const char* stops_;
    std::chrono::steady_clock::time_point started_;
    long work_ = 0;
    bool shown_ = false;
    std::array<console::cell, console::screen_cols> saved_{};
};

// How a search ended.
enum class find_result { found, not_found, stopped };

// How a search ended, and what to say about it ("Not found.", or why it did not search).
struct find_outcome {
    find_result how;
    key_result said;
};

// Searches from the packet after the highlighted one and shows the found packet's page
// with it highlighted; says "Not found." when there is none. Esc stops a long search.
find_outcome find_next(runstate& rs, const find_term& t);
// Asks "Find what?" and searches; the term is kept for find_again.
key_result find_ask(runstate& rs);
// Searches again for the last term asked for; asks, as find_ask, when there was none.
key_result find_again(runstate& rs);
