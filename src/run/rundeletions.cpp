/*
 * Holds the marks in two parallel arrays sorted by offset, so a lookup is a binary search and the
 * same index serves both. Whatever changes one array must change the other alike. Single adds and
 * erases shift the tail, while add_sorted takes in a whole batch with one merge.
 */
#include "run/rundeletions.h"

#include <algorithm>

std::size_t deletion_table::lower(std::int64_t at) const
{
    return std::size_t(std::lower_bound(offsets_.begin(), offsets_.end(), at) - offsets_.begin());
}

const deletion_table::entry* deletion_table::find(std::int64_t at) const
{
    const std::size_t i = lower(at);
    return i < offsets_.size() && offsets_[i] == at ? &entries_[i] : nullptr;
}

deletion_table::entry* deletion_table::find(std::int64_t at)
{
    const std::size_t i = lower(at);
    return i < offsets_.size() && offsets_[i] == at ? &entries_[i] : nullptr;
}

// When at is here already, e is ignored. The reference points into the vector, so a later add,
// add_sorted or erase can leave it dangling.
deletion_table::entry& deletion_table::add(std::int64_t at, entry e, bool& fresh)
{
    const std::size_t i = lower(at);
    fresh = i == offsets_.size() || offsets_[i] != at;
    if (fresh) {
        offsets_.insert(offsets_.begin() + std::ptrdiff_t(i), at);
        entries_.insert(entries_.begin() + std::ptrdiff_t(i), e);
    }
    return entries_[i];
}

void deletion_table::erase(std::int64_t at)
{
    const std::size_t i = lower(at);
    if (i == offsets_.size() || offsets_[i] != at) return;
    offsets_.erase(offsets_.begin() + std::ptrdiff_t(i));
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
}

void deletion_table::add_sorted(std::vector<std::int64_t>&& ats, std::vector<std::uint16_t>&& types)
{
    std::vector<std::int64_t> in = std::move(ats);
    const std::vector<std::uint16_t> types_in = std::move(types);
    if (offsets_.empty()) {
        entries_.resize(in.size());
        for (std::size_t j = 0; j < in.size(); ++j) entries_[j] = entry{types_in[j], 1};
        offsets_ = std::move(in);
        return;
    }
    // Merged in place from the back, never through a second copy of both.
    std::size_t fresh = 0;
    // Only offsets not yet held get new room. The list must have no duplicates of its own: a new
    // offset given twice would be counted and stored twice.
    for (const std::int64_t at : in)
        if (!contains(at)) ++fresh;
    std::size_t i = offsets_.size(), j = in.size(), to = offsets_.size() + fresh;
    offsets_.resize(to);
    entries_.resize(to);
    // Offsets 10, 30 taking in 20, 30 need three places: 30 moves to index 2, 20 goes to 1, and 10
    // already lies at 0. Once the new ones run out, the old ones left are in place.
    while (j > 0) {
        const std::int64_t at = in[j - 1];
        if (i > 0 && offsets_[i - 1] > at) {
            --i, --to;
            offsets_[to] = offsets_[i];
            entries_[to] = entries_[i];
        } else if (i > 0 && offsets_[i - 1] == at) {
            // Here already: it keeps its type from before the first mark.
            --i, --to, --j;
            offsets_[to] = offsets_[i];
            entries_[to] = entries_[i];
        } else {
            --j, --to;
            offsets_[to] = at;
            entries_[to] = entry{types_in[j], 1};
        }
    }
}
