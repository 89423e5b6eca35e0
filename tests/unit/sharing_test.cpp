// Sharing the packet file with the board's software: the changes wait for its flock
// (a box after about 0.2 s, Esc gives up), check the slot under the lock, and notice a
// file moved or removed; Ins takes back a mark made during this run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/browse.h"
#include "console/keys.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "screens/pageview.h"
#include "store/sharing.h"

namespace {

namespace key = console::key;
using clock_type = std::chrono::steady_clock;

constexpr const char* waiting = "Waiting for TEST.NET, in use by another program...";

class sharing_test : public ::testing::Test {
protected:
    void start(int n = 3)
    {
        rs.run.local_node = 10;
        ps = fixture::numbered(n);
        fixture::write_packets(path, ps);
        before = fixture::read_whole(path);
        ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
        rs.file.filename = "TEST.NET";
        rs.file.hostname = path;
        show_first_page(rs);
    }
    void press(int k) { browse_key(rs, k); }
    // The file as it would be with packet i (from 0) marked deleted.
    std::string marked(std::size_t i) const
    {
        std::vector<fixture::packet> want = ps;
        want[i].h.main_type = deleted_marker;
        return fixture::bytes(want);
    }
    // Whether any key read showed the text in row 15, where the boxes write.
    bool shown(const std::string& text) const
    {
        for (const auto& s : scope.term.shots)
            if (s.row(15, 1, 80).find(text) != std::string::npos) return true;
        return false;
    }

    testsupport::snapping_scope scope;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
    std::vector<fixture::packet> ps;
    std::string before;
    runstate rs;
};

}  // namespace

TEST_F(sharing_test, esc_while_the_board_holds_the_file_gives_up_and_writes_nothing)
{
    start();
    fixture::board_flock board(path);
    ASSERT_TRUE(board.held());
    rs.view.highlighted = 1;
    // The question, two polls without a key, Esc, and the key that closes the report.
    scope.term.keys({'y', key::none, key::none, key::esc, ' '});
    const auto t0 = clock_type::now();
    press(key::del);
    EXPECT_TRUE(scope.term.script.empty());
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_TRUE(rs.file.run_deletions.empty());
    EXPECT_TRUE(shown(waiting));
    EXPECT_TRUE(shown("Nothing was changed: TEST.NET is in use."));
    // Nothing was shown before the grace of about 0.2 s had passed.
    EXPECT_GE(clock_type::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(rs.view.highlighted, 1);
}

TEST_F(sharing_test, the_change_is_made_once_the_board_lets_go)
{
    struct when {
        const char* name;
        bool release_at_once;
    };
    for (const when w :
         {when{"released within the grace: no box", true}, when{"released while the box shows", false}}) {
        SCOPED_TRACE(w.name);
        rs.file.confirmed_deletions = 0;
        start();
        auto board = std::make_unique<fixture::board_flock>(path);
        ASSERT_TRUE(board->held());
        scope.term.shots.clear();
        scope.term.timed_reads = 0;
        rs.view.highlighted = 2;
        if (w.release_at_once) {
            board.reset();
            scope.term.keys({'y'});
        } else {
            scope.term.on_wait = [&] { board.reset(); };
            scope.term.keys({'y', key::none});
        }
        press(key::del);
        scope.term.on_wait = nullptr;
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_EQ(fixture::read_whole(path), marked(2));
        EXPECT_EQ(rs.file.confirmed_deletions, 1);
        EXPECT_EQ(scope.term.timed_reads, w.release_at_once ? 0 : 1);
        EXPECT_EQ(shown(waiting), !w.release_at_once);
        // The lock is given back at once: the board's writer gets it without waiting.
        fixture::board_flock next(path);
        EXPECT_TRUE(next.held());
        rs.file.handle.close();
    }
}

// While KAPSUL waits, the board's writer rewrites the selected header (a toss) and lets
// go: the check made under the lock finds it, and Del, Alt-E and Ins write nothing.
TEST_F(sharing_test, a_packet_changed_while_waiting_for_the_lock_is_not_overwritten)
{
    struct change {
        const char* name;
        int key;
        std::vector<int> keys;
    };
    const change cases[] = {
        {"Del", key::del, {'y', key::none, ' '}},
        {"Alt-E", key::alt_e, {'7', key::enter, key::esc, key::none, ' '}},
        {"Ins", key::ins, {key::none, ' '}},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.name);
        rs.file.confirmed_deletions = 0;
        start();
        rs.view.highlighted = 1;
        if (c.key == key::ins) {
            scope.term.keys({'y'});
            press(key::del);
            ASSERT_EQ(fixture::read_whole(path), marked(1));
        }
        const std::string shown_now = fixture::read_whole(path);
        std::string tossed = shown_now;
        const std::size_t at = fixture::bytes(ps[0]).size();
        tossed[at + 2] = char(0x63);  // another addressee for packet 2
        auto board = std::make_unique<fixture::board_flock>(path);
        ASSERT_TRUE(board->held());
        scope.term.on_wait = [&] {
            if (!board) return;
            fixture::write_file(path, tossed);
            board.reset();
        };
        scope.term.shots.clear();
        scope.term.keys(c.keys);
        press(c.key);
        scope.term.on_wait = nullptr;
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_EQ(fixture::read_whole(path), tossed);
        EXPECT_TRUE(shown("The packet file has changed."));
        rs.file.handle.close();
    }
}

TEST_F(sharing_test, ins_takes_back_a_mark_made_in_this_run_and_only_that)
{
    struct row {
        const char* name;
        std::vector<int> presses;  // browse keys, on packet 2 (slot 1)
        std::vector<int> answers;  // queued for the boxes they open
        bool marked_before_run;    // packet 2 already carries the marker in the file
        bool as_before;            // the file and packet 2's line as before the run
        int deleted_after;
        const char* box;  // a box shown on the way, or nullptr
    };
    const row rows[] = {
        {"Del then Ins", {key::del, key::ins}, {'y'}, false, true, 0, nullptr},
        {"Del twice then Ins", {key::del, key::del, key::ins}, {'y', 'y'}, false, true, 0, nullptr},
        {"Del, Ins, Ins", {key::del, key::ins, key::ins}, {'y'}, false, true, 0, nullptr},
        {"Del on two packets, Ins on one",
         {key::del, key::down, key::del, key::up, key::ins},
         {'y', 'y'},
         false,
         false,
         1,
         nullptr},
        {"Ins on a packet not marked", {key::ins}, {}, false, true, 0, nullptr},
        {"Ins on the End of File line", {key::end, key::ins}, {}, false, true, 0, nullptr},
        {"marked before this run",
         {key::ins},
         {' '},
         true,
         true,
         0,
         "Marked before this run: its old type is unknown. Use Alt-E."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        rs.file.confirmed_deletions = 0;
        start();
        if (r.marked_before_run) {
            fixture::write_file(path, marked(1));
            before = marked(1);
            page_reread(rs, 0);
        }
        const std::string line_before = rs.view.shown.lines[1].text;
        rs.view.highlighted = 1;
        scope.term.shots.clear();
        scope.term.keys(r.answers);
        for (int k : r.presses) press(k);
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_EQ(rs.file.confirmed_deletions, r.deleted_after);
        if (r.as_before) {
            EXPECT_EQ(fixture::read_whole(path), before);
            EXPECT_EQ(rs.view.shown.lines[1].text, line_before);
        } else {
            EXPECT_EQ(fixture::read_whole(path), marked(2));
        }
        if (r.box) {
            EXPECT_TRUE(shown(r.box));
        }
        rs.file.handle.close();
    }
}

// Alt-E on a packet marked in this run: the edit stays, and while the marker stays too,
// Ins gives the old type back under the edited header; an edit that drops the marker
// leaves Ins nothing to take back.
TEST_F(sharing_test, ins_after_an_edit_of_a_packet_marked_in_this_run)
{
    start();
    rs.view.highlighted = 1;
    // Del's answer; the editor: 9 for the addressee's user, Enter, Esc saves.
    scope.term.keys({'y', '9', key::enter, key::esc});
    press(key::del);
    press(key::alt_e);
    std::vector<fixture::packet> want = ps;
    want[1].h.touser = 9;
    want[1].h.main_type = deleted_marker;
    ASSERT_EQ(fixture::read_whole(path), fixture::bytes(want));
    press(key::ins);
    want[1].h.main_type = ps[1].h.main_type;
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(want));
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_FALSE(shown("Marked before this run"));

    // Del again, then an edit that types a main type over the marker.
    scope.term.keys({'y', key::enter, key::enter, '4', key::enter, key::esc});
    press(key::del);
    press(key::alt_e);
    want[1].h.main_type = 4;
    ASSERT_EQ(fixture::read_whole(path), fixture::bytes(want));
    press(key::ins);
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(want)) << "Ins on a packet not marked does nothing";
    EXPECT_TRUE(scope.term.script.empty());
}

// The End of File line after a packet whose length claims more than the file holds is
// where the page reader put it, past the end: Alt-E there writes nothing, since a header
// there would leave a gap of zeros, and says why.
TEST_F(sharing_test, alt_e_on_the_end_line_after_a_packet_that_claims_too_much)
{
    fixture::packet p = fixture::email(1, 10, 1, 20, "short");
    p.h.length = 1000;
    p.keep_lengths = true;
    fixture::write_packets(path, {p});
    before = fixture::read_whole(path);
    ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
    rs.file.filename = "TEST.NET";
    rs.file.hostname = path;
    show_first_page(rs);
    press(key::end);
    ASSERT_EQ(rs.view.highlighted, 1);
    scope.term.keys({' '});
    press(key::alt_e);
    EXPECT_TRUE(scope.term.script.empty()) << "one box, closed by its key";
    EXPECT_TRUE(shown("The last packet claims more bytes than the file holds.")) << "the reason";
    EXPECT_FALSE(shown("The packet file has changed.")) << "it has not";
    EXPECT_EQ(fixture::read_whole(path), before);
}

// The board renames or deletes a packet file it has tossed. Moved: the change is made
// through the open descriptor and the box says so; removed: the box, and nothing made.
TEST_F(sharing_test, a_file_moved_or_removed_is_said_and_only_a_moved_one_is_changed)
{
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "moved");
        rs.file.confirmed_deletions = 0;
        start();
        const std::string moved_to = dir / "P1.NET";
        if (removed) ASSERT_EQ(::unlink(path.c_str()), 0);
        else ASSERT_EQ(::rename(path.c_str(), moved_to.c_str()), 0);
        rs.view.highlighted = 0;
        scope.term.shots.clear();
        scope.term.keys({'y', ' '});
        press(key::del);
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_TRUE(shown("TEST.NET was moved or removed by another program"));
        if (removed) {
            EXPECT_EQ(rs.file.confirmed_deletions, 0);
        } else {
            EXPECT_EQ(rs.file.confirmed_deletions, 1);
            EXPECT_EQ(fixture::read_whole(moved_to), marked(0));
            ::unlink(moved_to.c_str());
        }
        rs.file.handle.close();
    }
}

TEST(sharing, a_second_run_is_refused_as_a_sharing_violation_and_flock_is_not_involved)
{
    fixture::tempdir dir;
    const std::string path = dir / "A.NET";
    fixture::write_file(path, "");
    file first;
    std::string link;
    ASSERT_TRUE(open_packet_file(first, path, link));
    // The board's writers take flock: KAPSUL's run lock never stands in their way.
    EXPECT_GE(fixture::board_append(path, "x"), 0.0);
    fixture::board_flock board(path);
    EXPECT_TRUE(board.held());
    file second;
    EXPECT_FALSE(open_packet_file(second, path, link));
    EXPECT_EQ(errno, EDEADLOCK);
    first.close();
    EXPECT_TRUE(open_packet_file(second, path, link));
}

TEST(sharing, a_lock_that_fails_is_reported_with_its_own_error)
{
    fixture::tempdir dir;
    const std::string path = dir / "A.NET";
    fixture::write_file(path, "");
    file f;
    std::string link;
    faults::clear();
    faults::fail_nth(faults::lock, 1, ENOLCK);
    EXPECT_FALSE(open_packet_file(f, path, link));
    EXPECT_EQ(errno, ENOLCK);
    faults::fail_nth(faults::lock, 2, EIO);
    ASSERT_TRUE(open_packet_file(f, path, link));
    board_lock lock(f.fd(), "A.NET", lock_wait::box);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.error(), EIO);
    faults::clear();
}
