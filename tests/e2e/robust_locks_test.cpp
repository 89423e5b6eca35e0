// The real binary sharing a packet file with the board's software, which appends with
// a blocking flock(LOCK_EX): appends are never held up while KAPSUL only shows the file,
// a change waits for the writer (a box, Esc gives up), --compact waits with one line on
// standard error, Ins takes back a mark, and a file moved or removed is said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

constexpr const char* waiting = "Waiting for PKT.NET, in use by another program...";

bool listed(const e2e::screen& s) { return s.contains("    1@   10 to    1@   20"); }

class robust_locks : public ::testing::Test {
protected:
    void SetUp() override { fixture::write_packets(path, ps); }
    e2e::options run(const std::vector<std::string>& args = {"pkt"})
    {
        e2e::options o;
        o.argv = {KAPSUL_BIN};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = dir.path();
        return o;
    }
    // The program from a shell that keeps its last lines on the screen once it ended.
    e2e::options through_shell()
    {
        e2e::options o;
        o.argv = {"/bin/sh", "-c", "\"$0\" pkt; echo \"exit=$?\"; sleep 120", KAPSUL_BIN};
        o.cwd = dir.path();
        return o;
    }
    // Del on the selected packet, answered yes.
    static void confirm_del(e2e::session& s)
    {
        s.send("Delete");
        ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
        s.send("y");
    }
    // A fresh file, the program started from a shell, packet 1 marked.
    void start_with_first_marked(std::unique_ptr<e2e::session>& s)
    {
        fixture::write_packets(path, ps);
        s = std::make_unique<e2e::session>(through_shell());
        ASSERT_TRUE(e2e::reaches(*s, listed));
        confirm_del(*s);
        ASSERT_TRUE(e2e::shows(*s, "--DELETED--"));
    }
    std::string marked(std::size_t i) const
    {
        std::vector<fixture::packet> want = ps;
        want[i].h.main_type = deleted_marker;
        return fixture::bytes(want);
    }

    fixture::tempdir dir{"kapsul-locks"};
    std::string path = dir / "PKT.NET";
    std::vector<fixture::packet> ps = fixture::numbered(5);
};

bool wait_file_has(const std::string& path, const std::string& text, double seconds = 10)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (::access(path.c_str(), R_OK) == 0 && fixture::read_whole(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

// While one run shows the file: the board's writers append without waiting, a second
// run and --compact are refused as a sharing violation, --list goes ahead.
TEST_F(robust_locks, appends_go_ahead_while_the_file_is_shown_and_a_second_kapsul_is_refused)
{
    e2e::session a(run());
    ASSERT_TRUE(e2e::reaches(a, listed));
    a.send("Down");  // a page read meanwhile, under its brief shared lock
    std::vector<fixture::packet> all = ps;
    std::vector<fixture::packet> added;
    for (int i = 0; i < 30; ++i)
        added.push_back(fixture::email(std::uint16_t(100 + i), 10, 1, 20, "appended " + std::to_string(i)));
    // The writer runs beside the test, so an append held up by a lock fails the test at
    // the deadline instead of hanging it.
    auto writer = std::async(std::launch::async, [&] {
        double slowest = 0;
        for (const auto& p : added) {
            double took = fixture::board_append(path, fixture::bytes(p));
            if (took < 0) return -1.0;
            slowest = std::max(slowest, took);
        }
        return slowest;
    });
    for (int i = 0; i < 3; ++i) a.send("PgDn PgUp");
    if (writer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the appends were held up while KAPSUL only showed the file";
        a.send("q");
    }
    const double slowest = writer.get();
    ASSERT_GE(slowest, 0.0);
    all.insert(all.end(), added.begin(), added.end());
    EXPECT_LT(slowest, 0.5) << "an append waited while KAPSUL only showed the file";
    EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(all));

    e2e::session b(run());
    EXPECT_TRUE(e2e::exits_with(b, 1));
    EXPECT_TRUE(e2e::pane_has(b, "Error: Unable to open PKT.NET"));
    EXPECT_TRUE(e2e::pane_has(b, "Error EDEADLOCK (File sharing violation)"));
    e2e::session c(run({"--compact", "pkt"}));
    EXPECT_TRUE(e2e::exits_with(c, 1));
    EXPECT_TRUE(e2e::pane_has(c, "EDEADLOCK (File sharing violation)"));
    e2e::session l(run({"--list", "pkt"}));
    EXPECT_TRUE(e2e::exits_with(l, 0));
    EXPECT_TRUE(e2e::pane_has(l, "  129@   10 to    1@   20"));

    a.send("q");
    EXPECT_TRUE(e2e::exits_with(a, 0));
    EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(all));
}

// Del while a writer holds the file: the box after a moment, Esc gives up with a report
// and nothing is written; once the writer has let go, Del marks and Ins takes it back.
TEST_F(robust_locks, del_waits_for_the_writer_esc_gives_up_and_ins_takes_a_mark_back)
{
    e2e::session s(run());
    ASSERT_TRUE(e2e::reaches(s, listed));
    const std::string before = fixture::read_whole(path);
    {
        fixture::board_flock board(path);
        ASSERT_TRUE(board.held());
        s.send("Down");
        confirm_del(s);
        ASSERT_TRUE(e2e::shows(s, waiting));
        EXPECT_TRUE(s.capture().contains("[Esc gives up]"));
        s.send("Escape");
        ASSERT_TRUE(e2e::shows(s, "Nothing was changed: PKT.NET is in use."));
        s.send("Space");
        ASSERT_TRUE(s.wait_for([](const e2e::screen& sc) { return !sc.contains("Nothing was changed"); }));
        EXPECT_TRUE(fixture::read_whole(path) == before);
    }
    confirm_del(s);
    ASSERT_TRUE(e2e::shows(s, "--DELETED--"));
    EXPECT_TRUE(fixture::read_whole(path) == marked(1));
    s.send("Insert");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& sc) { return !sc.contains("--DELETED--"); }));
    EXPECT_TRUE(fixture::read_whole(path) == before);
    // The mark taken back leaves nothing to compact: the file stays byte for byte.
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_TRUE(e2e::pane_lacks(s, "Deleting"));
    EXPECT_TRUE(fixture::read_whole(path) == before);
}

// The board renames a tossed file (dead.net becomes a p*.net) or deletes it while KAPSUL
// shows it: Del says so in a box; at the end a moved file is still compacted where it now
// lies, a removed one is not, and the end of the run says so in one line.
TEST_F(robust_locks, a_file_moved_or_removed_under_kapsul_is_said_in_one_line)
{
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        const std::string moved_to = dir / "P1.NET";
        std::unique_ptr<e2e::session> run;
        start_with_first_marked(run);
        e2e::session& s = *run;
        if (removed) ASSERT_EQ(::unlink(path.c_str()), 0);
        else ASSERT_EQ(::rename(path.c_str(), moved_to.c_str()), 0);
        s.send("Down");
        confirm_del(s);
        ASSERT_TRUE(e2e::shows(s, "PKT.NET was moved or removed by another program"));
        s.send("Space");
        s.send("q");
        ASSERT_TRUE(e2e::shows(s, "exit=0"));
        const std::string text = s.pane_text();
        EXPECT_NE(text.find("PKT.NET was moved or removed by another program"), std::string::npos) << text;
        if (removed) {
            EXPECT_EQ(text.find("Deleting"), std::string::npos) << text;
            EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{});
        } else {
            // Both marks were made through the descriptor; the compaction removed them.
            EXPECT_NE(text.find("Removing the packets marked deleted..."), std::string::npos) << text;
            std::vector<fixture::packet> kept(ps.begin() + 2, ps.end());
            EXPECT_TRUE(fixture::read_whole(moved_to) == fixture::bytes(kept));
            EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"P1.NET"});
            ::unlink(moved_to.c_str());
        }
    }
}

// --compact while a writer holds the file: one line on standard error, then it waits;
// once the writer lets go it compacts. Ctrl-C (SIGINT) while it waits ends it by the
// signal with the file untouched.
TEST_F(robust_locks, compact_waits_for_the_writer_and_an_interrupt_changes_nothing)
{
    fixture::write_file(path, marked(0));
    const std::string before = fixture::read_whole(path);
    const std::string err = dir / "compact.err";
    for (bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "interrupted" : "let go");
        auto board = std::make_unique<fixture::board_flock>(path);
        ASSERT_TRUE(board->held());
        pid_t pid = testsupport::start_kapsul({"--compact", "pkt"}, dir.path(), err);
        ASSERT_TRUE(wait_file_has(err, waiting)) << fixture::read_whole(err);
        EXPECT_TRUE(fixture::read_whole(path) == before);
        if (interrupt) ::kill(pid, SIGINT);
        else board.reset();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (interrupt) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_TRUE(fixture::read_whole(path) == before);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            std::vector<fixture::packet> kept(ps.begin() + 1, ps.end());
            EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(kept));
        }
        // The line is said once, however long the wait.
        const std::string said = fixture::read_whole(err);
        EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << said;
    }
    ::unlink(err.c_str());
}

// Q with packets marked while a writer holds the file: the waiting box over the list
// (the full screen is still up), Esc keeps the marks in the file and ends with exit
// code 1; the writer letting go instead lets the compaction run.
TEST_F(robust_locks, the_compaction_at_the_end_waits_for_the_writer_and_esc_keeps_the_marks)
{
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "let go");
        std::unique_ptr<e2e::session> run;
        start_with_first_marked(run);
        e2e::session& s = *run;
        auto board = std::make_unique<fixture::board_flock>(path);
        ASSERT_TRUE(board->held());
        s.send("q");
        ASSERT_TRUE(e2e::shows(s, waiting));
        EXPECT_TRUE(s.capture().contains("--DELETED--")) << "the box stands over the list";
        if (esc) {
            s.send("Escape");
            ASSERT_TRUE(e2e::shows(s, "Nothing was changed: PKT.NET is in use."));
            s.send("Space");
            ASSERT_TRUE(e2e::shows(s, "exit=1"));
            EXPECT_TRUE(e2e::pane_has(s, "The marked packets stay in PKT.NET: it is in use by another program."));
            EXPECT_TRUE(fixture::read_whole(path) == marked(0));
        } else {
            board.reset();
            ASSERT_TRUE(e2e::shows(s, "exit=0"));
            EXPECT_TRUE(e2e::pane_has(s, "Removing the packets marked deleted..."));
            std::vector<fixture::packet> kept(ps.begin() + 1, ps.end());
            EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(kept));
        }
    }
}

// A box that Del answers with (the file moved, or the packet changed on disk) waits for
// the operator's key: the board's writers must not wait with it.
TEST_F(robust_locks, appends_go_ahead_while_del_shows_why_it_stopped)
{
    const std::size_t first_size = fixture::bytes(ps[0]).size();
    for (bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "moved" : "changed");
        fixture::write_packets(path, ps);
        const std::string moved_to = dir / "P1.NET";
        e2e::session s(run());
        ASSERT_TRUE(e2e::reaches(s, listed));
        std::string now = fixture::read_whole(path);
        if (moved) {
            ASSERT_EQ(::rename(path.c_str(), moved_to.c_str()), 0);
        } else {
            // Another program rewrites packet 2's destination in place.
            now[first_size] = char(now[first_size] + 1);
            fixture::write_file(path, now);
        }
        s.send("Down");
        confirm_del(s);
        ASSERT_TRUE(
            e2e::shows(s, moved ? "PKT.NET was moved or removed by another program" : "The packet file has changed."));
        const std::string target = moved ? moved_to : path;
        const fixture::packet added = fixture::email(77, 10, 1, 20, "appended");
        auto writer =
            std::async(std::launch::async, [&] { return fixture::board_append(target, fixture::bytes(added)); });
        const bool in_time = writer.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        EXPECT_TRUE(in_time) << "the append waited for the operator's key";
        s.send("Space");
        const double took = writer.get();
        EXPECT_GE(took, 0.0);
        EXPECT_LT(took, 0.5);
        s.send("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
        if (moved) {
            // The mark went in through the descriptor; the end compacted it away.
            std::vector<fixture::packet> want = ps;
            want.erase(want.begin() + 1);
            want.push_back(added);
            EXPECT_TRUE(fixture::read_whole(moved_to) == fixture::bytes(want));
            ::unlink(moved_to.c_str());
        } else {
            EXPECT_TRUE(fixture::read_whole(path) == now + fixture::bytes(added));
        }
    }
}
