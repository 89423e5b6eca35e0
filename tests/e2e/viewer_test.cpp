// The message viewer of the real binary in a terminal: Enter on a packet shows its body
// with the top line, colour codes as colours and the note glyph for 0, a screen at a
// time, and the main screen comes back afterwards.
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
using e2e::main_screen_up;

bool viewer_up(const e2e::screen& s)
{
    return s.row(1).find("uit, PgUp back, any other key: next") != std::string::npos;
}

}  // namespace

TEST(viewer_e2e, enter_shows_the_body_in_colour_a_screen_at_a_time)
{
    std::string body = std::string("Subject\0", 8) + "\r\n" +
                       "plain \x03"
                       "4blue\x03"
                       "2yellow\x03"
                       "xgreen\r\n";
    for (int i = 3; i <= 30; ++i) body += "line " + std::to_string(i) + "\r\n";
    board b({fixture::email(12, 345, 6, 7, body)});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));

    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, viewer_up));
    e2e::screen scr = s.capture();
    EXPECT_EQ(cells(scr, 1, 1, 74),
              "KAPSUL 1.0 12@345 to   6@  7 : Quit, PgUp back, any other key: next" + std::string(7, ' '));
    EXPECT_EQ(scr.attr(1, 1), 0x70);
    EXPECT_EQ(scr.attr(10, 1), 0x70);
    EXPECT_EQ(scr.attr(11, 1), 0x1B);
    EXPECT_EQ(scr.attr(30, 1), 0x1B);
    EXPECT_EQ(scr.attr(32, 1), 0x1F);
    EXPECT_EQ(scr.attr(33, 1), 0x1E);
    EXPECT_EQ(scr.attr(66, 1), 0x1E);

    EXPECT_EQ(cells(scr, 2, 1, 9), "Subject♪ ");
    EXPECT_EQ(cells(scr, 3, 1, 22), "plain blueyellowgreen ");
    EXPECT_EQ(scr.attr(1, 3), 0x07);
    EXPECT_EQ(scr.attr(7, 3), 0x1F);
    EXPECT_EQ(scr.attr(11, 3), 0x0E);
    EXPECT_EQ(scr.attr(17, 3), 0x0A);
    EXPECT_EQ(cells(scr, 4, 1, 7), "line 3 ");
    EXPECT_EQ(cells(scr, 24, 1, 8), "line 23 ");
    ASSERT_EQ(scr.cells.size(), 24u);  // 80x24: the last row of the window is the last of the text
    // The colour of the last code holds for the rest of the text.
    EXPECT_EQ(scr.attr(1, 24), 0x0A);

    // PgDn turns to the next screen, and at the end returns to the list.
    s.send("PageDown");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return c.row(2).rfind("line 24 ", 0) == 0; }));
    scr = s.capture();
    EXPECT_TRUE(viewer_up(scr));
    EXPECT_EQ(cells(scr, 8, 1, 8), "line 30 ");
    EXPECT_EQ(cells(scr, 9, 1, 80), std::string(80, ' '));
    s.send("PageDown");
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(viewer_e2e, q_at_a_full_screen_goes_back_to_the_list_at_once)
{
    std::string body;
    for (int i = 1; i <= 60; ++i) body += "row " + std::to_string(i) + "\r\n";
    board b({fixture::email(1, 2, 3, 7, body), fixture::email(4, 5, 6, 7, "second")});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, viewer_up));
    s.type("q");
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    // The program is still running and the list is usable: the second packet views.
    s.send("Down Enter");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return viewer_up(c) && c.row(2).rfind("second", 0) == 0; }));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(viewer_e2e, a_long_letter_is_read_back_and_forth)
{
    // About 14 KB: 200 lines, nine screens of 23.
    std::string body;
    for (int i = 1; i <= 200; ++i) body += "letter line " + std::to_string(i) + std::string(56, '.') + "\r\n";
    board b({fixture::email(1, 2, 3, 7, body)});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    auto first_line = [](int n) {
        return [n](const e2e::screen& c) {
            return viewer_up(c) && c.row(2).rfind("letter line " + std::to_string(n) + ".", 0) == 0;
        };
    };
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, first_line(1)));
    struct step {
        const char* keys;
        int first;  // the number of the line on row 2 afterwards
    };
    const std::vector<step> steps = {
        {"PageDown", 24},          {"Space", 47}, {"Down", 70}, {"PageUp", 47}, {"Up", 24},
        {"PageDown", 47},          {"b", 24},     {"b", 1},     {"PageUp", 1},  {"Enter", 24},
        {"Enter Enter Enter", 93}, {"Home", 1},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.keys);
        s.send(st.keys);
        ASSERT_TRUE(e2e::reaches(s, first_line(st.first)));
    }
    // End shows the last screen at once; the top line says where the screen stands.
    s.send("End");
    ASSERT_TRUE(e2e::reaches(s, first_line(185)));
    EXPECT_EQ(cells(s.capture(), 17, 1, 16), "letter line 200.");
    EXPECT_EQ(cells(s.capture(), 1, 75, 80), "9 of 9");
    // Alt-F finds a text in the message: its screen, the text picked out.
    s.send("M-f");
    ASSERT_TRUE(e2e::shows(s, "Find what in this message?"));
    s.type("LINE 100.");
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, first_line(93)));
    const e2e::screen found = s.capture();
    EXPECT_EQ(cells(found, 1, 75, 80), "5 of 9");
    EXPECT_EQ(cells(found, 9, 1, 21), "letter line 100......");
    EXPECT_EQ(found.attr(8, 9), 0x70);
    EXPECT_EQ(found.attr(7, 9), 0x07);
    s.send("End");
    ASSERT_TRUE(e2e::reaches(s, first_line(185)));
    s.send("x");
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
