// A network's contact.net: what the network's programs remember of each call to a node.
// Packed 34-byte little-endian records, one a node; decoded from bytes in memory,
// bounded in size, read from regular files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t contact_record_size = 34;
// One record a node at most: a node number is 16 bits.
inline constexpr std::size_t contact_records_max = 65536;

struct contact_entry {
    std::uint16_t sysnum = 0;
    std::uint16_t contacts = 0;       // calls that got through
    std::uint16_t failures = 0;       // consecutive failed calls since the last that got through
    std::uint32_t first_contact = 0;  // Unix times; 0 for never
    std::uint32_t last_contact = 0;
    std::uint32_t last_contact_sent = 0;  // the last call that sent data
    std::uint32_t last_try = 0;
    std::uint32_t bytes_received = 0;
    std::uint32_t bytes_sent = 0;
    std::uint32_t bytes_waiting = 0;

    friend bool operator==(const contact_entry&, const contact_entry&) = default;
};

class contact_list {
public:
    // The whole records of bytes, at most contact_records_max; a part record at the end
    // is left out. Of two records for one node the first counts.
    static contact_list decode(std::string_view bytes);

    // The node's record, or nullptr when there is none.
    const contact_entry* find(std::uint16_t sysnum) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<contact_entry> entries_;  // by sysnum
};

struct contact_read {
    enum state_t { ok, missing, unreadable } state = missing;
    contact_list list;
    std::string why;  // unreadable: what went wrong ("too large", the error's text)
};

// Reads contact.net at the host path: a regular file only (never a FIFO or a device,
// which could block or never end), at most contact_records_max records.
contact_read read_contacts(const std::string& host);
