// Batch mode: --list prints the list line of every packet (--match: of those a find term
// matches), --compact removes the marked packets, --delete, --move, --copy and --requeue
// act on the packets a find term matches. No full screen; standard output holds only the result, everything else goes
// to standard error.
#include "kapsul/batch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/hostpath.h"
#include "console/cp437.h"
#include "console/file.h"
#include "console/locale.h"
#include "console/ownlinks.h"
#include "console/printable.h"
#include "console/statusline.h"
#include "greybox/dialogs.h"
#include "kapsul/batchargs.h"
#include "kapsul/compact.h"
#include "kapsul/headerread.h"
#include "kapsul/journal.h"
#include "kapsul/listline.h"
#include "kapsul/nodelist.h"
#include "kapsul/packet.h"
#include "kapsul/pktname.h"
#include "kapsul/selectactions.h"
#include "kapsul/sharing.h"
#include "kapsul/usage.h"

namespace {

// Every line here may hold names from board files: made harmless for the terminal.
void to_stderr(const std::string& text)
{
    const std::string safe = console::printable(text);
    std::fwrite(safe.data(), 1, safe.size(), stderr);
    std::fflush(stderr);
}

void say_line(const std::string& line) { to_stderr(line + "\n"); }

std::string errno_line(int ern) { return "Error " + errno_text(ern) + "\n"; }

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

// A full disk or a broken device under standard output: said, so a script's exit code 1
// comes with its reason.
int output_failed()
{
    int e = errno;
    to_stderr("Error: cannot write the list to standard output\n" + errno_line(e));
    return 1;
}

// Says on standard error why the packet file could not be opened.
void open_failed(const packet_path& p, const std::string& refused_link)
{
    int e = errno;
    to_stderr(
        "Error: Unable to open " + console::printable_inline(p.name) + "\n" +
        (refused_link.empty() ? errno_line(e) : console::printable_inline(refused_link_text(refused_link)) + "\n"));
}

// This system's node in the network the lookup found, for the LOCAL column; 0 without one.
std::uint16_t local_node(const packet_path& p) { return p.lookup.found ? p.lookup.sysnum : 0; }

// What a term is matched with here: the board the lookup found and, for "unknown", the
// network's node list, read into nodes. False, with the line that says why, when the term
// needs a node list and there is none to look in.
bool match_context_for(const packet_path& p, const find_term* t, std::optional<node_list_read>& nodes,
                       match_context& ctx)
{
    ctx.board = p.lookup.board;
    if (!t || t->kind != find_term::unknown) return true;
    if (!p.lookup.netdir.empty()) nodes = read_node_list(hostpath(node_list_path(p.lookup.netdir)));
    if (nodes && nodes->state == node_list_read::ok) {
        ctx.nodes = &nodes->list;
        return true;
    }
    to_stderr("kapsul: unknown: not searched, " +
              console::printable_inline(p.lookup.netdir.empty() ? "no network found, so no node list"
                                        : nodes->state == node_list_read::unreadable
                                            ? node_list_path(p.lookup.netdir) + " cannot be read (" + nodes->why + ")"
                                            : "no node list: " + node_list_path(p.lookup.netdir) + " not found") +
              "\n");
    return false;
}

int run_list(const packet_path& p, const find_term* match)
{
    std::optional<node_list_read> nodes;
    match_context ctx;
    if (!match_context_for(p, match, nodes, ctx)) return 1;
    file f;
    std::string link;
    // No lock: a listing never waits for anything and never keeps others waiting.
    if (!open_packet_file_to_read(f, p.host, link)) {
        open_failed(p, link);
        return 1;
    }
    // The list goes ahead all the same: it never waits.
    if (compaction_pending(f.fd()))
        to_stderr("Warning: a compaction of " + console::printable_inline(p.name) +
                  " is under way or was interrupted; the list may show bytes not yet moved\n");
    const std::int64_t size = f.length();
    header_reader reader(f);
    console::use_environment_locale();
    line_writer lines(console::codeset_utf8());
    const std::uint16_t local = local_node(p);

    std::int64_t pos = 0;
    long num = 0;  // packets found
    std::string broken;
    body_search bs(match ? match->text : std::string());
    const walk_tick no_stop = [](long) { return true; };
    int read_error = 0;
    for (;;) {
        walked_header w = read_header_at(reader, pos);
        int got = w.got;
        if (got < 0) {
            read_error = errno;
            break;
        }
        if (got == 0) break;
        const net_header_rec& h = w.h;
        ++num;
        bool stopped = false;
        const bool listed = !match || packet_matches(reader, pos, w, size, *match, ctx, bs, no_stop, stopped);
        if (listed && !lines.add(listline(num, h, local, p.lookup.board))) return output_failed();
        if (got < int(header_size)) {
            broken = "packet " + std::to_string(num) + " at offset " + std::to_string(pos) +
                     ": the header is cut short after " + std::to_string(got) + " of 24 bytes";
            break;
        }
        std::uint64_t need = packet_size(h);
        if (size >= 0 && std::uint64_t(size - pos) < need) {
            broken = "packet " + std::to_string(num) + " at offset " + std::to_string(pos) + ": it claims " +
                     std::to_string(need) + " bytes, but the file ends " + std::to_string(size - pos) +
                     " bytes after its start";
            break;
        }
        pos += std::int64_t(need);
    }
    if (!lines.flush()) return output_failed();
    if (read_error != 0) {
        to_stderr("Error: reading " + console::printable_inline(p.name) + " at offset " + std::to_string(pos) + "\n" +
                  errno_line(read_error));
        return 1;
    }
    if (!broken.empty()) {
        to_stderr("Error: the structure of " + console::printable_inline(p.name) + " breaks at " + broken + "\n");
        return 3;
    }
    return 0;
}

// What a compaction or a recovery reports goes to standard error: standard output holds
// only the result. Out of memory ends the program, as everywhere.
void say_report(const compaction_report& r)
{
    if (r.out_of_memory) {
        to_stderr("OUT OF MEMORY!!");
        std::exit(1);
    }
    to_stderr(r.line + (r.step_failed ? errno_line(r.ern) : "") + r.next_step);
}

int compact_locked(const packet_path& p, file& f);

// Opens the packet file for a change; false, with the line that says why, when it cannot.
bool open_to_change(const packet_path& p, file& f)
{
    std::string link;
    if (open_packet_file(f, p.host, link)) return true;
    open_failed(p, link);
    return false;
}

// Takes the board's lock, waiting with a line as the board's writers wait.
bool take_board_lock(const packet_path& p, file& f, std::optional<board_lock>& lock)
{
    lock.emplace(f.fd(), p.name, lock_wait::line);
    if (lock->held()) return true;
    to_stderr("Error: unable to lock " + console::printable_inline(p.name) + "\n" + errno_line(lock->error()));
    return false;
}

// Locks the packet file for a change made through the descriptor wherever the file now
// lies; false when it cannot be done, or the file is gone (it is left alone then).
bool lock_for_action(const packet_path& p, file& f, std::optional<board_lock>& lock)
{
    if (!take_board_lock(p, f, lock)) return false;
    const file_place place = where_is(f, p.host);
    if (place != file_place::same) say_line(moved_text(console::printable_inline(p.name)));
    return place != file_place::gone;
}

int run_compact(const packet_path& p)
{
    file f;
    std::optional<board_lock> lock;
    if (!open_to_change(p, f) || !lock_for_action(p, f, lock)) return 1;
    return compact_locked(p, f);
}

}  // namespace

namespace {

int compact_locked(const packet_path& p, file& f)
{
    console::status_line line(STDERR_FILENO);
    compact_progress progress;
    if (line.shown_on_terminal()) {
        progress = [&line, local = local_node(p), board = p.lookup.board](long num, const net_header_rec& h) {
            if (line.due()) line.show("    " + listline(num, h, local, board));
        };
    }
    // An interrupted compaction is finished first; one that cannot be leaves the file alone.
    const recovery_result rec = recover_compaction(p.name, f.fd(), p.lookup.board);
    say_report(rec.said);
    if (rec.what == recovery::failed || rec.what == recovery::refused) return 1;
    const compact_result r = compact_file(p.name, f.fd(), progress, p.lookup.board);
    line.blank();
    say_report(r.said);
    if (!r.ok) return 1;
    std::printf("%s: %ld packets, %ld removed\n", console::printable_inline(p.name).c_str(), r.packets, r.removed);
    std::fflush(stdout);
    return 0;
}

// The sysop's way out of a refused journal: it goes, the packet file stays as it is.
// Under both locks, so a compaction that is running keeps its journal.
int run_discard(const packet_path& p)
{
    file f;
    std::optional<board_lock> lock;
    if (!open_to_change(p, f) || !take_board_lock(p, f, lock)) return 1;
    const std::string name = console::printable_inline(p.name);
    std::string entry;
    if (journal_discard(f.fd(), entry)) {
        say_line(name + ": removed " + console::printable_inline(entry) + "; the file is left as it is.");
        return 0;
    }
    if (errno == ENOENT && !entry.empty()) {
        say_line(name + " has no compaction journal.");
        return 0;
    }
    int e = errno;
    to_stderr("Error: unable to remove the compaction journal of " + name +
              (entry.empty() ? "" : " (" + console::printable_inline(entry) + ")") + "\n" + errno_line(e));
    return 1;
}

}  // namespace

// The packets of the file that t matches, found without any lock, as Alt-S does; the
// action checks each again under the lock.
bool select_matching(file& f, const packet_path& p, const find_term& t, selection& sel)
{
    std::optional<node_list_read> nodes;
    match_context ctx;
    if (!match_context_for(p, &t, nodes, ctx)) return false;
    selection::batch found;
    const scan_outcome r = scan_matching(f, t, ctx, found, [](long, std::int32_t) { return true; });
    if (r.error != 0) {
        to_stderr("Error: reading " + console::printable_inline(p.name) + "\n" + errno_line(r.error));
        return false;
    }
    sel.merge(std::move(found));
    return true;
}

// Says how an action ended: its closing line on standard output, a failure on standard error.
int action_done(const action_outcome& o)
{
    if (!o.error_text.empty()) to_stderr(o.error_text + "\n" + errno_line(o.error));
    if (!write_out(console::printable(closing_line(o)) + "\n")) return output_failed();
    return o.error_text.empty() ? 0 : 1;
}

// Opens the packet file for an action on matching packets. A file whose compaction was
// interrupted holds packets half moved: nothing is matched in it before --compact has
// finished (or refused) that work.
bool open_for_action(const packet_path& p, file& f)
{
    if (!open_to_change(p, f)) return false;
    if (compaction_pending(f.fd())) {
        to_stderr("Error: a compaction of " + console::printable_inline(p.name) +
                  " was interrupted; kapsul --compact finishes it first\n");
        return false;
    }
    return true;
}

// The selection from an unlocked walk, then the action under the lock.
int run_action(const packet_path& p, const find_term& t,
               const std::function<action_outcome(int fd, const selection& sel, const file_id& id)>& act)
{
    file f;
    std::optional<board_lock> lock;
    if (!open_for_action(p, f)) return 1;
    selection sel;
    if (!select_matching(f, p, t, sel)) return 1;
    const auto id = f.id();
    if (!id) {
        open_failed(p, "");
        return 1;
    }
    if (!lock_for_action(p, f, lock)) return 1;
    return action_done(act(f.fd(), sel, *id));
}

int run_delete(const packet_path& p, const find_term& t)
{
    file f;
    std::optional<board_lock> lock;
    if (!open_for_action(p, f)) return 1;
    selection sel;
    if (!select_matching(f, p, t, sel)) return 1;
    if (!lock_for_action(p, f, lock)) return 1;
    const action_outcome o = mark_selected(f.fd(), sel, p.lookup.board);
    if (!o.error_text.empty()) return action_done(o);
    to_stderr(console::printable(closing_line(o)) + "\n");
    return compact_locked(p, f);
}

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
    const find_term t = parse_term(c.term);
    if (c.has_term && t.kind == find_term::none) return usage_error(prog, "kapsul: the find term is empty");
    const packet_args a = parse_packet_args(c.rest);
    if (a.bbsdir_missing) return usage_error(prog, "kapsul: --bbsdir needs a directory");
    // The source is the first name; --move and --copy take the file to send to after it.
    packet_path p = packet_name(a.named.front(), a.netnum, say_line, a.bbsdir);
    switch (c.mode) {
    case batch_mode::list: return run_list(p, c.has_term ? &t : nullptr);
    case batch_mode::compact: return run_compact(p);
    case batch_mode::discard: return run_discard(p);
    case batch_mode::remove: return run_delete(p, t);
    case batch_mode::requeue: {
        const std::string dir = directory_of(p.host);
        return run_action(p, t, [&](int fd, const selection& sel, const file_id&) {
            return requeue_selected(fd, sel, p.lookup.board, dir);
        });
    }
    case batch_mode::move:
    case batch_mode::copy: {
        const packet_path dest = packet_name(a.named.back(), a.netnum, say_line, a.bbsdir);
        if (file_id_of(dest.host) == file_id_of(p.host) && file_id_of(p.host)) {
            to_stderr("Error: " + console::printable_inline(dest.name) + " is the packet file itself\n");
            return 1;
        }
        const send_kind kind = c.mode == batch_mode::move ? send_kind::move : send_kind::copy;
        return run_action(p, t, [&](int fd, const selection& sel, const file_id& id) {
            return send_selected(fd, sel, p.lookup.board, kind, dest, id, lock_wait::line);
        });
    }
    case batch_mode::none: break;
    }
    return usage_error(prog, "");
}
