/*
 * Groups sorted packet offsets into windows, reads each with one positioned read, and writes
 * changed headers back from the same buffer. next() picks the packets and fills the buffer; put()
 * edits it and widens a pending span, which flush() writes out. Both classes share that buffer, so
 * a span must be flushed before next() replaces the bytes it points to.
 */
#include "store/headerwindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file.h"

namespace {

constexpr std::int64_t page_size = 4096;

std::int64_t page_of(std::int64_t at) { return at / page_size; }

}  // namespace

header_windows::header_windows(int fd, std::span<const std::int64_t> offsets, std::int64_t length, bool whole)
    : fd_(fd), offsets_(offsets), n_(offsets.size()), length_(length), whole_(whole)
{}

void header_windows::rewind()
{
    first_ = end_ = 0;
    held_ = 0;
    error_ = 0;
}

bool header_windows::next()
{
    if (error_ != 0 || end_ >= n_) return false;
    first_ = end_;
    start_ = offsets_[first_];
    const auto cap = std::int64_t(window_size);
    std::size_t last = first_;
    while (last + 1 < n_) {
        const std::int64_t at = offsets_[last + 1];
        // Starts 16384 bytes apart still share a window; at 16385 a new one begins.
        if (at - offsets_[last] > near || at + std::int64_t(header_size) - start_ > cap) break;
        ++last;
    }
    end_ = last + 1;
    std::int64_t until = offsets_[last] + std::int64_t(header_size);
    if (whole_) {
        std::int64_t reach = std::min(offsets_[last] + near, start_ + cap);
        if (end_ < n_) reach = std::min(reach, offsets_[end_]);
        // The header's end is the floor, so a following packet that starts too close cannot cut it
        // short.
        until = std::max(until, reach);
    }
    until = std::min(until, length_);
    held_ = 0;
    // A window starting at or past the file's end still succeeds with nothing held, so held_from()
    // gives 0 for its packets.
    if (until <= start_) return true;
    // The buffer only grows, and growing may move it: pointers from at() last until the next call.
    if (buf_.size() < std::size_t(until - start_)) buf_.resize(std::size_t(until - start_));
    const std::int64_t got = fileio::pread_full(fd_, buf_.data(), std::size_t(until - start_), off_t(start_));
    if (got < 0) {
        error_ = errno;
        return false;
    }
    held_ = std::size_t(got);
    return true;
}

std::size_t header_windows::held_from(std::int64_t offset) const
{
    if (offset < start_ || offset >= start_ + std::int64_t(held_)) return 0;
    return std::size_t(start_ + std::int64_t(held_) - offset);
}

bool window_marks::put(std::int64_t offset, const header_bytes& raw)
{
    std::uint8_t* at = w_.at(offset);
    // The header counts as written once a write has reached its last changed byte.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (at[i] != raw[i]) changed = i + 1;
    // With the span's last byte on page 0, a header starting on page 1 joins it; one on page 2
    // flushes first.
    if (from_ >= 0 && page_of(offset) > page_of(to_ - 1) + 1 && !flush()) return false;
    if (changed == 0) {
        // Nothing to write: written once the writes before it are.
        if (from_ < 0) ++written_;
        else pending_.push_back(offset);
        return true;
    }
    std::memcpy(at, raw.data(), raw.size());
    if (from_ < 0) from_ = offset;
    to_ = offset + std::int64_t(raw.size());
    // For a header at 1000 whose last differing byte is its tenth, this stores 1010.
    pending_.push_back(offset + std::int64_t(changed));
    return true;
}

bool window_marks::flush()
{
    if (from_ < 0) return true;
    const std::uint8_t* b = w_.at(from_);
    std::int64_t done = 0;
    const std::int64_t n = to_ - from_;
    bool ok = true;
    while (done < n) {
        const ssize_t got = fileio::pwrite(fd_, b + done, std::size_t(n - done), off_t(from_ + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            ok = false;
            break;
        }
        done += got;
    }
    const int e = errno;
    for (const std::int64_t reach : pending_)
        if (reach <= from_ + done) ++written_;
    pending_.clear();
    // The span is given up even after a failure, so a later flush does not retry it.
    from_ = -1;
    errno = e;
    return ok;
}
