// Find, the jumps, the details window and the mouse in the real binary in a terminal:
// keys and mouse reports as the terminal sends them, screens read back cell by cell.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/synth.h"
#include "support/board_run.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;

// Packet i comes from i@10 with the body "body i.".
std::vector<fixture::packet> numbered(int n)
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= n; ++i)
        ps.push_back(fixture::email(std::uint16_t(i), 10, 1, 20, "body " + std::to_string(i) + "."));
    return ps;
}

int selected_row(const e2e::screen& s)
{
    for (int y = 4; y <= 23; ++y)
        if (s.attr(3, y) == 0x4F) return y;
    return 0;
}

// The page number shown and the item number of the selected line ("" on the End of
// File line).
struct where {
    std::string page;
    std::string item;
};

where where_now(const e2e::screen& s)
{
    int y = selected_row(s);
    std::string item = y ? cells(s, y, 3, 5) : "?";
    if (y && cells(s, y, 3, 78).find("End of File") != std::string::npos) item = "";
    return {cells(s, 3, 3, 5), item};
}

::testing::AssertionResult reaches(e2e::session& s, const where& w)
{
    auto at = [&](const e2e::screen& scr) {
        where now = where_now(scr);
        return now.page == w.page && now.item == w.item;
    };
    if (s.wait_for(at)) return ::testing::AssertionSuccess();
    where now = where_now(s.capture());
    return ::testing::AssertionFailure() << "expected page '" << w.page << "' item '" << w.item << "', have page '"
                                         << now.page << "' item '" << now.item << "'\n"
                                         << s.pane_text();
}

std::string sgr(int button, int x, int y, bool press = true)
{
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x) + ";" + std::to_string(y) + (press ? "M" : "m");
}

// A click as the terminal reports it: the press and the release.
[[maybe_unused]] std::string click(int x, int y) { return sgr(0, x, y) + sgr(0, x, y, false); }

bool question_up(const e2e::screen& s) { return s.ch(8, 10) == "┌" && s.ch(72, 15) == "┘"; }

}  // namespace

TEST(find_e2e, jump_keys_go_to_the_first_and_last_page_and_alt_g_to_a_packet)
{
    board b(numbered(65));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    EXPECT_EQ(selected_row(s.capture()), 9) << "packets 61-65 and the End of File line";
    s.send("PPage");
    ASSERT_TRUE(reaches(s, {"3  ", " 41"}));
    s.send("C-Home");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-NPage");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    s.send("C-PPage");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));

    s.send("M-g");
    ASSERT_TRUE(s.wait_text("Go to packet number?")) << s.pane_text();
    e2e::screen q = s.capture();
    EXPECT_TRUE(question_up(q));
    EXPECT_EQ(cells(q, 12, 12, 31), "Go to packet number?");
    s.type("47");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"3  ", " 47"}));
    EXPECT_EQ(selected_row(s.capture()), 10);
    s.send("M-g");
    ASSERT_TRUE(s.wait_text("Go to packet number?")) << s.pane_text();
    s.type("999");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.pane_text();
}

TEST(find_e2e, alt_f_asks_in_the_question_box_and_f3_and_alt_n_find_the_next)
{
    auto ps = numbered(50);
    ps[2].body = "a Needle in packet 3";
    ps[33].body = "NEEDLE in packet 34";
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));

    // The question is the extract question's box, with its own text.
    s.send("M-x");
    ASSERT_TRUE(s.wait_text("Extract to what file?")) << s.pane_text();
    e2e::screen extract = s.capture();
    s.send("Escape");
    ASSERT_TRUE(s.wait_for([](const e2e::screen& scr) { return !question_up(scr); })) << s.pane_text();
    s.send("M-f");
    ASSERT_TRUE(s.wait_text("Find what?")) << s.pane_text();
    e2e::screen find = s.capture();
    for (int y = 10; y <= 15; ++y)
        for (int x = 8; x <= 72; ++x) {
            bool message = y == 12 && x >= 12 && x < 12 + 21;
            if (message) continue;
            EXPECT_EQ(find.ch(x, y), extract.ch(x, y)) << x << "," << y;
            EXPECT_EQ(find.attr(x, y), extract.attr(x, y)) << x << "," << y;
        }
    EXPECT_EQ(cells(find, 12, 12, 32), "Find what?           ");
    EXPECT_EQ(find.attr(12, 12), 0x78);
    EXPECT_EQ(find.cursor_x, 10);
    EXPECT_EQ(find.cursor_y, 14);

    s.type("needle");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.send("F3");
    ASSERT_TRUE(reaches(s, {"2  ", " 34"}));
    s.send("PPage");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("NPage Down");
    ASSERT_TRUE(reaches(s, {"2  ", " 22"}));
    s.send("M-n");
    ASSERT_TRUE(reaches(s, {"2  ", " 34"}));
    s.send("M-n");  // round the end of the file to the top
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));

    s.send("M-f");
    ASSERT_TRUE(s.wait_text("Find what?")) << s.pane_text();
    s.type("77@10");
    s.send("Enter");
    ASSERT_TRUE(s.wait_text("Not found.")) << s.pane_text();
    s.type(" ");
    ASSERT_TRUE(s.wait_for([](const e2e::screen& scr) { return !scr.contains("Not found."); })) << s.pane_text();
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.pane_text();
}

TEST(find_e2e, esc_stops_a_long_search_that_shows_its_progress)
{
    // 2,000 packets of 4 MiB, the bodies holes in the file: 8 GiB to search, long
    // enough to show the progress line and take an Esc.
    board b(numbered(1));
    fixture::synth_options o;
    o.count = 2000;
    o.body_min = o.body_max = 4 << 20;
    o.sparse = true;
    o.seed = 3;
    ASSERT_TRUE(fixture::synth_file(b.file(), o).ok);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    const std::string help_row = cells(s.capture(), 24, 1, 80);
    s.send("M-f");
    ASSERT_TRUE(s.wait_text("Find what?")) << s.pane_text();
    s.type("no such text in there");
    s.send("Enter");
    ASSERT_TRUE(s.wait_text("Esc stops the search", 30)) << s.pane_text();
    e2e::screen p = s.capture();
    EXPECT_EQ(cells(p, 24, 3, 20), " Searching ... pag");
    EXPECT_EQ(p.attr(3, 24), 0x70);
    s.send("Escape");
    ASSERT_TRUE(s.wait_for([&](const e2e::screen& scr) { return cells(scr, 24, 1, 80) == help_row; }, 30))
        << s.pane_text();
    EXPECT_FALSE(s.capture().contains("Not found."));
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.pane_text();
}
