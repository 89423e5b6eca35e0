// The board at a glance with the real binary: `kapsul` with a board and no file name
// lists the network's packet files; Enter opens one with every key of the list, Q comes
// back with the counts read again, Q ends the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::cells;

e2e::options glance_of(const fixture::tempdir& d)
{
    e2e::options o;
    o.argv = {KAPSUL_BIN, "--bbsdir", d.path()};
    o.env = {{"TZ", "UTC"}};
    o.rows = 25;
    return o;
}

bool glance_up(const e2e::screen& s) { return s.row(4).find("Oldest waiting") != std::string::npos; }

// The files' contents but the one named, to see that nothing else changed.
std::vector<std::string> others(const std::string& net, const std::string& but)
{
    std::vector<std::string> out;
    for (const std::string& n : fixture::dir_entries(net))
        if (n != but) out.push_back(n + "=" + fixture::read_whole(net + n));
    return out;
}

// From the glance into s2.net, its first page shown.
void open_s2(e2e::session& s)
{
    ASSERT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    s.send("Down Down Down Down");
    ASSERT_TRUE(e2e::shows(s, "5/10        direct;")) << s.pane_text();
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "    1@    1 to    1@    2")) << s.pane_text();
}

// The board's writer appends packets first to first + n - 1 of a test run, one append each.
void board_writes(const std::string& file, int first, int n)
{
    for (int i = first; i < first + n; ++i)
        ASSERT_GE(fixture::board_append(file, fixture::bytes(fixture::appended_packet(34, std::uint64_t(i)))), 0)
            << file;
}

// The list rows of the file view, 4 to 23.
std::vector<std::string> list_rows(const e2e::screen& scr)
{
    std::vector<std::string> rows;
    for (int y = 4; y <= 23; ++y) rows.push_back(cells(scr, y, 2, 79));
    return rows;
}

}  // namespace

TEST(glance_e2e, the_files_of_the_network_line_by_line)
{
    fixture::tempdir d("glance");
    fixture::lay_glance_board(d.path(), true);
    e2e::session s(glance_of(d));
    ASSERT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    const std::vector<std::string> want = {
        " 1/10        breaks at packet 2 at offset 32: the packet runs       Glancenet ",
        " File          What                 Packets     Bytes Marks Oldest waiting    ",
        " broken.net    other                      1        62     0 unreadable        ",
        " dead.net      dead                       1        41     0 2026-11-26 00:00  ",
        " s5.net        to 5 Five Spot             3       112     2 2026-12-01 00:02  ",
        " s6.net        to 6 Lost Six              1        35     0 2026-12-01 00:05  ",
        " s2.net        to 2 Hub Two               3       107     0 2026-12-01 01:00  ",
        " local.net     local                      2        76     0 2026-12-01 05:33  ",
        " p1.001        pending                    1        39     0 2026-12-01 11:06  ",
        " p0-in-1.net   pending                    1        37     0 2026-12-01 13:53  ",
        " hold.net      other                      1        36     0 2026-12-02 01:00  ",
        " s9.net        to 9                       0         0     0                   ",
    };
    const e2e::screen scr = s.capture();
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(cells(scr, int(i) + 3, 2, 79), want[i]) << s.pane_text();
    EXPECT_EQ(cells(scr, 15, 2, 79), std::string(78, ' '));
    EXPECT_EQ(cells(scr, 24, 2, 79), " Enter open, alt-O order: oldest waiting, F5 read again, Q quit               ");

    // Down to s5.net: the page row gives its route and calls.
    s.send("Down Down");
    ASSERT_TRUE(e2e::shows(s, "3/10        through 2; last call 2026-11-21 00:00, 4 failed")) << s.pane_text();
    // Alt-O: by name, the highlight still on s5.net.
    s.send("M-o");
    ASSERT_TRUE(e2e::shows(s, "order: name,")) << s.pane_text();
    EXPECT_EQ(cells(s.capture(), 5, 2, 15), " broken.net   ");
    EXPECT_EQ(cells(s.capture(), 6, 2, 15), " dead.net     ");
    EXPECT_EQ(cells(s.capture(), 3, 2, 8), " 8/10  ");
    s.send("q");
    EXPECT_EQ(s.wait_exit(10), 0) << s.pane_text();
}

TEST(glance_e2e, enter_a_file_del_and_q_back_compacts_it_and_the_glance_counts_again)
{
    fixture::tempdir d("glance_enter");
    const std::string net = fixture::lay_glance_board(d.path(), true);
    const std::vector<std::string> before = others(net, "s2.net");
    e2e::session s(glance_of(d));
    ASSERT_NO_FATAL_FAILURE(open_s2(s));
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?")) << s.pane_text();
    s.type("y");
    ASSERT_TRUE(e2e::shows(s, "--DELETED--")) << s.pane_text();
    s.send("q");
    // Back on the glance: s2.net compacted to its two other packets, nothing else changed.
    ASSERT_TRUE(e2e::shows(s, " s2.net        to 2 Hub Two               2        ")) << s.pane_text();
    EXPECT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    // The terminal holds what the glance drew, cell for cell: the compaction wrote no
    // progress line past the screen while it stayed up.
    const e2e::screen back = s.capture();
    EXPECT_EQ(cells(back, 3, 2, 79), " 5/10        direct; last call 2026-12-01 00:30, 0 failed           Glancenet ")
        << s.pane_text();
    for (int y = 2; y <= 24; ++y) EXPECT_EQ(back.ch(1, y), "║") << "row " << y << "\n" << s.pane_text();
    EXPECT_EQ(others(net, "s2.net"), before);
    EXPECT_EQ(fixture::read_whole(net + "s2.net").size(), std::size_t(107 - 37));  // its first packet gone
    // A file the board writes meanwhile appears on F5; one it removes goes.
    fixture::write_packets(net + "s44.net", {fixture::email(1, 1, 1, 44, "New.\r\n")});
    std::filesystem::remove(net + "hold.net");
    s.send("F5");
    ASSERT_TRUE(e2e::shows(s, " s44.net       to 44 ")) << s.pane_text();
    EXPECT_FALSE(s.capture().contains("hold.net")) << s.pane_text();
    s.send("q");
    EXPECT_EQ(s.wait_exit(10), 0) << s.pane_text();
}

TEST(glance_e2e, what_the_board_appends_and_creates_appears_without_a_key)
{
    fixture::tempdir d("glance_live");
    const std::string net = fixture::lay_glance_board(d.path(), true);
    e2e::session s(glance_of(d));
    ASSERT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    board_writes(net + "s2.net", 1, 20);
    board_writes(net + "s44.net", 1, 1);
    // Both follow with no key sent; the writer's packets carry no date, so they wait
    // after every dated one, and a file holding only those says "-".
    ASSERT_TRUE(e2e::shows(s, " s2.net        to 2 Hub Two              23 ")) << s.pane_text();
    ASSERT_TRUE(e2e::shows(s, " s44.net       to 44                      1      ")) << s.pane_text();
    const e2e::screen scr = s.capture();
    EXPECT_EQ(cells(scr, 14, 2, 79), " s44.net       to 44                      1      2000     0 -                 ");
    EXPECT_EQ(cells(scr, 3, 2, 8), " 1/11  ");
    // One the board removes goes.
    std::filesystem::remove(net + "hold.net");
    EXPECT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("hold.net"); })) << s.pane_text();
    s.send("q");
    EXPECT_EQ(s.wait_exit(10), 0) << s.pane_text();
}

TEST(glance_e2e, a_files_last_page_shows_the_new_packets_with_the_highlight_kept_and_esc_does_nothing)
{
    fixture::tempdir d("glance_last");
    const std::string net = fixture::lay_glance_board(d.path(), true);
    // Named on the command line, no glance: the file lies on the board, so it is followed.
    e2e::options o = glance_of(d);
    o.argv.push_back("s2.net");
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "End of File")) << s.pane_text();
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, {"1  ", "  2", 5})) << s.pane_text();
    board_writes(net + "s2.net", 1, 5);
    // The End of File line moves down to line 9; the highlight stays on packet 2.
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) {
        return c.row(12).find("End of File") != std::string::npos;
    })) << s.pane_text();
    EXPECT_TRUE(e2e::reaches(s, {"1  ", "  2", 5})) << s.pane_text();
    EXPECT_EQ(cells(s.capture(), 11, 3, 5), "  8");
    // Without a glance Esc leaves the list as it is.
    s.send("Escape");
    s.send("End");
    EXPECT_TRUE(e2e::reaches(s, {"1  ", "", 12})) << s.pane_text();
    // On the End of File line, the line moves on with the file.
    board_writes(net + "s2.net", 6, 2);
    EXPECT_TRUE(e2e::reaches(s, {"1  ", "", 14})) << s.pane_text();
    s.send("q");
    EXPECT_EQ(s.wait_exit(10), 0) << s.pane_text();
}

TEST(glance_e2e, a_page_not_the_last_counts_the_new_packets_and_esc_goes_back_to_the_glance)
{
    fixture::tempdir d("glance_count");
    const std::string net = fixture::lay_glance_board(d.path(), true);
    board_writes(net + "s2.net", 1, 30);  // 33 packets: two pages
    e2e::session s(glance_of(d));
    ASSERT_NO_FATAL_FAILURE(open_s2(s));
    const std::vector<std::string> first_page = list_rows(s.capture());
    board_writes(net + "s2.net", 31, 4);
    ASSERT_TRUE(e2e::shows(s, "1           4 new packets ")) << s.pane_text();
    board_writes(net + "s2.net", 35, 1);
    ASSERT_TRUE(e2e::shows(s, "1           5 new packets ")) << s.pane_text();
    EXPECT_EQ(list_rows(s.capture()), first_page);
    // The last page shows them: the count is gone.
    s.send("C-End");
    ASSERT_TRUE(e2e::reaches(s, {"2  ", "", 22})) << s.pane_text();
    EXPECT_FALSE(s.capture().contains("new packet")) << s.pane_text();
    // Back on the first page, one more is one new packet.
    s.send("C-Home");
    ASSERT_TRUE(e2e::reaches(s, {"1  ", "  1"})) << s.pane_text();
    board_writes(net + "s2.net", 36, 1);
    ASSERT_TRUE(e2e::shows(s, "1           1 new packet ")) << s.pane_text();
    // Esc: back to the glance as Q, the file's count read again.
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    EXPECT_TRUE(e2e::shows(s, " s2.net        to 2 Hub Two              39 ")) << s.pane_text();
    s.send("q");
    EXPECT_EQ(s.wait_exit(10), 0) << s.pane_text();
}
