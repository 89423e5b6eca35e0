/*
 * Tries network numbers upwards from 0, or just the one asked for, and stops at the first that is
 * not found.
 */
#include "config/boardnets.h"

#include "config/hostpath.h"
#include "config/pktname.h"

std::vector<board_network> board_networks(std::optional<int> asked, const board_place& board,
                                          const std::function<void(const std::string&)>& say)
{
    std::vector<board_network> nets;
    for (int n = asked.value_or(0); n <= netnum_max; ++n) {
        // Kept back until the result is known: with networks 0 and 1, the failed lookup of 2 stays
        // silent.
        std::vector<std::string> lines;
        const lookup_result r = expandpath(
            "x", n, [&lines](const std::string& line) { lines.push_back(line); }, board);
        if (r.found || asked)
            for (const std::string& line : lines) say(line);
        if (!r.found) break;
        nets.push_back({n, r.netname, hostpath(r.netdir), r.board});
        if (asked) break;
    }
    return nets;
}
