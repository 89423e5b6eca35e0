/*
 * Draws a list box on a headless screen and reads the cells back to check text, colours and edges.
 * The tests fill the box's slots and gone flags directly, then call draw() for the whole window or
 * drawitem() for one slot; changing a slot alone does not touch the screen. The highlight belongs
 * to the owner and is passed with each drawing call. A highlighted line is 0x4F, a gone one 0x3C,
 * and other lines and blanks are 0x3E.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/headless.h"
#include "console/screen.h"
#include "listbox/listbox.h"
#include "support/screen_text.h"

namespace {

class listbox_test : public ::testing::Test {
protected:
    console::headless_scope scope;
    // Columns 3 to 78 and rows 4 to 23, both ends included: 76 cells by 20 rows. Slot k stands on
    // row 4 + k, so slots 20 to 24 have no row.
    listbox box{3, 4, 78, 23};
    int highlighted = 0;  // the owner's highlighted line
};

}  // namespace

TEST_F(listbox_test, last_is_the_end_of_the_leading_run)
{
    EXPECT_EQ(box.last(), -1);
    const char* t = "line";
    box.str[0] = t;
    EXPECT_EQ(box.last(), 0);
    box.str[1] = t;
    box.str[2] = t;
    box.str[4] = t;  // after a gap: not part of the run
    EXPECT_EQ(box.last(), 2);
    // With no empty slot to stop at, the run ends with the array, at slot 24.
    box.str.fill(t);
    EXPECT_EQ(box.last(), 24);
    box.clear();
    EXPECT_EQ(box.last(), -1);
}

TEST_F(listbox_test, draw_blanks_the_window_and_keeps_the_rest)
{
    console::textattr(0x70);
    console::clrscr();
    box.draw(highlighted);
    // The loops go one cell beyond the window on each side, where the 0x70 background must
    // survive.
    for (int y = 3; y <= 24; ++y)
        for (int x = 2; x <= 79; ++x) {
            const bool inside = x >= 3 && x <= 78 && y >= 4 && y <= 23;
            EXPECT_EQ(console::getcell(x, y), console::make_cell(' ', inside ? 0x3E : 0x70)) << x << "," << y;
        }
}

TEST_F(listbox_test, colours_of_the_lines)
{
    // The owner says which lines are gone; the text decides nothing.
    struct colour_case {
        const char* text;
        int slot;
        bool gone;
        std::uint8_t attr;
    };
    // Slot 0 is both gone and highlighted, and the highlight's colour wins. Slots 3 and 4 would
    // turn red if the words in the text counted.
    const colour_case cases[] = {
        {"  1  --DELETED-- highlighted", 0, true, 0x4F},
        {"  2  --DELETED--", 1, true, 0x3C},
        {"* * * End of File * * *", 2, true, 0x3C},
        {"has DELETE inside, not gone", 3, false, 0x3E},
        {"End in the text, not gone", 4, false, 0x3E},
        {"gone without saying so", 5, true, 0x3C},
        {"an ordinary line", 6, false, 0x3E},
    };
    for (const auto& c : cases) {
        box.str[std::size_t(c.slot)] = c.text;
        box.gone[std::size_t(c.slot)] = c.gone;
    }
    box.draw(highlighted);
    for (const auto& c : cases) {
        const int row = 4 + c.slot;
        const std::string text = c.text;
        EXPECT_EQ(testsupport::row_bytes(row, 3, 2 + int(text.size())), text);
        for (int x = 3; x < 3 + int(text.size()); ++x) EXPECT_EQ(testsupport::attr_at(x, row), c.attr) << c.text;
        // Right of the text the row keeps the blank of draw().
        EXPECT_EQ(console::getcell(3 + int(text.size()), row), console::make_cell(' ', 0x3E)) << c.text;
    }
}

TEST_F(listbox_test, moving_the_highlight_redraws_two_rows)
{
    box.str[0] = "first";
    box.str[1] = "--DELETED--";
    box.gone[1] = true;
    box.draw(highlighted);
    // The owner's value changes before either row is redrawn, because each call colours its slot
    // by comparing it with the value passed.
    highlighted = 1;
    box.drawitem(0, highlighted);
    box.drawitem(1, highlighted);
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x3E);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x4F);
    highlighted = 0;
    box.drawitem(1, highlighted);
    box.drawitem(0, highlighted);
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x4F);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x3C);
}

TEST_F(listbox_test, a_highlight_without_a_line_shows_nothing)
{
    // The first slot without a line, the first without a row, the last slot, and a position before
    // the array.
    for (int pos : {2, 20, 24, -1}) {
        SCOPED_TRACE(pos);
        box.clear();
        box.str[0] = "a";
        box.str[1] = "b";
        highlighted = pos;
        box.draw(highlighted);
        EXPECT_EQ(testsupport::attr_map(3, 4, 3, 6), "3E\n3E\n3E\n");
        box.drawitem(pos, highlighted);  // a slot without a line or without a row: nothing drawn
        EXPECT_EQ(testsupport::attr_map(3, 4, 3, 6), "3E\n3E\n3E\n");
    }
}

TEST_F(listbox_test, only_slots_with_a_row_are_drawn)
{
    console::textattr(0x70);
    console::clrscr();
    box.str.fill("X");
    box.draw(highlighted);
    // Slot 19 is on row 23, the last of the window; slot 20 would fall on row 24.
    EXPECT_EQ(testsupport::char_at(3, 23), 'X');
    EXPECT_EQ(console::getcell(3, 24), console::make_cell(' ', 0x70));
}

TEST_F(listbox_test, a_long_line_is_cut_at_the_window_edge)
{
    console::textattr(0x70);
    console::clrscr();
    // Marks just right of the window, which the 14 characters too many of the 90 would overwrite
    // if the line were not cut at 76.
    console::putcell(79, 4, 0xBA, 0x70);
    console::putcell(80, 4, 0xBA, 0x70);
    const std::string wide(90, 'W');
    box.str[0] = wide;
    box.draw(highlighted);
    EXPECT_EQ(testsupport::row_bytes(4, 3, 78), std::string(76, 'W'));
    EXPECT_EQ(console::getcell(79, 4), console::make_cell(0xBA, 0x70));
    EXPECT_EQ(console::getcell(80, 4), console::make_cell(0xBA, 0x70));
    EXPECT_EQ(console::getcell(2, 4), console::make_cell(' ', 0x70));
}

TEST_F(listbox_test, clear_leaves_the_screen_until_draw)
{
    box.str[0] = "still here";
    box.draw(highlighted);
    box.clear();
    EXPECT_EQ(testsupport::row_bytes(4, 3, 12), "still here");
    box.draw(highlighted);
    EXPECT_EQ(testsupport::row_bytes(4, 3, 12), std::string(10, ' '));
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x3E);
}

TEST_F(listbox_test, every_byte_is_drawn_as_its_glyph)
{
    const char text[] = "\x01\x7F\xB0\xFE";
    box.str[0] = text;
    // Slot 5 has no line, so the highlight shows nowhere and slot 0 is drawn as an ordinary line.
    highlighted = 5;
    box.draw(highlighted);
    EXPECT_EQ(testsupport::row_bytes(4, 3, 6), std::string(text));
}
