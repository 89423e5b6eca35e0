/*
 * Rereads the selection batch by batch until an empty batch comes, gathering where each packet
 * still fit to remove starts.
 */
#include "store/compact_list.h"

#include "store/sendpackets.h"

removal_list check_removals(int fd, const selection& sel, board_kind board)
{
    removal_list r;
    r.offsets.reserve(sel.size());
    checked_selection c(fd, sel, true, board);
    for (const std::vector<checked_packet>* w = &c.next(); !w->empty(); w = &c.next())
        for (const checked_packet& p : *w) r.offsets.push_back(p.offset);
    // Errors are looked at only after the loop, and one discards the offsets already gathered.
    if (c.error() != 0 || c.result().error != 0) {
        r = removal_list{};
        r.error = c.error() != 0 ? c.error() : c.result().error;
        return r;
    }
    r.changed = c.result().changed;
    r.already = c.result().already;
    return r;
}
