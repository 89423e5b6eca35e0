// The main screen of the real binary in a terminal: frame, title, network name, help
// line and the first page of a packet file, with their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;
using e2e::this_node;

// The first cell of the row whose attribute differs from attr in columns l..r, or 0.
int odd_attr(const e2e::screen& s, int y, int l, int r, std::uint8_t attr)
{
    for (int x = l; x <= r; ++x)
        if (s.attr(x, y) != attr) return x;
    return 0;
}

std::string padded(std::string line, std::size_t width)
{
    // Width in cells: every character here is one cell, the flag mark three bytes.
    std::size_t cells_used = 0;
    for (unsigned char c : line)
        if ((c & 0xC0) != 0x80) ++cells_used;
    if (cells_used < width) line.append(width - cells_used, ' ');
    return line;
}

std::vector<fixture::packet> page_packets(int n)
{
    std::vector<fixture::packet> ps;
    ps.push_back(fixture::email(1, 12, 5, this_node, "Hello"));
    fixture::packet local = fixture::email(3, this_node, 2, 12, std::string(300, 'b'), 0xFF02);
    local.h.method = 1;
    ps.push_back(local);
    ps.push_back(fixture::email(4, 9, 1, this_node, std::string(70000, 'd'), 0xDEAD));
    for (int i = 4; i <= n; ++i)
        ps.push_back(fixture::email(std::uint16_t(i), 12, 1, this_node, std::string(std::size_t(i), 'x')));
    return ps;
}

bool shows_main_screen(const e2e::screen& s)
{
    return s.contains("Network Packet Editor") && s.ch(3, 4) == " " && s.attr(3, 4) == 0x4F;
}

}  // namespace

TEST(mainscreen_e2e, frame_title_name_help_and_a_full_page)
{
    board b(page_packets(21));
    e2e::session s(b.run());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(e2e::reaches(s, shows_main_screen));
    const e2e::screen scr = s.capture();

    // 80x24: the bottom edge of the frame, with the key help line in it, is the last row.
    ASSERT_EQ(scr.cells.size(), 24u);
    std::string top = "╔";
    for (int i = 0; i < 78; ++i) top += "═";
    EXPECT_EQ(scr.row(1), top + "╗");
    EXPECT_EQ(scr.row(24), "╚═ Enter: read, DELete, alt-E Edit, alt-X eXtract, F1 help, F10 shell, Q quit ═╝");
    for (int y = 2; y <= 23; ++y) {
        EXPECT_EQ(scr.ch(1, y), "║") << "row " << y;
        EXPECT_EQ(scr.ch(80, y), "║") << "row " << y;
    }
    EXPECT_EQ(cells(scr, 2, 2, 79), padded(" KAPSUL 1.0     Network Packet Editor", 78));
    EXPECT_EQ(cells(scr, 3, 64, 79), "        Testnet ");
    EXPECT_EQ(odd_attr(scr, 1, 1, 80, 0x70), 0);
    EXPECT_EQ(odd_attr(scr, 2, 1, 80, 0x70), 0);
    EXPECT_EQ(odd_attr(scr, 3, 64, 80, 0x70), 0);
    EXPECT_EQ(odd_attr(scr, 24, 3, 78, 0x78), 0);
    EXPECT_EQ(odd_attr(scr, 24, 1, 2, 0x70), 0);
    EXPECT_EQ(odd_attr(scr, 24, 79, 80, 0x70), 0);

    // The list: twenty packets, the first selected, the deleted one light red, the
    // packet from this system marked LOCAL, its flagged type with the flag mark.
    const std::string rows[] = {
        "  1     1@   12 to    5@    7  Email           (2/0)            5      ",
        "  2     3@    7 to    2@   12 *Email           (2/0)■         300 LOCAL",
        "  3     4@    9 to    1@    7  --DELETED--     (57005/0)    70000      ",
    };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cells(scr, 4 + k, 3, 78), padded(rows[k], 76)) << "row " << 4 + k;
    EXPECT_EQ(cells(scr, 23, 3, 78),
              padded(" 20    20@   12 to    1@    7  Email           (2/0)           20      ", 76));
    EXPECT_EQ(odd_attr(scr, 4, 3, 78, 0x4F), 74);  // the selection covers the line's 71 cells
    EXPECT_EQ(odd_attr(scr, 4, 74, 78, 0x3E), 0);
    EXPECT_EQ(odd_attr(scr, 5, 3, 78, 0x3E), 0);
    EXPECT_EQ(odd_attr(scr, 6, 3, 78, 0x3C), 74);
    for (int y = 7; y <= 23; ++y) EXPECT_EQ(odd_attr(scr, y, 3, 78, 0x3E), 0) << "row " << y;
    EXPECT_FALSE(scr.contains("End of File"));

    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(mainscreen_e2e, a_short_file_ends_with_the_end_of_file_line)
{
    board b(page_packets(3));
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, shows_main_screen));
    const e2e::screen scr = s.capture();
    EXPECT_EQ(cells(scr, 7, 3, 78), padded("               * * * * * * End of File * * * * * *               ", 76));
    EXPECT_EQ(odd_attr(scr, 7, 3, 78, 0x3C), 68);  // the line's 65 cells
    for (int y = 8; y <= 23; ++y) {
        EXPECT_EQ(cells(scr, y, 3, 78), std::string(76, ' ')) << "row " << y;
        EXPECT_EQ(odd_attr(scr, y, 3, 78, 0x3E), 0) << "row " << y;
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
