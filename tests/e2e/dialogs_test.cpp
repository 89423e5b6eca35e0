// The stock dialogs of the real binary in a terminal: the yes/no box of Del, the
// question box of Alt-X and the error box of a shell that cannot start, with their
// places, colours and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;
using e2e::first_line_selected;

std::vector<fixture::packet> five_packets()
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= 5; ++i) ps.push_back(fixture::email(std::uint16_t(i), 12, 1, 7, "body"));
    return ps;
}

// Every path under dir, sorted.
// The frame of a window: corners, and edge colours white on the top and left, dark grey
// on the bottom and right.
void expect_frame(const e2e::screen& s, int x1, int y1, int x2, int y2)
{
    EXPECT_EQ(s.ch(x1, y1), "┌");
    EXPECT_EQ(s.ch(x2, y1), "┐");
    EXPECT_EQ(s.ch(x1, y2), "└");
    EXPECT_EQ(s.ch(x2, y2), "┘");
    EXPECT_EQ(s.attr(x1 + 1, y1), 0x7F);
    EXPECT_EQ(s.attr(x1, y1 + 1), 0x7F);
    EXPECT_EQ(s.attr(x1 + 1, y2), 0x78);
    EXPECT_EQ(s.attr(x2, y1 + 1), 0x78);
}

}  // namespace

TEST(dialogs_e2e, yes_no_box_of_del_waits_for_an_answer)
{
    board b(five_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));
    const std::string before = s.capture().text();

    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
    e2e::screen box = s.capture();
    expect_frame(box, 30, 13, 50, 17);
    EXPECT_EQ(cells(box, 15, 32, 48), "Delete this item?");
    EXPECT_EQ(box.attr(32, 15), 0x70);
    EXPECT_EQ(cells(box, 17, 35, 38), "[yN]");
    EXPECT_EQ(box.attr(35, 17), 0x70);

    // Keys other than y, n and Enter leave the box up; n closes it and deletes nothing.
    s.send("Escape Space F1");
    s.type("n");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(dialogs_e2e, question_box_of_alt_x_takes_a_line_and_esc_cancels_it)
{
    board b(five_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    const std::string before = s.capture().text();
    const auto files_before = fixture::dir_entries(b.dir.path());

    s.send("M-x");
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    e2e::screen box = s.capture();
    expect_frame(box, 8, 10, 72, 15);
    EXPECT_EQ(cells(box, 12, 12, 32), "Extract to what file?");
    EXPECT_EQ(box.attr(12, 12), 0x78);
    for (int x = 10; x <= 69; ++x) EXPECT_EQ(box.attr(x, 14), 0x1F) << "column " << x;
    EXPECT_EQ(box.attr(70, 14), 0x78);

    // Backspace moves back but leaves the characters shown; an arrow key changes nothing.
    s.type("abc");
    s.send("BSpace BSpace Left");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.cursor_x == 11 && scr.cursor_y == 14; }));
    EXPECT_EQ(cells(s.capture(), 14, 10, 13), "abc ");

    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    // Cancelled: nothing was extracted.
    EXPECT_EQ(fixture::dir_entries(b.dir.path()), files_before);
}

TEST(dialogs_e2e, error_box_names_the_error_of_a_shell_that_cannot_start)
{
    board b(five_packets());
    e2e::session s(b.run({{"COMSPEC", b.dir / "no-such-shell"}}));
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    const std::string before = s.capture().text();

    s.send("F10");
    ASSERT_TRUE(e2e::shows(s, "Error ENOENT (No such file or dir)"));
    e2e::screen box = s.capture();
    expect_frame(box, 19, 13, 61, 17);
    EXPECT_EQ(cells(box, 15, 21, 54), "Error ENOENT (No such file or dir)");
    EXPECT_EQ(box.attr(21, 15), 0x70);
    EXPECT_EQ(cells(box, 17, 22, 34), "[Press a key]");
    EXPECT_EQ(box.attr(22, 17), 0x78);
    EXPECT_TRUE(box.contains("Network Packet Editor")) << "the box stands over the page, drawn again after the shell";

    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
