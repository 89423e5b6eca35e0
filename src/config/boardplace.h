// Where the board is: the directory whose config.json or CONFIG.DAT the lookup reads,
// and against which the board's relative directories are taken.
#pragma once

#include <optional>
#include <string>

// Who named the board's directory.
enum class board_named { here, bbsdir, env };

struct board_place {
    std::string dir;   // a host path; empty for the current directory
    std::string said;  // the line that tells where it was found, empty when it is the current directory
    board_named by = board_named::here;
    // A directory named by --bbsdir or WWIV_DIR that is not there, or in which (and above
    // which) no board's files are: the one line that refuses it. Nothing is looked up then.
    std::string refused;
};

// As WWIV's own tools take it: bbsdir (--bbsdir), else the environment's WWIV_DIR, else
// the current directory. When that directory holds neither config.json nor CONFIG.DAT,
// the nearest directory above it that holds config.json is the board (a WWIV 5 board
// run from inside one of its network directories). A directory named by --bbsdir or
// WWIV_DIR that does not exist, or that neither holds the board's files nor lies in a
// board, is refused: a misspelt name never opens a file without its board.
board_place find_board(const std::optional<std::string>& bbsdir);
