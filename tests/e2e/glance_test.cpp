// The board at a glance with the real binary: `kapsul` with a board and no file name
// lists the network's packet files; Enter opens one with every key of the list, Q comes
// back with the counts read again, Q ends the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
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
    ASSERT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
    s.send("Down Down Down Down");  // s2.net
    ASSERT_TRUE(e2e::shows(s, "5/10        direct;")) << s.pane_text();
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "    1@    1 to    1@    2")) << s.pane_text();
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?")) << s.pane_text();
    s.type("y");
    ASSERT_TRUE(e2e::shows(s, "--DELETED--")) << s.pane_text();
    s.send("q");
    // Back on the glance: s2.net compacted to its two other packets, nothing else changed.
    ASSERT_TRUE(e2e::shows(s, " s2.net        to 2 Hub Two               2        ")) << s.pane_text();
    EXPECT_TRUE(e2e::reaches(s, glance_up)) << s.pane_text();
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
