// Batch mode with the real binary: what --list prints and --compact leaves on disk, and
// the exit codes of both, failures included.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/synth.h"
#include "packet/listline.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"

namespace {

using testsupport::run_kapsul;
using testsupport::run_options;
using testsupport::run_result;

// The list lines a correct reader gives for the bytes, found by walking them here.
std::string expected_list(const std::string& bytes, std::uint16_t local, bool utf8 = true,
                          board_kind board = board_kind::none)
{
    std::string out;
    std::size_t pos = 0;
    long num = 0;
    // Reads the headers on its own, apart from the reader under test. A packet whose end lies past
    // the data still gets its line, since the loop ends only once pos reaches or passes the end of
    // the bytes.
    while (pos < bytes.size()) {
        // Zeroed for each packet, so a header cut short is decoded with zeros in its missing part:
        // ten bytes of 0x01 at the end of the file give a line made from those ten and zeros after
        // them. The program has to list the same.
        std::uint8_t raw[header_size] = {};
        std::size_t got = std::min(header_size, bytes.size() - pos);
        std::copy_n(bytes.begin() + std::ptrdiff_t(pos), got, raw);
        net_header_rec h = decode_header(raw);
        std::string line = listline(++num, h, local, board);
        // listline gives code page 437 bytes; a UTF-8 locale gets them converted, the C locale
        // gets them as they are.
        out += (utf8 ? console::cp437_to_utf8(line) : line) + "\n";
        pos += std::size_t(packet_size(h));
    }
    return out;
}

// Four packets that the tests count on: a plain one, a flagged one with no body, one sent to a
// list of systems and, last, one marked deleted. Tests that append to them rely on the count of
// four and on the single deleted packet, so a change here shifts the numbers they expect.
std::vector<fixture::packet> sample_packets()
{
    std::vector<fixture::packet> ps;
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows:
    // written in one piece, \x031 would be the single character 0x31 and the control byte would be
    // lost.
    ps.push_back(fixture::email(1, 10, 2, 20,
                                "hello\x03"
                                "1 there"));
    ps.push_back(fixture::email(3, 0, 4, 30, "", 0xFF00 + 15));  // flagged: the 0xFE mark
    // Addressed to system 0, with the real destinations in the list. The list lies between header
    // and body, so a reader that leaves it out of the packet's size loses the start of the next
    // packet.
    auto listed = fixture::email(5, 11, 6, 0, std::string(300, 'b'), 3);
    listed.list = {20, 30, 40};
    ps.push_back(listed);
    ps.push_back(fixture::email(7, 12, 8, 40, "gone", deleted_marker));
    return ps;
}

// The fixture object is made anew for each test, so each gets a directory of its own and can count
// what is left in it.
class batch_test : public ::testing::Test {
protected:
    fixture::tempdir dir{"kapsul-batch"};
    run_options in_dir() const
    {
        run_options o;
        // The program starts inside the test's directory, so bare names such as mail are looked up
        // there and not where the test binary was started.
        o.cwd = dir.path();
        return o;
    }
    std::string path(const std::string& name) const { return dir / name; }
};

TEST_F(batch_test, list_prints_every_packet_numbered_and_exits_0)
{
    const std::string bytes = fixture::bytes(sample_packets());
    fixture::write_file(path("MAIL.NET"), bytes);

    // Typed as mail, on disk as MAIL.NET: the name is upper-cased and gets its extension before it
    // is opened.
    run_result r = run_kapsul({"--list", "mail"}, in_dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected_list(bytes, 0));
    // One line spelled out, so the numbering and the UTF-8 flag mark are seen as such.
    std::istringstream lines(r.out);
    std::string line;
    // Read twice to pass over the first packet's line; the second packet is the one with the flag.
    std::getline(lines, line);
    std::getline(lines, line);
    // The type 0xFF00 + 15 shows as 15 with the flag apart, as the mark after the parentheses:
    // byte 0xFE of code page 437, which is U+25A0 in UTF-8.
    EXPECT_EQ(line, "  2     3@    0 to    4@   30  SSM             (15/0)\u25A0          0 LOCAL");
    // The lookup's lines go to standard error, never into the list.
    EXPECT_NE(r.err.find("CONFIG.DAT not found."), std::string::npos) << r.err;
}

TEST_F(batch_test, list_keeps_code_page_437_outside_a_utf8_locale)
{
    const std::string bytes = fixture::bytes(sample_packets());
    fixture::write_file(path("MAIL.NET"), bytes);
    run_options o = in_dir();
    o.env = {{"LC_ALL", "C"}};
    // The option comes after the file name here; either order has to work.
    run_result r = run_kapsul({"MAIL.NET", "--list"}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected_list(bytes, 0, false));
    // The byte 0xFE never occurs in valid UTF-8, so finding it proves that the line was not
    // converted.
    EXPECT_NE(r.out.find('\xFE'), std::string::npos);
}

TEST_F(batch_test, list_of_an_empty_file_prints_nothing_and_exits_0)
{
    fixture::write_file(path("EMPTY.NET"), "");
    run_result r = run_kapsul({"--list", "empty.net"}, in_dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(batch_test, list_of_a_broken_file_lists_what_it_can_and_exits_3)
{
    const std::string good = fixture::bytes(sample_packets());
    // The header must claim 1000 bytes while the body holds the five of "short", so the fixture is
    // told to keep the length as set. The header itself is whole, and the break shows only when
    // the body's end is compared with the file's.
    auto claims_too_much = fixture::email(9, 9, 9, 9, "short");
    claims_too_much.h.length = 1000;
    claims_too_much.keep_lengths = true;
    struct broken_case {
        const char* what;
        std::string bytes;
        std::string where;  // the packet and offset the message must name
    };
    // The sample holds four packets, so a bad one put after them is number 5 and starts at
    // good.size(). The 23 zero bytes are too few for even one header, which puts the break at the
    // very start of the file.
    const std::vector<broken_case> cases = {
        {"header cut short", good + std::string(10, '\x01'), "packet 5 at offset " + std::to_string(good.size())},
        {"body past the end", good + fixture::bytes(claims_too_much),
         "packet 5 at offset " + std::to_string(good.size())},
        {"first header cut short", std::string(23, '\0'), "packet 1 at offset 0"},
    };
    for (const auto& c : cases) {
        fixture::write_file(path("BAD.NET"), c.bytes);
        run_result r = run_kapsul({"--list", "bad"}, in_dir());
        EXPECT_EQ(r.code, 3) << c.what;
        // The broken packet is listed as well, from whatever there is of its header; the exit code
        // and the message tell that the list is not complete.
        EXPECT_EQ(r.out, expected_list(c.bytes, 0)) << c.what;
        EXPECT_NE(r.err.find("Error: the structure of BAD.NET breaks at " + c.where), std::string::npos)
            << c.what << "\n"
            << r.err;
    }
}

TEST_F(batch_test, list_onto_a_full_device_exits_1_and_says_why)
{
    fixture::write_file(path("MAIL.NET"), fixture::bytes(sample_packets()));
    const std::string err = path("err.txt");
    // Standard output has to be the device itself here, not something the helper collects, so the
    // child sets up its own descriptors. Standard error goes to a file that can be read once the
    // child has ended.
    const int code = testsupport::in_child([&] {
        int out = ::open("/dev/full", O_WRONLY);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 stands for a setup step that failed, so it cannot be mistaken for the exit code 1
        // that the test expects from the program.
        if (out < 0 || e < 0 || ::dup2(out, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.path().c_str()) != 0) return 126;
        testsupport::exec_kapsul({"--list", "mail"});
    });
    EXPECT_EQ(code, 1);
    const std::string said = fixture::read_whole(err);
    // Every write to /dev/full fails with ENOSPC. The number is taken from the system's headers,
    // so the text expected matches the platform the test is built on.
    EXPECT_NE(said.find("Error: cannot write the list to standard output\nError " + std::to_string(ENOSPC)),
              std::string::npos)
        << said;
}

TEST_F(batch_test, list_of_a_missing_file_exits_1_with_the_open_error)
{
    run_result r = run_kapsul({"--list", "nothere"}, in_dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: Unable to open NOTHERE.NET\n"), std::string::npos) << r.err;
}

TEST_F(batch_test, list_uses_the_network_lookup_and_its_local_mark)
{
    std::filesystem::create_directories(path("data"));
    std::filesystem::create_directories(path("net1"));
    fixture::write_file(path("CONFIG.DAT"), fixture::config_dat("DATA\\"));
    fixture::write_file(path("data/networks.dat"),
                        fixture::networks_dat({{"Zero", "NET0\\", 1, 0}, {"Big Net", "NET1\\", 10, 0}}));
    const std::string bytes = fixture::bytes(sample_packets());
    fixture::write_file(path("net1/mail.net"), bytes);

    run_options o = in_dir();
    // The environment names network 0 and the command line .1: the command line has to win, or the
    // file would be sought in NET0.
    o.env = {{"WWIV_NET", "0"}};
    run_result r = run_kapsul({"--list", ".1", "mail"}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    // Network 1 gives this system the number 10, the system the first sample packet comes from, so
    // the list must be made with 10 as the local system and not with the 0 of a run without
    // networks.
    EXPECT_EQ(r.out, expected_list(bytes, 10));
    EXPECT_NE(r.out.find("LOCAL"), std::string::npos);
    EXPECT_NE(r.err.find("Network 1: Big Net (NET1\\)"), std::string::npos) << r.err;
}

// Many small packets and bodies larger than any read buffer: every header is found and
// numbered, whether it lies inside the buffer, across its end or far past it.
TEST_F(batch_test, list_finds_every_header_across_buffer_boundaries)
{
    struct synth_case {
        const char* what;
        fixture::synth_options opt;
    };
    fixture::synth_options small;
    small.count = 70000;  // more than one batch of headers
    small.body_min = 0;
    small.body_max = 60;
    small.list_share = 0.2;
    small.seed = 7;
    fixture::synth_options big;
    big.count = 40;
    big.body_min = 0;
    big.body_max = 700000;
    big.seed = 8;
    for (const auto& c : {synth_case{"small", small}, synth_case{"big", big}}) {
        auto made = fixture::synth_file(path("SYN.NET"), c.opt);
        // Stops the test at once: without the file made for this case, the run would list nothing
        // or the packets of the case before.
        ASSERT_TRUE(made.ok) << made.error;
        run_result r = run_kapsul({"--list", "syn"}, in_dir());
        EXPECT_EQ(r.code, 0) << c.what << r.err;
        // Compared inside EXPECT_TRUE so that a failure prints the case's name and not two lists
        // of up to 70000 lines.
        EXPECT_TRUE(r.out == expected_list(fixture::read_whole(path("SYN.NET")), 0)) << c.what;
    }
}

using fixture::kept_bytes;

TEST_F(batch_test, compact_removes_the_marked_packets_and_exits_0)
{
    auto ps = sample_packets();
    // A deleted packet with a large body in front of one that is kept: the kept packet has to come
    // out whole although a gap of more than 70000 bytes closes before it.
    ps.push_back(fixture::email(9, 1, 9, 2, std::string(70000, 'z'), deleted_marker));
    ps.push_back(fixture::email(11, 1, 12, 2, std::string(8193, 'y')));
    // Without a WWIV 5 board, WWIV 5's mark is a flagged type like any other: kept.
    ps.push_back(fixture::email(13, 1, 14, 2, "not deleted here", wwiv5_deleted_marker));
    fixture::write_packets(path("MAIL.NET"), ps);

    run_result r = run_kapsul({"--compact", "mail"}, in_dir());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), kept_bytes(ps));
    // Four sample packets and three more make 7. Two go, the sample's last and the one with the
    // 70000-byte body; the packet with WWIV 5's mark counts among those kept.
    EXPECT_EQ(r.out, "MAIL.NET: 7 packets, 2 removed\n");
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "progress drawn where no terminal is";
    // One entry in the directory means that MAIL.NET is alone there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a scratch file was left behind";
}

TEST_F(batch_test, compact_shows_progress_on_a_terminal_and_blanks_it)
{
    auto ps = sample_packets();
    fixture::write_packets(path("MAIL.NET"), ps);
    run_options o = in_dir();
    o.stderr_on_a_terminal = true;
    run_result r = run_kapsul({"--compact", "mail"}, o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), kept_bytes(ps));
    // The first packet's line, four blanks in and bright, then the line blanked at the end.
    const std::string raw = fixture::bytes(ps[0]);
    // The first packet begins at byte 0 of its own bytes, so its header can be decoded straight
    // from the start of them.
    const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(raw.data()));
    const std::string text = "    " + listline(1, h, 0);
    const std::string first = "\r\x1b[1;37m" + console::cp437_to_utf8(text) + "\x1b[0m";
    std::size_t at = r.err.find(first);
    EXPECT_NE(at, std::string::npos) << r.err;
    // The blanks are counted on the code page 437 text, where one byte is one column. The UTF-8
    // form can be longer than what stands on the screen. Searching from the end finds the last
    // blanking, the one that must come after all progress.
    std::size_t blank = r.err.rfind("\r" + std::string(text.size(), ' ') + "\r");
    EXPECT_NE(blank, std::string::npos) << r.err;
    // When the first line was not found, that has been reported above, and this check passes so as
    // not to report it twice.
    EXPECT_TRUE(at == std::string::npos || blank > at);
}

TEST_F(batch_test, compact_with_nothing_marked_keeps_every_byte)
{
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, "one"), fixture::email(5, 6, 7, 8, "two")};
    fixture::write_packets(path("MAIL.NET"), ps);
    run_result r = run_kapsul({"--compact", "mail"}, in_dir());
    EXPECT_EQ(r.code, 0) << r.err;
    // With no packet to remove, the result must equal the input byte for byte, and the run still
    // counts as a success.
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), fixture::bytes(ps));
}

TEST_F(batch_test, compact_of_a_file_in_use_exits_1_and_touches_nothing)
{
    const std::string bytes = fixture::bytes(sample_packets());
    fixture::write_file(path("MAIL.NET"), bytes);
    // Plays the other KAPSUL: the lock is held by the test while the program runs.
    // open_packet_file turns the refused lock into EDEADLOCK, which is the name the message must
    // show.
    fixture::run_lock other(path("MAIL.NET"));
    // Without the lock the program would compact the file, and the checks below would fail for a
    // reason that has nothing to do with sharing.
    ASSERT_TRUE(other.held());

    run_result r = run_kapsul({"--compact", "mail"}, in_dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: Unable to open MAIL.NET"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("EDEADLOCK (File sharing violation)"), std::string::npos) << r.err;
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), bytes);
}

TEST_F(batch_test, compact_that_fails_to_write_leaves_the_file_untouched)
{
    auto ps = sample_packets();
    // Twenty bodies of 5000 bytes that are all kept make 100000 bytes, far more than the 16384
    // allowed below, so writing must fail partway and not at the first byte.
    for (int i = 0; i < 20; ++i) ps.push_back(fixture::email(1, 2, 3, 4, std::string(5000, 'q')));
    const std::string bytes = fixture::bytes(ps);
    fixture::write_file(path("MAIL.NET"), bytes);

    run_options o = in_dir();
    // The limit holds for the program that is started, not for the test, which has written the
    // longer MAIL.NET already.
    o.file_size_limit = 16 * 1024;  // the new file cannot grow past this
    run_result r = run_kapsul({"--compact", "mail"}, o);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // Nothing on standard output: the line with the counts stands for a finished compaction, and a
    // script reading it must not see one here.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: unable to "), std::string::npos) << r.err;
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "a scratch file was left behind";
}

TEST_F(batch_test, compact_of_a_missing_file_exits_1)
{
    run_result r = run_kapsul({"--compact", "nothere"}, in_dir());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: Unable to open NOTHERE.NET"), std::string::npos) << r.err;
}

// Command lines that cannot be run: the reason and the usage on standard error, exit
// code 2, and no file looked up, opened or changed.
TEST_F(batch_test, wrong_command_lines_exit_2_with_the_usage)
{
    const std::string packets = fixture::bytes(sample_packets());
    fixture::write_file(path("MAIL.NET"), packets);
    struct tcase {
        std::vector<std::string> args;
        std::string why;
    };
    // Option names are matched with their case, so --Help is unknown. An unknown option is
    // reported even where --list has its file name already. In the row with .2, that is the
    // network and a lone dot does not count as a file name, which leaves none.
    const tcase cases[] = {
        {{"--foo"}, "kapsul: unknown option --foo\n"},
        {{"mail", "--Help"}, "kapsul: unknown option --Help\n"},
        {{"--list", "mail", "--frob"}, "kapsul: unknown option --frob\n"},
        {{"--"}, "kapsul: unknown option --\n"},
        {{"--list", "mail", "other"}, "kapsul: --list takes exactly one file name\n"},
        {{"--compact", "mail", ".1", "mail"}, "kapsul: --compact takes exactly one file name\n"},
        {{"--list"}, "kapsul: --list takes exactly one file name\n"},
        {{".2", "--compact", "."}, "kapsul: --compact takes exactly one file name\n"},
        {{"--list", "--compact", "mail"}, "kapsul: --list and --compact cannot be combined\n"},
        {{"--discard-journal", "mail", "other"}, "kapsul: --discard-journal takes exactly one file name\n"},
        {{"--compact", "--discard-journal", "mail"}, "kapsul: --compact and --discard-journal cannot be combined\n"},
        {{"--summary", "mail"}, "kapsul: --summary takes no file name: it shows every packet file of the network\n"},
        {{"--summary", "--list", "mail"}, "kapsul: --summary and --list cannot be combined\n"},
        {{"--summary", "--wait", "1"}, "kapsul: --wait goes with an operation that changes the file\n"},
        // One dash is an option too, unless a file has that name.
        {{"-x"}, "kapsul: unknown option -x\n"},
        {{"--list", "-q", "mail"}, "kapsul: unknown option -q\n"},
        {{"-"}, "kapsul: unknown option -\n"},
        {{"mail", "-H"}, "kapsul: unknown option -H\n"},
    };
    // Spelled out to pin the start of the help text. KAPSUL_BIN is a string literal with the path
    // the program is started by, so it joins the literals beside it.
    const std::string usage = std::string("Usage: ") + KAPSUL_BIN + " [--bbsdir DIR] [.x] filename\n" +
                              "       " KAPSUL_BIN " [--bbsdir DIR] [.x]\n\n" +
                              "Filename is a .NET file, .x is the number of the network if nonzero\n"
                              "You may give a full path for 'filename'.\n"
                              "Without a filename: the board at a glance, the packet files of the network (of\n"
                              "every network without .x) kept up to date as the board writes them; Enter\n"
                              "opens one, Q or Esc comes back. --summary prints the same lines for scripts.\n"
                              "\n"
                              "       " KAPSUL_BIN " --list [--bbsdir DIR] [.x] filename\n"
                              "           lists every packet on standard output\n"
                              "       " KAPSUL_BIN " --compact [--bbsdir DIR] [.x] filename\n"
                              "           removes the packets marked deleted\n"
                              "       " KAPSUL_BIN " --discard-journal [--bbsdir DIR] [.x] filename\n"
                              "           removes a refused compaction journal; the file stays as it is\n";
    const run_result help = run_kapsul({"--help"}, in_dir());
    // Compares the start only, as the help may go on after these lines. It ends the test on a
    // mismatch because each case below uses the whole help text as what it expects.
    ASSERT_EQ(help.out.substr(0, usage.size()), usage);
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        run_result r = run_kapsul(c.args, in_dir());
        EXPECT_EQ(r.code, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        // Standard error must be the reason and then the help text exactly, so a line from the
        // network lookup would fail the comparison too.
        EXPECT_EQ(r.err, c.why + help.out) << what;
        EXPECT_TRUE(fixture::read_whole(path("MAIL.NET")) == packets) << what;
        EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"MAIL.NET"}) << what;
    }
}

// -h is --help; a name beginning with one "-" is a file when one has that name.
TEST_F(batch_test, dash_h_is_help_and_a_dash_name_that_exists_is_a_file)
{
    const run_result help = run_kapsul({"--help"}, in_dir());
    const run_result h = run_kapsul({"-h"}, in_dir());
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.err, "");

    fixture::write_packets(path("-x.net"), sample_packets());
    // The bare name counts as a file because it exists, where -x without such a file is refused as
    // an unknown option. With ./ in front it does not begin with a dash at all.
    for (const char* name : {"-x.net", "./-x.net"}) {
        const run_result r = run_kapsul({"--list", name}, in_dir());
        EXPECT_EQ(r.code, 0) << name << r.err;
        EXPECT_EQ(r.out, expected_list(fixture::bytes(sample_packets()), 0)) << name;
    }
    // A path is no option even when nothing is there, so this is a failed open with exit code 1
    // and not a wrong command line with 2.
    const run_result missing = run_kapsul({"--list", "./-y.net"}, in_dir());
    EXPECT_EQ(missing.code, 1) << missing.err;
    // A Linux path is tried as typed, never upper-cased.
    EXPECT_NE(missing.err.find("Error: Unable to open ./-y.net\n"), std::string::npos) << missing.err;
}

// A network number that does not fit is refused with one line, before any lookup or file.
TEST_F(batch_test, a_network_number_that_does_not_fit_is_refused)
{
    fixture::write_file(path("MAIL.NET"), fixture::bytes(sample_packets()));
    struct unfit_case {
        std::vector<std::string> args;
        const char* wwiv_net;
        std::string line;
    };
    // Cut to 16 bits, 65537 would become 1 and quietly open another network's file, so the number
    // must be checked before it is narrowed. 99999999999 does not fit 32 bits either. The rows
    // without --list or --compact show that the full screen is refused in the same way.
    const unfit_case cases[] = {
        {{"--list", ".65537", "mail"}, nullptr, "kapsul: .65537 is not a network number (0 to 32767)\n"},
        {{"--compact", "mail"}, "99999999999", "kapsul: WWIV_NET=99999999999 is not a network number (0 to 32767)\n"},
        {{"mail", ".65537"}, nullptr, "kapsul: .65537 is not a network number (0 to 32767)\n"},
        {{"mail"}, "99999999999", "kapsul: WWIV_NET=99999999999 is not a network number (0 to 32767)\n"},
    };
    for (const auto& c : cases) {
        run_options o = in_dir();
        if (c.wwiv_net) o.env.emplace_back("WWIV_NET", c.wwiv_net);
        const run_result r = run_kapsul(c.args, o);
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is this one line: the usage does not follow, unlike after
        // the other wrong command lines.
        EXPECT_EQ(r.err, c.line);
    }
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"MAIL.NET"});
}

// A WWIV 5 board: config.json, data/networks.json, lower-case files, one name without
// ".NET", an absolute network directory and a relative one without a separator.
TEST_F(batch_test, list_and_compact_open_the_right_file_on_a_wwiv5_board)
{
    fixture::lay_wwiv5_demo_board(dir.path());
    std::filesystem::create_directories(path("elsewhere"));
    const std::string full = path("elsewhere/x.net");
    fixture::write_packets(full, {fixture::email(5, 6, 7, 1, "far away")});
    // Network 0's directory depends on where the temporary directory lies, so its line is built
    // from what the fixture laid down. Network 1's is relative and can be written out.
    const std::string net0 = "Network 0: " + fixture::wwiv5_demo_networks(dir.path())[0].name + " (" +
                             fixture::wwiv5_demo_networks(dir.path())[0].dir + ")\n";
    const std::string net1 = "Network 1: Demonet (nets/demonet)\n";
    struct board_case {
        std::vector<std::string> args;
        const char* wwiv_net;
        std::string file;    // the file it must open
        std::string name;    // the name compaction reports: as on disk
        std::uint16_t node;  // this system in the network
        std::string lookup;
    };
    // The network chosen gives the node number, not the place of the file: s12.net lies in
    // Demonet's directory, but opened by its path with network 0 it is listed with node 7. The
    // file in elsewhere gets node 1 from .1. Where .1 and WWIV_NET disagree, .1 wins.
    const std::vector<board_case> cases = {
        {{"local"}, "1", "nets/demonet/local.net", "nets/demonet/local.net", 1, net1},
        {{".1", "DEAD"}, "0", "nets/demonet/dead.net", "nets/demonet/dead.net", 1, net1},
        {{".1", "p1.001"}, "0", "nets/demonet/p1.001", "nets/demonet/p1.001", 1, net1},
        {{full, ".1"}, "0", "elsewhere/x.net", full, 1, net1},
        {{"./nets/demonet/s12.net"}, "0", "nets/demonet/s12.net", "./nets/demonet/s12.net", 7, net0},
        // A relative path with a slash, as a shell completes it: opened where it says.
        {{"nets/demonet/s12.net"}, "0", "nets/demonet/s12.net", "nets/demonet/s12.net", 7, net0},
    };
    for (const auto& c : cases) {
        run_options o = in_dir();
        o.env = {{"WWIV_NET", c.wwiv_net}};
        std::vector<std::string> list = {"--list"};
        list.insert(list.end(), c.args.begin(), c.args.end());
        run_result r = run_kapsul(list, o);
        EXPECT_EQ(r.code, 0) << c.file << "\n" << r.err;
        EXPECT_EQ(r.err, c.lookup) << c.file;
        // What to expect is read from the disk in each round, because two rows open s12.net and
        // the later one finds what the earlier one's compaction left.
        EXPECT_EQ(r.out, expected_list(fixture::read_whole(path(c.file)), c.node, true, board_kind::wwiv5)) << c.file;

        // WWIV 5's deleted mark goes with KAPSUL's own.
        auto ps = sample_packets();
        ps.push_back(fixture::email(9, 1, 9, 2, "deleted by WWIV", wwiv5_deleted_marker));
        fixture::write_packets(path(c.file), ps);
        std::vector<std::string> compact = {"--compact"};
        compact.insert(compact.end(), c.args.begin(), c.args.end());
        r = run_kapsul(compact, o);
        EXPECT_EQ(r.code, 0) << c.file << "\n" << r.err;
        EXPECT_EQ(r.err, c.lookup) << c.file;
        // The four sample packets and the one added make 5. Both marks count on this board, so 2
        // go; without a WWIV 5 board the second would stay.
        EXPECT_EQ(r.out, c.name + ": 5 packets, 2 removed\n") << c.file;
        EXPECT_EQ(fixture::read_whole(path(c.file)), kept_bytes(ps, board_kind::wwiv5)) << c.file;
    }
}

// Names and directories from board files reach the terminal without their controls.
TEST_F(batch_test, board_texts_are_printed_without_their_control_characters)
{
    // Line ends and the bell too: a name must not start a line of its own.
    fixture::lay_board(dir.path(), "DATA\\", {{"\x1b]0;pw\a\r\nX", "N\x1b[2J\r\\", 1, 0}});
    // Sent raw to a terminal, ESC ]0; up to the bell would set the window title and ESC [2J would
    // clear the screen, so a board's files could change what the sysop sees.
    struct locale_case {
        const char* lc_all;
        std::string esc, bel, cr, lf;  // what the controls become
    };
    // In UTF-8 the controls become the pictures code page 437 has for them, such as the left arrow
    // for ESC; in the C locale each becomes one question mark.
    for (const locale_case& l :
         {locale_case{"C.UTF-8", "\u2190", "\u2022", "\u266A", "\u25D9"}, locale_case{"C", "?", "?", "?", "?"}}) {
        // Written again in each round: the first compaction removes the marked packet, and a
        // second one on the same file would report 3 packets and 0 removed. The directory on disk
        // does have the control characters in its name, so they may be replaced in what is printed
        // but not in the path that is opened.
        fixture::write_packets(path("N\x1b[2J\r/MAIL.NET"), sample_packets());
        run_options o = in_dir();
        o.env = {{"LC_ALL", l.lc_all}};
        run_result r = run_kapsul({"--compact", "mail"}, o);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err,
                  "Network 0: " + l.esc + "]0;pw" + l.bel + l.cr + l.lf + "X (N" + l.esc + "[2J" + l.cr + "\\)\n")
            << l.lc_all;
        EXPECT_EQ(r.out, "N" + l.esc + "[2J" + l.cr + "\\MAIL.NET: 4 packets, 1 removed\n") << l.lc_all;
        // The error for a failed open prints the directory by another way than the lookup and the
        // result line do, so it is checked as well.
        r = run_kapsul({"--list", "nothere"}, o);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("Error: Unable to open N" + l.esc + "[2J" + l.cr + "\\NOTHERE.NET\n"), std::string::npos)
            << r.err;
    }
}

}  // namespace
