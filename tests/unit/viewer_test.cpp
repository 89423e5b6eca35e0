/*
 * Runs the message viewer against small packet files and checks the screens it draws, key by key.
 * Each test builds a packet or raw file content, and the fixture writes it to a file, opens it,
 * moves the handle past the 24-byte header, scripts the keys and calls show_message. The scripted
 * terminal keeps a snapshot of the screen for each key read, so shots()[i] is what stood there
 * when that key was taken. The snapshots and the key script outlive a call, so tests that show
 * several messages clear the snapshots in between. What is left after the viewer returns is read
 * from the live console instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "console/attrs.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "packet/buffer.h"
#include "screens/viewer.h"

namespace {

namespace key = console::key;
using testsupport::snapshot;

// Shows one packet (the only one in its file) the way the browse loop does: the handle
// just past the header and the header as the page holds it.
class viewer_test : public ::testing::Test {
protected:
    // Takes back the buffer failure that no_buffer_says_out_of_memory_and_returns arms, even when
    // an assertion ends that test early, so it cannot reach the next test.
    void TearDown() override { fail_buffer_after(0); }

    // Fills in the header's two lengths from the packet's real contents, then shows it from offset
    // 24, just past the header. list_len counts 16-bit entries and length counts body bytes: a
    // list of two entries gives list_len 2 but takes 4 bytes in the file.
    void show(const fixture::packet& p, std::vector<int> keys)
    {
        net_header_rec h = p.h;
        // With keep_lengths set the header goes through as the test wrote it, which is how a
        // length that does not match the file gets to the viewer.
        if (!p.keep_lengths) {
            h.list_len = std::uint16_t(p.list.size());
            h.length = std::uint32_t(p.body.size());
        }
        show_file(fixture::bytes(p), h, 24, keys);
    }

    // Takes content, header and offset separately, so a test can pass a header that is not in the
    // file. The keys must be queued before show_message, which reads them while it runs. A failed
    // ASSERT_TRUE here leaves this helper but not the test that called it.
    void show_file(const std::string& content, const net_header_rec& h, std::int64_t at, std::vector<int> keys)
    {
        fixture::write_file(dir / "p.net", content);
        ASSERT_TRUE(handle.open(dir / "p.net", O_RDONLY));
        handle.seek(at);
        scope.term.keys(keys);
        show_message(handle, h);
    }

    // One snapshot per key read, oldest first, added up over every show until the test clears
    // them.
    const std::vector<snapshot>& shots() { return scope.term.shots; }
    // False when the viewer returned before it had taken every scripted key.
    bool all_keys_read() { return scope.term.script.empty(); }

    // Declared before handle, so it is destroyed after it: the open file goes before the directory
    // that holds it.
    fixture::tempdir dir{"kapsul-viewer"};
    file handle;
    testsupport::snapping_scope scope;
};

// A message from user 3 at system 7 to user 1, for tests that care about the text and not about
// the top line. Only the destination system can be chosen, because the destination list tests vary
// it.
fixture::packet body_packet(std::string body, std::uint16_t tosys = 1)
{
    return fixture::email(3, 7, 1, tosys, std::move(body));
}

// Rows 2 to 24 of a screen hold nothing but blanks in attribute 7.
bool text_area_blank(const snapshot& s, int from_row = 2)
{
    // Compares whole cells, so a blank in another colour fails as well as a stray character.
    for (int y = from_row; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x)
            if (s.at(x, y) != console::make_cell(' ', 7)) return false;
    return true;
}

// Reads the console as it stands now, not a snapshot, so call it after show has returned. The
// ASSERT stops at the first wrong cell rather than reporting one failure for each.
void expect_screen_cleared()
{
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x) ASSERT_EQ(console::getcell(x, y), console::make_cell(' ', 7)) << x << "," << y;
}

// Numbered lines from 0, each ended by 13 and 10 and so one row high. The text area has 23 rows,
// so lines(23) puts line0 on row 2 and line22 on row 24.
std::string lines(int n, const std::string& text = "line")
{
    std::string out;
    for (int i = 0; i < n; ++i) out += text + std::to_string(i) + "\r\n";
    return out;
}

}  // namespace

TEST_F(viewer_test, top_line_pieces_and_attributes)
{
    // The arguments are from user, from system, to user, to system. Each number is padded on the
    // left to three places and a longer one takes the room it needs: 12 shows as \" 12\", 65535 in
    // full.
    fixture::packet p = fixture::email(100, 65535, 7, 12, "");
    show(p, {'x'});
    ASSERT_EQ(shots().size(), 1u);
    const snapshot& s = shots()[0];
    const std::string version = "KAPSUL 1.0";
    const std::string numbers = "100@65535 to   7@ 12 :";
    const std::string quit = " Q";
    const std::string rest = "uit, PgUp back, any other key: next";
    const std::string all = version + numbers + quit + rest;
    EXPECT_EQ(s.row(1, 1, int(all.size())), all);
    int x = 1;
    // x runs on from one piece to the next, so each attribute is checked at the column where its
    // piece really starts, and the loop after this one picks up right behind the last piece.
    for (auto [piece, attr] : {std::pair{version, 0x70}, {numbers, 0x1B}, {quit, 0x1F}, {rest, 0x1E}}) {
        for (std::size_t i = 0; i < piece.size(); ++i, ++x) EXPECT_EQ(s.attr(x, 1), attr) << "column " << x;
    }
    // The rest of the row stays as the clearing left it.
    for (; x <= 80; ++x) EXPECT_EQ(s.at(x, 1), console::make_cell(' ', 7)) << "column " << x;
    EXPECT_TRUE(text_area_blank(s));
    expect_screen_cleared();
    EXPECT_EQ(console::currentattr(), 7);
}

// With no text there is still one screen to look at, so the viewer must wait for a key before it
// clears and returns.
TEST_F(viewer_test, empty_body_waits_for_one_key)
{
    show(body_packet(""), {key::f1});
    ASSERT_EQ(shots().size(), 1u);
    EXPECT_TRUE(text_area_blank(shots()[0]));
    expect_screen_cleared();
}

TEST_F(viewer_test, end_of_file_line_shows_four_zeros_and_an_empty_screen)
{
    // The End of File line's header is all zeros, and the handle stands at the file's end.
    std::string content = fixture::bytes(body_packet("hello"));
    // The file is 24 + 5 = 29 bytes long and the handle is put at 29 + 24 = 53, as if a header had
    // been read past the end. Both lengths in the header are zero, so no byte of \"hello\" may
    // show up.
    show_file(content, net_header_rec{}, std::int64_t(content.size()) + 24, {'x'});
    ASSERT_EQ(shots().size(), 1u);
    EXPECT_EQ(shots()[0].row(1, 1, 30), "KAPSUL 1.0  0@  0 to   0@  0 :");
    EXPECT_TRUE(text_area_blank(shots()[0]));
}

// Each case is a body, the cells it must give and the first row that must be blank. Code 3 waits
// for a selector and neither takes a cell. In \"a, 3, 13, 10, A, B\" the 13 ends row 2 while the
// code stays pending, the 10 does nothing, A is used up as the selector and, being no digit, gives
// attribute 10, and B lands in column 1 of row 3.
TEST_F(viewer_test, byte_treatment)
{
    // Column and row count from 1, and the text starts on row 2.
    struct expect_cell {
        int x, y;
        char ch;
        int attr;
    };
    struct tcase {
        const char* name;
        std::string body;
        std::vector<expect_cell> cells;
        // The first row below the text. In \"a, 13, b, 13, 13, c\" the text takes rows 2 to 5,
        // with row 4 empty, so this is 6.
        int blank_from_row;
    };
    // Some literals are split after the code because a hex escape takes in every hex digit that
    // follows: 3 and then \"4bc\" in one literal would be a single escape. The body with a byte 0
    // needs its length given, or the string would end at that byte.
    const std::vector<tcase> cases = {
        {"plain text in attribute 7", "ab", {{1, 2, 'a', 7}, {2, 2, 'b', 7}, {3, 2, ' ', 7}}, 3},
        {"colour 4 is white on blue",
         "a\x03"
         "4bc",
         {{1, 2, 'a', 7}, {2, 2, 'b', 0x1F}, {3, 2, 'c', 0x1F}},
         3},
        {"a selector that is no digit gives 10 and is not shown", "\x03xyz", {{1, 2, 'y', 10}, {2, 2, 'z', 10}}, 3},
        {"line end between code and selector",
         "a\x03\r\nAB",
         {{1, 2, 'a', 7}, {2, 2, ' ', 7}, {1, 3, 'B', 10}, {2, 3, ' ', 7}},
         4},
        {"4 and 10 pending keep their meaning",
         "\x03\x04\n"
         "1c",
         {{1, 2, 'c', 11}},
         3},
        {"a second 3 leaves the code pending",
         "\x03\x03"
         "2c",
         {{1, 2, 'c', 14}},
         3},
        {"byte 0 is the note glyph on the same row",
         std::string("a\0b", 3),
         {{1, 2, 'a', 7}, {2, 2, 13, 7}, {3, 2, 'b', 7}},
         3},
        {"control bytes are glyphs",
         "\x01\x02\x05\x09\x0B\x0C\x1B",
         {{1, 2, 1, 7}, {2, 2, 2, 7}, {3, 2, 5, 7}, {4, 2, 9, 7}, {5, 2, 11, 7}, {6, 2, 12, 7}, {7, 2, 27, 7}},
         3},
        {"byte 4 is ignored",
         "a\x04"
         "b",
         {{1, 2, 'a', 7}, {2, 2, 'b', 7}},
         3},
        {"13 alone ends the line", "a\rb\r\rc", {{1, 2, 'a', 7}, {1, 3, 'b', 7}, {1, 4, ' ', 7}, {1, 5, 'c', 7}}, 6},
        {"high bytes are drawn as they are", "\xB0\xFF", {{1, 2, char(0xB0), 7}, {2, 2, char(0xFF), 7}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope.term.shots.clear();
        show(body_packet(c.body), {'x'});
        handle.close();
        ASSERT_EQ(shots().size(), 1u);
        const snapshot& s = shots()[0];
        for (const auto& e : c.cells) {
            // The cast makes bytes from 0x80 up compare as 128 to 255 where char is signed.
            EXPECT_EQ(s.ch(e.x, e.y), std::uint8_t(e.ch)) << "at " << e.x << "," << e.y;
            EXPECT_EQ(s.attr(e.x, e.y), e.attr) << "at " << e.x << "," << e.y;
        }
        EXPECT_TRUE(text_area_blank(s, c.blank_from_row));
    }
}

// Ten groups of code, digit and '#'. The code and digit take no cell, so the '#' for digit d
// stands in column d + 1, and want is indexed by the digit.
TEST_F(viewer_test, colour_table)
{
    std::string body;
    for (char d = '0'; d <= '9'; ++d) body += std::string("\x03") + d + "#";
    show(body_packet(body), {'x'});
    const int want[10] = {0x07, 0x0B, 0x0E, 0x05, 0x1F, 0x02, 0x0C, 0x09, 0x01, 0x03};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(shots()[0].ch(i + 1, 2), '#');
        EXPECT_EQ(shots()[0].attr(i + 1, 2), want[i]) << "digit " << i;
    }
}

// A 10 without a 13 takes no cell and ends no row. The 90 letters therefore run together: 80 on
// row 2 and the last 10 on row 3.
TEST_F(viewer_test, line_feeds_alone_run_on_and_wrap_at_column_80)
{
    std::string body;
    for (int i = 0; i < 30; ++i) body += "abc\n";  // 90 characters
    show(body_packet(body), {'x'});
    const snapshot& s = shots()[0];
    std::string run;
    for (int i = 0; i < 30; ++i) run += "abc";
    EXPECT_EQ(s.row(2, 1, 80), run.substr(0, 80));
    EXPECT_EQ(s.row(3, 1, 10), run.substr(80));
    EXPECT_TRUE(text_area_blank(s, 4));
}

// The wrap comes as soon as column 80 is filled, not with the next character. After 80 letters the
// text already stands on row 3, so the 13 ends that empty row and B goes to row 4.
TEST_F(viewer_test, a_line_of_80_then_13_leaves_an_empty_row)
{
    show(body_packet(std::string(80, 'w') + "\rB"), {'x'});
    const snapshot& s = shots()[0];
    EXPECT_EQ(s.row(2, 1, 80), std::string(80, 'w'));
    EXPECT_EQ(s.row(3, 1, 80), std::string(80, ' '));
    EXPECT_EQ(s.ch(1, 4), 'B');
}

// Both bodies fill rows 2 to 24 exactly, and their end moves the text on past row 24: once by a
// 13, once by the wrap after column 80. That calls for a second screen with an empty text area,
// and so for a second key.
TEST_F(viewer_test, last_byte_past_row_24_brings_a_further_screen)
{
    struct tcase {
        const char* name;
        std::string body;
    };
    const std::vector<tcase> cases = {
        {"a final 13 on row 24", lines(23)},
        {"a final character in column 80 of row 24", lines(22) + std::string(80, 'e')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope.term.shots.clear();
        show(body_packet(c.body), {'x', 'y'});
        handle.close();
        ASSERT_EQ(shots().size(), 2u);
        EXPECT_EQ(shots()[0].row(2, 1, 5), "line0");
        // Line n of the first screen stands on row n + 2, so row 23 holds line21 in both cases.
        EXPECT_EQ(shots()[0].row(23, 1, 6), "line21");
        EXPECT_NE(shots()[0].ch(1, 24), ' ');
        EXPECT_EQ(shots()[1].row(1, 1, 10), "KAPSUL 1.0");
        EXPECT_TRUE(text_area_blank(shots()[1]));
        EXPECT_TRUE(all_keys_read());
    }
}

// Forty lines need two screens. Q on the first must return without reading another key, so 'z' is
// still in the script.
TEST_F(viewer_test, q_at_a_full_screen_returns_at_once)
{
    for (int q : {'q', 'Q'}) {
        scope.term.shots.clear();
        show(body_packet(lines(40)), {q, 'z'});
        handle.close();
        EXPECT_EQ(shots().size(), 1u);
        EXPECT_EQ(scope.term.script.size(), 1u) << "no final wait after Q";
        // Drops the 'z' left over from this round, so that it cannot turn up among the keys of the
        // next.
        scope.term.script.clear();
        expect_screen_cleared();
    }
}

TEST_F(viewer_test, pgdn_shows_the_next_screen_and_ends_the_last)
{
    // PgDn's scan code is the code of 'Q': it must not be read as one.
    show(body_packet(lines(40)), {key::pgdn, key::pgdn});
    // Forty lines are 23 on the first screen and 17 on the second: line23 on row 2 to line39 on
    // row 18, and blanks from row 19 down.
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_EQ(shots()[0].row(24, 1, 6), "line22");
    EXPECT_EQ(shots()[1].row(1, 1, 10), "KAPSUL 1.0");
    EXPECT_EQ(shots()[1].row(2, 1, 6), "line23");
    EXPECT_EQ(shots()[1].row(18, 1, 6), "line39");
    EXPECT_TRUE(text_area_blank(shots()[1], 19));
    EXPECT_TRUE(all_keys_read());
    expect_screen_cleared();
}

// Esc, Enter and extended keys page on like a letter does; none of them leaves the message early.
// Thirty lines make two screens, so the second key ends the viewer.
TEST_F(viewer_test, any_other_key_shows_the_next_screen)
{
    for (int k : {int(key::esc), int(key::enter), int(key::f10), int(console::ext_key(0x10))}) {
        scope.term.shots.clear();
        show(body_packet(lines(30)), {k, 'x'});
        handle.close();
        ASSERT_EQ(shots().size(), 2u) << "key " << k;
        EXPECT_EQ(shots()[1].row(2, 1, 6), "line23");
        EXPECT_TRUE(all_keys_read());
    }
}

TEST_F(viewer_test, colour_and_pending_code_kept_across_screens)
{
    // A colour set on screen one holds on screen two; a code whose selector is cut off by
    // the screen break takes its selector from the next screen.
    std::string body = "\x03"
                       "2" +
                       lines(22) + "yy\x03\r4z\r";
    // The 22 lines fill rows 2 to 23 and \"yy\" starts row 24. The 13 after the code ends that row
    // and with it the screen, so the '4' on the next screen is a selector: it is not shown, and z
    // stands in column 1 as white on blue.
    show(body_packet(body), {'x', 'x'});
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_EQ(shots()[0].attr(1, 2), 0x0E);
    EXPECT_EQ(shots()[0].ch(1, 24), 'y');
    EXPECT_EQ(shots()[0].attr(1, 24), 0x0E);
    EXPECT_EQ(shots()[1].ch(1, 2), 'z');
    EXPECT_EQ(shots()[1].attr(1, 2), 0x1F);

    scope.term.shots.clear();
    handle.close();
    // Here the break falls at the end of line22 with no code pending. The 10 behind its 13 must
    // take no cell, so k is in column 1, and it still has the colour set at the top of screen one.
    show(body_packet("\x03"
                     "6" +
                     lines(23) + "k"),
         {'x', 'x'});
    ASSERT_EQ(shots().size(), 2u);
    EXPECT_EQ(shots()[1].ch(1, 2), 'k');
    EXPECT_EQ(shots()[1].attr(1, 2), 0x0C);
}

// Whether there is a list to skip depends on its length in the header, not on the destination
// system being 0.
TEST_F(viewer_test, destination_list_skipped_whatever_tosys_says)
{
    // The list's bytes are never text, and the body's last bytes are shown too.
    for (std::uint16_t tosys : {0, 9, 65535}) {
        SCOPED_TRACE(tosys);
        scope.term.shots.clear();
        fixture::packet p = body_packet("hello!", tosys);
        p.list = {0x4241, 0x4443};  // "ABCD" as bytes
        show(p, {'x'});
        handle.close();
        ASSERT_EQ(shots().size(), 1u);
        // The seventh column must be blank. Had the 4 bytes of the list been counted as part of
        // the body, \"ABCD\" would show or the end of \"hello!\" would be missing.
        EXPECT_EQ(shots()[0].row(2, 1, 7), "hello! ");
    }
}

// The lengths lie on both sides of 65535, the largest 16-bit number, with one far above it. 65536
// bytes are 820 rows, or 35.7 screens, so 36; 200000 bytes are 2500 rows, or 108.7 screens, so
// 109.
TEST_F(viewer_test, long_bodies_shown_whole)
{
    // Lines of exactly 80 characters fill their rows; every cell of every screen is
    // checked against the byte that belongs there, across the reading pieces.
    auto byte_at = [](std::size_t i) { return char('a' + i % 23); };
    struct tcase {
        std::size_t length;
        std::size_t screens;
    };
    // Rows are ceil(length / 80); a screen holds 23 of them.
    for (auto c : {tcase{65534, 36}, tcase{65535, 36}, tcase{65536, 36}, tcase{200000, 109}}) {
        SCOPED_TRACE(c.length);
        std::string body(c.length, ' ');
        for (std::size_t i = 0; i < c.length; ++i) body[i] = byte_at(i);
        scope.term.shots.clear();
        // One key for each screen, the last of which ends the message.
        show(body_packet(body), std::vector<int>(c.screens, 'x'));
        handle.close();
        ASSERT_EQ(shots().size(), c.screens);
        EXPECT_TRUE(all_keys_read());
        // Counts every wrong cell but reports just the first five, so one slipped byte does not
        // bury the output under thousands of failures.
        std::size_t bad = 0;
        for (std::size_t sc = 0; sc < c.screens; ++sc)
            for (std::size_t r = 0; r < 23; ++r)
                for (std::size_t x = 0; x < 80; ++x) {
                    // The body offset that belongs in this cell: each full screen before it holds
                    // 23 x 80 = 1840 bytes, so cell (1,2) of the second screen shows byte 1840.
                    // Offsets past the end of the body must be blanks.
                    std::size_t i = (sc * 23 + r) * 80 + x;
                    console::cell want = i < c.length ? console::make_cell(std::uint8_t(byte_at(i)), 7)
                                                      : console::make_cell(' ', 7);
                    if (shots()[sc].at(int(x + 1), int(r + 2)) != want && bad++ < 5)
                        ADD_FAILURE() << "screen " << sc << " row " << r + 2 << " column " << x + 1;
                }
        EXPECT_EQ(bad, 0u);
    }
}

// The header claims 100000 bytes where the file has 5. The viewer must stop at the end of the
// file, show those 5 and wait for one key as after any last screen.
TEST_F(viewer_test, file_ending_inside_the_body_shows_what_is_there)
{
    fixture::packet p = body_packet("short");
    p.keep_lengths = true;
    p.h.length = 100000;
    show(p, {'x'});
    ASSERT_EQ(shots().size(), 1u);
    EXPECT_EQ(shots()[0].row(2, 1, 5), "short");
    EXPECT_TRUE(text_area_blank(shots()[0], 3));
    EXPECT_EQ(shots()[0].ch(6, 2), ' ');
    EXPECT_TRUE(all_keys_read());
}

TEST_F(viewer_test, no_buffer_says_out_of_memory_and_returns)
{
    fixture::packet p = body_packet("never shown", 0);
    p.list = {1, 2};
    // Must come before show, as the viewer asks for its buffer while it runs. TearDown switches it
    // off again.
    fail_buffer_after(1);
    show(p, {'x'});
    ASSERT_EQ(shots().size(), 1u);
    const snapshot& s = shots()[0];
    EXPECT_EQ(s.row(1, 1, 15), "Out of memory! ");
    EXPECT_EQ(s.attr(1, 1), 7);
    // The message is 14 characters long, so the cursor rests in column 15. The blank compared
    // there is from the clearing.
    EXPECT_EQ(s.curx, 15);
    EXPECT_EQ(s.cury, 1);
    EXPECT_TRUE(text_area_blank(s));
    expect_screen_cleared();
    // The list was skipped, the body not read.
    EXPECT_EQ(handle.tell(), 24 + 4);
}

// A screen is shown again for each key, also when there is nothing before it to go back to. In the
// second case Up and b, pressed on the first screen, each leave line0 in place but still use up a
// key.
TEST_F(viewer_test, back_keys_show_the_screen_before_and_home_the_first)
{
    // Mouse events come through the same script of ints as the keys, so the cases can mix them
    // freely.
    auto wheel = [](console::mouse_kind kind) { return console::mouse_event(kind, 40, 12); };
    // Sixty lines are three screens, starting with line0, line23 and line46.
    struct tcase {
        const char* name;
        std::vector<int> keys;
        // Entry i belongs to keys[i], so both vectors must have the same length.
        std::vector<std::string> first_lines;  // row 2 of the screen each key was read on
    };
    const std::vector<tcase> cases = {
        {"PgUp goes back, other keys go on and end after the last",
         {key::pgdn, key::pgup, 'x', 'x', 'x'},
         {"line0", "line23", "line0", "line23", "line46"}},
        {"Up and b go back; on the first screen it stays",
         {'x', key::up, key::up, 'b', 'x', 'x', 'B', 'q'},
         {"line0", "line23", "line0", "line0", "line0", "line23", "line46", "line23"}},
        {"Home from the last screen shows the first",
         {'x', 'x', key::home, 'q'},
         {"line0", "line23", "line46", "line0"}},
        {"the wheel up goes back, the wheel down and a click go on",
         {wheel(console::mouse_kind::wheel_down), wheel(console::mouse_kind::wheel_up),
          wheel(console::mouse_kind::click), wheel(console::mouse_kind::click), wheel(console::mouse_kind::click)},
         {"line0", "line23", "line0", "line23", "line46"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scope.term.shots.clear();
        show(body_packet(lines(60)), c.keys);
        handle.close();
        ASSERT_EQ(shots().size(), c.first_lines.size());
        for (std::size_t i = 0; i < c.first_lines.size(); ++i) {
            const std::string& want = c.first_lines[i];
            // The blank after the text makes the match exact: without it, \"line2\" would also fit
            // a row that holds \"line23\".
            EXPECT_EQ(shots()[i].row(2, 1, int(want.size()) + 1), want + " ") << "screen read for key " << i;
        }
        EXPECT_TRUE(all_keys_read());
        expect_screen_cleared();
    }
}

TEST_F(viewer_test, a_screen_shown_again_has_the_colours_it_had)
{
    // Screen one is in colour 2 throughout; screen two begins with a code whose selector
    // came after the break, then changes colour; screen three starts in that colour.
    std::string body = "\x03"
                       "2" +
                       lines(22) + "yy\x03\r4z\r" + lines(21) +
                       "\x03"
                       "6" +
                       lines(5);
    // Going back to screen two must bring back both the colour and the pending code it started
    // with. If the code were lost, the '4' would be drawn as text and z would move to column 2.
    show(body_packet(body), {'x', 'x', key::pgup, key::pgup, 'x', 'x', 'q'});
    ASSERT_EQ(shots().size(), 7u);
    // Which screen each snapshot shows: forward to 3, back to 1, forward to 3 again. Each screen
    // is thus checked both on first sight and on return.
    const int screen_of_shot[] = {1, 2, 3, 2, 1, 2, 3};
    for (std::size_t i = 0; i < 7; ++i) {
        const snapshot& s = shots()[i];
        SCOPED_TRACE(i);
        switch (screen_of_shot[i]) {
        case 1:
            EXPECT_EQ(s.attr(1, 2), 0x0E);
            EXPECT_EQ(s.ch(1, 24), 'y');
            break;
        case 2:
            EXPECT_EQ(s.ch(1, 2), 'z');
            EXPECT_EQ(s.attr(1, 2), 0x1F);
            // After z on row 2 the 21 lines fill rows 3 to 23. The change to colour 6 then falls
            // on row 24, and the line after it opens screen three in that colour.
            EXPECT_EQ(s.attr(1, 24), 0x0C);
            break;
        case 3:
            EXPECT_EQ(s.row(2, 1, 6), "line1 ");
            EXPECT_EQ(s.attr(1, 2), 0x0C);
            break;
        }
    }
}

namespace {

// The top line's right end: where the screen stands.
std::string position(const snapshot& s) { return s.row(1, 60, 80); }

// The keys for a text typed into a box and confirmed with Enter.
std::vector<int> typed(const std::string& text)
{
    std::vector<int> keys(text.begin(), text.end());
    keys.push_back(key::enter);
    return keys;
}

// Joins two key lists in order. The first is taken by value, so calls can be nested without
// changing the caller's list.
std::vector<int> then(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(viewer_test, end_shows_the_last_screen_and_the_top_line_says_which_screen_is_shown)
{
    // Sixty lines: three screens, starting with line0, line23 and line46.
    show(body_packet(lines(60)), {key::end, key::pgup, 'x', 'x'});
    ASSERT_EQ(shots().size(), 4u);
    const std::vector<std::pair<std::string, std::string>> want = {{"line0", " 1 of 3"},
                                                                   {"line46", " 3 of 3"},
                                                                   {"line23", " 2 of 3"},
                                                                   {"line46", " 3 of 3"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(shots()[i].row(2, 1, int(want[i].first.size()) + 1), want[i].first + " ") << i;
        const std::string pos = position(shots()[i]);
        // Compares the tail alone, because the key hints can reach into the columns that
        // position() cuts out.
        EXPECT_EQ(pos.substr(pos.size() - want[i].second.size()), want[i].second) << i;
        EXPECT_EQ(shots()[i].attr(80, 1), 0x1B) << i;
    }
    EXPECT_TRUE(all_keys_read());
    expect_screen_cleared();
    // One screen says nothing there.
    scope.term.shots.clear();
    show(body_packet(lines(3)), {'x'});
    // The top line's own text ends at column 67 when its numbers fit three places: 10 for the
    // name, 20 for the numbers, 2 and 35 for the hints. Columns 68 to 80 are left for the position
    // and stay blank here.
    EXPECT_EQ(shots()[0].row(1, 68, 80), std::string(13, ' '));
    // Five-digit numbers leave 5 columns: the short form.
    scope.term.shots.clear();
    show(fixture::email(65535, 65535, 65535, 65535, lines(60)), {'q'});
    EXPECT_EQ(shots()[0].row(1, 76, 80), "  1/3");
}

TEST_F(viewer_test, a_body_too_long_to_count_at_once_says_how_far_in_until_end_has_walked_it)
{
    // 100,000 lines of 13 bytes: 1.3 MB, some 4348 screens.
    show(body_packet(lines(100000, "line ")), {key::pgdn, key::end, 'q'});
    ASSERT_EQ(shots().size(), 3u);
    EXPECT_EQ(position(shots()[0]).substr(18), " 0%");
    EXPECT_EQ(position(shots()[1]).substr(18), " 0%");
    // At 23 lines a screen, 100000 lines need 4348 screens. The last begins after 4347 x 23 =
    // 99981 lines, which is the number expected on row 2 below.
    EXPECT_EQ(position(shots()[2]).substr(9), "4348 of 4348") << shots()[2].row(1, 1, 80);
    EXPECT_EQ(shots()[2].row(2, 1, 11), "line 99981 ");
}

TEST_F(viewer_test, alt_f_finds_text_in_the_message_and_f3_the_next_round_from_the_start)
{
    // "Needle" on line 30 (screen 2) and line 50 (screen 3).
    std::string body = lines(30) + "a Needle here\r\n" + lines(19) + "NEEDLE again\r\n" + lines(5);
    // The text is typed in lower case and must find both \"Needle\" and \"NEEDLE\", so the search
    // takes no notice of case.
    show(body_packet(body), then(then({key::alt_f}, typed("needle")), {key::f3, key::f3, key::alt_n, 'q'}));
    // The last four screens are those read for F3, F3, Alt-N and Q.
    ASSERT_GE(shots().size(), 5u);
    // Counts from the end, because the box for the search text reads keys too and adds snapshots
    // of its own before these four.
    auto at_key = [&](std::size_t i) -> const snapshot& { return shots()[shots().size() - 4 + i]; };
    // After Alt-F: screen 2, the text picked out where it stands (row 2 + 30 - 23 = 9).
    const snapshot& found = at_key(0);
    EXPECT_EQ(found.row(9, 1, 13), "a Needle here");
    // \"Needle\" starts in column 3 behind \"a \" and ends in column 8. The cells on either side
    // must keep the text's own colour.
    for (int x = 3; x <= 8; ++x) EXPECT_EQ(found.attr(x, 9), console::role::found_text) << x;
    EXPECT_EQ(found.attr(2, 9), 7);
    EXPECT_EQ(found.attr(9, 9), 7);
    // F3: the next one, on screen 3; F3 again goes round to the first; Alt-N as F3.
    EXPECT_EQ(at_key(1).row(6, 1, 12), "NEEDLE again");
    EXPECT_EQ(at_key(1).attr(1, 6), console::role::found_text);
    EXPECT_EQ(at_key(2).row(9, 1, 13), "a Needle here");
    EXPECT_EQ(at_key(3).row(6, 1, 12), "NEEDLE again");
    EXPECT_TRUE(all_keys_read());

    // Not there: a box says so and the screen stays.
    scope.term.shots.clear();
    // 'x' moves to screen two first, so that a failed search can be seen to leave the place alone.
    // The blank closes the box and q leaves.
    show(body_packet(body), then(then({'x', key::alt_f}, typed("haystack")), {' ', 'q'}));
    bool said = false;
    // Looks through every snapshot, so the test does not depend on how many keys were read before
    // the box came up.
    for (const auto& s : shots()) said = said || s.row(15, 1, 80).find("Not found.") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(shots().back().row(2, 1, 7), "line23 ");
    EXPECT_TRUE(all_keys_read());
}
