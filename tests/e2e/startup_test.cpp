// Start-up and shutdown with the real binary: the plain message paths with standard
// output in a file, and whole runs in tmux (the demo among them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

// Runs KAPSUL with the arguments in cwd, without a terminal.
testsupport::run_result run_plain(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::vector<std::pair<std::string, std::string>>& env = {})
{
    testsupport::run_options o;
    o.cwd = cwd;
    o.env = env;
    return testsupport::run_kapsul(args, o);
}

// Precedes the normal output on standard output and begins with a line end. --help and --version
// print without it, so the help check below cuts banner.size() characters off the no-argument
// output before comparing.
const std::string banner = "\nKAPSUL 1.0\n\n";

TEST(startup_plain, usage_help_version_and_the_open_error)
{
    fixture::tempdir t;
    auto none = run_plain({}, t.path());
    EXPECT_EQ(none.code, 1);
    std::string usage = std::string("Usage: ") + KAPSUL_BIN + " [--bbsdir DIR] [.x] filename\n" +
                        "       " KAPSUL_BIN " [--bbsdir DIR] [.x]\n\n" +
                        "Filename is a .NET file, .x is the number of the network if nonzero\n"
                        "You may give a full path for 'filename'.\n"
                        "Without a filename: the board at a glance, the packet files of the network (of\n"
                        "every network without .x) kept up to date as the board writes them; Enter\n"
                        "opens one, Q or Esc comes back. --summary prints the same lines for scripts.\n";
    EXPECT_EQ(none.out.substr(0, banner.size() + usage.size()), banner + usage);

    auto dots = run_plain({".3"}, t.path());
    EXPECT_EQ(dots.code, 1);
    EXPECT_EQ(dots.out, none.out);

    auto help = run_plain({"--help"}, t.path());
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, none.out.substr(banner.size()));
    // Keys the F1 box does not show are told here.
    for (const char* k :
         {"Ctrl-Home", "Ctrl-PgUp", "Ctrl-End", "Ctrl-PgDn", "Alt-G", "Alt-I", "Alt-F", "F3, Alt-N", "Ins", "Mouse:"})
        EXPECT_NE(help.out.find(k), std::string::npos) << k;

    auto version = run_plain({"--version"}, t.path());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "KAPSUL 1.0\n");

    auto missing = run_plain({"nothing"}, t.path());
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, banner + "CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ \n" +
                               "DATA\\NETWORKS.DAT not found.  Assuming current directory for nothing.\n" +
                               "Error: Unable to open NOTHING.NET\n" + "Error ENOENT (No such file or dir)\n");
}

TEST(startup_plain, the_lookup_follows_wwiv_net_and_the_drive_variable)
{
    fixture::tempdir t;
    // Networks count from 0 in the order they are laid, so WWIV_NET=1 picks One, the second entry,
    // without a .1 argument. The messages keep the DOS spelling C:\ONE\MAIL.NET although
    // KAPSUL_DRIVE_C names a host directory for the drive.
    fixture::lay_board(t.path(), "DATA\\", {{"Zero", "Z\\", 1, 0}, {"One", "C:\\ONE\\", 2, 0}});
    auto r = run_plain({"mail"}, t.path(), {{"WWIV_NET", "1"}, {"KAPSUL_DRIVE_C", t / "drive"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, banner + "Network 1: One (C:\\ONE\\)\n" + "Error: Unable to open C:\\ONE\\MAIL.NET\n" +
                         "Error ENOENT (No such file or dir)\n");
}

// Five packets told apart by sender, 10 to 14, and by body. The content is the same at each call,
// so a test can build the expected file anew instead of keeping the packets SetUp wrote.
std::vector<fixture::packet> small_file()
{
    std::vector<fixture::packet> ps;
    for (int i = 0; i < 5; ++i)
        ps.push_back(fixture::email(std::uint16_t(10 + i), 7, 1, 2, "body " + std::to_string(i) + "\r\n"));
    return ps;
}

// A run in tmux on a board whose network 1 has its packet file in lower case.
class startup_tmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::lay_board(t.path(), "DATA\\", {{"Zero", "Z\\", 1, 0}, {"Big Net", "BIG\\", 7, 0}});
        std::filesystem::rename(t / "BIG", t / "big");
        fixture::write_packets(t / "big/mail.net", small_file());
    }
    // gtest makes a new fixture object for each test, so the deletion in one test cannot change
    // the file another test reads.
    fixture::tempdir t;
};

TEST_F(startup_tmux, a_run_ended_with_q_leaves_the_file_as_it_was)
{
    // Taken before the program starts and compared after it has exited, because the removal of
    // marked packets happens at the end of a run.
    std::string before = fixture::read_whole(t / "big/mail.net");
    e2e::options o;
    o.argv = {KAPSUL_BIN, "mail", ".1"};
    o.cwd = t.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "   10@    7 to    1@    2"));
    EXPECT_TRUE(e2e::on_screen(s, "Big"));
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    // The closing lines stay on the normal screen after the lookup's line.
    std::string text = s.pane_text();
    // The first lookup line and the last banner are compared, as the banner may stand in the text
    // more than once. npos is the largest value, so a missing banner would satisfy EXPECT_LT; the
    // two checks against npos rule that out.
    auto found = text.find("Network 1: Big Net (BIG\\)");
    auto closing = text.rfind("KAPSUL 1.0");
    EXPECT_NE(found, std::string::npos) << text;
    EXPECT_NE(closing, std::string::npos) << text;
    EXPECT_LT(found, closing) << text;
    EXPECT_EQ(text.find("Deleting"), std::string::npos) << text;
    EXPECT_EQ(fixture::read_whole(t / "big/mail.net"), before);
}

TEST_F(startup_tmux, confirmed_deletions_are_removed_when_the_run_ends)
{
    e2e::options o;
    o.argv = {KAPSUL_BIN, ".1", "MAIL.NET"};
    o.cwd = t.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "   10@    7 to    1@    2"));
    s.send("Down");
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "[yN]"));
    s.send("y");
    ASSERT_TRUE(e2e::shows(s, "--DELETED--"));
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_TRUE(e2e::pane_has(s, "Removing the packets marked deleted..."));
    auto ps = small_file();
    ps.erase(ps.begin() + 1);
    EXPECT_EQ(fixture::read_whole(t / "big/mail.net"), fixture::bytes(ps));
}

// demo.sh wwiv4 lays a fresh 4.x board beside the binaries and opens the demo file
// through the network lookup.
TEST(startup_demo, the_demo_script_opens_a_fresh_wwiv4_demo_board)
{
    fixture::tempdir build;
    std::filesystem::create_symlink(KAPSUL_BIN, build / "kapsul");
    std::filesystem::create_symlink(std::string(KAPSUL_BUILD_DIR) + "/mkpkt", build / "mkpkt");
    std::filesystem::create_directories(build / "demo/DEMONET");
    fixture::write_file(build / "demo/DEMONET/DEMO.NET", "stale");

    e2e::options o;
    o.argv = {std::string(KAPSUL_SOURCE_DIR) + "/tools/demo.sh", "wwiv4", build.path()};
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "Demonet"));
    ASSERT_TRUE(e2e::shows(s, "LOCAL"));
    auto scr = s.capture();
    // A full page of twenty packets: rows 4 to 23 hold item numbers 1 to 20.
    EXPECT_NE(scr.row(4).find("  1  "), std::string::npos) << s.pane_text();
    EXPECT_NE(scr.row(23).find(" 20  "), std::string::npos) << s.pane_text();
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(fixture::read_whole(build / "demo/DEMONET/DEMO.NET"), fixture::bytes(fixture::demo_packets()));
}

// Interactive runs from a WWIV 5 board directory: the file each name opens (its first
// packet on the first row) and the lookup's line left on the normal screen.
TEST(startup_wwiv5, each_name_opens_the_right_file_with_its_lookup_line)
{
    fixture::tempdir t;
    fixture::lay_wwiv5_demo_board(t.path());
    std::filesystem::create_directories(t / "elsewhere");
    // Outside the board, to show that a full path decides which file opens while .1 still decides
    // the network named on the screen and in the lookup line.
    fixture::write_packets(t / "elsewhere/x.net", {fixture::email(5, 6, 7, 1, "far away")});
    const auto nets = fixture::wwiv5_demo_networks(t.path());
    const std::string net1 = "Network 1: Demonet (nets/demonet)";
    struct board_case {
        std::vector<std::string> args;
        std::string first;  // the first packet's addresses
        std::string lookup;
        std::string netname;
    };
    // WWIV_NET is 1 in all the runs: "local" relies on it, and ".0" must override it. "p1.001" has
    // an extension and keeps it, where "dead" stands for dead.net. The sender and addressee of the
    // first packet tell which file was opened.
    const std::vector<board_case> cases = {
        {{"local"}, "    1@    1 to    3@   12", net1, "Demonet"},
        {{".1", "dead"}, "    3@   12 to    1@    1", net1, "Demonet"},
        {{".1", "p1.001"}, "    9@    1 to   12@    5", net1, "Demonet"},
        {{t / "elsewhere/x.net", ".1"}, "    5@    6 to    7@    1", net1, "Demonet"},
        {{".0", "s1"}, "    3@    7 to    1@    1", "Network 0: wwivnet (" + nets[0].dir + ")", "wwivnet"},
    };
    for (const auto& c : cases) {
        e2e::options o;
        o.argv = {KAPSUL_BIN};
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        o.cwd = t.path();
        o.env = {{"WWIV_NET", "1"}};
        e2e::session s(o);
        ASSERT_TRUE(e2e::shows(s, c.first)) << c.args.front();
        EXPECT_TRUE(e2e::on_screen(s, c.netname));
        s.send("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
        EXPECT_TRUE(e2e::pane_has(s, c.lookup));
    }
}

// On a WWIV 5 board every message and box names the file as it is on disk (or as tried),
// never an upper-cased Linux path no file has.
TEST(startup_wwiv5, messages_and_boxes_name_the_file_as_it_is_on_disk)
{
    fixture::tempdir t;
    fixture::lay_wwiv5_demo_board(t.path());
    auto missing = run_plain({".1", "gone"}, t.path());
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("Error: Unable to open nets/demonet/gone.net\n"), std::string::npos) << missing.out;

    e2e::options o;
    // Typed in capitals, while the boxes below must say local.net as the directory has it.
    o.argv = {KAPSUL_BIN, ".1", "LOCAL"};
    o.cwd = t.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "    1@    1 to    3@   12"));
    // Locked after the list is up, so opening the file is not affected and the confirmed deletion
    // is the first step to meet the lock.
    fixture::board_flock writer(t / "nets/demonet/local.net");
    ASSERT_TRUE(writer.held());
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "[yN]"));
    s.send("y");
    ASSERT_TRUE(e2e::shows(s, "Waiting for nets/demonet/local.net, in use by another program..."));
    s.send("Escape");
    ASSERT_TRUE(e2e::shows(s, "Nothing was changed: nets/demonet/local.net is in use."));
    s.send("Space");
    // Given up before q, so that the end of the run does not meet a file still in use.
    writer.release();
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(startup_plain, board_texts_are_printed_without_their_control_characters)
{
    fixture::tempdir t;
    // Line ends and the bell too: a name must not start a line of its own.
    fixture::lay_board(t.path(), "DATA\\", {{"\x1b]0;pw\a\r\nX", "N\x1b[2J\r\\", 1, 0}});
    auto utf8 = run_plain({"mail"}, t.path(), {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(utf8.out, banner + "Network 0: \u2190]0;pw\u2022\u266A\u25D9X (N\u2190[2J\u266A\\)\n" +
                            "Error: Unable to open N\u2190[2J\u266A\\MAIL.NET\n" +
                            "Error ENOENT (No such file or dir)\n");
    auto plain = run_plain({"mail"}, t.path(), {{"LC_ALL", "C"}});
    EXPECT_EQ(plain.out, banner + "Network 0: ?]0;pw???X (N?[2J?\\)\n" + "Error: Unable to open N?[2J?\\MAIL.NET\n" +
                             "Error ENOENT (No such file or dir)\n");
}

// make run (demo.sh with no layout named, as the Makefile runs it) and demo.sh wwiv5
// open the WWIV 5 demo board, the one the sysops KAPSUL serves run.
TEST(startup_demo, make_run_and_the_demo_script_open_the_wwiv5_demo_board)
{
    fixture::tempdir build;
    std::filesystem::create_symlink(KAPSUL_BIN, build / "kapsul");
    std::filesystem::create_symlink(std::string(KAPSUL_BUILD_DIR) + "/mkpkt", build / "mkpkt");
    const std::string script = std::string(KAPSUL_SOURCE_DIR) + "/tools/demo.sh";
    const std::string makefile = fixture::read_whole(std::string(KAPSUL_SOURCE_DIR) + "/Makefile");
    EXPECT_NE(makefile.find("\n\t@tools/demo.sh $(BUILD)\n"), std::string::npos) << "make run runs demo.sh as it is";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{script, build.path()}, std::vector<std::string>{script, "wwiv5", build.path()}}) {
        SCOPED_TRACE(args[1]);
        e2e::options o;
        o.argv = args;
        e2e::session s(o);
        ASSERT_TRUE(e2e::shows(s, "Demonet"));
        ASSERT_TRUE(e2e::shows(s, "    1@    1 to    3@   12"));
        s.send("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
        EXPECT_TRUE(e2e::pane_has(s, "Network 1: Demonet (nets/demonet)"));
        EXPECT_TRUE(std::filesystem::exists(build / "demo5/nets/demonet/p1.001"));
    }
}

}  // namespace
