// The networks of a board, in the order of their numbers: each one's directory, name
// and the kind of board whose files named it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/boardplace.h"
#include "config/netlookup.h"

struct board_network {
    int number = 0;
    std::string name;  // as the screen shows it: up to the first blank, at most 14 characters
    std::string dir;   // the network's directory on the host
    board_kind board = board_kind::none;
};

// The network asked for, or without one every network the board's files list, from 0 up.
// Each lookup's lines go to say, but for the lookup past the last network, which only
// says there is none. Empty when the board names no such network (or none at all).
std::vector<board_network> board_networks(std::optional<int> asked, const board_place& board,
                                          const std::function<void(const std::string&)>& say);
