// The real binary in tmux, treated roughly: killed by SIGTERM and SIGHUP mid-run, run
// twice on one file, and given files and terminals a new user might give it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

// The program run from a shell that, once it has ended, prints its exit status and the
// terminal's modes, so a test can see what it left behind.
e2e::options through_shell(const std::string& cwd, const std::vector<std::string>& args)
{
    e2e::options o;
    o.argv = {"/bin/sh", "-c",
              "\"$0\" \"$@\"; echo \"exit=$?\"; stty -a | tr '\\n' ' '; echo; echo shell-done; sleep 120", KAPSUL_BIN};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = cwd;
    return o;
}

// The program's process: the shell's one child.
pid_t child_of(pid_t shell)
{
    std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

bool listed(const e2e::screen& s) { return s.contains("    1@   10 to    1@   20"); }

class robust_session : public ::testing::Test {
protected:
    void SetUp() override { fixture::write_packets(dir / "PKT.NET", ps); }
    fixture::tempdir dir{"kapsul-robust"};
    std::vector<fixture::packet> ps = fixture::numbered(5);
};

}  // namespace

// Del confirmed on packet 2 and a header edit saved on packet 3, then the signal, while
// a second Del waits for its answer: the terminal is back in its normal modes on the
// normal screen, and the shell sees the signal in the exit status. SIGTERM leaves
// exactly the two changes (no compaction ran); SIGHUP ends the run as Q does, so the
// marked packet is gone and the edit kept.
TEST_F(robust_session, sigterm_keeps_what_was_confirmed_and_sighup_ends_the_run_as_q_does)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        fixture::write_packets(dir / "PKT.NET", ps);
        e2e::session s(through_shell(dir.path(), {"pkt"}));
        ASSERT_TRUE(e2e::reaches(s, listed));
        s.send("Down DC");
        ASSERT_TRUE(e2e::shows(s, "[yN]"));
        s.send("y");
        ASSERT_TRUE(e2e::shows(s, "--DELETED--"));
        s.send("Down M-e");
        ASSERT_TRUE(e2e::shows(s, "ESC to exit and save"));
        s.type("12");
        s.send("Enter Escape");
        ASSERT_TRUE(e2e::shows(s, "    3@   10 to   12@   20"));
        // A deletion only marked, not yet confirmed by leaving: Del then no answer yet.
        s.send("Down DC");
        ASSERT_TRUE(e2e::shows(s, "[yN]"));

        pid_t pid = child_of(s.pane_pid());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_TRUE(e2e::shows(s, "shell-done"));

        const std::string text = s.pane_text();
        EXPECT_NE(text.find("exit=" + std::to_string(128 + sig)), std::string::npos) << text;
        EXPECT_NE(text.find(" icanon "), std::string::npos) << text;
        EXPECT_NE(text.find(" echo "), std::string::npos) << text;
        EXPECT_FALSE(s.capture().contains("Network Packet Editor")) << "still on the program's screen:\n" << text;

        std::vector<fixture::packet> want = ps;
        want[1].h.main_type = deleted_marker;
        want[2].h.touser = 12;
        if (sig == SIGHUP) want.erase(want.begin() + 1);
        EXPECT_TRUE(fixture::read_whole(dir / "PKT.NET") == fixture::bytes(want));
        if (sig == SIGHUP) {
            EXPECT_NE(text.find("Removing the packets marked deleted..."), std::string::npos) << text;
        }
        EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"PKT.NET"});
    }
}

// While one run has the file, a second is refused at start-up with the sharing text,
// batch compaction too; batch listing only reads and goes ahead.
TEST_F(robust_session, a_second_run_on_the_same_file_is_refused)
{
    e2e::options first;
    first.argv = {KAPSUL_BIN, "pkt"};
    first.cwd = dir.path();
    e2e::session a(first);
    ASSERT_TRUE(e2e::reaches(a, listed));

    e2e::session b(first);
    EXPECT_TRUE(e2e::exits_with(b, 1));
    const std::string text = b.pane_text();
    EXPECT_NE(text.find("Error: Unable to open PKT.NET"), std::string::npos) << text;
    EXPECT_NE(text.find("Error EDEADLOCK (File sharing violation)"), std::string::npos) << text;

    e2e::options compact = first;
    compact.argv = {KAPSUL_BIN, "--compact", "pkt"};
    e2e::session c(compact);
    EXPECT_TRUE(e2e::exits_with(c, 1));
    EXPECT_TRUE(e2e::pane_has(c, "EDEADLOCK (File sharing violation)"));

    e2e::options list = first;
    list.argv = {KAPSUL_BIN, "--list", "pkt"};
    e2e::session l(list);
    EXPECT_TRUE(e2e::exits_with(l, 0));
    EXPECT_TRUE(e2e::pane_has(l, "    5@   10 to    1@   20"));

    a.send("q");
    EXPECT_TRUE(e2e::exits_with(a, 0));
    EXPECT_TRUE(fixture::read_whole(dir / "PKT.NET") == fixture::bytes(ps));
}
