// Packets at sorted offsets of a file, read a window at a time: packets that start close
// together are read in one call with the bytes between them, so checking many small
// packets costs a few calls, a copy takes the bytes the check already read, and marks
// written back into the window can share one write (window_marks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "packet/packet.h"

class header_windows {
public:
    // The most a window reads, and how far apart two packets may start and still be
    // read in one call: past that, the bytes between cost more to copy than a call.
    static constexpr std::size_t window_size = std::size_t(256) << 10;
    static constexpr std::int64_t near = std::int64_t(16) << 10;

    // The packets at offsets (increasing; they must outlive the windows) of the file on
    // fd, length bytes long. whole: a window reads on past its last header towards where
    // the next packet may start (at most near bytes), so a small packet's body comes with it.
    header_windows(int fd, std::span<const std::int64_t> offsets, std::int64_t length, bool whole);

    // Reads the next window; false at the end, or on a failed read (error() says why).
    bool next();
    // From the first packet again.
    void rewind();
    // The window's packets: [first(), end()) of the list.
    std::size_t first() const { return first_; }
    std::size_t end() const { return end_; }
    std::int64_t offset(std::size_t i) const { return offsets_[i]; }
    // The bytes held from offset (a position in the window) to the window's end.
    std::size_t held_from(std::int64_t offset) const;
    const std::uint8_t* at(std::int64_t offset) const { return buf_.data() + (offset - start_); }
    std::uint8_t* at(std::int64_t offset) { return buf_.data() + (offset - start_); }
    std::int64_t length() const { return length_; }
    int error() const { return error_; }

private:
    int fd_;
    std::span<const std::int64_t> offsets_;
    std::size_t n_;
    std::int64_t length_;
    bool whole_;
    std::size_t first_ = 0, end_ = 0;
    std::int64_t start_ = 0;
    std::size_t held_ = 0;
    int error_ = 0;
    std::vector<std::uint8_t> buf_;
};

// Writes headers over packets of a window, in file order: each goes into the window's
// bytes, and headers near each other go out in one write of the window's bytes between
// them. Those bytes are the file's own, read under the same lock, so a write torn by a
// power cut leaves each of them as it was: only the headers change. Two headers share a
// write only when no page lies between them that neither touches, so the flush that
// follows writes no page more than one write a header would.
class window_marks {
public:
    window_marks(int fd, header_windows& w) : fd_(fd), w_(w) {}
    // Puts raw over the header at offset (in the window, after the last put).
    // False (errno set) when a write failed.
    bool put(std::int64_t offset, const header_bytes& raw);
    // Writes what is held; false (errno set) when that failed. Call before the window moves on.
    bool flush();
    // The headers written so far: a failed write counts those its bytes reached.
    long written() const { return written_; }

private:
    int fd_;
    header_windows& w_;
    std::int64_t from_ = -1, to_ = 0;    // the span held, [from_, to_)
    std::vector<std::int64_t> pending_;  // where the headers in it start
    long written_ = 0;
};
