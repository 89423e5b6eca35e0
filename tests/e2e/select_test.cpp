// The selection in the real binary in a terminal: the marks and the count, Alt-S and its
// closing line, Del and Alt-M on a selection with their questions, and the marks on a
// terminal without colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "packet/packet.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;
using e2e::reaches;

std::vector<fixture::packet> numbered(int n)
{
    return fixture::numbered(n, [](int i) { return "body " + std::to_string(i) + "."; });
}

// The list row of slot k (from 0) carries the selection's mark before it.
bool mark_on(const e2e::screen& s, int k) { return s.ch(2, 4 + k) != " " && !s.ch(2, 4 + k).empty(); }

TEST(select_e2e, space_selects_lines_and_the_page_row_counts_them_across_pages)
{
    board b(numbered(45));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("Down Space Down Down Space");
    ASSERT_TRUE(e2e::shows(s, "2 selected"));
    e2e::screen scr = s.capture();
    EXPECT_TRUE(mark_on(scr, 1));
    EXPECT_TRUE(mark_on(scr, 3));
    EXPECT_FALSE(mark_on(scr, 0));
    EXPECT_FALSE(mark_on(scr, 2));
    EXPECT_EQ(scr.attr(3, 5), 0x1E) << "a selected line in its own colour";
    s.send("PageDown");
    ASSERT_TRUE(reaches(s, {"2  ", " 21"}));
    scr = s.capture();
    for (int k = 0; k < 20; ++k) EXPECT_FALSE(mark_on(scr, k)) << k;
    EXPECT_TRUE(scr.contains("2 selected"));
    s.send("PageUp");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    EXPECT_TRUE(mark_on(s.capture(), 3));
    s.send("M-u");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& x) { return !x.contains("selected"); }));
    EXPECT_FALSE(mark_on(s.capture(), 3));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(select_e2e, alt_s_selects_by_a_find_term_and_del_marks_them_under_one_question)
{
    auto ps = numbered(30);
    ps[4].h.tosys = 99;
    ps[25].h.tosys = 99;
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("M-s");
    ASSERT_TRUE(e2e::shows(s, "Select what?"));
    s.type("@99");
    s.send("Enter");
    // The count on the page row, and no box: the next key acts at once.
    ASSERT_TRUE(e2e::shows(s, "2 matched, 2 selected"));
    EXPECT_TRUE(mark_on(s.capture(), 4));
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete 2 selected packets?"));
    s.type("y");
    ASSERT_TRUE(e2e::shows(s, "Deleted 2 packets"));
    s.send("Space");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& x) { return !x.contains("selected"); }));
    EXPECT_TRUE(s.capture().contains("--DELETED--"));
    // Del on a packet already marked says so instead of asking.
    s.send("Down Down Down Down DC");
    ASSERT_TRUE(e2e::shows(s, "marked deleted already"));
    s.send("Space");
    // Alt-A selects all thirty, Alt-V turns that round to none.
    s.send("M-a");
    ASSERT_TRUE(e2e::shows(s, "30 selected"));
    s.send("M-v");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& x) { return !x.contains("selected"); }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    // The two are gone after the compaction at the end.
    const std::string left = fixture::read_whole(b.file());
    EXPECT_EQ(left.size(), fixture::bytes(ps).size() - fixture::bytes(ps[4]).size() - fixture::bytes(ps[25]).size());
}

TEST(select_e2e, alt_m_alt_c_and_alt_r_ask_and_send_the_packets_on)
{
    board b(numbered(5));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("Space Down Down Space");
    ASSERT_TRUE(e2e::shows(s, "2 selected"));
    s.send("M-m");
    ASSERT_TRUE(e2e::shows(s, "Move 2 packets to what file?"));
    s.type("moved");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Moved 2 packets to NET1/MOVED.NET"));
    s.send("Space");
    // Nothing selected now: Alt-C and Alt-R take the highlighted packet (the fifth).
    s.send("End Up");
    s.send("M-c");
    ASSERT_TRUE(e2e::shows(s, "Copy 1 packet to what file?"));
    s.type("moved");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Copied 1 packet to NET1/MOVED.NET"));
    s.send("Space");
    s.send("M-r");
    ASSERT_TRUE(e2e::shows(s, "Send 1 packet to Testnet's tosser?"));
    s.type("y");
    ASSERT_TRUE(e2e::shows(s, "Sent 1 packet as pkapsul1.net"));
    s.send("Space");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    auto ps = numbered(5);
    EXPECT_EQ(fixture::read_whole(b.dir / "NET1/MOVED.NET"),
              fixture::bytes(ps[0]) + fixture::bytes(ps[2]) + fixture::bytes(ps[4]));
    EXPECT_EQ(fixture::read_whole(b.dir / "NET1/pkapsul1.net"), fixture::bytes(ps[4]));
    // What is left after the compaction at the end: the packets never moved or sent.
    EXPECT_EQ(fixture::read_whole(b.file()), fixture::bytes(ps[1]) + fixture::bytes(ps[3]));
}

TEST(select_e2e, the_selection_shows_on_a_terminal_without_colour)
{
    board b(numbered(5));
    e2e::options o = b.run();
    o.term = "vt100";
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "End of File"));
    s.send("Down Space");
    ASSERT_TRUE(e2e::shows(s, "1 selected"));
    EXPECT_TRUE(mark_on(s.capture(), 1));
    EXPECT_FALSE(mark_on(s.capture(), 0));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// Without a network there is no tosser: Alt-R refuses in one line and writes nothing.
TEST(select_e2e, alt_r_without_a_network_refuses_with_one_line)
{
    fixture::tempdir d("kapsul-nonet");
    fixture::write_packets(d / "PKT.NET", numbered(3));
    const std::string before = fixture::read_whole(d / "PKT.NET");
    e2e::options o;
    o.argv = {KAPSUL_BIN, "pkt"};
    o.cwd = d.path();
    e2e::session s(o);
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("M-r");
    ASSERT_TRUE(e2e::shows(s, "Not done: no network was found for this file."));
    EXPECT_FALSE(s.capture().contains("tosser?"));
    s.send("Enter");
    ASSERT_TRUE(reaches(s, [](const e2e::screen& x) { return !x.contains("Not done"); }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(fixture::read_whole(d / "PKT.NET"), before);
    EXPECT_EQ(fixture::dir_entries(d.path()), std::vector<std::string>{"PKT.NET"});
}

}  // namespace
