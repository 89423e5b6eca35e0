// Start-up and shutdown through kapsul_main on the headless terminal: what reaches
// standard output, the exit codes, and which file the run opens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/startup.h"
#include "app/usage.h"
#include "console/console.h"
#include "console/headless.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "store/compact.h"
#include "support/exec_kapsul.h"
#include "support/screen_text.h"

namespace {

// The tests compare standard output byte for byte, so the newlines here count: the leading one
// belongs to the banner, and the three before the closing line separate it from what a run printed
// earlier.
const std::string banner = "\nKAPSUL 1.0\n\n";
const std::string closing = "\n\n\nKAPSUL 1.0\n";

// Only the opening of the usage text, with the second line's indent written for the word "Usage:".
// The tests match it as a prefix, and the help test compares the full text with usage_text.
std::string usage_lines(const std::string& prog)
{
    return "Usage: " + prog + " [--bbsdir DIR] [.x] filename\n" + "       " + prog + " [--bbsdir DIR] [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "Without a filename: the board at a glance, the packet files of the network (of\n"
           "every network without .x) kept up to date as the board writes them; Enter\n"
           "opens one, Q or Esc comes back. --summary prints the same lines for scripts.\n";
}

// Keeps every screen the program waited on a key with, or looked for one at (dialogs
// restore what they covered, so the end shows nothing of them).
class snapshot_terminal : public console::headless_terminal {
public:
    // The screen is kept before the base class takes the next scripted key, so the snapshot shows
    // what the user would have been looking at when choosing that key.
    int read_key() override
    {
        keep();
        return headless_terminal::read_key();
    }
    // A timed wait is also a moment when a screen is visible; without this override, pages shown
    // while the program polls for keys would be lost from the snapshots.
    int read_key_within(int ms) override
    {
        keep();
        return headless_terminal::read_key_within(ms);
    }
    // Snapshots are appended in order and never cleared, so finding a text here proves that it was
    // on some screen, not on which one.
    std::string seen;

private:
    // The newline at the end keeps the last row of one snapshot from running into the first row of
    // the next, where a search could match text that no screen held.
    void keep() { seen += testsupport::screen_text(1, 1, 80, console::shown_rows) + "\n"; }
};

struct run_result {
    // Neither 0 nor 1, the two codes the tests expect, so a result that was never filled in cannot
    // pass for a finished run.
    int code = -1;
    std::string out;
    std::string screens;  // every screen shown at a key wait
};

// Runs the whole program in this process: it scripts the keys, puts the snapshot terminal in
// place, builds an argument vector as main would get it and captures standard output around
// kapsul_main. A test without keys expects the run to end before it needs one.
run_result run(const std::vector<std::string>& args, const std::vector<int>& keys = {})
{
    // Declared before the snapshot terminal, so it is destroyed after it and its own terminal is
    // still there to be put back at the end.
    console::headless_scope hs;
    snapshot_terminal term;
    term.keys(keys);
    console::set_terminal(&term);
    std::vector<std::string> words = {"/opt/bin/kapsul"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must not grow or change once this
    // loop has begun. The closing null matches the argv[argc] a real main receives, and the count
    // passed on leaves it out.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    run_result r;
    fixture::stdout_capture cap;
    r.code = kapsul_main(int(words.size()), argv.data());
    r.out = cap.text();
    r.screens = term.seen;
    // The snapshot terminal is a local that dies on return; the console must point back at the
    // scope's terminal before that, or it would keep a dangling pointer.
    console::set_terminal(&hs.term);
    return r;
}

// When s is shorter than the prefix, compare sees fewer characters and reports a difference, so a
// short output gives false and does not throw.
bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

TEST(startup, without_a_file_name_prints_the_usage_and_exits_1)
{
    fixture::tempdir t;
    fixture::cwd_scope cd(t.path());
    // No argument, a network alone, and a network followed by a lone dot: none of them gives a
    // file name, so each must end in the usage text.
    for (auto args : std::vector<std::vector<std::string>>{{}, {".2"}, {".2", "."}}) {
        auto r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(starts_with(r.out, banner + usage_lines("/opt/bin/kapsul"))) << r.out;
        EXPECT_EQ(r.out.find("CONFIG.DAT"), std::string::npos) << "nothing is looked up";
    }
}

TEST(startup, help_and_version_answer_without_the_banner)
{
    auto help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(starts_with(help.out, usage_lines("/opt/bin/kapsul"))) << help.out;
    EXPECT_NE(help.out.find("--list"), std::string::npos);
    EXPECT_NE(help.out.find("--compact"), std::string::npos);
    // The prefix check above pins the wording itself; this one shows that nothing, neither banner
    // nor closing line, surrounds the text usage_text builds.
    EXPECT_EQ(help.out, usage_text("/opt/bin/kapsul"));

    auto version = run({"mail", "--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "KAPSUL 1.0\n");
}

const std::string no_such_file = "Error ENOENT (No such file or dir)\n";

// A board of six networks, NETn\ each, without packet files: the open fails and its
// line shows the name the rules formed.
class startup_names : public ::testing::Test {
protected:
    // Network n is named Netn and lives in NETn\, so the number chosen by a run can be read from
    // both the network line and the path in the error.
    void SetUp() override
    {
        std::vector<fixture::network> nets;
        for (int n = 0; n < 6; ++n) nets.push_back({"Net" + std::to_string(n), "NET" + std::to_string(n) + "\\", 0, 0});
        fixture::lay_board(t.path(), "DATA\\", nets);
    }
    // The order of these two members matters: cd is initialised from t's path, and being declared
    // later it is destroyed before the directory is.
    fixture::tempdir t;
    fixture::cwd_scope cd{t.path()};
};

TEST_F(startup_names, the_last_of_each_kind_of_argument_counts)
{
    // The last file name and the last network number win: "mail .2 .5" opens NET5\MAIL.NET, and "a
    // b" opens B.NET. A number on the command line beats WWIV_NET, so "3" with .1 gives network 1.
    // Values that are not numbers, "junk" and ".x", end up at network 0.
    struct {
        const char* wwiv_net;
        std::vector<std::string> args;
        int net;
        std::string name;
    } cases[] = {
        {nullptr, {".2", "mail"}, 2, "NET2\\MAIL.NET"}, {nullptr, {"mail", ".2"}, 2, "NET2\\MAIL.NET"},
        {nullptr, {"a", "b"}, 0, "NET0\\B.NET"},        {nullptr, {"mail", ".2", ".5"}, 5, "NET5\\MAIL.NET"},
        {"3", {"mail"}, 3, "NET3\\MAIL.NET"},           {"3", {"mail", ".1"}, 1, "NET1\\MAIL.NET"},
        {"junk", {"mail"}, 0, "NET0\\MAIL.NET"},        {nullptr, {"mail", ".x"}, 0, "NET0\\MAIL.NET"},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so one row's setting of the variable does not reach the next.
        fixture::env_scope env("WWIV_NET", c.wwiv_net);
        auto r = run(c.args);
        std::string net = std::to_string(c.net);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, banner + "Network " + net + ": Net" + net + " (NET" + net + "\\)\n" +
                             "Error: Unable to open " + c.name + "\n" + no_such_file)
            << c.args.back();
    }
}

TEST_F(startup_names, the_name_is_upper_cased_and_gets_net_unless_it_holds_it)
{
    // With the board's files gone no network directory is put in front, and the error shows the
    // bare name the rules formed.
    std::filesystem::remove(t / "CONFIG.DAT");
    std::filesystem::remove_all(t / "DATA");
    // The test is whether .NET occurs anywhere in the upper-cased path, not whether the name ends
    // in it. "mail.txt" lacks it and becomes MAIL.TXT.NET, while "pkts.net\mail" has it in the
    // directory part and "a.netx" inside a longer extension, so both stay without an addition.
    struct {
        std::string typed, name;
    } cases[] = {
        {"mail", "MAIL.NET"},         {"mail.net", "MAIL.NET"},
        {"mail.txt", "MAIL.TXT.NET"}, {"pkts.net\\mail", "PKTS.NET\\MAIL"},
        {"a.netx", "A.NETX"},
    };
    for (const auto& c : cases) {
        auto r = run({c.typed});
        EXPECT_EQ(r.code, 1);
        std::string tail = "Error: Unable to open " + c.name + "\n" + no_such_file;
        // Stops the test when the output is shorter than the tail; the unsigned subtraction below
        // would otherwise wrap and substr would throw.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    }
}

// Before the full screen is up the error-number dialog is a plain line after the open's.
TEST_F(startup_names, an_open_failure_names_the_file_and_the_error)
{
    // A directory cannot be opened for writing.
    std::filesystem::create_directories(t / "NET1/DIR.NET");
    auto r = run({"dir", ".1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner + "Network 1: Net1 (NET1\\)\n" + "Error: Unable to open NET1\\DIR.NET\n" + "Error " +
                         errno_text(EISDIR) + "\n");
}

TEST_F(startup_names, a_name_longer_than_the_system_allows_fails_to_open)
{
    // Well past the usual Linux limits of 255 bytes for a name and 4096 for a path. The message is
    // still expected to carry the name uncut.
    std::string name(5000, 'n');
    auto r = run({name, ".1"});
    EXPECT_EQ(r.code, 1);
    std::string upper(5000, 'N');
    EXPECT_NE(r.out.find("Error: Unable to open NET1\\" + upper + ".NET\nError " + errno_text(ENAMETOOLONG) + "\n"),
              std::string::npos);
}

TEST_F(startup_names, a_file_another_run_holds_is_a_sharing_violation)
{
    fixture::write_packets(t / "NET1/MAIL.NET", {fixture::email(1, 2, 3, 4, "x")});
    // The lock has to live until the run is over, and the check that it is held comes first:
    // without it the file would simply open and the run would look for a key.
    fixture::run_lock other(t / "NET1/MAIL.NET");
    ASSERT_TRUE(other.held());
    auto r = run({"mail", ".1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Error: Unable to open NET1\\MAIL.NET\nError EDEADLOCK (File sharing violation)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(startup_names, a_normal_run_ends_with_the_closing_line_and_leaves_the_file_alone)
{
    // Lower-case names on disk are found for the board's upper-case ones.
    std::filesystem::rename(t / "NET2", t / "net2");
    // The second body's literal is split after \x03 because a hex escape takes in every hex digit
    // that follows, and "1c" would become part of it.
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, "Hello\r\n"), fixture::email(5, 0, 6, 7,
                                                                                               "\x03"
                                                                                               "1colour\0",
                                                                                               3)};
    fixture::write_packets(t / "net2/mail.net", ps);
    std::string before = fixture::read_whole(t / "net2/mail.net");

    auto r = run({".2", "mail"}, {'q'});
    EXPECT_EQ(r.code, 0);
    // An exact match, so it also shows that the pages drawn on the terminal do not leak into
    // standard output.
    EXPECT_EQ(r.out, banner + "Network 2: Net2 (NET2\\)\n" + closing + "\n\n");
    EXPECT_EQ(fixture::read_whole(t / "net2/mail.net"), before);
    EXPECT_NE(r.screens.find("Net2"), std::string::npos) << "the network's name on the screen";
    // The first page was up when the run waited for its key.
    EXPECT_NE(r.screens.find("  1     1@    2 to    3@    4"), std::string::npos) << r.screens;
    EXPECT_NE(r.screens.find("  2     5@    0 to    6@    7"), std::string::npos) << r.screens;
}

TEST_F(startup_names, confirmed_deletions_are_compacted_at_the_end)
{
    // The down key between the two deletions is needed because a confirmed Del leaves the
    // highlight on the packet it marked. The third packet is untouched and must be the file's
    // whole content afterwards.
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, "first"), fixture::email(5, 6, 7, 8, "second"),
                                       fixture::email(9, 10, 11, 12, "third")};
    fixture::write_packets(t / "NET4/P.NET", ps);
    namespace k = console::key;
    // Delete the first two packets, each confirmed with y, then quit.
    auto r = run({"p", ".4"}, {k::del, 'y', k::down, k::del, 'y', 'q'});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(starts_with(r.out, banner + "Network 4: Net4 (NET4\\)\n" + closing +
                                       "Removing the packets marked deleted...\n" +
                                       "2 packets removed (2 marked in this run), 1 kept.\n"))
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_EQ(fixture::read_whole(t / "NET4/P.NET"), fixture::bytes(ps[2]));
}

// The closing line counts the packets a move marked as this run's, beside Del's.
TEST_F(startup_names, the_closing_line_counts_the_marks_of_a_move_as_this_runs)
{
    // One packet for each fate: the first is moved, the second kept, the third deleted, and the
    // fourth carries a mark from before the run. That gives 3 removed, 2 of them marked in this
    // run and 1 before it, and 1 kept.
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, "moved"), fixture::email(5, 6, 7, 8, "kept"),
                                       fixture::email(9, 10, 11, 12, "deleted"),
                                       fixture::email(13, 14, 15, 16, "old mark", 0xDEAD)};
    fixture::write_packets(t / "NET4/P.NET", ps);
    namespace k = console::key;
    auto r = run({"p", ".4"}, {' ', k::alt_m, 'h', 'o', 'l', 'd', '\r', ' ', k::down, k::down, k::del, 'y', 'q'});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Removing the packets marked deleted...\n"
                         "3 packets removed (2 marked in this run, 1 before it), 1 kept.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(fixture::read_whole(t / "NET4/P.NET"), fixture::bytes(ps[1]));
    // The copy equals the packet as first written, so the deletion mark a move leaves on the
    // original is not carried to HOLD.NET.
    EXPECT_EQ(fixture::read_whole(t / "NET4/HOLD.NET"), fixture::bytes(ps[0]));
}

// A compaction cut short by a crash (every file call failing from the middle on) is
// finished by the next run before its first page, which says so in one line.
TEST_F(startup_names, an_interrupted_compaction_is_finished_before_the_first_page)
{
    // The deleted packet comes first, so every one of the 40 kept packets has to move towards the
    // start of the file and the compaction has work throughout.
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, "gone", deleted_marker)};
    for (int i = 0; i < 40; ++i) ps.push_back(fixture::email(std::uint16_t(10 + i), 2, 3, 4, std::string(700, 'k')));
    const std::string path = t / "NET4/P.NET";
    // The limits are shared by the whole process; they are put back before the assertion below, so
    // a failure there cannot leave the small round to other tests.
    const move_limits saved = round_limits();
    round_limits().journal_round = 2000;  // many rounds through the journal
    // Writes the file afresh, compacts it with every file call from the nth on failing, and
    // returns how many calls were made. The count is read before the faults are cleared, and the
    // compaction's own result is ignored because failing is the point.
    auto crash_at = [&](int n) {
        fixture::write_packets(path, ps);
        faults::clear();
        faults::fail_all_from(n, EIO);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        fixture::stdout_capture quiet;
        compact_file("P.NET", fd, {});
        ::close(fd);
        const int calls = faults::calls_all();
        faults::clear();
        return calls;
    };
    // A rehearsal: the failing call number is far too high to be reached, so this compaction
    // completes and tells how many calls one takes. The second one then breaks off at half that
    // number.
    const int calls = crash_at(1 << 30);
    crash_at(calls / 2);
    round_limits() = saved;
    // The two entries are the packet file and the journal. Without a journal the next run would
    // have nothing to finish and the checks below would prove little.
    ASSERT_EQ(fixture::dir_entries(t / "NET4").size(), 2u) << "no journal left to finish";

    auto r = run({"p", ".4"}, {'q'});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("NET4\\P.NET: finished an interrupted compaction (" +
                         std::to_string(fixture::bytes(ps).size() - fixture::bytes(ps[0]).size()) + " bytes kept)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.screens.find("  1    10@    2 to    3@    4"), std::string::npos) << r.screens;
    ps.erase(ps.begin());
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
    EXPECT_EQ(fixture::dir_entries(t / "NET4"), std::vector<std::string>{"P.NET"});
}

// Under a file size limit below the file's length the compaction at the end fails before
// anything changes: exit code 1, the file as it was with its mark.
TEST_F(startup_names, a_compaction_at_the_end_that_fails_exits_1_with_the_file_as_it_was)
{
    std::vector<fixture::packet> ps = {fixture::email(1, 2, 3, 4, std::string(300, 'a')),
                                       fixture::email(5, 6, 7, 8, std::string(300, 'b'))};
    const std::string path = t / "NET4/P.NET", out = t / "out";
    fixture::write_packets(path, ps);
    // Changed only after the file was written: ps now describes the expected end state, in which
    // Del's mark is in the file but nothing has been removed.
    ps[0].h.main_type = deleted_marker;
    namespace k = console::key;
    // The limit holds for the whole process, and lowering the hard limit cannot be undone without
    // privilege, so it is set in a child. Two 300-byte bodies put the file above 400 bytes, while
    // the first packet's header lies below that, so the mark can still be written.
    const int code = testsupport::in_child([&] {
        rlimit lim{400, 400};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        auto r = run({"p", ".4"}, {k::del, 'y', 'q'});
        // Only the exit code comes back from the child, so the output travels through a file. That
        // file is under the same 400-byte limit, which the text must fit.
        fixture::write_file(out, r.out);
        return r.code;
    });
    EXPECT_EQ(code, 1);
    const std::string text = fixture::read_whole(out);
    EXPECT_NE(text.find("Removing the packets marked deleted...\nError: unable to write NET4\\P.NET\nError " +
                        errno_text(EFBIG)),
              std::string::npos)
        << text;
    // "Removing" does not contain "removed", so this rules out just the line that counts removed
    // packets.
    EXPECT_EQ(text.find("removed"), std::string::npos) << text;
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
}

TEST(startup, a_drive_letter_path_maps_to_its_directory)
{
    fixture::tempdir t;
    fixture::cwd_scope cd(t.path());
    std::filesystem::create_directories(t / "pkts");
    // Lower case on disk, while the run forms C:\PKTS\S1.NET: the drive is replaced by the
    // variable's directory and the rest is found regardless of case.
    fixture::write_packets(t / "pkts/s1.net", {fixture::email(1, 2, 3, 4, "x")});
    {
        fixture::env_scope drive("KAPSUL_DRIVE_C", t.path().c_str());
        auto r = run({"c:\\pkts\\s1"}, {'q'});
        EXPECT_EQ(r.code, 0) << r.out;
    }
    {
        // With no directory given for the drive, the same path fails to open although the file
        // exists, and no key is scripted because the run ends there.
        fixture::env_scope drive("KAPSUL_DRIVE_C", nullptr);
        auto r = run({"c:\\pkts\\s1"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.out.find("Error: Unable to open C:\\PKTS\\S1.NET\n"), std::string::npos) << r.out;
    }
}

}  // namespace
