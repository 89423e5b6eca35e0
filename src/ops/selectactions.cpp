#include "ops/selectactions.h"

#include <cerrno>
#include <string>
#include <vector>

#include "packet/headerread.h"

namespace {

// Keeps the counts of what the check left out, and a failed read.
void counts_into(const checked_selection& c, action_outcome& o)
{
    o.changed = c.result().changed;
    o.already = c.result().already;
    if (c.error() != 0) {
        o.error_text = c.error() == ESTALE ? "Error: another program changed the packet file meanwhile"
                                           : "Error: unable to read the packet file";
        o.error = c.error();
    }
}

// After a send: the counts, the packets sent, or what failed.
bool sent_into(const checked_selection& c, send_result& s, action_outcome& o)
{
    counts_into(c, o);
    if (o.error != 0) return false;
    if (!s.ok) {
        o.error_text = s.failed;
        o.error = s.error;
        return false;
    }
    o.done = std::move(s.sent);
    return true;
}

// Marks the packets deleted; those before a failed write are marked, the rest not.
// types: keep each one's type before (Del's, for Ins); a send's marks are of o.done.
void mark_all(checked_selection& c, board_kind board, bool types, action_outcome& o)
{
    if (types) {
        o.done.reserve(std::size_t(c.result().good));
        o.types_before.reserve(std::size_t(c.result().good));
    }
    const write_result w = mark_packets(c, board, [&](const checked_packet& p) {
        if (!types) return;
        o.done.push_back(p.offset);
        o.types_before.push_back(p.h.main_type);
    });
    o.marked = std::size_t(w.written);
    if (w.error != 0 && o.error == 0) {
        o.error_text = w.error == ESTALE ? "Error: another program changed the packet file meanwhile"
                                         : "Error: unable to mark the packets deleted";
        o.error = w.error;
    }
}

// One packet readdressed: its header after, and whether anything was written.
struct readdressed {
    net_header_rec h{};
    bool wrote = false;
    int error = 0;
    std::string error_text;
};

// Reads the packet's destination list under the lock, changes the nodes c picks, and
// writes the list back in place when a node changed, then the header when it changed.
readdressed readdress_one(int fd, const checked_packet& p, const address_change& c)
{
    readdressed r;
    r.h = c.header(p.h);
    if (c.list_node && p.h.list_len > 0) {
        std::vector<std::uint8_t> list(std::size_t(list_bytes(p.h)));
        const off_t at = off_t(p.offset + std::int64_t(header_size));
        std::size_t got = 0;
        while (got < list.size()) {
            const ssize_t n = fileio::pread(fd, list.data() + got, list.size() - got, at + off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The packet was checked whole within the file under this lock.
                r.error = n < 0 ? errno : EIO;
                r.error_text = "Error: unable to read the packet file";
                return r;
            }
            got += std::size_t(n);
        }
        bool changed = false;
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            if (!c.list_node(p.h, std::uint16_t(list[i] | list[i + 1] << 8))) continue;
            list[i] = std::uint8_t(c.list_to & 0xFF);
            list[i + 1] = std::uint8_t(c.list_to >> 8);
            changed = true;
        }
        if (changed && !fileio::pwrite_all(fd, list.data(), list.size(), at)) {
            r.error = errno;
            r.error_text = "Error: unable to write the destination lists";
            return r;
        }
        r.wrote = changed;
    }
    if (r.h == p.h) return r;
    const header_bytes raw = encode_header(r.h);
    if (!fileio::pwrite_all(fd, raw.data(), raw.size(), off_t(p.offset))) {
        r.error = errno;
        r.error_text = "Error: unable to write the packet headers";
        return r;
    }
    r.wrote = true;
    return r;
}

}  // namespace

namespace {

// Walks the whole file, gathering into found (a selection's batch, or runs to copy)
// every packet for which matches says so.
template <typename Found, typename Matches>
scan_outcome scan_file(file& f, header_reader& reader, Found& found, const scan_tick& tick, Matches matches)
{
    scan_outcome r;
    const std::int64_t length = f.length();
    if (length < 0) {
        r.error = errno;
        return r;
    }
    std::int64_t pos = 0;
    std::int32_t page = 0;
    const walk_tick work = [&](long n) { return tick(n, page); };
    while (pos < length) {
        const walked_header at = read_header_at(reader, pos);
        if (at.got < 0) {
            r.error = errno;
            return r;
        }
        if (at.got == 0) break;
        page = std::int32_t(r.packets / 20);
        ++r.packets;
        bool stopped = false;
        if (matches(pos, at, length, work, stopped)) found.add(pos, at.h);
        if (stopped || !tick(1, page)) {
            r.stopped = true;
            return r;
        }
        if (at.got < int(header_size)) break;
        pos += std::int64_t(packet_size(at.h));
    }
    return r;
}

}  // namespace

namespace {

template <typename Found>
scan_outcome scan_for(file& f, const find_term& t, const match_context& ctx, Found& found, const scan_tick& tick)
{
    header_reader reader(f, walk_read_size(t), t.kind != find_term::body, walk_after_header(t));
    body_search bs(t.text);
    return scan_file(f, reader, found, tick,
                     [&](std::int64_t pos, const walked_header& at, std::int64_t length, const walk_tick& work,
                         bool& stopped) { return packet_matches(reader, pos, at, length, t, ctx, bs, work, stopped); });
}

}  // namespace

scan_outcome scan_matching(file& f, const find_term& t, const match_context& ctx, selection::batch& found,
                           const scan_tick& tick)
{
    return scan_for(f, t, ctx, found, tick);
}

scan_outcome scan_all(file& f, selection::batch& found, const scan_tick& tick)
{
    header_reader reader(f, header_reader::default_read_size, true);
    return scan_file(f, reader, found, tick,
                     [](std::int64_t, const walked_header&, std::int64_t, const walk_tick&, bool&) { return true; });
}

action_outcome mark_selected(int fd, const selection& sel, board_kind board)
{
    action_outcome o;
    o.kind = action_kind::mark;
    checked_selection c(fd, sel, true, board);
    c.finish();
    counts_into(c, o);
    if (o.error != 0) return o;
    mark_all(c, board, true, o);
    return o;
}

address_change change_of(const header_fields& f)
{
    address_change c;
    c.header = [f](const net_header_rec& h) { return apply_fields(h, f); };
    if (f.list_from && f.list_to) {
        c.list_node = [from = *f.list_from](const net_header_rec&, std::uint16_t n) { return n == from; };
        c.list_to = *f.list_to;
    }
    return c;
}

namespace {

// The node of a positive node term whose addressee this header names (user and node);
// for a packet addressed by its list, whose user the term names.
bool term_node_is(const find_term& t, const net_header_rec& h, std::uint16_t node)
{
    if (t.negated || (t.kind != find_term::node && t.kind != find_term::system)) return false;
    return node == t.sys && (t.kind == find_term::system || h.touser == t.user);
}

bool names_a_node(const find_term& t)
{
    return (!t.negated && (t.kind == find_term::node || t.kind == find_term::system || t.kind == find_term::unknown)) ||
           (t.negated && t.kind == find_term::routable);
}

}  // namespace

address_change readdress_by_term(const find_term& t, std::optional<std::uint16_t> user, std::uint16_t node,
                                 const match_context& ctx)
{
    address_change c;
    c.list_to = node;
    const node_list* nodes = ctx.nodes;
    if (names_a_node(t)) {
        c.list_node = [t, nodes](const net_header_rec& h, std::uint16_t n) {
            if (!addressed_by_list(h)) return false;
            if (t.kind == find_term::unknown) return nodes != nullptr && nodes->find(n) == nullptr;
            if (t.kind == find_term::routable) return nodes != nullptr && !nodes->routable(n);
            return term_node_is(t, h, n);
        };
    }
    c.header = [t, user, node](net_header_rec h) {
        if (addressed_by_list(h)) return h;
        const bool node_term = !t.negated && (t.kind == find_term::node || t.kind == find_term::system);
        if (node_term && !term_node_is(t, h, h.tosys)) return h;
        h.tosys = node;
        if (user) h.touser = *user;
        return h;
    };
    return c;
}

action_outcome change_selected(int fd, const selection& sel, const address_change& c, action_kind kind,
                               board_kind board)
{
    action_outcome o;
    o.kind = kind;
    checked_selection check(fd, sel, kind == action_kind::readdress, board);
    check.finish();
    counts_into(check, o);
    if (o.error != 0) return o;
    bool wrote = false;
    check.rewind();
    for (const std::vector<checked_packet>* ps = &check.next(); !ps->empty(); ps = &check.next()) {
        for (const checked_packet& p : *ps) {
            const readdressed r = readdress_one(fd, p, c);
            if (r.error != 0) {
                o.error_text = r.error_text;
                o.error = r.error;
                return o;
            }
            if (!r.wrote) {
                ++o.unchanged;
                continue;
            }
            wrote = true;
            o.done.push_back(p.offset);
            o.changed_to.push_back(r.h);
        }
    }
    if (check.error() != 0) {
        counts_into(check, o);
        return o;
    }
    // A script reads the closing line as done: the changes are on disk by then.
    if (kind == action_kind::readdress && wrote && fileio::fdatasync(fd) != 0) {
        o.error_text = "Error: unable to write the packets to disk";
        o.error = errno;
    }
    return o;
}

namespace {

// The send's end: the marks flushed, then the record removed, before anything says done.
// A failure here leaves the record: the next run on either file finishes the marks.
void finish_into(int fd, send_result& s, bool marks, action_outcome& o)
{
    if (marks && o.marked < o.done.size()) {
        o.error_text += "; the next run on the packet file marks the rest";
        return;
    }
    if (finish_send(fd, s, marks) || !o.error_text.empty()) return;
    o.error_text = "Error: unable to flush the marks; the next run on the packet file makes them";
    o.error = errno;
}

// A send of this file that died before it is settled first; false with the failure in o.
bool settled_into(int fd, board_kind board, lock_wait how, action_outcome& o)
{
    const send_result s = settle_earlier_send(fd, board, how);
    if (s.ok) return true;
    o.error_text = s.failed;
    o.error = s.error;
    return false;
}

}  // namespace

action_outcome send_selected(int fd, const selection& sel, board_kind board, send_kind kind, const packet_path& target,
                             const file_id& source, lock_wait how)
{
    action_outcome o;
    o.kind = kind == send_kind::move ? action_kind::move : action_kind::copy;
    o.target = target.name;
    if (!settled_into(fd, board, how, o)) return o;
    // A packet already marked deleted is not one anybody wants moved on; a copy takes it
    // as it is, since copying is how a deleted packet is salvaged. None still as selected
    // leaves the target untouched.
    checked_selection c(fd, sel, kind == send_kind::move, board);
    if (c.finish().good == 0 || c.error() != 0) {
        counts_into(c, o);
        return o;
    }
    const bool move = kind == send_kind::move;
    send_result s = append_packets(fd, c, target.host, target.name, how, source, board, move);
    if (!sent_into(c, s, o)) return o;
    // Only now, with the packets whole on disk in the target and said so in the record.
    if (move) mark_all(c, board, false, o);
    finish_into(fd, s, move, o);
    return o;
}

action_outcome copy_matching(file& f, const find_term& t, const match_context& ctx, const packet_path& target,
                             const file_id& source, lock_wait how)
{
    action_outcome o;
    o.kind = action_kind::copy;
    o.target = target.name;
    if (!settled_into(f.fd(), ctx.board, how, o)) return o;
    packet_runs found(f.length());
    const scan_outcome s = scan_for(f, t, ctx, found, [](long, std::int32_t) { return true; });
    o.changed = found.counts().changed;
    if (s.error != 0 || found.counts().good == 0) {
        if (s.error != 0) {
            o.error_text = "Error: unable to read the packet file";
            o.error = s.error;
        }
        return o;
    }
    send_result r = append_packets(f.fd(), found, target.host, target.name, how, source, ctx.board);
    if (!r.ok) {
        o.error_text = r.failed;
        o.error = r.error;
        return o;
    }
    o.done = std::move(r.sent);
    finish_into(f.fd(), r, false, o);
    return o;
}

action_outcome requeue_selected(int fd, const selection& sel, board_kind board, const std::string& dir)
{
    action_outcome o;
    o.kind = action_kind::requeue;
    if (!settled_into(fd, board, lock_wait::line, o)) return o;
    checked_selection c(fd, sel, true, board);
    if (c.finish().good == 0 || c.error() != 0) {
        counts_into(c, o);
        return o;
    }
    send_result s = write_pending(fd, c, dir);
    if (!sent_into(c, s, o)) return o;
    o.target = s.name;
    if (!s.failed.empty()) {
        o.error_text = s.failed;
        o.error = s.error;
    }
    mark_all(c, board, false, o);
    finish_into(fd, s, true, o);
    return o;
}

std::string closing_line(const action_outcome& o) { return closing_line(o, o.target); }

std::string closing_line(const action_outcome& o, const std::string& target)
{
    // Short enough for the message box with five-digit counts.
    const long n = long(o.done.size());
    std::string line;
    switch (o.kind) {
    case action_kind::mark: line = "Deleted " + packets_text(n); break;
    case action_kind::change: line = "Changed " + packets_text(n); break;
    case action_kind::readdress: line = "Readdressed " + packets_text(n); break;
    case action_kind::move: line = "Moved " + packets_text(n) + " to " + target; break;
    case action_kind::copy: line = "Copied " + packets_text(n) + " to " + target; break;
    case action_kind::requeue: line = "Sent " + packets_text(n) + (target.empty() ? "" : " as " + target); break;
    }
    const bool marks = o.kind == action_kind::move || o.kind == action_kind::requeue;
    if (marks && o.marked < o.done.size())
        line += "; " + std::to_string(o.done.size() - o.marked) + " still here, not marked";
    if (o.unchanged) line += "; " + std::to_string(o.unchanged) + " unchanged";
    const long already = long(o.already.size());
    const long left = o.changed + already;
    if (left == 0) return line;
    line += "; " + std::to_string(left) + " left out:";
    if (o.changed) line += " " + std::to_string(o.changed) + " changed" + (already ? "," : "");
    if (already) line += " " + std::to_string(already) + " already deleted";
    return line;
}

std::string packets_text(long n) { return std::to_string(n) + (n == 1 ? " packet" : " packets"); }
