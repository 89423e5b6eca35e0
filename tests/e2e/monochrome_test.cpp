// A terminal without colours (TERM=vt100, vt220): the selection in reverse video, deleted
// packets and the End of File line underlined (neither has a faint rendition), boxes in
// reverse video with their frames, a field inside a box apart from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;

enum class look { plain, selected, gone };

look look_of(const e2e::tcell& c)
{
    if (c.reverse && !c.underline) return look::selected;
    if (c.underline && !c.reverse) return look::gone;
    return c.reverse || c.bold || c.dim ? look(-1) : look::plain;
}

// The text of the list line in row y (columns 3 to last) has the look, the blanks after
// it up to the frame are plain.
bool row_looks(const e2e::screen& s, int y, look l, int last = 73)
{
    for (int x = 3; x <= 78; ++x)
        if (look_of(s.cells[std::size_t(y - 1)][std::size_t(x - 1)]) != (x <= last ? l : look::plain)) return false;
    return true;
}

const e2e::tcell& at(const e2e::screen& s, int x, int y) { return s.cells[std::size_t(y - 1)][std::size_t(x - 1)]; }

}  // namespace

TEST(monochrome_e2e, highlight_deleted_lines_and_boxes_are_told_apart)
{
    for (const char* term : {"vt100", "vt220"}) {
        SCOPED_TRACE(term);
        board b({fixture::email(1, 12, 5, 7, "one"), fixture::email(2, 12, 5, 7, "two", 0xDEAD),
                 fixture::email(3, 12, 5, 7, "three")});
        e2e::options o = b.run();
        o.term = term;
        e2e::session s(o);
        auto listed = [](const e2e::screen& c) { return c.contains("End of File") && at(c, 3, 4).reverse; };
        ASSERT_TRUE(e2e::reaches(s, listed));
        e2e::screen scr = s.capture();
        EXPECT_TRUE(row_looks(scr, 4, look::selected));
        EXPECT_TRUE(row_looks(scr, 5, look::gone));
        EXPECT_TRUE(row_looks(scr, 6, look::plain));
        EXPECT_TRUE(row_looks(scr, 7, look::gone, 67));  // the End of File line
        EXPECT_TRUE(row_looks(scr, 8, look::plain, 78));
        EXPECT_EQ(scr.ch(1, 1), "╔");
        EXPECT_TRUE(at(scr, 1, 1).reverse && at(scr, 40, 2).reverse);

        // The selection moves: the line it leaves is plain again.
        s.send("Down Down");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return at(c, 3, 6).reverse; }));
        scr = s.capture();
        EXPECT_TRUE(row_looks(scr, 4, look::plain));
        EXPECT_TRUE(row_looks(scr, 5, look::gone));
        EXPECT_TRUE(row_looks(scr, 6, look::selected));

        // A box: reverse video inside its frame; the answer's field is not.
        s.send("M-x");
        ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
        scr = s.capture();
        EXPECT_EQ(scr.ch(8, 10), "┌");
        EXPECT_EQ(scr.ch(72, 15), "┘");
        EXPECT_TRUE(at(scr, 8, 10).reverse && at(scr, 30, 12).reverse && at(scr, 72, 15).reverse);
        for (int x = 10; x <= 69; ++x) ASSERT_FALSE(at(scr, x, 14).reverse) << "field column " << x;
        s.send("Escape");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("Extract to what file?"); }));
        s.type("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
    }
}
