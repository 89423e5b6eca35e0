// A network's node list, bbsdata.net in its directory: packed 68-byte little-endian
// records, one a node. Decoded from bytes already in memory, bounded in size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t bbsdata_record_size = 68;
// A node number is 16 bits: more records than that cannot be a node list.
inline constexpr std::size_t bbsdata_records_max = 65536;
// The forsys of a node that has no route.
inline constexpr std::uint16_t no_route = 65535;

struct node_entry {
    std::uint16_t sysnum = 0;
    std::string phone;  // up to 13 bytes
    std::string name;   // up to 40 bytes
    std::uint8_t group = 0;
    std::uint16_t forsys = 0;  // the node a packet goes through to get there
    std::int16_t numhops = 0;
};

class node_list {
public:
    // The whole records of bytes, at most bbsdata_records_max; a part record at the end
    // is left out. Of two records for one node the first counts.
    static node_list decode(std::string_view bytes);

    // The node's entry, or nullptr when the list has none.
    const node_entry* find(std::uint16_t sysnum) const;
    // The node is in the list and has a route (the network's programs can send to it).
    bool routable(std::uint16_t sysnum) const
    {
        const node_entry* n = find(sysnum);
        return n != nullptr && n->forsys != no_route;
    }
    std::size_t size() const { return nodes_.size(); }

private:
    std::vector<node_entry> nodes_;  // by sysnum
};

struct node_list_read {
    enum state_t { ok, missing, unreadable } state = missing;
    node_list list;
    std::string why;  // unreadable: what went wrong ("too large", the error's text)
};

// Reads the node list at the host path: a regular file only (never a FIFO or a device,
// which could block or never end), at most bbsdata_records_max records.
node_list_read read_node_list(const std::string& host);
