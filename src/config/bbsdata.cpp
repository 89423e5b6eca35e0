/*
 * Turns the bytes of a node list into entries sorted by node number, which find then searches by
 * halves. read_node_list gets the bytes from read_board_file and decodes them only when that read
 * went well.
 */
#include "config/bbsdata.h"

#include <algorithm>
#include <utility>

#include "config/boardfile.h"
#include "config/records.h"

namespace {

// Needs a whole record, which decode makes sure of by cutting them itself. Bytes 56 to 59 and 64
// to 67 are not read.
node_entry decode_record(std::string_view rec)
{
    node_entry e;
    e.sysnum = record_u16(rec, 0);
    e.phone = record_text(rec, 2, 13);
    e.name = record_text(rec, 15, 40);
    e.group = std::uint8_t(rec[55]);
    e.forsys = record_u16(rec, 60);
    e.numhops = std::int16_t(record_u16(rec, 62));
    return e;
}

}  // namespace

node_list node_list::decode(std::string_view bytes)
{
    node_list l;
    // Whole records only: 150 bytes give 2, and the last 14 are dropped.
    const std::size_t n = std::min(bytes.size() / bbsdata_record_size, bbsdata_records_max);
    l.nodes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        l.nodes_.push_back(decode_record(bytes.substr(i * bbsdata_record_size, bbsdata_record_size)));
    // Stable, so the first record of a node stays in front of its repeats.
    std::stable_sort(l.nodes_.begin(), l.nodes_.end(),
                     [](const node_entry& a, const node_entry& b) { return a.sysnum < b.sysnum; });
    return l;
}

const node_entry* node_list::find(std::uint16_t sysnum) const
{
    auto it = std::lower_bound(nodes_.begin(), nodes_.end(), sysnum,
                               [](const node_entry& e, std::uint16_t n) { return e.sysnum < n; });
    // lower_bound may stop at the next higher node or at the end, hence both tests. The pointer is
    // into the list and lasts no longer than it.
    return it != nodes_.end() && it->sysnum == sysnum ? &*it : nullptr;
}

node_list_read read_node_list(const std::string& host)
{
    board_file_read f = read_board_file(host, bbsdata_records_max * bbsdata_record_size, "too large for a node list");
    node_list_read r;
    // The state is carried over by its number, so both enums must keep the same order.
    static_assert(int(node_list_read::unreadable) == int(board_file_read::unreadable));
    r.state = node_list_read::state_t(f.state);
    r.why = std::move(f.why);
    if (f.state == board_file_read::ok) r.list = node_list::decode(f.bytes);
    return r;
}
