#include "kapsul/startup.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "kapsul/batch.h"
#include "kapsul/browse.h"
#include "kapsul/batchargs.h"
#include "kapsul/compact.h"
#include "kapsul/globals.h"
#include "kapsul/listline.h"
#include "kapsul/pktname.h"
#include "kapsul/sharing.h"
#include "kapsul/usage.h"

namespace {

// Every argument beginning with "--" must be one of these: a mistyped option is never
// taken for a file name.
bool known_option(const std::string& arg)
{
    return arg == "--help" || arg == "--version" || is_batch_option(arg);
}

const std::string* unknown_option(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a.rfind("--", 0) == 0 && !known_option(a)) return &a;
    return nullptr;
}

// --help and --version answer at once, before the banner; the first one given counts.
enum class info { none, help, version };

info info_request(const std::vector<std::string>& args)
{
    for (const auto& a : args) {
        if (a == "--help") return info::help;
        if (a == "--version") return info::version;
    }
    return info::none;
}

// Compacts under the board lock, through the descriptor wherever the file now lies;
// returns the exit code.
int compact_at_end(runstate& rs, const board_lock& lock)
{
    if (!lock.held()) {
        if (lock.error() == ECANCELED)
            console::message("The marked packets stay in %s: it is in use by another program.\n",
                             console::message_name(rs.filename).c_str());
        else
            console::message("Error: unable to lock %s\nError %s\n", console::message_name(rs.filename).c_str(),
                             errno_text(lock.error()).c_str());
        return 1;
    }
    console::message("Deleting %d marked items...\n", int(deleted));
    return deletethem(rs.filename, rs.handle.fd()) ? 0 : 1;
}

// The board lock for the compaction is taken while the full screen is still up, so its
// waiting box and Esc work; the compaction itself runs after the full screen is gone.
int shutdown(runstate& rs)
{
    std::unique_ptr<board_lock> lock;
    file_place place = file_place::same;
    if (deleted != 0) {
        place = where_is(rs.handle, rs.hostname);
        if (place != file_place::gone) {
            lock = std::make_unique<board_lock>(rs.handle.fd(), rs.filename, lock_wait::box);
            place = where_is(rs.handle, rs.hostname);  // the board may have moved it meanwhile
        }
    }
    console::textattr(7);
    console::clrscr();
    // Leave the full screen first so the closing lines stay on the operator's terminal.
    console::full_screen_end();
    console::message("\n\n\n%s\n", getversion().c_str());
    int code = 0;
    if (deleted != 0) {
        if (place != file_place::same) console::message("%s\n", moved_text(console::message_name(rs.filename)).c_str());
        // A file that is gone has nothing left to compact.
        if (place != file_place::gone) code = compact_at_end(rs, *lock);
    }
    lock.reset();  // before the descriptor it locks is closed
    rs.handle.close();
    console::message("\n\n");
    return code;
}

// A compaction that a crash interrupted is finished before the first page is read: a
// half-moved file is never shown. False when it cannot be (reported).
bool finish_interrupted_compaction(runstate& rs)
{
    if (!compaction_pending(rs.handle.fd())) return true;
    recovery_result r;
    {
        board_lock lock(rs.handle.fd(), rs.filename, lock_wait::box);
        // What follows goes where start-up's own lines went, also when the waiting box has
        // brought the full screen up; the first page brings it back.
        if (console::full_screen_up()) console::full_screen_end();
        if (!lock.held()) {
            console::message("The interrupted compaction of %s waits: the file is in use by another program.\n",
                             console::message_name(rs.filename).c_str());
            return false;
        }
        r = recover_compaction(rs.filename, rs.handle.fd());
    }
    if (r.what == recovery::failed) return false;
    // Time to read the line, with the file let go: the board's writers need not wait for it.
    if (r.what != recovery::none) console::delay(1500);
    return true;
}

}  // namespace

int kapsul_main(int argc, char** argv)
{
    runstate rs;
    start_globals();

    std::string prog = argc > 0 && argv[0] ? argv[0] : "kapsul";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (const std::string* bad = unknown_option(args)) return usage_error(prog, "kapsul: unknown option " + *bad);

    // Batch output is for scripts: no banner, no full screen.
    if (is_batch(argc, argv)) return batch_main(argc, argv);

    switch (info_request(args)) {
    case info::help:
        console::message_text(usage_text(prog));
        return 0;
    case info::version:
        console::message("%s\n", getversion().c_str());
        return 0;
    case info::none:
        break;
    }

    console::video_init();
    console::message("\n%s\n\n", getversion().c_str());
    console::delay(100);

    packet_args pa = parse_packet_args(args);
    if (!pa.has_name) {
        console::message_text(usage_text(prog));
        return 1;
    }
    rs.netnum = pa.netnum;
    rs.chunkoffsets.clear();

    packet_path pp = packet_name(pa.typed, rs.netnum);
    rs.filename = pp.name;
    rs.hostname = pp.host;

    if (!open_packet_file(rs.handle, rs.hostname)) {
        int e = errno;
        console::message("Error: Unable to open %s\n", console::message_name(rs.filename).c_str());
        showerrno(e);
        console::full_screen_end();
        return 1;
    }

    if (!finish_interrupted_compaction(rs)) {
        console::full_screen_end();
        return 1;
    }

    show_first_page(rs);
    browse(rs);

    return shutdown(rs);
}
