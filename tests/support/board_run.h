// The board most end-to-end tests run KAPSUL on: one network, "Testnet", in which this
// system is node 7, with its directory NET1\ and the packet file NET1/PAGE.NET.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture/fixture.h"
#include "support/tmux.h"

namespace e2e {

inline constexpr std::uint16_t this_node = 7;

struct board {
    explicit board(const std::vector<fixture::packet>& ps);
    std::string file() const { return dir / "NET1/PAGE.NET"; }
    // KAPSUL on the packet file from the board's directory, network 0, with extra
    // environment.
    options run(std::vector<std::pair<std::string, std::string>> env = {}) const;

    fixture::tempdir dir{"kapsul-e2e"};
    std::vector<fixture::packet> packets;
};

// Cells l..r of row y as UTF-8.
std::string cells(const screen& s, int y, int l, int r);
// The main screen is painted.
bool main_screen_up(const screen& s);
// ... and the first list line is the selected one.
bool first_line_selected(const screen& s);
// The screen row of the highlighted list line, 0 when there is none.
int selected_row(const screen& s);

// Where the packet list stands.
struct where {
    std::string page;  // the page number at the top left, as shown ("1  ")
    std::string item;  // the selected line's item number (" 21"); "" on the End of File line
    int row = 0;       // the selected screen row; 0 when any row will do
};
// As the screen shows it; the item is "?" when no line is selected.
where where_now(const screen& s);
// The screen shows the list standing there.
bool shows(const screen& s, const where& w);
// Waits until the list stands there; the failure says where it stands instead.
::testing::AssertionResult reaches(session& s, const where& w);

}  // namespace e2e
