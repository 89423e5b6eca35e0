/*
 * Keeps a set of packets as two parallel vectors: file offsets in strictly ascending order, and at
 * the same index a hash of each packet's header. Lookups and single changes go through the binary
 * search in lower, while merge folds in a whole batch in one pass. Each change must touch both
 * vectors alike, or prints would belong to the wrong packets.
 */
#include "kapsul/selection.h"

#include <algorithm>

std::uint32_t header_print(const net_header_rec& h)
{
    // FNV-1a over the 24 bytes as the file holds them.
    const header_bytes raw = encode_header(h);
    std::uint32_t v = 2166136261u;
    for (std::uint8_t b : raw) v = (v ^ b) * 16777619u;
    return v;
}

std::size_t selection::lower(std::int64_t offset) const
{
    // The index of the first offset not below the given one, or size() if there is none: with 0,
    // 50, 90, offset 60 gives 2 and 100 gives 3.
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
        // Adding a selected packet again only refreshes its print, so no offset is held twice.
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

bool selection::toggle(std::int64_t offset, const net_header_rec& h)
{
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
    // An offset equal to length goes too, as no packet can start at the file's end.
    const std::size_t i = lower(length);
    offsets_.resize(i);
    prints_.resize(i);
}

void selection::batch::add(std::int64_t offset, const net_header_rec& h)
{
    // Appended without a search, so the caller must add in strictly ascending order; merge relies
    // on it.
    offsets_.push_back(offset);
    prints_.push_back(header_print(h));
}

std::size_t selection::merge(const batch& b)
{
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t> prints;
    offsets.reserve(offsets_.size() + b.offsets_.size());
    prints.reserve(offsets_.size() + b.offsets_.size());
    std::size_t i = 0, j = 0, fresh = 0;
    while (i < offsets_.size() || j < b.offsets_.size()) {
        // Testing j first keeps b.offsets_[j] from being read past its end. Merging 20, 30 into
        // 10, 30 gives 10, 20, 30 and returns 1, since 30 was already there.
        const bool take_old = j == b.offsets_.size() || (i < offsets_.size() && offsets_[i] < b.offsets_[j]);
        if (take_old) {
            offsets.push_back(offsets_[i]);
            prints.push_back(prints_[i++]);
            continue;
        }
        // A packet already selected takes the header the walk saw now.
        if (i < offsets_.size() && offsets_[i] == b.offsets_[j]) ++i;
        else ++fresh;
        offsets.push_back(b.offsets_[j]);
        prints.push_back(b.prints_[j++]);
    }
    offsets.shrink_to_fit();
    prints.shrink_to_fit();
    offsets_ = std::move(offsets);
    prints_ = std::move(prints);
    return fresh;
}

std::size_t selection::bytes_held() const
{
    return offsets_.capacity() * sizeof(std::int64_t) + prints_.capacity() * sizeof(std::uint32_t);
}
