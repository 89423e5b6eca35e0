#include "ops/selectactions.h"

#include <cerrno>

#include "packet/headerread.h"

namespace {

std::string plural(long n) { return std::to_string(n) + (n == 1 ? " packet" : " packets"); }

// Keeps the counts of what the check left out, and a failed read.
void counts_into(const selection_check& c, action_outcome& o)
{
    o.changed = c.changed;
    o.already = c.already;
    if (c.error != 0) {
        o.error_text = "Error: unable to read the packet file";
        o.error = c.error;
    }
}

// Checks the selection and keeps the counts of what was left out.
selection_check check_into(int fd, const selection& sel, bool leave_out_marked, board_kind board, action_outcome& o)
{
    selection_check c = check_selected(fd, sel, leave_out_marked, board);
    counts_into(c, o);
    return c;
}

// After a send: the counts, the packets sent, or what failed. A send that failed before
// its end left the rest unchecked: they are checked now for the closing line's counts.
bool sent_into(checked_selection& c, const send_result& s, action_outcome& o)
{
    const int read_error = c.result().error;
    if (!s.ok && read_error == 0) c.finish();
    o.changed = c.result().changed;
    o.already = c.result().already;
    if (read_error != 0) {
        o.error_text = "Error: unable to read the packet file";
        o.error = read_error;
        return false;
    }
    if (!s.ok) {
        o.error_text = s.failed;
        o.error = s.error;
        return false;
    }
    o.done = c.result().good;
    return true;
}

// Marks the packets deleted; those before a failed write are marked, the rest not.
void mark_all(int fd, const std::vector<checked_packet>& ps, board_kind board, action_outcome& o)
{
    const write_result w =
        write_headers(fd, ps, [board](const net_header_rec& h) { return with_deleted_mark(h, board); });
    o.marked.assign(ps.begin(), ps.begin() + w.written);
    if (w.error != 0) {
        o.error_text = "Error: unable to mark the packets deleted";
        o.error = w.error;
    }
}

}  // namespace

scan_outcome scan_matching(file& f, const find_term& t, const match_context& ctx, selection::batch& found,
                           const scan_tick& tick)
{
    scan_outcome r;
    const std::int64_t length = f.length();
    if (length < 0) {
        r.error = errno;
        return r;
    }
    header_reader reader(f, walk_read_size(t), t.kind != find_term::body);
    body_search bs(t.text);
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
        if (packet_matches(reader, pos, at, length, t, ctx, bs, work, stopped)) found.add(pos, at.h);
        if (stopped || !tick(1, page)) {
            r.stopped = true;
            return r;
        }
        if (at.got < int(header_size)) break;
        pos += std::int64_t(packet_size(at.h));
    }
    return r;
}

action_outcome mark_selected(int fd, const selection& sel, board_kind board)
{
    action_outcome o;
    o.kind = action_kind::mark;
    selection_check c = check_into(fd, sel, true, board, o);
    if (o.error != 0) return o;
    mark_all(fd, c.good, board, o);
    o.done = o.marked;
    return o;
}

action_outcome change_selected(int fd, const selection& sel, const header_fields& f)
{
    action_outcome o;
    o.kind = action_kind::change;
    selection_check c = check_into(fd, sel, false, board_kind::none, o);
    if (o.error != 0) return o;
    const write_result w = write_headers(fd, c.good, [&f](const net_header_rec& h) { return apply_fields(h, f); });
    o.done.assign(c.good.begin(), c.good.begin() + w.written);
    for (checked_packet& p : o.done) p.h = apply_fields(p.h, f);
    if (w.error != 0) {
        o.error_text = "Error: unable to write the packet headers";
        o.error = w.error;
    }
    return o;
}

namespace {

// The send's end: the marks flushed, then the record removed, before anything says done.
// A failure here leaves the record: the next run on either file finishes the marks.
void finish_into(int fd, send_result& s, bool marks, action_outcome& o)
{
    if (marks && o.marked.size() < o.done.size()) {
        o.error_text += "; the next run on the packet file marks the rest";
        return;
    }
    if (finish_send(fd, s, marks) || !o.error_text.empty()) return;
    o.error_text = "Error: unable to flush the marks; the next run on the packet file makes them";
    o.error = errno;
}

}  // namespace

action_outcome send_selected(int fd, const selection& sel, board_kind board, send_kind kind, const packet_path& target,
                             const file_id& source, lock_wait how)
{
    action_outcome o;
    o.kind = kind == send_kind::move ? action_kind::move : action_kind::copy;
    o.target = target.name;
    // A packet already marked deleted is not one anybody wants sent on. None still as
    // selected leaves the target untouched.
    checked_selection c(fd, sel, true, board);
    if (!c.any()) {
        counts_into(c.result(), o);
        return o;
    }
    const bool move = kind == send_kind::move;
    send_result s = append_packets(fd, c, target.host, target.name, how, source, board, move);
    if (!sent_into(c, s, o)) return o;
    // Only now, with the packets whole on disk in the target and said so in the record.
    if (move) mark_all(fd, o.done, board, o);
    finish_into(fd, s, move, o);
    return o;
}

action_outcome requeue_selected(int fd, const selection& sel, board_kind board, const std::string& dir)
{
    action_outcome o;
    o.kind = action_kind::requeue;
    checked_selection c(fd, sel, true, board);
    if (!c.any()) {
        counts_into(c.result(), o);
        return o;
    }
    send_result s = write_pending(fd, c, dir);
    if (!sent_into(c, s, o)) return o;
    o.target = s.name;
    if (!s.failed.empty()) {
        o.error_text = s.failed;
        o.error = s.error;
    }
    mark_all(fd, o.done, board, o);
    finish_into(fd, s, true, o);
    return o;
}

std::string closing_line(const action_outcome& o)
{
    // Short enough for the message box with five-digit counts.
    const long n = long(o.done.size());
    std::string line;
    switch (o.kind) {
    case action_kind::mark: line = "Deleted " + plural(n); break;
    case action_kind::change: line = "Changed " + plural(n); break;
    case action_kind::move: line = "Moved " + plural(n) + " to " + o.target; break;
    case action_kind::copy: line = "Copied " + plural(n) + " to " + o.target; break;
    case action_kind::requeue: line = "Sent " + plural(n) + (o.target.empty() ? "" : " as " + o.target); break;
    }
    const bool marks = o.kind == action_kind::move || o.kind == action_kind::requeue;
    if (marks && o.marked.size() < o.done.size())
        line += "; " + std::to_string(o.done.size() - o.marked.size()) + " still here, not marked";
    const long left = o.changed + o.already;
    if (left == 0) return line;
    line += "; " + std::to_string(left) + " left out:";
    if (o.changed) line += " " + std::to_string(o.changed) + " changed" + (o.already ? "," : "");
    if (o.already) line += " " + std::to_string(o.already) + " already deleted";
    return line;
}
