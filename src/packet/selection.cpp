#include "packet/selection.h"

#include <algorithm>

std::uint32_t header_print(const net_header_rec& h)
{
    // Every field in three words, each multiplied by its own odd constant (so a change
    // of a word always changes its product), summed and mixed once: a few independent
    // multiplies, where a byte at a time took 24 dependent ones (an action on a million
    // packets prints each header at every step).
    const std::uint64_t a = std::uint64_t(h.tosys) | std::uint64_t(h.touser) << 16 | std::uint64_t(h.fromsys) << 32 |
                            std::uint64_t(h.fromuser) << 48;
    const std::uint64_t b = std::uint64_t(h.main_type) | std::uint64_t(h.minor_type) << 16 |
                            std::uint64_t(h.list_len) << 32 | std::uint64_t(h.method) << 48;
    const std::uint64_t c = std::uint64_t(h.daten) | std::uint64_t(h.length) << 32;
    std::uint64_t v = a * 0x9E3779B97F4A7C15ull + b * 0xC2B2AE3D27D4EB4Full + c * 0x165667B19E3779F9ull;
    v = (v ^ (v >> 29)) * 0xBF58476D1CE4E5B9ull;
    return std::uint32_t(v >> 32);
}

// Index of the first offset not below the given one, or size() if there is none: in 10, 20, 30,
// asking for 25 gives 2 and for 31 gives 3.
std::size_t selection::lower(std::int64_t offset) const
{
    return std::size_t(std::lower_bound(offsets_.begin(), offsets_.end(), offset) - offsets_.begin());
}

bool selection::contains(std::int64_t offset) const
{
    const std::size_t i = lower(offset);
    return i < offsets_.size() && offsets_[i] == offset;
}

void selection::add(std::int64_t offset, const net_header_rec& h)
{
    const std::size_t i = lower(offset);
    if (i < offsets_.size() && offsets_[i] == offset) {
        // Selecting a packet again renews its print, so the latest header seen is the one that
        // counts.
        prints_[i] = header_print(h);
        return;
    }
    offsets_.insert(offsets_.begin() + std::ptrdiff_t(i), offset);
    prints_.insert(prints_.begin() + std::ptrdiff_t(i), header_print(h));
}

void selection::remove(std::int64_t offset)
{
    const std::size_t i = lower(offset);
    if (i == offsets_.size() || offsets_[i] != offset) return;
    offsets_.erase(offsets_.begin() + std::ptrdiff_t(i));
    prints_.erase(prints_.begin() + std::ptrdiff_t(i));
}

void selection::remove_sorted(const std::vector<std::int64_t>& gone)
{
    // g moves only forward, which is why gone must be sorted. Survivors slide down to kept, which
    // cannot overtake i: 10, 20, 30, 40 without 20 and 40 leaves 10, 30.
    std::size_t kept = 0, g = 0;
    for (std::size_t i = 0; i < offsets_.size(); ++i) {
        while (g < gone.size() && gone[g] < offsets_[i]) ++g;
        if (g < gone.size() && gone[g] == offsets_[i]) continue;
        offsets_[kept] = offsets_[i];
        prints_[kept++] = prints_[i];
    }
    offsets_.resize(kept);
    prints_.resize(kept);
}

bool selection::toggle(std::int64_t offset, const net_header_rec& h)
{
    // The offset alone decides; a packet whose header has changed is still unselected.
    if (contains(offset)) {
        remove(offset);
        return false;
    }
    add(offset, h);
    return true;
}

void selection::clear()
{
    // Released, not only emptied: a large selection should not stay in memory.
    std::vector<std::int64_t>().swap(offsets_);
    std::vector<std::uint32_t>().swap(prints_);
}

void selection::drop_from(std::int64_t length)
{
    // As the offsets are sorted, everything from i on starts at or after length.
    const std::size_t i = lower(length);
    offsets_.resize(i);
    prints_.resize(i);
}

void selection::batch::add(std::int64_t offset, const net_header_rec& h)
{
    // Neither order nor duplicates are checked here, yet merge() relies on strictly increasing
    // offsets.
    offsets_.push_back(offset);
    prints_.push_back(header_print(h));
}

std::size_t selection::merge(batch&& b)
{
    // Merged in place, never through a second copy of both: a million packets stay
    // within their own 12 MB.
    if (offsets_.empty()) {
        // The batch is taken over whole, without copying an entry.
        offsets_.swap(b.offsets_);
        prints_.swap(b.prints_);
        return offsets_.size();
    }
    // A packet already selected takes the header the walk saw now.
    std::vector<bool> known(b.offsets_.size());
    // New packets are counted first, so the arrays grow once and to the exact final size.
    std::size_t fresh = 0;
    for (std::size_t j = 0; j < b.offsets_.size(); ++j) {
        const std::size_t i = lower(b.offsets_[j]);
        if (i < offsets_.size() && offsets_[i] == b.offsets_[j]) {
            prints_[i] = b.prints_[j];
            known[j] = true;
        } else {
            ++fresh;
        }
    }
    std::size_t i = offsets_.size();
    std::size_t j = b.offsets_.size();
    // Holding 10, 30 and merging 20, 30 gives fresh 1 and k 3. The known 30 is skipped, the held
    // 30 moves to index 2, 20 lands at index 1, and 10 stays where it is. When j reaches 0, k
    // equals i, so the remaining entries are already in place.
    std::size_t k = i + fresh;
    offsets_.resize(k);
    prints_.resize(k);
    // From the back, so nothing is overwritten before it has moved.
    while (j > 0) {
        if (known[j - 1]) {
            --j;
        } else if (i > 0 && offsets_[i - 1] > b.offsets_[j - 1]) {
            --i;
            --k;
            offsets_[k] = offsets_[i];
            prints_[k] = prints_[i];
        } else {
            --j;
            --k;
            offsets_[k] = b.offsets_[j];
            prints_[k] = b.prints_[j];
        }
    }
    return fresh;
}

void selection::invert(batch&& b)
{
    // Kept in b's own arrays, which then become the selection: both walk in file order.
    std::size_t kept = 0, i = 0;
    for (std::size_t j = 0; j < b.offsets_.size(); ++j) {
        while (i < offsets_.size() && offsets_[i] < b.offsets_[j]) ++i;
        if (i < offsets_.size() && offsets_[i] == b.offsets_[j]) continue;
        b.offsets_[kept] = b.offsets_[j];
        b.prints_[kept++] = b.prints_[j];
    }
    b.offsets_.resize(kept);
    b.prints_.resize(kept);
    clear();
    offsets_.swap(b.offsets_);
    prints_.swap(b.prints_);
}

std::size_t selection::bytes_held() const
{
    // Counts capacity rather than size, so room reserved but unused is included.
    return offsets_.capacity() * sizeof(std::int64_t) + prints_.capacity() * sizeof(std::uint32_t);
}
