// mkpkt: writes packet files and board directories for tests, the demo and benchmarks.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/synth.h"

namespace {

// Goes to standard output for --help, and to standard error with exit code 2 when the command line
// is wrong. It is printed with fputs or through %s, not as a format, so a percent sign in it would
// do no harm.
const char* usage =
    "Usage: mkpkt COMMAND ...\n"
    "\n"
    "  mkpkt text DESC OUT   write the packet file OUT from the description in DESC\n"
    "                        (\"-\" reads standard input); one packet a line, e.g.\n"
    "                          from=1@2 to=3@4 type=2 minor=0 method=0 list=5,6 body=\"Hi \\x031there\\0\"\n"
    "                        fields: from to type minor method daten list body repeat\n"
    "                        (the body that many times) list_len length (the last two\n"
    "                        written as given)\n"
    "  mkpkt board DIR       lay the demo board out in DIR: CONFIG.DAT, DATA\\NETWORKS.DAT,\n"
    "                        the networks' directories and their packet files\n"
    "  mkpkt board5 DIR      the same for the WWIV 5 demo board: config.json, config.dat,\n"
    "                        data/networks.json, data/networks.dat, lower-case packet files\n"
    "  mkpkt glance DIR [4]  lay the glance board out in DIR: a network whose directory\n"
    "                        holds a packet file of every kind, bbsdata.net and contact.net\n"
    "                        (WWIV 5; with 4, the 4.x layout)\n"
    "  mkpkt gen OUT [options]  write a large synthetic packet file OUT:\n"
    "                        --count N         packets (default 1000)\n"
    "                        --body MIN-MAX    body length range in bytes (default 24-100)\n"
    "                        --deleted SHARE   share marked deleted, 0 to 1 (default 0)\n"
    "                        --lists SHARE     share sent to a destination list (default 0)\n"
    "                        --seed S          (default 1)\n"
    "                        --first-marked    the first packet marked deleted as well\n"
    "                        --sparse          bodies left as holes in the file\n"
    "                        prints: packets, marked, bytes, bytes of unmarked packets\n"
    "  mkpkt append OUT [options]  append packets to OUT as the board's software does\n"
    "                        (blocking flock, seek to the end, one write a packet):\n"
    "                        --count N         packets, 0 = until SIGTERM or SIGINT (default 0)\n"
    "                        --pause-us U      pause between packets (default 1000)\n"
    "                        --seed S          run number in the bodies (default 1)\n"
    "                        prints the packets appended and the longest append in\n"
    "                        seconds when it ends\n"
    "  mkpkt --help          this text\n";

// Reads and parses the whole description before anything is written, so a mistake in it ends with
// code 1 and OUT is left as it was.
int cmd_text(const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string text;
    if (args[0] == "-") {
        // The stream buffer iterators take every byte as it is. Reading with >> would drop the
        // line ends that separate the packets.
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        text = fixture::read_whole(args[0]);
    }
    auto d = fixture::parse_description(text);
    if (!d.ok) {
        std::fprintf(stderr, "mkpkt: %s: %s\n", args[0].c_str(), d.error.c_str());
        return 1;
    }
    fixture::write_packets(args[1], d.packets);
    return 0;
}

int cmd_board(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    fixture::lay_demo_board(args[0]);
    return 0;
}

int cmd_board5(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    fixture::lay_wwiv5_demo_board(args[0]);
    return 0;
}

// The optional second argument can only be \"4\". Its absence is what is passed on as the flag for
// the WWIV 5 layout, so \"glance DIR 4\" passes false.
int cmd_glance(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "4")) {
        std::fputs(usage, stderr);
        return 2;
    }
    fixture::lay_glance_board(args[0], args.size() == 1);
    return 0;
}

// The whole text as a number, or false.
bool to_number(const std::string& s, unsigned long long& v)
{
    // strtoull would accept leading blanks and a sign, and would turn \"-1\" into a huge number,
    // so the first character must be a digit. Text after the digits, as in \"12x\", fails the
    // check at the end, but v has been set by then: use it only when the result is true.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    char* end = nullptr;
    v = std::strtoull(s.c_str(), &end, 10);
    return *end == '\0';
}

// Accepts 0 to 1, both included. strtod leaves end at the start of an empty text, where *end is
// already 0, so emptiness has to be tested separately. \"nan\" parses but fails both comparisons.
bool to_share(const std::string& s, double& v)
{
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && v >= 0 && v <= 1;
}

// Switches without a value and the output name go straight on to the next argument. Options with a
// value fall through to the shared check at the bottom of the loop, which also steps over the
// value. A second name without a dash matches no branch and is refused.
int cmd_gen(const std::vector<std::string>& args)
{
    fixture::synth_options o;
    o.count = 1000;
    o.body_min = 24;
    o.body_max = 100;
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool has_value = i + 1 < args.size();
        // Empty when the option is the last argument. The number and share parsers refuse an empty
        // text, and has_value is tested again below.
        const std::string v = has_value ? args[i + 1] : "";
        unsigned long long n = 0, m = 0;
        bool ok = true;
        if (a == "--first-marked") {
            o.first_deleted = true;
            continue;
        }
        if (a == "--sparse") {
            o.sparse = true;
            continue;
        } else if (a == "--count") {
            ok = to_number(v, n);
            o.count = n;
        } else if (a == "--seed") {
            ok = to_number(v, n);
            o.seed = n;
        } else if (a == "--deleted") {
            ok = to_share(v, o.deleted_share);
        } else if (a == "--lists") {
            ok = to_share(v, o.list_share);
        } else if (a == "--body") {
            // \"24-100\" splits at the first dash into n = 24 and m = 100. Both ends must be
            // numbers in rising order, and the upper limit keeps them within the 32 bits they are
            // stored in.
            auto dash = v.find('-');
            ok = dash != std::string::npos && to_number(v.substr(0, dash), n) && to_number(v.substr(dash + 1), m) &&
                 n <= m && m <= 0xFFFFFFFFull;
            o.body_min = std::uint32_t(n);
            o.body_max = std::uint32_t(m);
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
            continue;
        } else {
            ok = false;
        }
        // The branches above store their value before it is known to be good. That does no harm,
        // since a bad one returns here before o is used.
        if (!ok || !has_value) {
            std::fprintf(stderr, "mkpkt gen: bad option '%s %s'\n\n%s", a.c_str(), v.c_str(), usage);
            return 2;
        }
        // Skips the value just used, so that it is not read as the next option.
        ++i;
    }
    if (out.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    fixture::synth_result r = fixture::synth_file(out, o);
    if (!r.ok) {
        std::fprintf(stderr, "mkpkt gen: %s\n", r.error.c_str());
        return 1;
    }
    // Four numbers on one line for scripts to read, in the order the usage text gives. The casts
    // make the arguments match %llu whatever integer types the result uses.
    std::printf("%llu %llu %llu %llu\n", (unsigned long long)r.packets, (unsigned long long)r.deleted,
                (unsigned long long)r.bytes, (unsigned long long)r.kept_bytes);
    return 0;
}

// The one thing the signal handler shares with the append loop. This type can be written from a
// handler without the loop seeing a half-made value.
volatile std::sig_atomic_t stop_appending = 0;

// Just sets the flag. The loop looks at it between packets and then ends in the normal way, so the
// totals are still printed.
void on_stop(int) { stop_appending = 1; }

// Appends packets one at a time until count is reached or a signal arrives; a count of 0 means no
// limit. The result is 2 for a wrong command line, 1 when an append failed and 0 otherwise, a stop
// by signal included.
int cmd_append(const std::vector<std::string>& args)
{
    unsigned long long count = 0, pause_us = 1000, seed = 1;
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::string v = i + 1 < args.size() ? args[i + 1] : "";
        // Points at the variable the option sets, or is null when the argument is no option. An
        // option with a bad value keeps a non-null target, so it goes to the error branch and is
        // not taken for the file name.
        unsigned long long* target = a == "--count"      ? &count
                                     : a == "--pause-us" ? &pause_us
                                     : a == "--seed"     ? &seed
                                                         : nullptr;
        if (target && to_number(v, *target)) {
            ++i;
        } else if (!target && out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            std::fprintf(stderr, "mkpkt append: bad option '%s %s'\n\n%s", a.c_str(), v.c_str(), usage);
            return 2;
        }
    }
    if (out.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The braces zero the flags, so SA_RESTART is off and a signal cuts a long pause short instead
    // of waiting for it to run out.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    unsigned long long n = 0;
    double longest = 0;
    int code = 0;
    while (!stop_appending && (count == 0 || n < count)) {
        // Packets are numbered from 1, and with the same seed a run builds its packets from the
        // same pairs of seed and number. A negative time means the append failed, with the reason
        // in errno.
        const double took = fixture::board_append(out, fixture::bytes(fixture::appended_packet(seed, n + 1)));
        if (took < 0) {
            std::fprintf(stderr, "mkpkt append: %s: %s\n", out.c_str(), std::strerror(errno));
            code = 1;
            break;
        }
        // Counted after the append has succeeded, so the total leaves out a packet that failed.
        ++n;
        longest = std::max(longest, took);
        if (pause_us != 0) ::usleep(useconds_t(pause_us));
    }
    // Printed after a failure too, so the caller learns how many packets went in before it.
    std::printf("%llu %.3f\n", n, longest);
    return code;
}

// Ties a subcommand's name to its function. The function gets the arguments after the name and
// returns the exit code of the program.
struct command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// Further subcommands go here, each a function of its own.
const command commands[] = {
    {"text", cmd_text},     {"board", cmd_board}, {"board5", cmd_board5},
    {"glance", cmd_glance}, {"gen", cmd_gen},     {"append", cmd_append},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    // Leaves out the program and the subcommand, so args[0] is the first argument of the
    // subcommand itself.
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& c : commands) {
        if (name != c.name) continue;
        // The subcommands do not catch anything themselves. A standard exception from the work
        // below them ends here as one line on standard error and exit code 1.
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkpkt: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "mkpkt: unknown command '%s'\n\n%s", name.c_str(), usage);
    return 2;
}
