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

namespace {

// How the 80x25 screen stands in a window: its row 1 on the window's row 1 + dy, its
// column 1 on 1 + dx; the rows of the PC's screen shown, 24 or 25.
struct placing {
    int cols, rows;
    int dx() const { return (cols - 80) / 2; }
    int dy() const { return rows > 25 ? (rows - 25) / 2 : 0; }
    int pc_rows() const { return rows > 24 ? 25 : 24; }
};

const placing sizes[] = {{80, 24}, {80, 25}, {132, 50}};

// The cell at column x, row y of the 80x25 screen as the window shows it.
const e2e::tcell& pc(const e2e::screen& s, const placing& p, int x, int y) { return at(s, x + p.dx(), y + p.dy()); }

std::string pc_cells(const e2e::screen& s, const placing& p, int y, int l, int r)
{
    std::string out;
    for (int x = l; x <= r; ++x) out += pc(s, p, x, y).ch;
    return out;
}

// Thirty screens of numbered lines, for the viewer.
std::vector<fixture::packet> long_letter()
{
    std::string body;
    for (int i = 1; i <= 200; ++i) body += "line " + std::to_string(i) + "\r\n";
    std::vector<fixture::packet> ps = {fixture::email(1, 12, 5, 7, body)};
    for (int i = 2; i <= 30; ++i) ps.push_back(fixture::email(std::uint16_t(i), 12, 5, 7, "short"));
    return ps;
}

bool same_cells(const e2e::screen& a, const placing& pa, const e2e::screen& b, const placing& pb, int y)
{
    for (int x = 1; x <= 80; ++x) {
        const e2e::tcell& c = pc(a, pa, x, y);
        const e2e::tcell& d = pc(b, pb, x, y);
        if (c.ch != d.ch || c.attr != d.attr) return false;
    }
    return true;
}

}  // namespace

TEST(terminals_e2e, the_screen_at_80x24_80x25_and_132x50)
{
    const std::string help = "Enter: read, DELete, alt-E Edit, alt-X eXtract, F1 help, F10 shell, Q quit ";
    std::vector<e2e::screen> mains, helps;
    for (const placing& p : sizes) {
        SCOPED_TRACE(std::to_string(p.cols) + "x" + std::to_string(p.rows));
        board b(long_letter());
        e2e::options o = b.run();
        o.cols = p.cols;
        o.rows = p.rows;
        e2e::session s(o);
        auto up = [&](const e2e::screen& c) { return pc(c, p, 3, 4).attr == 0x4F && c.contains("Testnet"); };
        ASSERT_TRUE(e2e::reaches(s, up));
        e2e::screen m = s.capture();
        // The frame: row 1, and row 25 with the key help line on row 24 inside it, or at 24
        // rows the bottom edge on row 24 carrying the key help line.
        const int bottom = p.pc_rows();
        EXPECT_EQ(pc(m, p, 1, 1).ch, "╔");
        EXPECT_EQ(pc(m, p, 80, 1).ch, "╗");
        EXPECT_EQ(pc(m, p, 1, bottom).ch, "╚");
        EXPECT_EQ(pc(m, p, 80, bottom).ch, "╝");
        for (int y = 2; y < bottom; ++y) EXPECT_EQ(pc(m, p, 1, y).ch + pc(m, p, 80, y).ch, "║║") << "row " << y;
        if (bottom == 25) {
            EXPECT_EQ(pc_cells(m, p, 24, 3, 77), help);
            for (int x = 3; x <= 77; ++x) EXPECT_EQ(pc(m, p, x, 24).attr, 0x78) << "column " << x;
            EXPECT_EQ(pc_cells(m, p, 24, 78, 79), "  ");
            EXPECT_EQ(pc(m, p, 78, 24).attr, 0x70);
            EXPECT_EQ(pc_cells(m, p, 25, 2, 79), [] {
                std::string edge;
                for (int i = 0; i < 78; ++i) edge += "═";
                return edge;
            }());
        } else {
            EXPECT_EQ(pc_cells(m, p, 24, 3, 78), " " + help);
        }
        // Around the screen the window is blank.
        if (p.cols > 80) {
            EXPECT_EQ(e2e::cells(m, p.dy() + 1, 1, p.dx()), std::string(std::size_t(p.dx()), ' '));
        }
        if (p.rows > 25) {
            EXPECT_EQ(m.row(1), std::string(std::size_t(p.cols), ' '));
            EXPECT_EQ(at(m, p.dx() + 40, p.dy()).attr, 0x07);  // black, as beside the screen
        }
        mains.push_back(m);

        // The viewer: the top line on the window's first row, text on every row after it
        // (at 25 rows and more the last stays empty).
        s.send("Enter");
        ASSERT_TRUE(e2e::shows(s, "line 1"));
        const int last_text = p.rows == 24 ? 24 : p.rows - 1;
        const int text_rows = last_text - 1;
        e2e::screen v = s.capture();
        EXPECT_EQ(at(v, p.dx() + 1, 1).ch, "K");  // KAPSUL 1.0, in its own colours
        EXPECT_EQ(e2e::cells(v, 2, p.dx() + 1, p.dx() + 6), "line 1");
        EXPECT_EQ(e2e::cells(v, last_text, p.dx() + 1, p.dx() + 8),
                  ("line " + std::to_string(text_rows) + "   ").substr(0, 8));
        if (last_text < p.rows) {
            EXPECT_EQ(v.row(p.rows), std::string(std::size_t(p.cols), ' '));
        }
        s.send("PgDn");
        ASSERT_TRUE(e2e::shows(s, "line " + std::to_string(text_rows + 1)));
        EXPECT_EQ(e2e::cells(s.capture(), 2, p.dx() + 1, p.dx() + 8),
                  ("line " + std::to_string(text_rows + 1) + "  ").substr(0, 8));
        s.type("q");
        ASSERT_TRUE(e2e::reaches(s, up));

        // Alt-I: rows 3-23, and in a taller window every row beyond them too.
        s.send("M-i");
        ASSERT_TRUE(e2e::shows(s, "Main type"));
        e2e::screen d = s.capture();
        const int d_top = p.rows > 25 ? 3 : 3 + p.dy(), d_bottom = p.rows > 25 ? p.rows - 2 : 23 + p.dy();
        EXPECT_EQ(at(d, p.dx() + 4, d_top).ch, "┌");
        EXPECT_EQ(at(d, p.dx() + 77, d_bottom).ch, "┘");
        s.send("Escape");
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return !c.contains("Main type"); }));

        // F1: rows 2-23, and in a taller window the rows beyond them too; more keys a page.
        s.send("F1");
        ASSERT_TRUE(e2e::shows(s, "Keys in the packet list"));
        e2e::screen h = s.capture();
        const int h_top = p.rows > 25 ? 2 : 2 + p.dy(), h_bottom = p.rows > 25 ? p.rows - 2 : 23 + p.dy();
        EXPECT_EQ(at(h, p.dx() + 3, h_top).ch, "┌");
        EXPECT_EQ(at(h, p.dx() + 78, h_bottom).ch, "┘");
        EXPECT_TRUE(e2e::cells(h, h_bottom - 1, p.dx() + 5, p.dx() + 12) == "Page 1 o") << h.text();
        helps.push_back(h);
        s.send("Escape");
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return !c.contains("Keys in the packet list"); }));

        // A click on the third list line of the centred screen selects it.
        s.send_bytes("\x1b[<0;" + std::to_string(p.dx() + 20) + ";" + std::to_string(p.dy() + 6) + "M" + "\x1b[<0;" +
                     std::to_string(p.dx() + 20) + ";" + std::to_string(p.dy() + 6) + "m");
        EXPECT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return pc(c, p, 3, 6).attr == 0x4F; }));
        s.type("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
    }
    ASSERT_EQ(mains.size(), 3u);
    // The 80x25 screen centred in 132x50 is the one of 80x25, cell for cell; at 80x24 the
    // rows above the key help line are the same too.
    for (int y = 1; y <= 25; ++y) EXPECT_TRUE(same_cells(mains[2], sizes[2], mains[1], sizes[1], y)) << "row " << y;
    for (int y = 1; y <= 23; ++y) EXPECT_TRUE(same_cells(mains[0], sizes[0], mains[1], sizes[1], y)) << "row " << y;
    // The help box's taller pages are fewer.
    auto pages = [](const e2e::screen& h) {
        const std::string t = h.text();
        const std::size_t at = t.find("Page 1 of ");
        return at == std::string::npos ? 0 : std::atoi(t.c_str() + at + 10);
    };
    EXPECT_EQ(pages(helps[0]), pages(helps[1]));
    EXPECT_LT(pages(helps[2]), pages(helps[1]));
}

TEST(terminals_e2e, a_resized_window_gets_the_screen_that_fits_it)
{
    board b(long_letter());
    e2e::session s(b.run());
    auto layout = [](const placing& p) {
        return [p](const e2e::screen& c) {
            return int(c.cells.size()) == p.rows && int(c.cells[0].size()) == p.cols &&
                   pc(c, p, 1, p.pc_rows()).ch == "╚" && pc(c, p, 3, 4).attr == 0x4F;
        };
    };
    ASSERT_TRUE(e2e::reaches(s, layout(sizes[0])));
    for (const placing& p : {sizes[1], sizes[2], sizes[0]}) {
        SCOPED_TRACE(std::to_string(p.cols) + "x" + std::to_string(p.rows));
        s.resize(p.cols, p.rows);
        ASSERT_TRUE(e2e::reaches(s, layout(p)));
        if (p.pc_rows() == 25) {
            EXPECT_EQ(pc_cells(s.capture(), p, 24, 3, 7), "Enter");
        }
    }
    // In the viewer the screen stays as it was laid out, centred in the new window.
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "line 23"));
    s.resize(132, 50);
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) {
        return c.cells.size() == 50 && e2e::cells(c, 15, 27, 32) == "line 1" && e2e::cells(c, 37, 27, 33) == "line 23";
    }));
    s.type("q");
    ASSERT_TRUE(e2e::reaches(s, layout(sizes[2])));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
