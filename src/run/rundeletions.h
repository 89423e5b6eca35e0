// The packets this run marked deleted, by where each starts in the file: the main type
// each had before its mark and how many confirmations the mark took, so Ins can put both
// back (the rest of the header is the file's own: a mark changes only the type).
//
// Kept as sorted arrays (12 bytes a packet), not a tree: Del on a million selected
// packets holds 12 MB, and Del on a selection adds its packets in file order at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class deletion_table {
public:
    struct entry {
        std::uint16_t type_before = 0;
        std::int16_t count = 0;
    };

    bool empty() const { return offsets_.empty(); }
    std::size_t size() const { return offsets_.size(); }
    bool contains(std::int64_t at) const { return find(at) != nullptr; }
    // The packet at at, or null when this run did not mark it.
    const entry* find(std::int64_t at) const;
    entry* find(std::int64_t at);
    // The packet at at with e, unless it is here already; the entry, and whether it is new.
    entry& add(std::int64_t at, entry e, bool& fresh);
    void erase(std::int64_t at);
    // Takes in the packets at the sorted offsets ats, with the types beside them, each
    // marked by one confirmation; one here already keeps its entry. Both lists are taken.
    void add_sorted(std::vector<std::int64_t>&& ats, std::vector<std::uint16_t>&& types);

private:
    std::size_t lower(std::int64_t at) const;

    std::vector<std::int64_t> offsets_;  // sorted, no duplicates
    std::vector<entry> entries_;         // same order
};
