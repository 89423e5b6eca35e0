// Batch mode on the packets a find term matches: --list --match, --delete, --move,
// --copy and --requeue with the bytes on disk, the exit codes and the order of what they
// say, and a move killed at random moments (in its compaction too) that never loses a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"

namespace {

using testsupport::run_kapsul;
using testsupport::run_options;
using testsupport::run_result;

// Packets 1-6 from i@10; those to node 9 are 2, 4 and 6; packet 5 is marked already.
std::vector<fixture::packet> mail()
{
    std::vector<fixture::packet> ps;
    // Odd numbers go to node 20 and even ones to node 9, so the term @9 finds three packets.
    // Packet 5 carries deleted_marker as its main type. That is why a run that deletes three
    // matches reports four removed: 2, 4 and 6 plus 5.
    for (std::uint16_t i = 1; i <= 6; ++i)
        ps.push_back(
            fixture::email(i, 10, 1, i % 2 == 0 ? 9 : 20, "body " + std::to_string(i), i == 5 ? deleted_marker : 2));
    return ps;
}

// The packet comes in by value, so marking it leaves the caller's own copy, such as an element of
// ps, as it was.
fixture::packet marked(fixture::packet p)
{
    p.h = with_deleted_mark(p.h, board_kind::none);
    return p;
}

// Polls every 20 ms for up to 10 seconds. The access check comes first because the child may not
// have created the file yet. Running out of time returns false instead of failing the test, so the
// caller can still release its lock and collect the child.
bool wait_file_has(const std::string& path, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (::access(path.c_str(), R_OK) == 0 && fixture::read_whole(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Googletest builds a new object for each TEST_F, so every test gets its own directory and a
// MAIL.NET freshly written from ps. The tests then compare files on disk with byte strings that
// packets() builds from the same ps, so ps must stay unchanged while a test runs.
class select_batch : public ::testing::Test {
protected:
    void SetUp() override { fixture::write_packets(path("MAIL.NET"), ps); }
    // Runs kapsul inside the temporary directory, so a bare name such as "mail" leads to this
    // test's MAIL.NET.
    run_options in_dir() const
    {
        run_options o;
        o.cwd = dir.path();
        return o;
    }
    std::string path(const std::string& name) const { return dir / name; }
    // The numbers in which count from 1, as kapsul's listing does, and are taken in the order
    // given. Repeats are allowed: {2, 4, 6, 2, 4, 6} gives the bytes of a file to which the same
    // three packets were appended twice.
    std::string packets(const std::vector<int>& which, const std::vector<int>& marks = {}) const
    {
        std::string out;
        for (int i : which) {
            const bool m = std::find(marks.begin(), marks.end(), i) != marks.end();
            out += fixture::bytes(m ? marked(ps[std::size_t(i - 1)]) : ps[std::size_t(i - 1)]);
        }
        return out;
    }

    fixture::tempdir dir{"kapsul-select"};
    std::vector<fixture::packet> ps = mail();
};

TEST_F(select_batch, list_match_prints_only_the_matching_lines_with_their_numbers)
{
    // The full listing serves as the reference. The filtered one must repeat its lines unchanged,
    // so a match keeps its number in the file and is not counted anew from 1.
    const run_result all = run_kapsul({"--list", "mail"}, in_dir());
    const run_result r = run_kapsul({"--list", "--match", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want;
    std::size_t at = 0;
    for (int line = 1; line <= 6; ++line) {
        // The end is one past the newline, so each cut line keeps its line break and the next one
        // starts right there. Line k of the listing is packet k, and the even lines are the
        // packets to node 9.
        const std::size_t end = all.out.find('\n', at) + 1;
        if (line % 2 == 0) want += all.out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(r.out, want);
    // The options come in the other order here, and the term is in capitals while the body reads
    // "body 3", so the match has to ignore case.
    const run_result body = run_kapsul({"--match", "BODY 3", "--list", "mail"}, in_dir());
    EXPECT_EQ(body.out.substr(0, 3), "  3");
    EXPECT_EQ(std::count(body.out.begin(), body.out.end(), '\n'), 1);
}

TEST_F(select_batch, delete_marks_every_match_and_compacts)
{
    const run_result r = run_kapsul({"--delete", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    // The two counts differ on purpose: three packets matched and were marked, but the compaction
    // also drops packet 5, which was marked before the run.
    EXPECT_NE(r.err.find("Deleted 3 packets"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 6 packets, 4 removed\n");
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 3}));
}

// On one terminal both streams interleave as the work went: each step's lines before the
// lock's waiting line, which comes while the board holds the file, and the result last.
TEST_F(select_batch, the_steps_speak_in_order_on_one_stream_around_a_wait_for_the_board)
{
    // The target has to exist already, so that the board has a file to lock in the copy case.
    fixture::write_file(path("OUT.NET"), "");
    // The lines about finding the board and its networks are taken from a real run and put in
    // front of each expected text. The check that they are not empty keeps that part of the
    // comparison from meaning nothing.
    const std::string lookup = run_kapsul({"--list", "mail"}, in_dir()).err;
    ASSERT_FALSE(lookup.empty());
    struct order_case {
        std::vector<std::string> args;
        const char* held;  // the file the board holds
        std::string said;  // all of standard output and error, in order
    };
    // A delete waits for its source and a copy for its target. In both, the waiting line must fall
    // between the lookup lines and the closing ones.
    const order_case cases[] = {
        {{"--delete", "@9", "mail"},
         "MAIL.NET",
         lookup + "Waiting for MAIL.NET, in use by another program...\nDeleted 3 packets\n"
                  "MAIL.NET: 6 packets, 4 removed\n"},
        {{"--copy", "@9", "mail", "out"},
         "OUT.NET",
         lookup + "DATA\\NETWORKS.DAT not found.  Assuming current directory for out.\n" +
             "Waiting for OUT.NET, in use by another program...\nCopied 3 packets to OUT.NET\n"},
    };
    const std::string both = path("both.txt");
    for (const order_case& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        // Each case starts from fresh files, since the delete case compacts MAIL.NET. The old
        // both.txt goes too: a "Waiting for" left in it by the case before would end the wait
        // below too soon.
        fixture::write_packets(path("MAIL.NET"), ps);
        fixture::write_file(path("OUT.NET"), "");
        ::unlink(both.c_str());
        // The lock is taken before the fork, so the child cannot reach the file first and run
        // through without waiting.
        fixture::board_flock board(path(c.held));
        ASSERT_TRUE(board.held()) << what;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Both streams are duplicates of one open file and share its offset, so their writes
            // land in the order they were made and neither overwrites the other. O_CLOEXEC applies
            // to the first descriptor only; dup2 clears it on 1 and 2, which must outlive the
            // exec. A failed setup leaves by _exit, so the child never runs the test program's own
            // cleanup.
            const int fd = ::open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
            testsupport::exec_kapsul(c.args);
        }
        ASSERT_GT(pid, 0);
        // The result is only kept here and checked after the release and the wait for the child.
        // An assertion that returned at this point would leave the child behind, unreaped.
        const bool waited = wait_file_has(both, "Waiting for");
        board.release();
        EXPECT_EQ(testsupport::wait_code(pid), 0) << what;
        EXPECT_TRUE(waited) << what;
        EXPECT_EQ(fixture::read_whole(both), c.said) << what;
    }
}

TEST_F(select_batch, move_appends_the_matches_in_order_and_marks_them_copy_only_appends)
{
    run_result r = run_kapsul({"--copy", "@9", "mail", "out"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Copied 3 packets to OUT.NET\n");
    // The matches go in file order and byte for byte, and the source must stay whole: a copy
    // neither marks nor compacts.
    EXPECT_EQ(fixture::read_whole(path("OUT.NET")), packets({2, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), fixture::bytes(ps));

    // A copy salvages a packet marked deleted: it goes as it is.
    r = run_kapsul({"--copy", "type 57005", "mail", "save"}, in_dir());
    // The term finds packet 5 alone, the one built with deleted_marker as its main type. With a
    // single packet the closing line says "1 packet", not "1 packets".
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Copied 1 packet to SAVE.NET\n");
    EXPECT_EQ(fixture::read_whole(path("SAVE.NET")), packets({5}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), fixture::bytes(ps));

    // Packet 5 is marked: left out of a move and said so. A move compacts after its marks,
    // as --delete does: its closing line on standard error, the compaction's the result.
    r = run_kapsul({"--move", "@9", "mail", "out"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Moved 3 packets to OUT.NET\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 6 packets, 4 removed\n");
    // The first three are from the copy above and the last three from this move, which appends to
    // the target and does not replace it.
    EXPECT_EQ(fixture::read_whole(path("OUT.NET")), packets({2, 4, 6, 2, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 3}));
    // Packets 1 and 3 are left, and both were sent from node 10, so this term takes everything.
    // The source must then be an empty file.
    r = run_kapsul({"--move", "@10", "mail", "out"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 2 packets, 2 removed\n");
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), "");
}

TEST_F(select_batch, requeue_writes_a_new_pending_file_beside_the_packet_file)
{
    // With the first name taken, the run has to go on to pkapsul2.net. The check of the old
    // contents further down shows that the taken file was neither overwritten nor appended to.
    fixture::write_file(path("pkapsul1.net"), "held by the tosser");
    const run_result r = run_kapsul({"--requeue", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Sent 3 packets as pkapsul2.net\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 6 packets, 4 removed\n");
    EXPECT_EQ(fixture::read_whole(path("pkapsul1.net")), "held by the tosser");
    EXPECT_EQ(fixture::read_whole(path("pkapsul2.net")), packets({2, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 3}));
}

TEST_F(select_batch, failures_exit_1_and_wrong_command_lines_2)
{
    struct tcase {
        std::vector<std::string> args;
        int code;
        std::string err;  // a part of standard error
    };
    // Code 1 is for a well-formed command that could not be carried out, code 2 for a command line
    // that makes no sense. In the second case "mail" and "MAIL.NET" are two spellings of one file,
    // which must not be moved into itself. A term of blanks counts as empty.
    const tcase cases[] = {
        {{"--delete", "@9", "nothere"}, 1, "Unable to open NOTHERE.NET"},
        {{"--move", "@9", "mail", "MAIL.NET"}, 1, "is the packet file itself"},
        {{"--delete"}, 2, "kapsul: --delete needs a find term"},
        {{"--move", "@9", "mail"}, 2, "kapsul: --move takes a file name and the file to send to"},
        {{"--copy", "@9", "mail", "a", "b"}, 2, "kapsul: --copy takes a file name and the file to send to"},
        {{"--requeue", "@9", "a", "b"}, 2, "kapsul: --requeue takes exactly one file name"},
        {{"--match", "@9", "mail"}, 2, "kapsul: --match goes with --list"},
        {{"--delete", "@9", "--move", "@8", "mail", "x"}, 2, "kapsul: give one find term"},
        {{"--delete", "@9", "--compact", "mail"}, 2, "kapsul: --delete and --compact cannot be combined"},
        {{"--delete", " ", "mail"}, 2, "kapsul: the find term is empty"},
    };
    const std::string before = fixture::read_whole(path("MAIL.NET"));
    for (const tcase& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        const run_result r = run_kapsul(c.args, in_dir());
        EXPECT_EQ(r.code, c.code) << what << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("Usage:"), std::string::npos) << what;
        }
        // The source is compared after every case, so a command that changed something before it
        // failed is caught under its own arguments.
        EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), before) << what;
    }
}

// What batch mode says, line by line: a name's control characters made harmless in the
// closing line, a failure said alone, the board's lines once for two names, a directory
// named as one, a name beyond ASCII found in any case.
TEST_F(select_batch, the_lines_say_what_happened_once_and_harmlessly)
{
    fixture::lay_board(dir.path(), "DATA\\", {{"Testnet", "NET1\\", 7, 0}});
    ::mkdir(path("HOLE.NET").c_str(), 0755);
    ::mkdir(path("adir").c_str(), 0755);
    // The literal is split because B and E are hexadecimal digits: written in one piece, the
    // escape \x9C would swallow them.
    fixture::write_packets(path("\xC3\x9C"
                                "BER.NET"),
                           {ps[0]});  // ÜBER.NET
    // Both streams are compared whole, so an extra or repeated line fails the case. An empty out
    // together with code 0 stands for a listing that is not spelled out.
    struct text_case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    const std::string net0 = "Network 0: Testnet (NET1\\)\n";
    const text_case cases[] = {
        {"control characters of a name",
         {"--copy", "@9", "./mail", "./e\x1b]0;pwned\a\rx.net"},
         0,
         "Copied 3 packets to ./e\xE2\x86\x90]0;pwned\xE2\x80\xA2\xE2\x99\xAAx.net\n",  // ←, •, ♪
         net0},
        {"a failed move says only the failure",
         {"--move", "@9", "./mail", "./hole"},
         1,
         "",
         net0 + "Error: unable to open ./HOLE.NET\nError EISDIR (Is a directory)\n"},
        {"the board's lines once for two names",
         {"--bbsdir", dir.path(), "--copy", "@9", "./mail", "./out"},
         0,
         "Copied 3 packets to ./out.net\n",
         "Board directory " + dir.path() + " (--bbsdir)\n" + net0},
        {"a directory is named as one",
         {"--list", "./adir"},
         1,
         "",
         net0 + "Error: Unable to open ./adir\nError EISDIR (Is a directory)\n"},
        {"a name beyond ASCII in any case",
         {"--list", "./\xC3\xBC"
                    "ber"},  // ./über
         0,
         "",
         net0},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = run_kapsul(c.args, in_dir());
        EXPECT_EQ(r.code, c.code);
        // For a listing only the start is checked: packet 1, its number padded to three columns
        // and followed by two blanks.
        if (c.out.empty() && c.code == 0) EXPECT_EQ(r.out.substr(0, 5), "  1  ") << r.out;
        else EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// Each packet's body names it; a cut packet at the end of a file (a move killed while it
// appended) counts as absent.
std::map<std::string, bool> packets_in(const std::string& bytes)
{
    std::map<std::string, bool> found;  // body -> marked deleted
    std::size_t pos = 0;
    // The loop needs a whole header before it decodes one, and the next check needs the whole
    // packet before its body is read. A file cut inside its third packet therefore yields two
    // entries and no read past the end.
    while (pos + header_size <= bytes.size()) {
        const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
        if (pos + packet_size(h) > bytes.size()) break;
        // The body follows the header and the destination list. It is the key of the map, so two
        // packets with the same body would count as one; callers need bodies that differ.
        found[bytes.substr(pos + header_size + list_bytes(h), h.length)] = is_deleted(h, board_kind::none);
        pos += std::size_t(packet_size(h));
    }
    return found;
}

TEST_F(select_batch, a_move_killed_at_any_moment_leaves_every_packet_in_the_source_or_the_target)
{
    // The number at the front makes each body unique, as packets_in requires. At 308 bytes or more
    // each, the bodies alone come to over 900,000 bytes.
    const auto many =
        fixture::numbered(3000, [](int i) { return "packet " + std::to_string(i) + std::string(300, '.'); });
    // A negative delay lets the move run to its end; any other is the time in microseconds before
    // SIGKILL. The child is not waited for until the last line, so a kill that comes after it
    // ended still meets its own pid and does nothing.
    auto run_once = [&](int delay_us) {
        // Each round afresh: what a killed round left for the next run (its record, the
        // hidden files, the marks on the files) goes with the files.
        for (const std::string& name : fixture::dir_entries(dir.path()))
            if (name.rfind(".kapsul-", 0) == 0) ::unlink(path(name).c_str());
        ::unlink(path("DEAD.NET").c_str());
        fixture::write_packets(path("DEAD.NET"), many);
        ::unlink(path("OUT.NET").c_str());
        const pid_t pid = testsupport::start_kapsul({"--move", "@10", "dead", "out"}, dir.path());
        if (delay_us >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            ::kill(pid, SIGKILL);
        }
        return testsupport::wait_code(pid);
    };
    // One full run measures the time on this machine. It includes writing the source file, so it
    // is somewhat longer than the move itself.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_once(-1), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(23);
    // Delays reach a fifth beyond the measured time: for a run of 50,000 us they lie between 0 and
    // 60,000. Kills can thus fall anywhere in the move, and some come too late.
    std::uniform_int_distribution<int> when(0, int(whole.count() * 12 / 10));
    int killed = 0;
    for (int round = 0; round < 25; ++round) {
        const int delay = when(rng);
        // wait_code reports a child ended by a signal as 128 plus the signal's number. A run that
        // finished before its kill is not counted, but its files are still checked.
        if (run_once(delay) == 128 + SIGKILL) ++killed;
        // A compaction killed halfway is finished by the next run, which removes the marks.
        ASSERT_EQ(run_kapsul({"--compact", "dead"}, in_dir()).code, 0) << "after " << delay << " us";
        const auto source = packets_in(fixture::read_whole(path("DEAD.NET")));
        // Killed before it created the target: everything is still in the source.
        const auto target =
            packets_in(std::filesystem::exists(path("OUT.NET")) ? fixture::read_whole(path("OUT.NET")) : "");
        // A packet may be in both files, when the kill came after it was appended but before it
        // was removed from the source. Only one missing from both is lost.
        for (const fixture::packet& p : many)
            EXPECT_TRUE(source.count(p.body) || target.count(p.body))
                << "lost after " << delay << " us: " << p.body.substr(0, 12);
        for (const auto& [body, is_marked] : source) EXPECT_FALSE(is_marked) << body.substr(0, 12);
    }
    // Without this check the test would pass even if no run had been interrupted.
    EXPECT_GT(killed, 0) << "every run ended before its kill";
}

}  // namespace

namespace {

// A WWIV 5 board whose network (node 7) has a node list: 5 reached, 9 without a route;
// 20 and 777 are missing from it. dead.net holds:
//   1 to 1@777             2 a post to the list 5, 777, 9    3 from 4@777 to 1@5
//   4 the list 777, 9, 777 5 to 2@777, marked by WWIV        6 to 3@20
//   7 the list 5, 9
struct readdress_board {
    // The directory is declared before file, because members are initialized in this order and
    // file is built from dir.
    fixture::tempdir dir{"kapsul-readdress"};
    std::string file = dir / "net1/dead.net";
    std::vector<fixture::packet> ps;

    readdress_board()
    {
        fixture::lay_wwiv5_board(dir.path(), "data", {{"Testnet", "net1", 7, 0}});
        fixture::write_file(dir / "net1/bbsdata.net",
                            fixture::bbsdata_net({{5, "Reached", 5}, {7, "This Board", 7}, {9, "No route", 65535}}));
        // Appends a packet numbered by its place, used both as the sender's user number and in the
        // body. One with a list gets main type 3, the others 2, which is what the term "type 3"
        // below relies on. Edits through ps.back() must directly follow the call they belong to.
        auto to = [&](std::uint16_t user, std::uint16_t sys, std::vector<std::uint16_t> list = {}) {
            fixture::packet p = fixture::email(std::uint16_t(ps.size() + 1), 10, user, sys,
                                               "body " + std::to_string(ps.size() + 1), list.empty() ? 2 : 3);
            p.list = std::move(list);
            ps.push_back(p);
        };
        to(1, 777);
        to(0, 0, {5, 777, 9});
        to(1, 5);
        // This packet has 777 only as its sender. The term @777 finds it, but there is no
        // destination to change, so it is the "1 unchanged" of the first case.
        ps.back().h.fromsys = 777;
        to(0, 0, {777, 9, 777});
        to(2, 777);
        ps.back().h.main_type = wwiv5_deleted_marker;
        to(3, 20);
        to(0, 0, {5, 9});
        fixture::write_packets(file, ps);
    }
    run_options in_dir() const
    {
        run_options o;
        o.cwd = dir.path();
        return o;
    }
};

// The file as a reader of its own sees it, compared with what each case expects: every
// header, every destination list and every body byte for byte.
TEST(readdress_batch, a_term_and_a_new_address_reach_the_headers_and_every_destination_list)
{
    // The packet number counts from 1. The user and the system are always written, so a packet
    // with a list states 0 and 0 again; an empty list means that the list stays as it was.
    struct change {
        int packet;
        std::uint16_t touser, tosys;
        std::vector<std::uint16_t> list;
    };
    struct readdress_case {
        std::vector<std::string> args;
        std::string closing;
        std::vector<change> changes;
    };
    // In the first case @777 finds packets 1 to 5: 1, 2 and 4 change, 3 has it only as sender, and
    // 5 is already deleted. A bare node keeps the user, so 1@777 becomes 1@1234. Within a list
    // only the entries that match are replaced: 5, 777, 9 becomes 5, 1234, 9. "unknown" covers 777
    // and 20, and "not routable" adds 9, which brings in packet 7. Entries that become equal are
    // not merged.
    const readdress_case cases[] = {
        {{"--readdress", "@777", "1234", "dead"},
         "Readdressed 3 packets; 1 unchanged; 1 left out: 1 already deleted\n",
         {{1, 1, 1234, {}}, {2, 0, 0, {5, 1234, 9}}, {4, 0, 0, {1234, 9, 1234}}}},
        {{"--readdress", "unknown", "2@5", "dead"},
         "Readdressed 4 packets; 1 left out: 1 already deleted\n",
         {{1, 2, 5, {}}, {2, 0, 0, {5, 5, 9}}, {4, 0, 0, {5, 9, 5}}, {6, 2, 5, {}}}},
        {{"--readdress", "not routable", "5", "dead"},
         "Readdressed 5 packets; 1 left out: 1 already deleted\n",
         {{1, 1, 5, {}}, {2, 0, 0, {5, 5, 5}}, {4, 0, 0, {5, 5, 5}}, {6, 3, 5, {}}, {7, 0, 0, {5, 5}}}},
        {{"--readdress", "type 3", "0@12", "dead"}, "Readdressed 0 packets; 3 unchanged\n", {}},
    };
    for (const readdress_case& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        readdress_board b;
        const run_result r = run_kapsul(c.args, b.in_dir());
        EXPECT_EQ(r.code, 0) << what << r.err;
        EXPECT_EQ(r.out, c.closing) << what << r.err;
        std::vector<fixture::packet> want = b.ps;
        for (const change& ch : c.changes) {
            fixture::packet& p = want[std::size_t(ch.packet - 1)];
            p.h.touser = ch.touser;
            p.h.tosys = ch.tosys;
            if (!ch.list.empty()) p.list = ch.list;
        }
        const std::string got = fixture::read_whole(b.file);
        // A new node number takes the place of the old one, so no packet grows or shrinks. The
        // size is compared first to tell a changed length from wrong contents.
        EXPECT_EQ(got.size(), fixture::bytes(b.ps).size()) << what << ": every packet keeps its length";
        EXPECT_EQ(got, fixture::bytes(want)) << what;
    }
}

TEST(readdress_batch, wrong_addresses_are_refused_and_nothing_changes)
{
    readdress_board b;
    const std::string before = fixture::read_whole(b.file);
    // In turn: no address, node 0, a user that is not a number, a node one above the largest
    // 16-bit value, and neither address nor file.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--readdress", "@777", "dead"},
             {"--readdress", "@777", "0", "dead"},
             {"--readdress", "@777", "x@5", "dead"},
             {"--readdress", "@777", "5@65536", "dead"},
             {"--readdress", "@777"},
         }) {
        const run_result r = run_kapsul(args, b.in_dir());
        EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
    EXPECT_EQ(fixture::read_whole(b.file), before);
}

// --wait gives up on a board that holds the file too long: one line, nothing changed,
// exit 1; a board that lets go in time is waited for.
TEST_F(select_batch, wait_gives_up_after_its_seconds_with_one_line_and_nothing_changed)
{
    const std::string lookup = run_kapsul({"--list", "mail"}, in_dir()).err;
    const std::string before = fixture::read_whole(path("MAIL.NET"));
    {
        fixture::board_flock board(path("MAIL.NET"));
        ASSERT_TRUE(board.held());
        for (const char* op : {"--delete", "--readdress", "--compact"}) {
            // Builds each command line in the order kapsul takes it: --compact has no term,
            // --delete has one, and --readdress has a term and then the new address 44.
            std::vector<std::string> args = {"--wait", "0.3", op};
            if (std::string(op) != "--compact") args.push_back("@9");
            if (std::string(op) == "--readdress") args.push_back("44");
            args.push_back("mail");
            const run_result r = run_kapsul(args, in_dir());
            EXPECT_EQ(r.code, 1) << op << r.err;
            // The whole of standard error is compared, so a "Waiting for" line before the error
            // would fail this too.
            EXPECT_EQ(r.err, lookup +
                                 "Error: MAIL.NET is in use by another program; gave up after 0.3 s (--wait), nothing "
                                 "was changed\n")
                << op;
            EXPECT_EQ(r.out, "") << op;
            EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), before) << op;
        }
    }
    // The target of a move, held: the same one line, neither file changed.
    {
        fixture::write_file(path("OUT.NET"), "");
        fixture::board_flock board(path("OUT.NET"));
        ASSERT_TRUE(board.held());
        const run_result r = run_kapsul({"--wait", "0.3", "--move", "@9", "mail", "out"}, in_dir());
        EXPECT_EQ(r.code, 1) << r.err;
        // After the lookups' lines, one line alone.
        const std::string line =
            "\nError: OUT.NET is in use by another program; gave up after 0.3 s (--wait), nothing was changed\n";
        // If the output were shorter than the line, the subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(r.err.size(), line.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - line.size()), line) << r.err;
        // The expected text starts with a newline, hence the 1. The first "Error" in the output
        // must be the one in this last line, so no other error came before it.
        EXPECT_EQ(r.err.find("Error"), r.err.size() - line.size() + 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), before);
        EXPECT_EQ(fixture::read_whole(path("OUT.NET")), "");
    }
    // Let go within the time: the delete goes ahead.
    auto board = std::make_unique<fixture::board_flock>(path("MAIL.NET"));
    // The main thread is busy inside run_kapsul, so a second one has to drop the lock, 400 ms in
    // and far within the 20 seconds allowed. It must be joined before it goes out of scope, or the
    // program would be terminated.
    std::thread let_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        board.reset();
    });
    const run_result r = run_kapsul({"--delete", "@9", "--wait", "20", "mail"}, in_dir());
    let_go.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 6 packets, 4 removed\n");
    EXPECT_EQ(r.err.find("Waiting for"), std::string::npos) << "no line while it waits: " << r.err;

    // The time must be a number, not negative and not above the limit, which 86401, one second
    // more than a day, exceeds. The option also needs its value and an operation that changes
    // files: with --list or a bare file name it is refused.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--wait", "x", "--compact", "mail"},
             {"--wait", "-1", "--compact", "mail"},
             {"--wait", "86401", "--compact", "mail"},
             {"--compact", "mail", "--wait"},
             {"--wait", "2", "--list", "mail"},
             {"--wait", "2", "mail"},
         }) {
        const run_result bad = run_kapsul(args, in_dir());
        EXPECT_EQ(bad.code, 2) << ::testing::PrintToString(args) << bad.err;
    }
}

}  // namespace
