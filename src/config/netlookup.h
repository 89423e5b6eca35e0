// Finding the chosen network's directory, name and this system's node number from the
// board's CONFIG.DAT and NETWORKS.DAT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct lookup_result {
    std::string path;         // the network's dir followed by the name, or the name alone
    bool found = false;       // a network record was used: netname and sysnum are valid
    std::string netname;      // the name up to its first blank, at most 14 characters
    std::uint16_t sysnum = 0;
    // The board's JSON files were read: a WWIV 5 board, whose names are as on disk.
    bool json_board = false;
};

// Each line it reports goes to say (a line feed is added); by default the console's
// plain message output.
lookup_result expandpath(const std::string& filename, int netnum,
                         const std::function<void(const std::string&)>& say = {});
