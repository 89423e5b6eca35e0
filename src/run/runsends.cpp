/*
 * Finds the send a packet went by from its offset, storing a small number for each packet and the
 * send's details once. add_sorted gives a send its number and merges its offsets with those held;
 * find searches the offsets and follows the number back.
 */
#include "run/runsends.h"

#include <algorithm>

const packet_sent* sent_table::find(std::int64_t at) const
{
    const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), at);
    if (it == offsets_.end() || *it != at) return nullptr;
    return &sends_[of_[std::size_t(it - offsets_.begin())]];
}

void sent_table::add_sorted(std::vector<std::int64_t>&& ats, packet_sent s)
{
    std::vector<std::int64_t> in = std::move(ats);
    if (in.empty()) return;
    // Taken before the push, so it is the index s gets. Sends are not removed here, so numbers
    // given earlier stay good.
    const auto k = std::uint32_t(sends_.size());
    sends_.push_back(std::move(s));
    if (offsets_.empty()) {
        of_.assign(in.size(), k);
        offsets_ = std::move(in);
        return;
    }
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t> of;
    offsets.reserve(offsets_.size() + in.size());
    of.reserve(offsets_.size() + in.size());
    std::size_t i = 0, j = 0;
    while (i < offsets_.size() || j < in.size()) {
        if (j == in.size() || (i < offsets_.size() && offsets_[i] < in[j])) {
            offsets.push_back(offsets_[i]);
            of.push_back(of_[i++]);
            continue;
        }
        if (i < offsets_.size() && offsets_[i] == in[j]) ++i;  // sent again: the later send is the one
        offsets.push_back(in[j++]);
        of.push_back(k);
    }
    offsets_ = std::move(offsets);
    of_ = std::move(of);
}
