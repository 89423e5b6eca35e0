// The packets the operator has selected, by where each starts in the file. A page shows
// a packet as selected when its start is here, so the selection follows the packets
// through page turns, page reads and a file that grows.
//
// Kept as two sorted arrays (12 bytes a packet), not a tree: a million packets stay
// within 12 MB, and the walk of Alt-S appends in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "packet/packet.h"

// A 32-bit print of the header as shown: an action checks the file against it, so a
// packet that was changed since it was selected is left out.
std::uint32_t header_print(const net_header_rec& h);

class selection {
public:
    bool empty() const { return offsets_.empty(); }
    std::size_t size() const { return offsets_.size(); }
    bool contains(std::int64_t offset) const;
    // Selects the packet shown with header h at offset, or unselects it; true when it
    // is selected afterwards.
    bool toggle(std::int64_t offset, const net_header_rec& h);
    void add(std::int64_t offset, const net_header_rec& h);
    void remove(std::int64_t offset);
    // Removes every offset of the sorted list, in one pass.
    void remove_sorted(const std::vector<std::int64_t>& gone);
    void clear();
    // Packets that start at or after length are no longer in the file.
    void drop_from(std::int64_t length);

    // Gathers packets in increasing order of offset (as a walk of the file finds them),
    // then merges them in at once with merge().
    class batch {
    public:
        void add(std::int64_t offset, const net_header_rec& h);
        std::size_t size() const { return offsets_.size(); }

    private:
        friend class selection;
        std::vector<std::int64_t> offsets_;
        std::vector<std::uint32_t> prints_;
    };
    // Takes b's packets in; returns how many of them were not selected before.
    std::size_t merge(batch&& b);
    // Turns the selection round over b, every packet of the file: those of b not selected
    // become the selection, and nothing else stays selected.
    void invert(batch&& b);

    std::int64_t offset(std::size_t i) const { return offsets_[i]; }
    std::span<const std::int64_t> offsets() const { return offsets_; }
    std::uint32_t print(std::size_t i) const { return prints_[i]; }
    // The memory the selection holds.
    std::size_t bytes_held() const;

private:
    std::size_t lower(std::int64_t offset) const;

    std::vector<std::int64_t> offsets_;  // sorted, no duplicates
    std::vector<std::uint32_t> prints_;  // header_print of each, same order
};
