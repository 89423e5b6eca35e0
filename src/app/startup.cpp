#include "app/startup.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/batchargs.h"
#include "app/browse.h"
#include "app/complete.h"
#include "app/glance.h"
#include "app/usage.h"
#include "config/boardnets.h"
#include "config/pktname.h"
#include "console/console.h"
#include "console/printable.h"
#include "console/terminal.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "io/ownlinks.h"
#include "ops/compactreport.h"
#include "packet/listline.h"
#include "screens/pageview.h"
#include "store/compact.h"
#include "store/sendrecord.h"
#include "store/sharing.h"

namespace {

using say_fn = std::function<void(const std::string&)>;

void quiet(const std::string&) {}

// One "-" is an option too, unless a file has that name ("./-x.net" always names one).
bool looks_like_option(const std::string& arg)
{
    if (arg.rfind("--", 0) == 0) return true;
    return arg.rfind('-', 0) == 0 && !file_id_of(arg);
}

const std::string* unknown_option(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // --bbsdir's directory and a find term may begin with anything.
        if (a == "--bbsdir" || option_takes_term(a)) ++i;
        // Every option must be one of the table's: a mistyped one is never a file name.
        else if (looks_like_option(a) && !is_command_option(a)) return &a;
    }
    return nullptr;
}

// A command line refused with one line on standard error, without the usage.
int refuse_line(const std::string& why, int code = 2)
{
    const std::string line = console::printable_inline(why) + "\n";
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return code;
}

// --help and --version answer at once, before the banner; the first one given counts.
enum class info { none, help, version };

info info_request(const std::vector<std::string>& args)
{
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") return info::help;
        if (a == "--version") return info::version;
    }
    return info::none;
}

// The board lock for a compaction, waited for in a box that Esc closes (or, after a
// hangup, as batch mode waits). Null when the operator quit while the window was too
// small to show that box: given up, as with Esc.
std::unique_ptr<board_lock> compaction_lock(runstate& rs, lock_wait how = lock_wait::box)
{
    try {
        return std::make_unique<board_lock>(rs.file.handle.fd(), rs.file.filename, how);
    } catch (const console::quit_request&) {
        return nullptr;
    }
}

// The packets this run marked deleted: by Del, and by the moves and requeues that marked
// what they sent (a copy marks nothing).
long marked_in_run(const file_part& f)
{
    long n = long(f.run_deletions.size());
    for (std::size_t i = 0; i < f.sent.size(); ++i)
        if (f.sent.send(i).how != packet_sent::copied && !f.run_deletions.contains(f.sent.offset(i))) ++n;
    return n;
}

// Compacts under the board lock (null: given up), through the descriptor wherever the
// file now lies; returns the exit code.
int compact_at_end(runstate& rs, const board_lock* lock)
{
    if (!lock || !lock->held()) {
        if (!lock || lock->error() == ECANCELED)
            console::message("The marked packets stay in %s: it is in use by another program.\n",
                             console::message_name(rs.file.filename).c_str());
        else
            console::message("Error: unable to lock %s\nError %s\n", console::message_name(rs.file.filename).c_str(),
                             errno_text(lock->error()).c_str());
        return 1;
    }
    console::message("Removing the packets marked deleted...\n");
    return compact_and_report(rs.file.filename, rs.file.handle.fd(), rs.file.board, rs.run.local_node,
                              marked_in_run(rs.file))
               ? 0
               : 1;
}

// The board lock for the compaction is taken while the full screen is still up, so its
// waiting box and Esc work; the compaction itself runs after the full screen is gone.
// After a hangup there is no screen: the lock is waited for as batch mode waits.
// Where a file's run goes when Q ends it: out of the program, or back to the glance.
enum class after_file { exit, glance };

int shutdown(runstate& rs, lock_wait how = lock_wait::box, after_file then = after_file::exit)
{
    std::unique_ptr<board_lock> lock;
    file_place place = file_place::same;
    if (rs.file.confirmed_deletions != 0) {
        place = where_is(rs.file.handle, rs.file.hostname);
        if (place != file_place::gone) {
            lock = compaction_lock(rs, how);
            place = where_is(rs.file.handle, rs.file.hostname);  // the board may have moved it meanwhile
        }
    }
    console::textattr(7);
    console::clrscr();
    // Back to the glance the closing lines go into the full screen, which stays.
    const bool to_glance = then == after_file::glance && how == lock_wait::box;
    // Leave the full screen first so the closing lines stay on the operator's terminal.
    if (!to_glance) {
        console::full_screen_end();
        console::message("\n\n\n%s\n", getversion().c_str());
    }
    int code = 0;
    if (rs.file.confirmed_deletions != 0) {
        if (place != file_place::same)
            console::message("%s\n", moved_text(console::message_name(rs.file.filename)).c_str());
        // A file that is gone has nothing left to compact.
        if (place != file_place::gone) code = compact_at_end(rs, lock.get());
    }
    lock.reset();  // before the descriptor it locks is closed
    rs.file.handle.close();
    if (!to_glance) console::message("\n\n");
    else if (rs.file.confirmed_deletions != 0) console::delay(1500);  // time to read the compaction's lines
    return code;
}

// What finishing an interrupted compaction or send came to: whether the file may be
// shown, and what to say, as whole lines (a file named on the command line says them
// before its first page) or over that page (one opened from the glance, whose full screen
// stays up).
struct recovery_end {
    bool ok = true;
    key_result said;
};

// The lock's waiting box may have brought the full screen up before a file named on the
// command line is shown: it goes before the recovery, so the names in its report are
// made harmless for standard output, where start-up's own lines went.
void leave_waiting_screen(const runstate& rs)
{
    if (!rs.run.from_glance && console::full_screen_up()) console::full_screen_end();
}

// A compaction that a crash interrupted is finished before the first page is read: a
// half-moved file is never shown.
recovery_end finish_interrupted_compaction(runstate& rs)
{
    if (!compaction_pending(rs.file.handle.fd())) return {};
    recovery_result r;
    {
        std::unique_ptr<board_lock> lock = compaction_lock(rs);
        leave_waiting_screen(rs);
        if (!lock || !lock->held())
            return {false, boxed("The interrupted compaction of " + console::message_name(rs.file.filename) +
                                 " waits: the file is in use by another program.\n")};
        r = recover_compaction(rs.file.filename, rs.file.handle.fd(), rs.file.board);
    }
    if (r.said.out_of_memory) throw out_of_memory_end{};
    // The file is shown, but nothing in it changes while the journal stands.
    if (!r.read_only.empty()) rs.file.read_only = r.read_only;
    return {r.what != recovery::failed, report_boxes(r.said)};
}

// A send that a crash interrupted is finished or taken back first, as a compaction is
// (and before it: a compaction would move the packets the record names).
recovery_end finish_interrupted_send(runstate& rs)
{
    if (!send_pending(rs.file.handle.fd())) {
        sweep_pending_temps_beside(rs.file.handle.fd());
        return {};
    }
    send_recovery r;
    {
        std::unique_ptr<board_lock> lock = compaction_lock(rs);
        leave_waiting_screen(rs);
        if (!lock || !lock->held())
            return {false, boxed("The interrupted send of " + console::message_name(rs.file.filename) +
                                 " waits: the file is in use by another program.\n")};
        r = recover_send(rs.file.handle.fd(), rs.file.filename, rs.file.board, lock_wait::box);
    }
    key_result said;
    if (!r.line.empty()) said = boxed(r.line);
    if (r.what == send_recovery::failed) return {false, said.then(boxed("Error " + errno_text(r.ern) + "\n"))};
    if (!r.read_only.empty()) rs.file.read_only = r.read_only;
    return {true, said};
}

// Both, the send first; the compaction only once the send is settled.
recovery_end finish_interrupted_work(runstate& rs)
{
    recovery_end send = finish_interrupted_send(rs);
    if (!send.ok) return send;
    recovery_end compaction = finish_interrupted_compaction(rs);
    compaction.said = std::move(send.said.then(std::move(compaction.said)));
    return compaction;
}

// Start-up's lines before the first page, then time to read them, with the file let go so
// the board's writers need not wait.
void say_before_first_page(const recovery_end& r)
{
    if (r.said.boxes.empty()) return;
    for (const std::string& text : r.said.boxes) console::message_text(text);
    if (r.ok) console::delay(1500);
}

// How one packet file's run ended: the exit code, and from the glance what to say over
// it when it is drawn again (the file could not be opened).
struct file_end {
    int code = 0;
    key_result said;
};

// One packet file's run: looked up, opened, shown with every key of the list until Q,
// and compacted at the end as Q does.
file_end show_file(runstate& rs, const std::string& typed, std::optional<int> netnum, after_file then)
{
    rs.file = file_part{};
    rs.view = view_part{};
    rs.run.done = false;
    const bool from_glance = then == after_file::glance;
    rs.run.from_glance = from_glance;
    // From the glance the lookup's lines would be typed over its screen.
    packet_path pp = packet_name(typed, netnum, from_glance ? say_fn(quiet) : say_fn(), rs.run.bbsdir);
    // Another network has another node list, read when needed.
    if (std::int16_t(pp.lookup.netnum) != rs.run.netnum) rs.run.nodes.reset();
    // Alt-M and Alt-C look their names up in the network this lookup took.
    rs.run.netnum = std::int16_t(pp.lookup.netnum);
    rs.file.filename = pp.name;
    rs.file.hostname = pp.host;
    rs.file.board = pp.lookup.board;
    rs.run.netdir = pp.lookup.netdir;
    const network_found network = network_of(pp);
    rs.run.network_name = network.name;
    rs.run.local_node = network.node;

    std::string link;
    if (!open_packet_file_to_show(rs.file.handle, rs.file.hostname, link, rs.file.read_only)) {
        int e = errno;
        if (from_glance) {
            // Said in a box over the glance, which stays.
            if (!link.empty()) return {1, boxed(refused_link_text(link))};
            return {1, failure_boxes("Unable to open " + rs.file.filename, e)};
        }
        console::message("Error: Unable to open %s\n", console::message_name(rs.file.filename).c_str());
        if (!link.empty()) console::message("%s\n", console::message_name(refused_link_text(link)).c_str());
        else showerrno(e);
        console::full_screen_end();
        return {1, {}};
    }

    int code = 0;
    try {
        recovery_end recovered = finish_interrupted_work(rs);
        if (!from_glance) say_before_first_page(recovered);
        if (!recovered.ok) {
            // From the glance it is said over the glance, which stays.
            if (from_glance) return {1, std::move(recovered.said)};
            console::full_screen_end();
            return {1, {}};
        }
        try {
            show_first_page(rs);
            browse(rs, from_glance ? std::move(recovered.said) : key_result{});
        } catch (const console::quit_request&) {
            // Q or Ctrl-C while the window was too small: the end of the run as after Q.
        }
        code = shutdown(rs, lock_wait::box, then);
    } catch (const console::terminal_hangup&) {
        // The terminal went away: the run ends as Q ends it, compaction included.
        console::full_screen_end();
        code = shutdown(rs, lock_wait::line, then);
    }
    return {code, {}};
}

// The board at a glance (a board was found): Enter shows a file as the command line
// would have named it, Q there comes back; Q on the glance ends the run.
int glance_of_board(runstate& rs, const packet_args& pa)
{
    glance_state g;
    g.networks = board_networks(netnum_asked(pa), find_board(pa.bbsdir), quiet);
    int code = 0;
    try {
        glance_main(g, [&rs, &code](const board_network& n, const glance_row& r) {
            file_end e = show_file(rs, r.name, n.number, after_file::glance);
            code = e.code;
            // The terminal went away while the file was shown: the run ends.
            return glance_opened{console::hangup_signal() == 0, std::move(e.said)};
        });
    } catch (const console::quit_request&) {
        // Q or Ctrl-C on the glance while the window was too small: the end, as after Q.
    } catch (const console::terminal_hangup&) {
        // The terminal went away on the glance: nothing is open, the run ends (below).
    }
    if (console::hangup_signal() != 0) return code;  // nothing is drawn for a terminal that is gone
    console::textattr(7);
    console::clrscr();
    console::full_screen_end();
    console::message("\n\n\n%s\n\n\n", getversion().c_str());
    return code;
}

}  // namespace

int kapsul_main(int argc, char** argv)
{
    runstate rs;

    std::string prog = argc > 0 && argv[0] ? argv[0] : "kapsul";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // The shell's completion: the words after it are a command line being typed.
    if (!args.empty() && args.front() == "--complete") return complete_main({args.begin() + 1, args.end()});
    if (const std::string* bad = unknown_option(args)) return usage_error(prog, "kapsul: unknown option " + *bad);
    if (const packet_args pa = parse_packet_args(args); pa.bbsdir_missing)
        return usage_error(prog, "kapsul: --bbsdir needs a directory");
    else if (!pa.netnum_unfit.empty()) return refuse_line(netnum_unfit_line(pa));
    // A board's directory that is named but is none: refused before anything is opened,
    // as a wrong command line (--bbsdir) or a wrong environment (WWIV_DIR).
    else if (const board_place b = find_board(pa.bbsdir); !b.refused.empty() && info_request(args) == info::none)
        return refuse_line(b.refused, b.by == board_named::env ? 1 : 2);

    // Batch output is for scripts: no banner, no full screen.
    if (is_batch(argc, argv)) return batch_main(argc, argv);

    switch (info_request(args)) {
    case info::help: console::message_text(usage_text(prog)); return 0;
    case info::version: console::message("%s\n", getversion().c_str()); return 0;
    case info::none: break;
    }

    console::defer_hangup();
    console::video_init();
    console::message("\n%s\n\n", getversion().c_str());
    console::delay(100);

    packet_args pa = parse_packet_args(args);
    // Without a file name and without a board there is nothing to show but the usage.
    if (!pa.has_name && board_networks(netnum_asked(pa), find_board(pa.bbsdir), quiet).empty()) {
        console::message_text(usage_text(prog));
        return 1;
    }
    rs.run.bbsdir = pa.bbsdir;
    int code = 0;
    try {
        code = pa.has_name ? show_file(rs, pa.typed, netnum_asked(pa), after_file::exit).code : glance_of_board(rs, pa);
    } catch (const out_of_memory_end&) {
        // A key ran out of memory (F5's recovery of the next file, Alt-X): the program ends
        // here, also from a file opened on the glance, the files as they were and no
        // compaction at the end, as start-up's recovery would end it.
        console::full_screen_end();
        console::message_text(out_of_memory_text);
        return 1;
    }
    // Also a hangup during the compaction at the end, which holds signals back.
    if (int sig = console::hangup_signal()) console::end_by_signal(sig);
    return code;
}
