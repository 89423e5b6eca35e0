#include <gtest/gtest.h>

#include <string>

#include "console/headless.h"
#include "console/screen.h"
#include "screens/mainscreen.h"
#include "support/screen_text.h"

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The main screen as text, with the network name row given as its 78 inner cells.
std::string picture(const std::string& row3)
{
    const std::string side = "║";
    std::string p = "╔" + repeat("═", 78) + "╗\n";
    // The title with its leading blank takes 37 columns, so 41 blanks fill the 78 inside the
    // frame.
    p += side + " KAPSUL 1.0     Network Packet Editor" + std::string(78 - 37, ' ') + side + "\n";
    p += side + row3 + side + "\n";
    for (int row = 4; row <= 23; ++row) p += side + std::string(78, ' ') + side + "\n";
    // The bottom edge holds the key help line.
    p += "╚═ Enter: read, DELete, alt-E Edit, alt-X eXtract, F1 help, F10 shell, Q quit ═╝\n";
    return p;
}

// Compares the screen with the picture row by row, so a failure names the row.
void expect_screen(const std::string& want)
{
    const std::string got = testsupport::screen_text(1, 1, 80, console::shown_rows);
    // Two separate byte offsets, since rows that differ may also differ in length: a frame sign
    // takes three bytes in UTF-8, a blank one.
    std::size_t g = 0, w = 0;
    for (int row = 1; row <= console::shown_rows; ++row) {
        std::size_t ge = got.find('\n', g), we = want.find('\n', w);
        EXPECT_EQ(got.substr(g, ge - g), want.substr(w, we - w)) << "row " << row;
        g = ge + 1;
        w = we + 1;
    }
}

class mainscreen_test : public ::testing::Test {
protected:
    console::headless_scope scope;
};

}  // namespace

TEST_F(mainscreen_test, frame_title_and_help_line)
{
    // A colour other than the screen's own, so the 0x70 found afterwards must come from
    // drawscreen().
    console::textattr(0x1F);
    console::gotoxy(1, 1);
    drawscreen(" ");
    expect_screen(picture(std::string(78, ' ')));
    // Every cell light grey, the help line's 76 cells dark grey.
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x) {
            const bool help = y == 24 && x >= 3 && x <= 78;
            EXPECT_EQ(testsupport::attr_at(x, y), help ? 0x78 : 0x70) << "column " << x << " row " << y;
        }
    EXPECT_EQ(console::currentattr(), 0x70);
    EXPECT_EQ(console::wherex(), 1);
    EXPECT_EQ(console::wherey(), 1);
}

TEST_F(mainscreen_test, network_name_ends_at_column_78)
{
    // Column 79 stays blank: 63 blanks, 14 letters and one blank make 78 cells, which puts the A
    // in column 65. Twenty letters are cut to the 15 that fit columns 64 to 78.
    struct name_case {
        std::string name;
        std::string row3;  // columns 2 to 79
    };
    const name_case cases[] = {
        {" ", std::string(78, ' ')},
        {"WWIVnet", std::string(70, ' ') + "WWIVnet "},
        {"ABCDEFGHIJKLMN", std::string(63, ' ') + "ABCDEFGHIJKLMN "},
        // Longer than its columns: cut at column 78, the frame stays whole.
        {"ABCDEFGHIJKLMNOPQRST", std::string(62, ' ') + "ABCDEFGHIJKLMNO" + " "},
    };
    for (const auto& c : cases) {
        drawscreen(c.name);
        SCOPED_TRACE(c.name);
        expect_screen(picture(c.row3));
    }
    // The 20 letter name drawn last left an A in column 64, which the shorter name must blank.
    drawscreen("ABCDEFGHIJKLMN");
    EXPECT_EQ(testsupport::char_at(64, 3), ' ');
    EXPECT_EQ(testsupport::char_at(65, 3), 'A');
    EXPECT_EQ(testsupport::char_at(78, 3), 'N');
}

TEST_F(mainscreen_test, every_byte_of_the_name_shows_in_the_line_attribute)
{
    const std::string name = "\x80\xB0\xDB\xFE\xFF";
    drawscreen(name);
    EXPECT_EQ(testsupport::row_bytes(3, 74, 78), name);
    // Seventeen columns, from the name's first possible cell to the frame's right edge.
    EXPECT_EQ(testsupport::attr_map(64, 3, 80, 3), "70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70 70\n");
    EXPECT_EQ(testsupport::char_at(80, 3), 0xBA);
}

TEST_F(mainscreen_test, the_list_area_is_blanked)
{
    // Fills the list area with another colour and some text, so there is something to blank.
    console::textattr(0x3E);
    console::scrollup(3, 4, 78, 23, 0x4F);
    console::putcells(3, 4, "old list line", 0x4F);
    drawscreen();
    EXPECT_EQ(testsupport::screen_text(3, 4, 78, 23), repeat(std::string(76, ' ') + "\n", 20));
    EXPECT_EQ(testsupport::attr_map(3, 4, 4, 23), repeat("70 70\n", 20));
}

TEST_F(mainscreen_test, at_25_rows_and_more_the_frame_ends_on_row_25)
{
    for (int rows : {25, 26, 50}) {
        SCOPED_TRACE(rows);
        scope.term.rows = rows;
        drawscreen(" ");
        std::string want = picture(std::string(78, ' '));
        want.resize(want.rfind("╚"));
        want += "║ Enter: read, DELete, alt-E Edit, alt-X eXtract, F1 help, F10 shell, Q quit   ║\n";
        want += "╚" + repeat("═", 78) + "╝\n";
        EXPECT_EQ(testsupport::screen_text(1, 1, 80, 25), want);
        // The key help line in columns 3-77 of row 24, dark grey; every other cell light grey.
        for (int y = 1; y <= 25; ++y)
            for (int x = 1; x <= 80; ++x) {
                const bool help = y == 24 && x >= 3 && x <= 77;
                EXPECT_EQ(testsupport::attr_at(x, y), help ? 0x78 : 0x70) << "column " << x << " row " << y;
            }
        // The rows of a taller window above and below it are blank.
        EXPECT_EQ(console::first_row(), 1 - (rows - 25) / 2);
        EXPECT_EQ(console::last_row(), rows - (rows - 25) / 2);
        for (int y = console::first_row(); y <= console::last_row(); ++y) {
            if (y >= 1 && y <= 25) continue;
            EXPECT_EQ(console::getcell(40, y), console::make_cell(' ', 7)) << "row " << y;
        }
        // Why the file is read-only stands in the help line's place.
        drawscreen(" ", "read-only: a journal");
        EXPECT_EQ(testsupport::screen_text(1, 24, 80, 25),
                  "║  read-only: a journal" + std::string(56, ' ') + "║\n╚" + repeat("═", 78) + "╝\n");
        EXPECT_EQ(testsupport::attr_at(3, 24), 0x74);
        EXPECT_EQ(testsupport::attr_at(24, 24), 0x74);
        EXPECT_EQ(testsupport::attr_at(25, 24), 0x70);
    }
    // Back to 24 rows: the help line on the bottom edge again.
    scope.term.rows = 24;
    drawscreen(" ");
    expect_screen(picture(std::string(78, ' ')));
}
