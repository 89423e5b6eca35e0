#include "kapsul/startup.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <vector>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "kapsul/batch.h"
#include "kapsul/browse.h"
#include "kapsul/compact.h"
#include "kapsul/globals.h"
#include "kapsul/listline.h"
#include "kapsul/pktname.h"

std::string usage_text(const std::string& prog)
{
    return "Usage: " + prog + " filename [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "\n"
           "       " + prog + " --list [.x] filename     lists every packet on standard output\n" +
           "       " + prog + " --compact [.x] filename  removes the packets marked deleted\n";
}

int usage_error(const std::string& prog, const std::string& why)
{
    std::fflush(stdout);
    std::string text = why.empty() ? "" : why + "\n";
    text += usage_text(prog);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
}

namespace {

// Every argument beginning with "--" must be one of these: a mistyped option is never
// taken for a file name.
bool known_option(const std::string& arg)
{
    return arg == "--help" || arg == "--version" || arg == "--list" || arg == "--compact";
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

// Opens the packet file for reading and writing (never creating it) and takes an
// exclusive advisory lock, so a second KAPSUL or a batch compaction cannot rewrite the
// file under this run. A lock held elsewhere fails like a sharing violation.
bool open_packet_file(file& f, const std::string& hostname)
{
    if (!f.open_regular(hostname, O_RDWR)) return false;
    if (::flock(f.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        int e = errno;
        f.close();
        errno = e;
        return false;
    }
    return true;
}

void shutdown(runstate& rs)
{
    console::textattr(7);
    console::clrscr();
    // Leave the full screen first so the closing lines stay on the operator's terminal.
    console::full_screen_end();
    console::message("\n\n\n%s\n", getversion().c_str());
    if (deleted != 0) {
        console::message("Deleting %d marked items...\n", int(deleted));
        // Compaction runs while this run still holds the file and its lock, so nothing
        // else can open it between the end of the run and the replacement.
        deletethem(rs.filename, rs.hostname);
    }
    rs.handle.close();
    console::message("\n\n");
}

}  // namespace

int kapsul_main(int argc, char** argv)
{
    runstate rs;
    lbox = std::make_unique<listbox>(3, 4, 78, 23);
    deleted = 0;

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
    bookmark = 0;
    netname.assign(1, ' ');  // not = " ": GCC 12 warns falsely (-Wrestrict) on that assignment
    my_net_num = 0;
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
        console::message("Error: Unable to open %s\n", rs.filename.c_str());
        showerrno(e);
        console::full_screen_end();
        return 1;
    }

    show_first_page(rs);
    browse(rs);

    shutdown(rs);
    return 0;
}
