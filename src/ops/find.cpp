#include "ops/find.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/jump.h"
#include "packet/msgfields.h"
#include "packet/pagewalk.h"
#include "run/nodelist.h"
#include "screens/pageview.h"

namespace {

// 256 KiB, used for body terms only; a full buffer counts as 64 units of work, so the keyboard is
// polled about once per 16 of them, or 4 MiB.
constexpr std::size_t body_read_size = 1 << 18;
// Work between two looks at the keyboard and the clock: packets, or 4 KiB of body.
constexpr long poll_every = 1024;
// A search that takes longer than this shows where it is.
constexpr auto progress_after = std::chrono::milliseconds(200);
constexpr int progress_row = 24;

// Only ASCII letters change. Bytes from 128 up pass through as they are, so accented code page 437
// letters match only themselves.
constexpr std::uint8_t fold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool type_term(std::string_view s, find_term& t)
{
    if (s.size() < 6 || s[4] != ' ') return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (fold(std::uint8_t(s[i])) != "type"[i]) return false;
    std::string_view rest = trim(s.substr(5));
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        if (!parse_decimal16(rest, t.main_type)) return false;
        t.kind = find_term::type;
        return true;
    }
    if (!parse_decimal16(trim(rest.substr(0, slash)), t.main_type) ||
        !parse_decimal16(trim(rest.substr(slash + 1)), t.minor_type))
        return false;
    t.kind = find_term::type_minor;
    return true;
}

bool node_term(std::string_view s, find_term& t)
{
    auto at = s.find('@');
    if (at == std::string_view::npos || !parse_decimal16(s.substr(at + 1), t.sys)) return false;
    if (at == 0) {
        t.kind = find_term::system;
        return true;
    }
    if (!parse_decimal16(s.substr(0, at), t.user)) return false;
    t.kind = find_term::node;
    return true;
}

// A keyword followed by a blank and a text: the keyword matched without regard to case,
// the text trimmed and not empty.
bool keyword_text(std::string_view s, std::string_view keyword, std::string& text)
{
    // Testing the blank first keeps "total" from being taken as "to" with a text. The size check
    // covers that index and at least one character after it.
    if (s.size() < keyword.size() + 2 || s[keyword.size()] != ' ') return false;
    // Only the typed side is folded, so the keywords passed in must be lower case.
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (fold(std::uint8_t(s[i])) != std::uint8_t(keyword[i])) return false;
    std::string_view rest = trim(s.substr(keyword.size() + 1));
    if (rest.empty()) return false;
    text.assign(rest);
    return true;
}

bool field_term(std::string_view s, find_term& t)
{
    static constexpr std::pair<const char*, find_term::field_t> keywords[] = {{"title", find_term::title},
                                                                              {"from", find_term::sender},
                                                                              {"to", find_term::to_name},
                                                                              {"sub", find_term::subtype}};
    for (const auto& [word, which] : keywords) {
        if (!keyword_text(s, word, t.text)) continue;
        t.kind = find_term::field;
        t.field_name = which;
        return true;
    }
    return false;
}

// One word alone, matched without regard to case.
bool word_is(std::string_view s, std::string_view word)
{
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (fold(std::uint8_t(s[i])) != std::uint8_t(word[i])) return false;
    return true;
}

bool node_list_term(std::string_view s, find_term& t)
{
    if (word_is(s, "unknown")) t.kind = find_term::unknown;
    else if (word_is(s, "routable")) t.kind = find_term::routable;
    else return false;
    return true;
}

// "text TEXT": the body, whatever TEXT looks like ("text type 2", "text not sent").
bool text_term(std::string_view s, find_term& t)
{
    if (!keyword_text(s, "text", t.text)) return false;
    t.kind = find_term::body;
    return true;
}

// "not " and a term: the rest read as a term of its own, its sense turned round. What
// follows must be a term of a keyword ("not text TEXT" for a body): "not sent" stays a
// body text, so a body search is never turned round by its first word.
bool not_term(std::string_view s, find_term& t);

bool term_of(std::string_view s, find_term& t)
{
    return node_term(s, t) || type_term(s, t) || field_term(s, t) || node_list_term(s, t) || text_term(s, t) ||
           not_term(s, t);
}

bool not_term(std::string_view s, find_term& t)
{
    if (s.size() < 5 || s[3] != ' ' || !word_is(s.substr(0, 3), "not")) return false;
    find_term inner;
    if (!term_of(trim(s.substr(4)), inner)) return false;
    t = inner;
    t.negated = !inner.negated;
    return true;
}

// Case-folded: needle anywhere in hay.
bool holds_folded(const std::string& hay, const std::string& needle)
{
    auto eq = [](char a, char b) { return fold(std::uint8_t(a)) == fold(std::uint8_t(b)); };
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), eq) != hay.end();
}

// Feeds the body of the packet at pos to the search, a buffer at a time.
bool body_matches(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
                  body_search& bs, const walk_tick& tick, bool& stopped)
{
    // With a header cut short, the list and body lengths in it cannot be relied on, so there is no
    // body to locate.
    if (at.got < int(header_size)) return false;
    pos += std::int64_t(header_size + list_bytes(at.h));
    // The header may claim more than the file holds. If the body would start past the end, left is
    // negative and the loop does not run.
    std::int64_t left = std::min<std::int64_t>(std::int64_t(at.h.length), length - pos);
    // Drops the tail of the previous packet's body; otherwise a match could be put together from
    // two packets.
    bs.reset();
    while (left > 0) {
        const std::uint8_t* data = nullptr;
        std::int64_t n = reader.view(pos, data);
        if (n <= 0) return false;
        // The buffer may reach into the next packet; those bytes do not belong to this body.
        n = std::min(n, left);
        if (bs.feed(data, std::size_t(n))) return true;
        pos += n;
        left -= n;
        if (!tick(long(n >> 12))) {
            stopped = true;
            return false;
        }
    }
    return false;
}

// Up to n bytes from pos: from the walk's buffer, or read on their own when it does not
// hold them; returns how many (fewer at the end of the file or on a failed read).
std::size_t copy_from(header_reader& reader, std::int64_t pos, std::uint8_t* out, std::size_t n)
{
    return std::size_t(std::max<std::int64_t>(0, reader.peek(pos, out, n)));
}

// What a field term reads after a header: a destination list of up to 128 nodes and the
// bytes the fields are read from.
constexpr std::size_t field_bytes_after_header = 256 + fields_prefix_max;

// A field term reads the first fields_prefix_max bytes of a mail or post body, never
// more, and no body of any other type. The fields lie within those bytes, so a body
// whose start does not hold the text (as bs's scan finds it, with the same folding)
// has no field that holds it: only the rest are parsed.
bool field_hit(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
               const find_term& t, board_kind board, const body_search& bs)
{
    if (at.got < int(header_size)) return false;
    const net_header_rec& h = at.h;
    const std::uint16_t type = base_type(h.main_type, board);
    if (!carries_fields(type)) return false;
    pos += std::int64_t(header_size + list_bytes(h));
    const std::int64_t left = std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t(h.length), length - pos));
    const std::size_t want = std::min<std::size_t>(std::size_t(left), fields_prefix_max);
    std::array<std::uint8_t, fields_prefix_max> copy;
    const std::uint8_t* start = reader.held(pos, want);
    std::size_t got = want;
    if (start == nullptr) {
        got = copy_from(reader, pos, copy.data(), want);
        start = copy.data();
    }
    if (!bs.holds(start, got)) return false;
    const bool whole = got < fields_prefix_max || h.length <= fields_prefix_max;
    return field_matches(t, type, start, got, whole);
}

// Whether pred holds for a node the packet is addressed to: tosys, or for a packet
// addressed by its destination list each node of the list, read a piece at a time and
// no further than the file.
template <typename Pred>
bool any_addressee(header_reader& reader, std::int64_t pos, const net_header_rec& h, std::int64_t length, Pred pred)
{
    if (!addressed_by_list(h)) return pred(h.tosys);
    pos += std::int64_t(header_size);
    std::int64_t left = std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t(list_bytes(h)), length - pos));
    std::array<std::uint8_t, 512> piece{};
    while (left >= 2) {
        const std::size_t got =
            copy_from(reader, pos, piece.data(), std::min<std::size_t>(std::size_t(left), piece.size())) &
            ~std::size_t(1);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; i += 2)
            if (pred(std::uint16_t(piece[i] | piece[i + 1] << 8))) return true;
        pos += std::int64_t(got);
        left -= std::int64_t(got);
    }
    return false;
}

// A node term, the addressee's side read from the destination list when the packet has one.
bool node_hit(header_reader& reader, std::int64_t pos, const net_header_rec& h, std::int64_t length, const find_term& t)
{
    if (header_matches(t, h)) return true;
    if (!addressed_by_list(h) || (t.kind == find_term::node && h.touser != t.user)) return false;
    return any_addressee(reader, pos, h, length, [&t](std::uint16_t n) { return n == t.sys; });
}

// unknown: a node it is addressed to is not in the node list; routable: every one is,
// with a route. A node listed without a route is neither.
bool node_list_hit(header_reader& reader, std::int64_t pos, const net_header_rec& h, std::int64_t length,
                   const find_term& t, const node_list& nodes)
{
    if (t.kind == find_term::unknown)
        return any_addressee(reader, pos, h, length, [&nodes](std::uint16_t n) { return nodes.find(n) == nullptr; });
    return !any_addressee(reader, pos, h, length, [&nodes](std::uint16_t n) { return !nodes.routable(n); });
}

// The term as typed, before a "not" turns it round.
bool positive_match(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
                    const find_term& t, const match_context& ctx, body_search& bs, const walk_tick& tick, bool& stopped)
{
    switch (t.kind) {
    case find_term::body: return body_matches(reader, pos, at, length, bs, tick, stopped);
    case find_term::field: return field_hit(reader, pos, at, length, t, ctx.board, bs);
    case find_term::node:
    case find_term::system:
        return at.got >= int(header_size) ? node_hit(reader, pos, at.h, length, t) : header_matches(t, at.h);
    case find_term::unknown:
    case find_term::routable:
        return ctx.nodes != nullptr && at.got >= int(header_size) &&
               node_list_hit(reader, pos, at.h, length, t, *ctx.nodes);
    default: return header_matches(t, at.h, ctx.board);
    }
}

}  // namespace

// The two texts are kept as pointers, so they must outlive this object. The delay before the line
// appears runs from here, not from the first tick.
search_progress::search_progress(const char* doing, const char* stops)
    : doing_(doing), stops_(stops), started_(std::chrono::steady_clock::now())
{}

search_progress::~search_progress()
{
    if (shown_) console::puttext(1, progress_row, console::screen_cols, progress_row, saved_.data());
}

// Work adds up until poll_every is reached, so most calls cost one addition and one comparison.
// The poll then empties the key queue: keys other than Esc typed during the walk are discarded.
bool search_progress::tick(std::int32_t page, long work)
{
    work_ += work;
    if (work_ < poll_every) return true;
    work_ = 0;
    int k;
    while ((k = console::poll_key()) >= 0)
        if (k == console::key::esc) return false;
    if (std::chrono::steady_clock::now() - started_ >= progress_after) show(page);
    return true;
}

void search_progress::show(std::int32_t page)
{
    // The row is saved once, before the first drawing; saving again would capture the progress
    // line and the destructor would put that back.
    if (!shown_) {
        console::gettext(1, progress_row, console::screen_cols, progress_row, saved_.data());
        shown_ = true;
    }
    char line[96];
    std::snprintf(line, sizeof line, " %s ... page %-10ld %s", doing_, long(page) + 1, stops_);
    std::string text(line);
    // Padded or cut to 76 cells, so a shorter line leaves nothing of a longer one behind.
    text.resize(76, ' ');
    console::putcells(3, progress_row, text, 0x70);
    console::present_throttled();
}

bool packet_matches_read(header_reader& reader, std::int64_t pos, const walked_header& at, std::int64_t length,
                         const find_term& t, const match_context& ctx, body_search& bs, const walk_tick& tick,
                         bool& stopped)
{
    const bool hit = positive_match(reader, pos, at, length, t, ctx, bs, tick, stopped);
    if (!t.negated) return hit;
    // A header cut short is no packet to judge; nor is one whose judging was stopped, nor
    // one of the node list's terms without a list.
    if (stopped || at.got < int(header_size) || (needs_node_list(t) && ctx.nodes == nullptr)) return false;
    return !hit;
}

const std::vector<term_help>& find_terms()
{
    // In the order parse_term tries them, then what is left, then a note for them all.
    static const std::vector<term_help> terms = {
        {"U@S", "from or to user U at system S", "5@777"},
        {"@S", "from or to system S", "@777"},
        {"type N", "main type N, a flag ignored", "type 2"},
        {"type N/M", "main type N, minor type M", "type 26/0"},
        {"title TEXT", "mail or post with TEXT in its title", "title meeting"},
        {"from TEXT", "mail or post with TEXT in its sender", "from night owl"},
        {"to TEXT", "email by name (7) to a name with TEXT", "to margaret"},
        {"sub TEXT", "a post (26) whose subtype holds TEXT", "sub genchat"},
        {"unknown", "to a node not in the node list", "unknown"},
        {"routable", "to nodes all in it, with a route", "routable"},
        {"text TEXT", "the body holds TEXT as typed", "text type 2"},
        {"not TERM", "what the term does not match", "not routable"},
        {"anything else", "the body holds it, A-Z as a-z", "lost connection"},
        {"", "A packet to a destination list (tosys 0) is to each node of the list.", ""},
    };
    return terms;
}

bool needs_node_list(const find_term& t) { return t.kind == find_term::unknown || t.kind == find_term::routable; }

std::size_t walk_read_size(const find_term& t)
{
    return t.kind == find_term::body ? body_read_size : header_reader::default_read_size;
}

std::size_t walk_after_header(const find_term& t) { return t.kind == find_term::field ? field_bytes_after_header : 0; }

bool parse_decimal16(std::string_view s, std::uint16_t& v)
{
    if (s.empty() || s.size() > 5) return false;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + unsigned(c - '0');
    }
    if (n > 0xFFFF) return false;
    v = std::uint16_t(n);
    return true;
}

find_term parse_term(const std::string& typed)
{
    find_term t;
    std::string_view s = trim(typed);
    if (s.empty()) return t;
    if (term_of(s, t)) return t;
    t = find_term{};
    t.kind = find_term::body;
    t.text = typed;
    return t;
}

bool field_matches(const find_term& t, std::uint16_t type, const std::uint8_t* data, std::size_t n, bool whole_body)
{
    if (t.kind != find_term::field || !carries_fields(type)) return false;
    // Both of these terms read m.lead below, so the type decides what that field means. Without
    // this test a "to" term would also hit packets of type 26, and "sub" those of type 7.
    if ((t.field_name == find_term::to_name && type != 7) || (t.field_name == find_term::subtype && type != 26))
        return false;
    const message_fields m = parse_fields(type, data, n, whole_body);
    const text_field& f = t.field_name == find_term::title    ? m.title
                          : t.field_name == find_term::sender ? m.sender
                                                              : m.lead;
    return f.state != text_field::missing && f.state != text_field::unread && holds_folded(f.text, t.text);
}

namespace {

// The walk of find_next, from the packet after slot from_slot of the page shown.
find_result search(runstate& rs, const find_term& t)
{
    const std::int32_t from_page = rs.view.page_number;
    const int from_slot = rs.view.highlighted;
    page_walker w(rs.file.handle, rs.file.page_starts, rs.view.page_number, rs.view.shown.offset, walk_read_size(t),
                  t.kind == find_term::field, walk_after_header(t));
    w.seek_slot(from_slot, packet_start(rs, from_slot));
    body_search bs(t.text);
    search_progress progress;
    const walk_tick tick = [&](long work) { return progress.tick(w.page, work); };
    bool wrapped = false;
    bool stopped = false;
    auto advance = [&] {
        if (w.next()) return true;
        if (wrapped || w.failed()) return false;
        wrapped = true;
        w.restart();
        return !w.failed();
    };
    while (advance()) {
        // Once round: the highlighted packet is the last one looked at.
        if (wrapped && (w.page > from_page || (w.page == from_page && w.slot > from_slot))) break;
        if (w.on_end_line()) continue;
        const match_context ctx{rs.file.board, needs_node_list(t) ? &run_node_list(rs).list : nullptr};
        bool hit = packet_matches(w.reader(), w.pos, w.at, w.length, t, ctx, bs, tick, stopped);
        if (stopped) return find_result::stopped;
        if (hit) {
            show_page(rs, w.page, w.page_start, w.slot);
            return find_result::found;
        }
        if (!progress.tick(w.page)) return find_result::stopped;
    }
    return find_result::not_found;
}

}  // namespace

find_outcome find_next(runstate& rs, const find_term& t)
{
    if (t.kind == find_term::none) return {find_result::not_found, {}};
    // Without a node list no node is known to be missing from it.
    if (needs_node_list(t) && !node_list_usable(rs)) {
        const node_list_read& nl = run_node_list(rs);
        return {find_result::not_found, boxed(rs.run.netdir.empty() ? "Not searched: no network, so no node list."
                                              : nl.state == node_list_read::unreadable
                                                  ? "Not searched: the node list BBSDATA.NET cannot be read."
                                                  : "Not searched: there is no node list (BBSDATA.NET).")};
    }
    const find_result r = search(rs, t);
    if (r == find_result::not_found) return {r, boxed("Not found.")};
    return {r, {}};
}

key_result find_ask(runstate& rs)
{
    std::string s;
    questionbox("Find what?", s, [] { show_term_help(find_terms()); });
    const find_term t = parse_term(s);
    if (t.kind == find_term::none) return {};
    rs.run.last_find = s;
    return find_next(rs, t).said;
}

// Before any search there is nothing to repeat: ask, as Alt-F does.
key_result find_again(runstate& rs)
{
    const find_term t = parse_term(rs.run.last_find);
    if (t.kind == find_term::none) return find_ask(rs);
    return find_next(rs, t).said;
}
