// The window's size: 80x24, the default of most terminal emulators, holds every screen
// (the other end-to-end tests run at that size); a smaller one shows a notice that Q and
// Ctrl-C leave, ending the run as Q does.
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
    return {fixture::email(1, 12, 5, 7, "one"), fixture::email(2, 12, 5, 7, "two"),
            fixture::email(3, 12, 5, 7, "three")};
}

}  // namespace

TEST(screen_size_e2e, q_and_ctrl_c_end_the_run_from_the_small_window_notice)
{
    for (const char* quit : {"q", "Q", "C-c"}) {
        SCOPED_TRACE(quit);
        board b(three_packets());
        e2e::session s(b.run());
        ASSERT_TRUE(e2e::reaches(s, first_line_selected));
        // A mark made before the window shrank: the end of the run removes its packet.
        s.send("DC");
        ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
        s.type("y");
        ASSERT_TRUE(e2e::shows(s, "--DELETED--"));

        s.resize(79, 24);
        ASSERT_TRUE(e2e::shows(s, "Please make the window at least 80x24 (it is 79x24 now)."));
        s.send("Escape Down");  // typed blind: dropped, and the notice stays
        s.send(quit);
        EXPECT_TRUE(e2e::exits_with(s, 0));
        EXPECT_TRUE(e2e::pane_has(s, "Removing the packets marked deleted..."));
        EXPECT_EQ(fixture::read_whole(b.file()),
                  fixture::bytes(std::vector<fixture::packet>{b.packets[1], b.packets[2]}));
    }
}

TEST(screen_size_e2e, a_dialog_left_open_by_the_notice_is_ended_by_q)
{
    // The question waited behind the notice: Q there ends the run; nothing was extracted.
    board b(three_packets());
    const std::vector<std::string> entries = fixture::dir_entries(b.dir.path());
    e2e::options o = b.run();
    o.cols = 79;
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "at least 80x24 (it is 79x24 now)"));
    s.resize(80, 24);
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("M-x");
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    s.resize(60, 20);
    ASSERT_TRUE(e2e::shows(s, "at least 80x24 (it is 60x20 now)"));
    s.type("Q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(fixture::dir_entries(b.dir.path()), entries);
    EXPECT_EQ(fixture::read_whole(b.file()), fixture::bytes(b.packets));
}
