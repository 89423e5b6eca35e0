// The glance's key loop: what a key had to say is shown over the glance drawn from the
// state the key left.
#include <gtest/gtest.h>

#include <string>

#include "app/glance.h"
#include "config/boardnets.h"
#include "config/boardplace.h"
#include "console/keys.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"

namespace {

namespace key = console::key;

bool shows(const testsupport::snapshot& s, const std::string& text)
{
    for (int y = 1; y <= 24; ++y)
        if (s.row(y, 1, 80).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// Enter on a file whose run could not start: the board wrote a new file meanwhile, so the
// glance read again after the key shows it, and the box stands over that glance.
TEST(glance_loop, what_enter_had_to_say_stands_over_the_glance_read_again)
{
    fixture::tempdir d("glance_loop");
    const std::string net = fixture::lay_glance_board(d.path(), true);
    testsupport::snapping_scope scope;
    glance_state g;
    g.networks = board_networks(std::nullopt, find_board(d.path()), [](const std::string&) {});
    ASSERT_FALSE(g.networks.empty());
    scope.term.keys({key::enter, ' ', 'q'});
    int opened = 0;
    glance_main(g, [&](const board_network&, const glance_row&) {
        ++opened;
        fixture::write_packets(net + "s44.net", {fixture::email(1, 1, 1, 44, "New.\r\n")});
        return glance_opened{true, boxed("Unable to open the file.")};
    });
    EXPECT_EQ(opened, 1);
    const auto& shots = scope.term.shots;
    ASSERT_EQ(shots.size(), 3u) << "Enter, the box, Q";
    EXPECT_FALSE(shows(shots[0], "s44.net")) << "not there before the key";
    EXPECT_TRUE(shows(shots[1], "Unable to open the file."));
    EXPECT_TRUE(shows(shots[1], "s44.net")) << "the glance under the box is the one read after the key";
    EXPECT_TRUE(scope.term.script.empty());
}
