// Finding the chosen network's directory, name and this system's node number from the
// board's CONFIG.DAT and NETWORKS.DAT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/boardkind.h"
#include "config/boardplace.h"

struct lookup_result {
    std::string path;     // the network's dir followed by the name, or the name alone
    bool found = false;   // a network record was used: netname and sysnum are valid
    std::string netname;  // the name up to its first blank, at most 14 characters
    std::uint16_t sysnum = 0;
    board_kind board = board_kind::none;  // whose files were read: config.json, CONFIG.DAT or none
    std::string netdir;                   // when found: the network's directory, as the name's
    int netnum = 0;                       // the network looked up: the one asked for, or the one chosen
    // The board's JSON files were read: a WWIV 5 board, whose names are as on disk.
    bool json_board = false;
};

// Each line it reports goes to say (a line feed is added); by default the console's
// plain message output. The board's files are read in board.dir (the current directory
// when empty), and the board's relative directories are taken from there; the typed
// name stays relative to the current directory unless it goes into a network's.
// Without a network number (no ".x", no WWIV_NET) the network is the one whose
// directory holds the current directory, else 0: "kapsul dead" from inside a network's
// directory takes that network.
lookup_result expandpath(const std::string& filename, std::optional<int> netnum,
                         const std::function<void(const std::string&)>& say = {}, const board_place& board = {});
