// Terminals as sysops have them, seen through tmux: NO_COLOR, the cursor shown only where
// text is typed, and Alt keys sent the eighth-bit way (as xterm does by default).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::first_line_selected;

std::vector<fixture::packet> three_packets()
{
    return {fixture::email(1, 12, 5, 7, "one"), fixture::email(2, 12, 5, 7, "two", 0xDEAD),
            fixture::email(3, 12, 5, 7, "three")};
}

const e2e::tcell& at(const e2e::screen& s, int x, int y) { return s.cells[std::size_t(y - 1)][std::size_t(x - 1)]; }

bool any_colour(const e2e::screen& s)
{
    for (const auto& row : s.cells)
        for (const auto& c : row)
            if (c.explicit_fg || c.explicit_bg) return true;
    return false;
}

}  // namespace

TEST(terminals_e2e, no_color_gives_the_screen_without_colours_whatever_term_says)
{
    for (const char* value : {"1", ""}) {
        SCOPED_TRACE(std::string("NO_COLOR=") + value);
        board b(three_packets());
        e2e::options o = b.run({{"NO_COLOR", value}});
        o.term = "xterm-256color";
        e2e::session s(o);
        auto listed = [](const e2e::screen& c) { return c.contains("End of File") && at(c, 3, 4).reverse; };
        ASSERT_TRUE(e2e::reaches(s, listed));
        e2e::screen scr = s.capture();
        EXPECT_FALSE(any_colour(scr)) << s.pane_text();
        // The looks of a terminal without colours: the selection reversed, a deleted line
        // and the End of File line faint, the others plain.
        EXPECT_TRUE(at(scr, 3, 4).reverse && !at(scr, 3, 4).dim);
        EXPECT_TRUE(at(scr, 3, 5).dim && !at(scr, 3, 5).reverse);
        EXPECT_TRUE(!at(scr, 3, 6).dim && !at(scr, 3, 6).reverse);
        EXPECT_TRUE(at(scr, 20, 7).dim);  // a star of the End of File line
        s.send("M-x");
        ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
        EXPECT_FALSE(any_colour(s.capture()));
        s.send("Escape");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("Extract to what file?"); }));
        s.type("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
    }
    // Without it the same terminal gets its colours.
    board b(three_packets());
    e2e::options o = b.run();
    o.term = "xterm-256color";
    e2e::session s(o);
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    EXPECT_TRUE(any_colour(s.capture()));
}

// KAPSUL from a shell that says when it ended, so what the terminal holds afterwards can
// be read while the pane still lives.
e2e::options then_shell(e2e::options o)
{
    std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\"; echo \"ended rc=$?\"; sleep 60"};
    argv.insert(argv.end(), o.argv.begin(), o.argv.end());
    o.argv = argv;
    return o;
}

TEST(terminals_e2e, the_cursor_shows_only_where_text_is_typed)
{
    board b(three_packets());
    e2e::session s(then_shell(b.run()));
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    EXPECT_EQ(s.query("#{cursor_flag}"), "0");
    struct box {
        const char* keys;
        const char* shows;
    };
    for (const box& x : {box{"M-g", "Go to packet number?"}, box{"M-f", "Find what?"}, box{"M-e", "Ctrl-A to abort"}}) {
        SCOPED_TRACE(x.keys);
        s.send(x.keys);
        ASSERT_TRUE(e2e::shows(s, x.shows));
        EXPECT_EQ(s.query("#{cursor_flag}"), "1");
        s.send(std::string(x.keys) == "M-e" ? "C-a" : "Escape");
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return !c.contains(x.shows); }));
        EXPECT_EQ(s.query("#{cursor_flag}"), "0");
    }
    s.send("Enter");  // the viewer
    ASSERT_TRUE(e2e::shows(s, "uit, PgUp back"));
    EXPECT_EQ(s.query("#{cursor_flag}"), "0");
    s.type("q");
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.type("q");
    ASSERT_TRUE(e2e::shows(s, "ended rc=0"));
    EXPECT_EQ(s.query("#{cursor_flag}"), "1");
}

TEST(terminals_e2e, eighth_bit_alt_keys_act_and_typed_letters_stay_letters)
{
    board b(three_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    // Alt-s as a terminal that sets the eighth bit sends it in UTF-8: U+00F3.
    s.send_bytes("\xc3\xb3");
    ASSERT_TRUE(e2e::shows(s, "Select what?"));
    // In the box the same kind of character is a letter: é is not Alt-i, ü not Alt-|.
    s.send_bytes("\xc3\xa9\xc3\xbc");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return e2e::cells(c, 14, 10, 11) == "éü"; }));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("Select what?"); }));
    // Alt-1 (U+00B1) is the key help, Alt-i (é) the details.
    s.send_bytes("\xc2\xb1");
    ASSERT_TRUE(e2e::shows(s, "Keys in the packet list"));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send_bytes("\xc3\xa9");
    ASSERT_TRUE(e2e::shows(s, "Main type"));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("Main type"); }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
