// Batch mode: --list prints the list line of every packet (--match: of those a find term
// matches), --compact removes the marked packets, --delete, --move, --copy and --requeue
// act on the packets a find term matches. No full screen; standard output holds only the
// result, everything else goes to standard error.
//
// Each mode is a table of steps (look the name up, open the file, take the lock, ...).
// A step does its work and returns what it has to say; run_steps says it before the next
// step begins and stops at the first step that ends the run. Three things stream by
// nature and print as they go: the list (a line per packet), the compaction's progress
// line on a terminal, and the line of a lock that has to wait (board_lock).
#include "app/batch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/batchargs.h"
#include "app/summary.h"
#include "app/usage.h"
#include "config/hostpath.h"
#include "config/pktname.h"
#include "console/cp437.h"
#include "console/locale.h"
#include "console/printable.h"
#include "console/statusline.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "io/ownlinks.h"
#include "ops/compactreport.h"
#include "ops/selectactions.h"
#include "packet/headerread.h"
#include "packet/listline.h"
#include "packet/packet.h"
#include "run/nodelist.h"
#include "store/compact.h"
#include "store/journal.h"
#include "store/sendrecord.h"
#include "store/sharing.h"

namespace {

// What one step has to tell, and whether the run ends with it.
struct step_outcome {
    std::string err;    // whole lines for standard error, said first
    std::string out;    // the result for standard output, after them
    bool ends = false;  // the run ends here, with code
    int code = 0;
    // A lost standard output fails the run when out is the result a script reads (an
    // action's closing line); the compaction's summary comes after work already done.
    bool lost_out_fails = true;
};

step_outcome goes_on(std::string err = {})
{
    step_outcome o;
    o.err = std::move(err);
    return o;
}

step_outcome ended(step_outcome o, int code)
{
    if (o.ends) return o;
    o.ends = true;
    o.code = code;
    return o;
}

step_outcome fails(std::string err) { return ended(goes_on(std::move(err)), 1); }

std::string errno_line(int ern) { return "Error " + errno_text(ern) + "\n"; }

std::string name_of(const packet_path& p) { return console::printable_inline(p.name); }

// A full disk or a broken device under standard output: said, so a script's exit code 1
// comes with its reason.
std::string output_lost_text(int ern) { return "Error: cannot write the list to standard output\n" + errno_line(ern); }

// Why the packet file could not be opened; ern is the errno of the open.
std::string open_failed_text(const packet_path& p, const std::string& refused_link, int ern)
{
    return "Error: Unable to open " + name_of(p) + "\n" +
           (refused_link.empty() ? errno_line(ern) : console::printable_inline(refused_link_text(refused_link)) + "\n");
}

// Writes all of it to fd 1; false when the output is gone.
bool write_out(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Every line may hold names from board files and from the command line: each line's
// control characters (a carriage return and a bell among them) made harmless, so that
// none can overwrite a line or reach the terminal raw.
std::string harmless_lines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += console::printable_inline(std::string_view(text).substr(start, end - start));
        if (end < text.size()) out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void write_err(const std::string& text)
{
    if (text.empty()) return;
    const std::string safe = harmless_lines(text);
    std::fwrite(safe.data(), 1, safe.size(), stderr);
    std::fflush(stderr);
}

// The one place batch mode says what its steps found: standard error first, then
// standard output. Returns the errno of a standard output that is gone, else 0.
int say(const step_outcome& o)
{
    write_err(o.err);
    if (o.out.empty() || write_out(harmless_lines(o.out))) return 0;
    return errno;
}

// What the steps of one run share.
struct batch_run {
    batch_mode mode = batch_mode::none;
    packet_args args;  // the names, the network number, --bbsdir
    find_term term;
    bool has_term = false;
    new_address to;                  // --readdress
    lock_wait how{lock_wait::line};  // --wait sets a limit
    packet_path p;                   // the packet file
    std::string p_lines;             // what its lookup said
    packet_path dest;                // --move, --copy: the file to send to
    file f;
    std::optional<board_lock> lock;  // after f: let go before the file closes
    std::optional<file_id> id;
    std::optional<node_list_read> nodes;  // "unknown" looks in the network's node list
    match_context ctx;
    selection sel;

    const find_term* match() const { return has_term ? &term : nullptr; }
};

using step = step_outcome (*)(batch_run&);

// Each outcome is said as soon as its step is over, so that whatever a later step
// streams comes after it, as it happened.
int run_steps(batch_run& r, std::span<const step> steps)
{
    for (const step s : steps) {
        const step_outcome o = s(r);
        const int lost = say(o);
        if (lost != 0 && o.lost_out_fails) {
            say(fails(output_lost_text(lost)));
            return 1;
        }
        if (o.ends) return o.code;
    }
    return 0;
}

// --- Finding the file ---

// The network lookup for a name, with its lines ("Network 1: ...").
step_outcome look_up(const std::string& typed, const batch_run& r, packet_path& into)
{
    step_outcome o;
    into = packet_name(
        typed, netnum_asked(r.args), [&o](const std::string& line) { o.err += line + "\n"; }, r.args.bbsdir);
    return o;
}

// The source is the first name; --move and --copy take the file to send to after it.
step_outcome look_up_source(batch_run& r)
{
    step_outcome o = look_up(r.args.named.front(), r, r.p);
    r.p_lines = o.err;
    return o;
}

// The target's board and network are the source's: their lines ("Board directory ...",
// "Network 1: ...") are said once, and only what differs for the target is added.
step_outcome look_up_target(batch_run& r)
{
    const step_outcome o = look_up(r.args.named.back(), r, r.dest);
    const std::vector<std::string> said = lines_of(r.p_lines);
    std::string fresh;
    for (const std::string& line : lines_of(o.err))
        if (std::find(said.begin(), said.end(), line) == said.end()) fresh += line + "\n";
    return goes_on(fresh);
}

step_outcome refuse_the_file_itself_as_target(batch_run& r)
{
    const auto source = file_id_of(r.p.host);
    if (!source || file_id_of(r.dest.host) != source) return goes_on();
    return fails("Error: " + name_of(r.dest) + " is the packet file itself\n");
}

// --- Matching ---

// What a term is matched with here: the board the lookup found and, for "unknown" and
// "routable", the network's node list. Fails when the term needs a node list and there is none.
step_outcome find_match_context(batch_run& r)
{
    r.ctx.board = r.p.lookup.board;
    const find_term* t = r.match();
    if (!t || !needs_node_list(*t)) return goes_on();
    const std::string& netdir = r.p.lookup.netdir;
    if (!netdir.empty()) r.nodes = read_node_list(hostpath(node_list_path(netdir)));
    if (r.nodes && r.nodes->state == node_list_read::ok) {
        r.ctx.nodes = &r.nodes->list;
        return goes_on();
    }
    return fails(std::string("kapsul: ") + (t->kind == find_term::unknown ? "unknown" : "routable") +
                 ": not searched, " +
                 console::printable_inline(why_no_node_list(netdir, r.nodes.value_or(node_list_read{}))) + "\n");
}

// The packets the term matches, found without any lock, as Alt-S does; the action checks
// each again under the lock.
step_outcome select_matching(batch_run& r)
{
    selection::batch found;
    const scan_outcome s = scan_matching(r.f, r.term, r.ctx, found, [](long, std::int32_t) { return true; });
    if (s.error != 0) return fails("Error: reading " + name_of(r.p) + "\n" + errno_line(s.error));
    r.sel.merge(std::move(found));
    return goes_on();
}

// --- Opening and locking ---

// Goes on when the packet file was opened; otherwise the line that says why, from the
// errno the open left.
step_outcome after_open(bool opened, const batch_run& r, const std::string& link)
{
    if (opened) return goes_on();
    const int e = errno;
    return fails(open_failed_text(r.p, link, e));
}

// No lock: a listing never waits for anything and never keeps others waiting.
step_outcome open_to_read(batch_run& r)
{
    std::string link;
    const bool opened = open_packet_file_to_read(r.f, r.p.host, link);
    return after_open(opened, r, link);
}

// The list goes ahead all the same: it never waits.
step_outcome warn_of_a_pending_compaction(batch_run& r)
{
    if (!compaction_pending(r.f.fd())) return goes_on();
    return goes_on("Warning: a compaction of " + name_of(r.p) +
                   " is under way or was interrupted; the list may show bytes not yet moved\n");
}

step_outcome open_to_change(batch_run& r)
{
    std::string link;
    const bool opened = open_packet_file(r.f, r.p.host, link);
    return after_open(opened, r, link);
}

// A file whose compaction was interrupted holds packets half moved: nothing is matched in
// it before --compact has finished (or refused) that work.
step_outcome refuse_a_pending_compaction(batch_run& r)
{
    if (!compaction_pending(r.f.fd())) return goes_on();
    return fails("Error: a compaction of " + name_of(r.p) + " was interrupted; kapsul --compact finishes it first\n");
}

// Sending refuses a target that is this very file, known by its identity.
step_outcome note_the_file_id(batch_run& r)
{
    r.id = r.f.id();
    if (r.id) return goes_on();
    const int e = errno;
    return fails(open_failed_text(r.p, "", e));
}

// "5 s", "0.25 s".
std::string seconds_text(int ms)
{
    std::string text = std::to_string(ms / 1000);
    if (int rest = ms % 1000; rest != 0) {
        std::string frac = std::to_string(1000 + rest).substr(1);
        while (frac.back() == '0') frac.pop_back();
        text += "." + frac;
    }
    return text + " s";
}

// --wait ran out on the board's lock of name: one line, nothing changed.
std::string gave_up_text(const std::string& name, const lock_wait& how)
{
    return "Error: " + name + " is in use by another program; gave up after " + seconds_text(how.limit_ms) +
           " (--wait), nothing was changed\n";
}

// Takes the board's lock as the board's writers do: a wait prints its line as it begins,
// after everything the steps before said.
step_outcome take_board_lock(batch_run& r)
{
    r.lock.emplace(r.f.fd(), r.p.name, r.how);
    if (r.lock->held()) return goes_on();
    if (r.lock->error() == ETIMEDOUT) return fails(gave_up_text(name_of(r.p), r.how));
    return fails("Error: unable to lock " + name_of(r.p) + "\n" + errno_line(r.lock->error()));
}

// The change is made through the descriptor wherever the file now lies; a file that no
// name leads to any more is left alone.
step_outcome check_where_the_file_lies(batch_run& r)
{
    const file_place place = where_is(r.f, r.p.host);
    if (place == file_place::same) return goes_on();
    const step_outcome o = goes_on(moved_text(name_of(r.p)) + "\n");
    return place == file_place::gone ? ended(o, 1) : o;
}

// --- Acting on the matches ---

// How an action ended: its closing line on standard output, a failure on standard error.
// A failure before any packet was acted on is said alone: "Moved 0 packets" is no result.
step_outcome action_ended(const batch_run& r, const action_outcome& o)
{
    // The target's lock ran out before anything was written: the same one line.
    if (o.error == ETIMEDOUT && r.how.limit_ms >= 0 && o.done.empty())
        return fails(gave_up_text(console::printable_inline(o.target), r.how));
    const bool failed = !o.error_text.empty();
    // A refusal of its own (another user's link) has no errno: one line says it.
    const std::string why = o.error == 0 ? "" : errno_line(o.error);
    step_outcome s = goes_on(failed ? console::printable_inline(o.error_text) + "\n" + why : "");
    if (!failed || !o.done.empty()) s.out = closing_line(o) + "\n";
    return ended(std::move(s), failed ? 1 : 0);
}

// --delete's term, judged under the lock as the compaction reaches each packet: a match
// goes with the marked packets, in the same walk, and no mark is written. What it dropped
// and what it left out make Del's closing line.
class delete_matches {
public:
    explicit delete_matches(batch_run& r)
        : r_(r), reader_(r.f, walk_read_size(r.term), r.term.kind != find_term::body, walk_after_header(r.term)),
          bs_(r.term.text), length_(r.f.length())
    {
        said_.kind = action_kind::mark;
    }

    // Asked of every packet: the judging is kept in line and small, the bookkeeping of a
    // match apart from it.
    bool drops(std::int64_t pos, const walked_header& at, bool whole)
    {
        bool stopped = false;
        return packet_matches(reader_, pos, at, length_, r_.term, r_.ctx, bs_, no_stop_, stopped) &&
               matched(pos, at.h, whole);
    }
    std::string closing() const { return closing_line(said_) + "\n"; }

private:
    // A marked match goes all the same; one that the file cuts short stays, as a packet
    // changed since it was found would.
    [[gnu::noinline]] bool matched(std::int64_t pos, const net_header_rec& h, bool whole)
    {
        if (is_deleted(h, r_.p.lookup.board)) said_.already.push_back(pos);
        else if (!whole) ++said_.changed;
        else said_.done.push_back(pos);
        return whole;
    }

    const batch_run& r_;
    header_reader reader_;
    body_search bs_;
    std::int64_t length_;
    walk_tick no_stop_ = [](long) { return true; };
    action_outcome said_;
};

// Sending waits for the target's lock as the lock here does (--wait included).
action_outcome act(batch_run& r)
{
    const int fd = r.f.fd();
    const board_kind board = r.p.lookup.board;
    if (r.mode == batch_mode::requeue) return requeue_selected(fd, r.sel, board, directory_of(r.p.host));
    if (r.mode == batch_mode::readdress)
        return change_selected(fd, r.sel, readdress_by_term(r.term, r.to.user, r.to.node, r.ctx),
                               action_kind::readdress, board);
    return send_selected(fd, r.sel, board, send_kind::move, r.dest, *r.id, r.how);
}

step_outcome act_on_the_matches(batch_run& r) { return action_ended(r, act(r)); }

// --copy finds the matches under the lock and copies them as found: it changes nothing
// here, so nothing found needs to be checked again.
step_outcome copy_the_matches(batch_run& r)
{
    return action_ended(r, copy_matching(r.f, r.term, r.ctx, r.dest, *r.id, r.how));
}

// --move and --requeue mark what they sent, then compact as --delete does: their
// closing line goes to standard error, the compaction's summary is the result.
step_outcome act_then_compact(batch_run& r)
{
    const action_outcome o = act(r);
    if (!o.error_text.empty()) return action_ended(r, o);
    return goes_on(closing_line(o) + "\n");
}

// --- Compaction ---

// What a compaction or a recovery reports goes to standard error: standard output holds
// only the result. Out of memory ends the run, as everywhere.
step_outcome reported(const compaction_report& rep)
{
    if (rep.out_of_memory) return fails("OUT OF MEMORY!!");
    return goes_on(rep.line + (rep.step_failed ? errno_line(rep.ern) : "") + rep.next_step);
}

// An interrupted send is finished or taken back before anything else changes the file.
step_outcome finish_an_interrupted_send(batch_run& r)
{
    if (!send_pending(r.f.fd())) {
        sweep_pending_temps_beside(r.f.fd());
        return goes_on();
    }
    const send_recovery s = recover_send(r.f.fd(), r.p.name, r.p.lookup.board, lock_wait::line);
    const bool failed = s.what == send_recovery::failed;
    const step_outcome o = goes_on(s.line + (failed ? errno_line(s.ern) : ""));
    return failed || s.what == send_recovery::refused ? ended(o, 1) : o;
}

// An interrupted compaction is finished first; one that cannot be leaves the file alone.
step_outcome finish_an_interrupted_compaction(batch_run& r)
{
    const recovery_result rec = recover_compaction(r.p.name, r.f.fd(), r.p.lookup.board);
    const step_outcome o = reported(rec.said);
    return rec.what == recovery::failed || rec.what == recovery::refused ? ended(o, 1) : o;
}

// This system's node in the network the lookup found, for the LOCAL column; 0 without one.
std::uint16_t local_node(const packet_path& p) { return network_of(p).node; }

step_outcome compact(batch_run& r)
{
    console::status_line line(STDERR_FILENO);
    std::optional<delete_matches> matches;
    compact_filter filter;
    if (r.mode == batch_mode::remove) {
        matches.emplace(r);
        filter = [&m = *matches](std::int64_t pos, const walked_header& at, bool whole) {
            return m.drops(pos, at, whole);
        };
    }
    // The progress line streams by nature: drawn in place on a terminal as the work goes.
    const compact_result c = compact_file(r.p.name, r.f.fd(), progress_on(line, r.p.lookup.board, local_node(r.p)),
                                          r.p.lookup.board, {}, filter);
    line.blank();
    step_outcome o = reported(c.said);
    if (!c.ok || o.ends) return ended(std::move(o), 1);
    if (matches) o.err = matches->closing() + o.err;
    o.out = name_of(r.p) + ": " + std::to_string(c.packets) + " packets, " + std::to_string(c.removed) + " removed\n";
    o.lost_out_fails = false;
    return ended(std::move(o), 0);
}

// The sysop's way out of a refused journal: it goes, the packet file stays as it is.
// Under both locks, so a compaction that is running keeps its journal.
step_outcome discard_the_journal(batch_run& r)
{
    const std::string name = name_of(r.p);
    std::string sent, entry;
    std::string said;
    if (discard_send_record(r.f.fd(), sent))
        said = name + ": removed " + console::printable_inline(sent) + "; the file is left as it is.\n";
    else if (errno != ENOENT)
        return fails("Error: unable to remove the record of a send from " + name + "\n" + errno_line(errno));
    if (journal_discard(r.f.fd(), entry))
        return ended(goes_on(said + name + ": removed " + console::printable_inline(entry) +
                             "; the file is left as it is.\n"),
                     0);
    if (errno == ENOENT && !entry.empty())
        return ended(goes_on(said.empty() ? name + " has no compaction journal.\n" : said), 0);
    const int e = errno;
    return fails(said + "Error: unable to remove the compaction journal of " + name +
                 (entry.empty() ? "" : " (" + console::printable_inline(entry) + ")") + "\n" + errno_line(e));
}

// --- Listing ---

// Appends a code page 437 line, as UTF-8 when asked; the table is built once.
void append_line(std::string& out, const std::string& line, bool utf8)
{
    static const std::array<std::string, 128> high = [] {
        std::array<std::string, 128> t;
        for (int c = 128; c < 256; ++c) t[std::size_t(c - 128)] = console::cp437_utf8(std::uint8_t(c));
        return t;
    }();
    const char* p = line.data();
    const char* end = p + line.size();
    if (utf8) {
        // Runs of plain ASCII go in whole; list lines hold at most a character or two above 127.
        for (const char* q = p; q < end; ++q) {
            auto c = static_cast<unsigned char>(*q);
            if (c < 128) continue;
            out.append(p, std::size_t(q - p));
            const std::string& u = high[c - 128];
            out.append(u.data(), u.size());
            p = q + 1;
        }
    }
    out.append(p, std::size_t(end - p));
    out.push_back('\n');
}

// List lines gathered into one text and written out in large pieces.
class line_writer {
public:
    explicit line_writer(bool utf8) : utf8_(utf8) { out_.reserve(flush_size + 256); }

    // False when standard output is gone.
    bool add(const std::string& line)
    {
        append_line(out_, line, utf8_);
        return out_.size() < flush_size || flush();
    }
    bool flush()
    {
        bool ok = write_out(out_);
        out_.clear();
        return ok;
    }

private:
    static constexpr std::size_t flush_size = 1 << 20;
    bool utf8_;
    std::string out_;
};

// Why the listing stopped before the end of the file; all empty at the end.
struct list_stop {
    int read_error = 0;  // errno of the read that failed at pos
    std::int64_t pos = 0;
    std::string broken;   // where the structure breaks
    int output_lost = 0;  // errno of the write to standard output that failed
};

list_stop read_failed(int ern, std::int64_t pos)
{
    list_stop s;
    s.read_error = ern;
    s.pos = pos;
    return s;
}

list_stop output_lost(int ern)
{
    list_stop s;
    s.output_lost = ern;
    return s;
}

list_stop broken_at(std::string where)
{
    list_stop s;
    s.broken = std::move(where);
    return s;
}

// Where the packet walked at pos breaks the file's structure; empty when it does not.
std::string break_at(long num, std::int64_t pos, const walked_header& w, std::int64_t size)
{
    const std::string where = "packet " + std::to_string(num) + " at offset " + std::to_string(pos);
    if (w.got < int(header_size))
        return where + ": the header is cut short after " + std::to_string(w.got) + " of 24 bytes";
    const std::uint64_t need = packet_size(w.h);
    if (size >= 0 && std::uint64_t(size - pos) < need)
        return where + ": it claims " + std::to_string(need) + " bytes, but the file ends " +
               std::to_string(size - pos) + " bytes after its start";
    return {};
}

// Walks the file and writes each listed line as it goes: a file of millions of packets is
// never held in memory, so this output streams.
list_stop write_list(batch_run& r, line_writer& lines)
{
    const std::int64_t size = r.f.length();
    const find_term* match = r.match();
    // A term that looks at each body's start only lets the reader skip the rest.
    const std::size_t after_header = match != nullptr ? walk_after_header(*match) : 0;
    header_reader reader(r.f, header_reader::default_read_size, after_header > 0, after_header);
    const std::uint16_t local = local_node(r.p);
    body_search bs(match ? match->text : std::string());
    const walk_tick no_stop = [](long) { return true; };
    std::int64_t pos = 0;
    for (long num = 1;; ++num) {
        const walked_header w = read_header_at(reader, pos);
        if (w.got < 0) return read_failed(errno, pos);
        if (w.got == 0) return {};
        bool stopped = false;
        const bool listed = !match || packet_matches(reader, pos, w, size, *match, r.ctx, bs, no_stop, stopped);
        if (listed && !lines.add(listline(num, w.h, local, r.p.lookup.board))) return output_lost(errno);
        std::string broken = break_at(num, pos, w, size);
        if (!broken.empty()) return broken_at(std::move(broken));
        pos += std::int64_t(packet_size(w.h));
    }
}

step_outcome list_stopped(const batch_run& r, const list_stop& s)
{
    if (s.output_lost != 0) return fails(output_lost_text(s.output_lost));
    if (s.read_error != 0)
        return fails("Error: reading " + name_of(r.p) + " at offset " + std::to_string(s.pos) + "\n" +
                     errno_line(s.read_error));
    if (!s.broken.empty())
        return ended(goes_on("Error: the structure of " + name_of(r.p) + " breaks at " + s.broken + "\n"), 3);
    return ended(goes_on(), 0);
}

step_outcome list_packets(batch_run& r)
{
    console::use_environment_locale();
    line_writer lines(console::codeset_utf8());
    list_stop s = write_list(r, lines);
    if (s.output_lost == 0 && !lines.flush()) s = output_lost(errno);
    return list_stopped(r, s);
}

// --- The modes ---

// Each mode's steps, one a line, in the order they run.
// clang-format off
constexpr step list_steps[] = {
    look_up_source,
    find_match_context,
    open_to_read,
    warn_of_a_pending_compaction,
    list_packets,
};
constexpr step compact_steps[] = {
    look_up_source,
    open_to_change,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    finish_an_interrupted_compaction,
    compact,
};
constexpr step discard_steps[] = {
    look_up_source,
    open_to_change,
    take_board_lock,
    discard_the_journal,
};
constexpr step delete_steps[] = {
    look_up_source,
    open_to_change,
    refuse_a_pending_compaction,
    find_match_context,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    finish_an_interrupted_compaction,
    compact,
};
constexpr step requeue_steps[] = {
    look_up_source,
    open_to_change,
    refuse_a_pending_compaction,
    find_match_context,
    select_matching,
    note_the_file_id,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    act_then_compact,
    finish_an_interrupted_compaction,
    compact,
};
constexpr step readdress_steps[] = {
    look_up_source,
    open_to_change,
    refuse_a_pending_compaction,
    find_match_context,
    select_matching,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    act_on_the_matches,
};
constexpr step move_steps[] = {
    look_up_source,
    look_up_target,
    refuse_the_file_itself_as_target,
    open_to_change,
    refuse_a_pending_compaction,
    find_match_context,
    select_matching,
    note_the_file_id,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    act_then_compact,
    finish_an_interrupted_compaction,
    compact,
};
constexpr step copy_steps[] = {
    look_up_source,
    look_up_target,
    refuse_the_file_itself_as_target,
    open_to_change,
    refuse_a_pending_compaction,
    find_match_context,
    note_the_file_id,
    take_board_lock,
    check_where_the_file_lies,
    finish_an_interrupted_send,
    copy_the_matches,
};
// clang-format on

std::span<const step> steps_of(batch_mode m)
{
    switch (m) {
    case batch_mode::list: return list_steps;
    case batch_mode::compact: return compact_steps;
    case batch_mode::discard: return discard_steps;
    case batch_mode::remove: return delete_steps;
    case batch_mode::requeue: return requeue_steps;
    case batch_mode::readdress: return readdress_steps;
    case batch_mode::summary: break;
    case batch_mode::move: return move_steps;
    case batch_mode::copy: return copy_steps;
    case batch_mode::none: break;
    }
    return {};
}

}  // namespace

bool is_batch(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && is_batch_option(argv[i])) return true;
    return false;
}

int batch_main(int argc, char** argv)
{
    const std::string prog = argc > 0 && argv[0] ? argv[0] : "kapsul";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const batch_command c = parse_batch_command(args);
    if (!c.error.empty()) return usage_error(prog, c.error);
    batch_run r;
    r.mode = c.mode;
    r.term = parse_term(c.term);
    r.has_term = c.has_term;
    r.to = c.to;
    if (c.wait_ms) r.how.limit_ms = *c.wait_ms;
    if (c.has_term && r.term.kind == find_term::none) return usage_error(prog, "kapsul: the find term is empty");
    r.args = parse_packet_args(c.rest);
    if (r.args.bbsdir_missing) return usage_error(prog, "kapsul: --bbsdir needs a directory");
    if (c.mode == batch_mode::summary) return summary_main(r.args);
    const std::span<const step> steps = steps_of(c.mode);
    if (steps.empty()) return usage_error(prog, "");
    return run_steps(r, steps);
}
