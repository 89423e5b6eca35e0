// The board most end-to-end tests run KAPSUL on: one network, "Testnet", in which this
// system is node 7, with its directory NET1\ and the packet file NET1/PAGE.NET.
#pragma once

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

}  // namespace e2e
