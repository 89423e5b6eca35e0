/*
 * Picks the board's directory in find_board: first the name from the option or the environment,
 * then a check that it exists and holds board files, and failing that a climb through the
 * directories above. A failure ends in the refused line instead of an exception.
 */
#include "config/boardplace.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/hostpath.h"

namespace {

namespace fs = std::filesystem;

bool is_file(const std::string& host)
{
    std::error_code ec;
    return fs::is_regular_file(host, ec);
}

// A directory of the board's files: config.json or CONFIG.DAT (in any case, as the
// lookup finds it).
bool holds_board_files(const std::string& dir)
{
    return is_file(hostpath(join_path(dir, "config.json"))) || is_file(hostpath(join_path(dir, "CONFIG.DAT")));
}

// The nearest directory above dir holding config.json, or none.
std::optional<std::string> board_above(const std::string& dir)
{
    std::error_code ec;
    fs::path p = fs::absolute(dir.empty() ? "." : dir, ec).lexically_normal();
    if (ec) return std::nullopt;
    // A trailing separator leaves an empty last part, and without this the first step up would
    // only strip it and test dir itself again.
    if (!p.has_filename()) p = p.parent_path();  // "/a/b/" as "/a/b"
    // From /bbs/nets/a this tests /bbs/nets, /bbs and then /, which is its own parent and ends the
    // loop.
    while (p.has_parent_path() && p.parent_path() != p) {
        p = p.parent_path();
        if (is_file((p / "config.json").string())) return p.string();
    }
    return std::nullopt;
}

}  // namespace

board_place find_board(const std::optional<std::string>& bbsdir)
{
    board_place b;
    const char* env = std::getenv("WWIV_DIR");
    std::string named;  // how the refusal names it
    // An empty --bbsdir counts as not given, and so does an empty WWIV_DIR.
    if (bbsdir && !bbsdir->empty()) {
        b.dir = *bbsdir;
        b.by = board_named::bbsdir;
        b.said = "Board directory " + b.dir + " (--bbsdir)";
        named = "--bbsdir " + b.dir;
    } else if (env != nullptr && *env != '\0') {
        b.dir = env;
        b.by = board_named::env;
        b.said = "Board directory " + b.dir + " (WWIV_DIR)";
        named = "WWIV_DIR=" + b.dir;
    }
    std::error_code ec;
    const bool is_dir = fs::is_directory(b.dir.empty() ? "." : b.dir, ec);
    if (!is_dir && b.by != board_named::here) {
        b.refused = "kapsul: " + named + ": " + (fs::exists(b.dir, ec) ? "not a directory" : "no such directory");
        return b;
    }
    // A named directory that is not there has already been refused, so !is_dir here concerns the
    // current directory only.
    if (holds_board_files(b.dir) || !is_dir) return b;
    if (auto above = board_above(b.dir)) {
        // Composed before dir is replaced, as it still names the starting directory.
        b.said = "Board directory " + *above + " (the nearest above " +
                 (b.dir.empty() ? "the current directory" : b.dir) + " with config.json)";
        b.dir = *above;
    } else if (b.by != board_named::here) {
        b.refused = "kapsul: " + named + ": no board's files there (config.json or CONFIG.DAT)";
    }
    return b;
}
