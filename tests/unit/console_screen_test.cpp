// The screen model: conio operations, clipping, teletype output, plain messages.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/screen.h"
#include "support/screen_text.h"

namespace {

using namespace console;
using testsupport::attr_at;
using testsupport::char_at;
using testsupport::row_bytes;

TEST(console_screen, cprintf_writes_at_the_cursor_in_the_current_attribute)
{
    headless_scope h;
    textattr(0x1E);
    gotoxy(10, 5);
    cprintf("%s=%d", "n", 42);
    EXPECT_EQ(row_bytes(5, 10, 13), "n=42");
    for (int x = 10; x <= 13; ++x) EXPECT_EQ(attr_at(x, 5), 0x1E);
    EXPECT_EQ(attr_at(9, 5), 0x07);
    EXPECT_EQ(attr_at(14, 5), 0x07);
    EXPECT_EQ(wherex(), 14);
    EXPECT_EQ(wherey(), 5);
    // A long text runs on past the row end into the next row.
    gotoxy(78, 6);
    cprintf("abcde");
    EXPECT_EQ(row_bytes(6, 78, 80), "abc");
    EXPECT_EQ(row_bytes(7, 1, 2), "de");
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 7);
    // Longer than the small buffer of the formatter.
    gotoxy(1, 10);
    cprintf("%s", std::string(300, 'x').c_str());
    EXPECT_EQ(row_bytes(13, 1, 60), std::string(60, 'x'));
    EXPECT_EQ(char_at(61, 13), ' ');
}

TEST(console_screen, clrscr_blanks_in_the_current_attribute_and_homes)
{
    headless_scope h;
    gotoxy(40, 12);
    cputs("junk");
    textattr(0x4F);
    clrscr();
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            ASSERT_EQ(getcell(x, y), make_cell(' ', 0x4F)) << x << "," << y;
        }
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
}

TEST(console_screen, gettext_and_puttext_round_trip)
{
    headless_scope h;
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) putcell(x, y, std::uint8_t(x + y), std::uint8_t(x * y));
    std::vector<cell> saved(11 * 6);
    gettext(20, 5, 30, 10, saved.data());
    EXPECT_EQ(saved[0], make_cell(25, 100));
    EXPECT_EQ(saved[11], make_cell(26, 120));  // row by row
    scrollup(20, 5, 30, 10, 0x70);
    EXPECT_EQ(getcell(25, 7), make_cell(' ', 0x70));
    EXPECT_EQ(getcell(19, 5), make_cell(24, 95));  // outside the rectangle untouched
    EXPECT_EQ(getcell(31, 10), make_cell(41, 54));
    puttext(20, 5, 30, 10, saved.data());
    for (int y = 5; y <= 10; ++y)
        for (int x = 20; x <= 30; ++x) ASSERT_EQ(getcell(x, y), make_cell(std::uint8_t(x + y), std::uint8_t(x * y)));
    // Restored elsewhere: exactly what was copied.
    puttext(1, 1, 11, 6, saved.data());
    EXPECT_EQ(getcell(1, 1), make_cell(25, 100));
    EXPECT_EQ(getcell(11, 6), make_cell(40, std::uint8_t(30 * 10)));
}

TEST(console_screen, writes_outside_the_screen_are_dropped)
{
    headless_scope h;
    clrscr();
    auto before = screen().cells;
    putcell(0, 1, 'x', 0x70);
    putcell(81, 1, 'x', 0x70);
    putcell(1, 26, 'x', 0x70);
    putcell(-5, -5, 'x', 0x70);
    putcells(78, 25, "abcdef", 0x70);  // clipped at the right edge
    EXPECT_EQ(row_bytes(25, 78, 80), "abc");
    scrollup(75, 20, 90, 30, 0x1F);  // only the part on the screen
    EXPECT_EQ(getcell(80, 25), make_cell(' ', 0x1F));
    EXPECT_EQ(getcell(74, 25), before[24 * 80 + 73]);
    for (int i = 0; i < 19 * 80; ++i) ASSERT_EQ(screen().cells[std::size_t(i)], before[std::size_t(i)]) << i;
    // A rectangle partly off the screen: its outside reads as 0 and is not written back.
    std::vector<cell> buf(4 * 2, 0xFFFF);
    gettext(79, 24, 82, 25, buf.data());
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[1], make_cell(' ', 0x1F));
    std::vector<cell> put(4 * 2, make_cell('#', 0x2A));
    puttext(79, 24, 82, 25, put.data());
    EXPECT_EQ(getcell(80, 25), make_cell('#', 0x2A));
    // The cursor does not leave the screen either.
    gotoxy(5, 5);
    gotoxy(0, 3);
    gotoxy(81, 3);
    gotoxy(3, 26);
    EXPECT_EQ(wherex(), 5);
    EXPECT_EQ(wherey(), 5);
    // Writing on past the last row drops the text there.
    gotoxy(79, 25);
    cputs("xyz");
    EXPECT_EQ(row_bytes(25, 79, 80), "xy");
    EXPECT_EQ(row_bytes(1, 1, 1), " ");
}

TEST(console_screen, direct_writes_leave_cursor_and_attribute)
{
    headless_scope h;
    textattr(0x13);
    gotoxy(7, 8);
    putcell(1, 1, 0xC9, 0x4E);
    putcells(2, 1, "\xCD\xCD\xBB", 0x4E);
    EXPECT_EQ(getcell(1, 1), make_cell(0xC9, 0x4E));
    EXPECT_EQ(row_bytes(1, 2, 4), "\xCD\xCD\xBB");
    EXPECT_EQ(wherex(), 7);
    EXPECT_EQ(wherey(), 8);
    EXPECT_EQ(currentattr(), 0x13);
    // Control bytes through putcells are glyphs, not motions.
    putcells(1, 2, "\r\n\a", 0x07);
    EXPECT_EQ(row_bytes(2, 1, 3), "\r\n\a");
}

TEST(console_screen, messages_go_to_the_model_teletype_style_while_it_is_up)
{
    headless_scope h;
    textattr(0x07);
    clrscr();
    gotoxy(1, 23);
    message("one\r\ntwo %d\a", 2);
    EXPECT_EQ(h.term.beeps, 1);
    EXPECT_EQ(row_bytes(23, 1, 3), "one");
    EXPECT_EQ(row_bytes(24, 1, 5), "two 2");
    EXPECT_EQ(wherex(), 6);
    // A line feed on the last row shown scrolls the shown rows (the 25th is never written)
    // and does not return the carriage.
    message("\nend");
    EXPECT_EQ(row_bytes(22, 1, 3), "one");
    EXPECT_EQ(row_bytes(23, 1, 5), "two 2");
    EXPECT_EQ(row_bytes(24, 6, 8), "end");
    EXPECT_EQ(row_bytes(24, 1, 5), "     ");
    EXPECT_EQ(row_bytes(25, 1, 80), std::string(80, ' '));
    message("\b\bX");
    EXPECT_EQ(row_bytes(24, 6, 8), "eXd");
    // Past the right edge the teletype wraps.
    gotoxy(79, 10);
    message("abc");
    EXPECT_EQ(row_bytes(10, 79, 80), "ab");
    EXPECT_EQ(char_at(1, 11), 'c');
}

TEST(console_screen, getch_splits_extended_keys_and_presents_first)
{
    headless_scope h;
    h.term.keys({key::f1, 'a', key::ctrl_break, key::alt_e});
    cputs("x");
    EXPECT_EQ(getch(), 0);
    EXPECT_GE(h.term.presents, 1);
    EXPECT_EQ(getch(), 0x3B);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getkey(), key::alt_e);
    EXPECT_THROW(getch(), script_exhausted);
}

// A timed read: a key when one is there (the scan code getch kept back first), none when
// the script says the wait ran out, and the time passes meanwhile. A blocking read
// passes over such a mark.
TEST(console_screen, a_timed_read_gives_the_key_or_none_after_the_wait)
{
    headless_scope h;
    h.term.keys({key::f1, key::none, key::esc, key::none, 'b'});
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getkey_within(50), key::f1);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getkey_within(50), key::none);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    EXPECT_EQ(getkey_within(50), key::esc);
    EXPECT_EQ(getkey(), 'b');
    EXPECT_THROW(getkey_within(50), script_exhausted);
}

TEST(console_screen, key_reads_pass_over_mouse_events_that_getevent_hands_out)
{
    headless_scope h;
    const int click = console::mouse_event(console::mouse_kind::click, 5, 7);
    const int wheel = console::mouse_event(console::mouse_kind::wheel_up, 5, 7);
    h.term.keys({click, 'a', wheel, key::none, click, click, 'b', wheel, 'c'});
    EXPECT_EQ(getkey_within(50), 'a');
    EXPECT_EQ(getkey_within(50), key::none);
    EXPECT_EQ(getkey(), 'b');
    EXPECT_EQ(getevent(), wheel);
    EXPECT_EQ(getevent(), 'c');
}

}  // namespace
