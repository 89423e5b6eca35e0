// Where the board is: the directory whose config.json or CONFIG.DAT the lookup reads,
// and against which the board's relative directories are taken.
#pragma once

#include <optional>
#include <string>

struct board_place {
    std::string dir;   // a host path; empty for the current directory
    std::string said;  // the line that tells where it was found, empty when it is the current directory
};

// As WWIV's own tools take it: bbsdir (--bbsdir), else the environment's WWIV_DIR, else
// the current directory. When that directory holds neither config.json nor CONFIG.DAT,
// the nearest directory above it that holds config.json is the board (a WWIV 5 board
// run from inside one of its network directories).
board_place find_board(const std::optional<std::string>& bbsdir);
