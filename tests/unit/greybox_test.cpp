/*
 * Draws grey windows on a headless console and compares the screen cell by cell. Most tests lay a
 * pattern, keep a copy of the cells, then open, draw and write to a box inside a block of its own.
 * The end of the block destroys the box, which puts back the cells it saved when made, so the
 * comparison has to come after it. The console's screen is shared by the helpers and the boxes,
 * and the fixture's scope surrounds each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "console/headless.h"
#include "console/screen.h"
#include "greybox/greybox.h"
#include "support/screen_text.h"

namespace {

using testsupport::attr_at;
using testsupport::char_at;

// Every cell different, so a cell restored to the wrong place shows.
void fill_pattern()
{
    // The attributes run from 0x10 to 0x6F, so none equals the 0x78 or 0x7F a box draws with.
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x)
            console::putcell(x, y, std::uint8_t('A' + (x + y) % 26), std::uint8_t(0x10 + (x * 3 + y) % 0x60));
}

using cells = std::vector<console::cell>;
// Returns a copy, which later drawing leaves alone.
cells snapshot() { return console::screen().cells; }

class greybox_test : public ::testing::Test {
protected:
    console::headless_scope scope;
};

}  // namespace

TEST_F(greybox_test, closing_restores_exactly_the_cells_beneath)
{
    fill_pattern();
    const cells before = snapshot();
    {
        auto box = std::make_unique<greybox>(10, 5, 30, 9, 1);
        // Columns 10 to 30 and rows 5 to 9 both count their ends, so the frame's own cells are
        // saved too.
        EXPECT_EQ(box->behind.size(), std::size_t(21 * 5));
        box->draw();
        box->write(1, 1, 0, "inside");
        // Overwritten while open, inside and on the frame: still comes back.
        console::putcell(15, 7, 'Z', 0x4F);
        console::putcell(10, 5, 'Z', 0x4F);
        EXPECT_NE(snapshot(), before);
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(greybox_test, text_written_beyond_the_right_edge_stays_after_closing)
{
    fill_pattern();
    const cells before = snapshot();
    {
        auto box = std::make_unique<greybox>(10, 5, 20, 8, 1);
        box->draw();
        // From column 18 to column 25: 23..25 lie outside the window.
        box->write(8, 2, 0x1F00, "ABCDEFGH");
    }
    // A to H start at column 18, so index 5 is column 23. The saved cells end at column 20: only
    // A, B and C are undone by closing.
    EXPECT_EQ(testsupport::row_bytes(7, 18, 25).substr(5), "FGH");
    for (int x = 23; x <= 25; ++x) EXPECT_EQ(attr_at(x, 7), 0x1F) << x;
    // Screen positions count from 1 and the cells from 0, row after row: row 7 starts at 6 * 80 =
    // 480, and column 10 is cell 489.
    for (int x = 10; x <= 20; ++x) EXPECT_EQ(console::getcell(x, 7), before[6 * 80 + std::size_t(x - 1)]) << x;
}

TEST_F(greybox_test, draw_paints_white_top_left_and_dark_bottom_right_edges)
{
    fill_pattern();
    greybox box(5, 3, 9, 6, 1);
    box.draw();
    EXPECT_EQ(testsupport::screen_text(5, 3, 9, 6), "┌───┐\n"
                                                    "│   │\n"
                                                    "│   │\n"
                                                    "└───┘\n");
    // The top right and bottom left corners differ: the left edge is white down to its last cell,
    // the top edge stops one short.
    EXPECT_EQ(testsupport::attr_map(5, 3, 9, 6), "7F 7F 7F 7F 78\n"
                                                 "7F 78 78 78 78\n"
                                                 "7F 78 78 78 78\n"
                                                 "7F 78 78 78 78\n");
    // Nothing around the rectangle was touched.
    EXPECT_EQ(char_at(4, 3), 'A' + (4 + 3) % 26);
    EXPECT_EQ(char_at(10, 6), 'A' + (10 + 6) % 26);
    EXPECT_EQ(char_at(5, 7), 'A' + (5 + 7) % 26);
}

TEST_F(greybox_test, inside_holds_the_cells_between_the_frame_lines)
{
    struct rect {
        int x1, y1, x2, y2;
    };
    for (rect r : {rect{1, 1, 3, 3}, rect{4, 6, 60, 12}, rect{1, 1, 80, 25}}) {
        // Clearing in 0x07 keeps the background's blanks from being counted as the box's 0x78
        // ones.
        console::textattr(0x07);
        console::clrscr();
        greybox box(std::int8_t(r.x1), std::int8_t(r.y1), std::int8_t(r.x2), std::int8_t(r.y2), 1);
        box.draw();
        int blanks = 0;
        for (int y = 1; y <= console::shown_rows; ++y)
            for (int x = 1; x <= 80; ++x)
                if (console::getcell(x, y) == console::make_cell(' ', 0x78)) ++blanks;
        // For columns 4 to 60 and rows 6 to 12 that is 55 * 5 = 275 cells.
        EXPECT_EQ(blanks, (r.x2 - r.x1 - 1) * (r.y2 - r.y1 - 1)) << r.x1 << "," << r.y1;
    }
}

TEST_F(greybox_test, write_attributes)
{
    struct row {
        std::uint16_t attrib;
        std::uint8_t shown;
    };
    // A value with a high byte gives its colour there, one without gives it in the low byte, and 0
    // falls back to 0x70.
    const row rows[] = {{0x70, 0x70}, {0, 0x70}, {0x7000, 0x70}, {0x7800, 0x78}, {0x1F00, 0x1F}, {0x1F, 0x1F}};
    greybox box(1, 1, 30, 10, 1);
    box.draw();
    console::textattr(0x25);
    console::gotoxy(40, 20);
    for (const row& r : rows) {
        box.write(2, 2, r.attrib, "Hi");
        EXPECT_EQ(attr_at(3, 3), r.shown) << std::hex << r.attrib;
        EXPECT_EQ(attr_at(4, 3), r.shown) << std::hex << r.attrib;
        EXPECT_EQ(char_at(3, 3), 'H');
    }
    // Direct writes: neither the cursor nor the current attribute moved.
    EXPECT_EQ(console::currentattr(), 0x25);
    EXPECT_EQ(console::wherex(), 40);
    EXPECT_EQ(console::wherey(), 20);
}

TEST_F(greybox_test, write_puts_prompts_on_the_bottom_frame_line_and_stops_at_a_terminator)
{
    greybox box(10, 10, 30, 14, 1);
    box.draw();
    // Positions count from the frame's corner, so 3, 4 is column 13 of row 14, the bottom line.
    // The length of 10 carries the zero byte and the tail into the string; without it the literal
    // would end at the zero and prove nothing.
    box.write(3, 4, 0x7800, std::string("[key]\0tail", 10));
    EXPECT_EQ(testsupport::row_bytes(14, 12, 19), "\xC4[key]\xC4\xC4");
    EXPECT_EQ(attr_at(13, 14), 0x78);
}

TEST_F(greybox_test, a_window_that_saves_nothing_leaves_the_screen_as_drawn)
{
    fill_pattern();
    cells drawn;
    {
        // With 0 as the last argument nothing is saved, so closing has nothing to put back.
        greybox box(10, 5, 30, 9, 0);
        EXPECT_TRUE(box.behind.empty());
        box.draw();
        drawn = snapshot();
    }
    EXPECT_EQ(snapshot(), drawn);
}

TEST_F(greybox_test, a_window_reaching_off_the_screen_is_clipped_and_its_visible_part_restored)
{
    fill_pattern();
    const cells before = snapshot();
    {
        greybox box(70, 20, 95, 30, 1);
        box.draw();
        // Of the 40 characters from column 71 on, ten fit before the screen ends at column 80.
        box.write(1, 1, 0, std::string(40, '#'));
        EXPECT_EQ(char_at(70, 20), 0xDA);
        EXPECT_EQ(char_at(80, 21), '#');
        EXPECT_EQ(attr_at(75, 24), 0x78);
    }
    EXPECT_EQ(snapshot(), before);
    {
        // Only columns 1 to 4 and rows 1 to 3 are visible: the bottom right corner at 4, 3 and
        // part of the inside.
        greybox box(-5, -3, 4, 3, 1);
        box.draw();
        EXPECT_EQ(char_at(4, 3), 0xD9);
        EXPECT_EQ(char_at(1, 1), ' ');
    }
    EXPECT_EQ(snapshot(), before);
}
