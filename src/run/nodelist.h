// The run's node list: the network's bbsdata.net, read once on first need, and the texts
// that say where a node stands in it.
#pragma once

#include <cstdint>
#include <string>

#include "run/runstate.h"

// Where a network's node list lies: bbsdata.net in its directory (a board path).
std::string node_list_path(const std::string& netdir);
// The node list of the run's network (read now when not yet read). Without a network
// it is missing.
const node_list_read& run_node_list(runstate& rs);
// True when the list was read: the nodes can be looked up.
bool node_list_usable(runstate& rs);
// Why there is no list to look in: the file not found, unreadable, or no network.
std::string no_node_list_text(runstate& rs);
// The same for a network's directory netdir ("" without a network) and what reading its
// list found.
std::string why_no_node_list(const std::string& netdir, const node_list_read& r);
// Where a node stands: "NAME, through N" (or ", no route"), or "not in the node list".
std::string node_text(const node_list& nodes, std::uint16_t sysnum);
