// This run's sends from the packet file open: for each packet sent on, how (moved and
// marked here, copied, or requeued to the tosser and marked here) and the file it went
// to, so Ins takes back no mark of one.
//
// Kept as sorted offsets with, beside each, the number of the send it went by (12 bytes a
// packet); the sends themselves are few (one an action). Alt-M of a million selected
// packets holds 12 MB, not a tree node and a file name each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct packet_sent {
    enum kind { moved, copied, requeued };
    kind how = moved;
    std::string to;  // the file as it is on disk, with its directory
};

class sent_table {
public:
    bool empty() const { return offsets_.empty(); }
    std::size_t size() const { return offsets_.size(); }
    // The send of the packet at at, or null when this run sent it nowhere.
    const packet_sent* find(std::int64_t at) const;
    // The i-th packet sent, in file order: where it starts and its send.
    std::int64_t offset(std::size_t i) const { return offsets_[i]; }
    const packet_sent& send(std::size_t i) const { return sends_[of_[i]]; }
    // The packets at the sorted offsets ats went by s; a packet sent before keeps only
    // this later send. The list is taken.
    void add_sorted(std::vector<std::int64_t>&& ats, packet_sent s);

private:
    std::vector<std::int64_t> offsets_;  // sorted, no duplicates
    std::vector<std::uint32_t> of_;      // the send of each, same order
    std::vector<packet_sent> sends_;
};
