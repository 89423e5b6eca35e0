/*
 * Fetches the run's node list on first need and words what it says. The usable test and the run's
 * own no-list text go through run_node_list, which keeps the result in the run state, a failed
 * read included, so a failure is not tried again at each call. The other texts work only from what
 * they are handed.
 */
#include "run/nodelist.h"

#include "config/hostpath.h"

std::string node_list_path(const std::string& netdir) { return join_path(netdir, "BBSDATA.NET"); }

const node_list_read& run_node_list(runstate& rs)
{
    if (!rs.run.nodes)
        rs.run.nodes = rs.run.netdir.empty() ? node_list_read{}
                                             : read_node_list(hostpath(node_list_path(rs.run.netdir)));
    return *rs.run.nodes;
}

bool node_list_usable(runstate& rs) { return run_node_list(rs).state == node_list_read::ok; }

std::string no_node_list_text(runstate& rs) { return why_no_node_list(rs.run.netdir, run_node_list(rs)); }

std::string why_no_node_list(const std::string& netdir, const node_list_read& r)
{
    if (netdir.empty()) return "no network found, so no node list";
    if (r.state == node_list_read::unreadable) return node_list_path(netdir) + " cannot be read (" + r.why + ")";
    // Every state but unreadable ends here, so ask only once the list has proved unusable.
    return "no node list: " + node_list_path(netdir) + " not found";
}

std::string node_text(const node_list& nodes, std::uint16_t sysnum)
{
    const node_entry* e = nodes.find(sysnum);
    if (e == nullptr) return "not in the node list";
    const std::string name = e->name.empty() ? "(no name)" : e->name;
    if (e->forsys == no_route) return name + ", no route";
    return name + ", through " + std::to_string(e->forsys);
}
