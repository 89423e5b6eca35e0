// Reading a packet file front to back through one large buffer: headers for the list,
// the jumps and the search, and body bytes for the search.
#pragma once

#include <cstdint>
#include <vector>

#include "io/file.h"
#include "packet/packet.h"

class header_reader {
public:
    // headers_only: the walk looks at the headers alone, and at no more than the
    // after_header bytes that follow each (peek and view still work). Over packets that
    // average alone_step(after_header) or more it then reads each header alone, with those
    // bytes in the same call, not a buffer full of body bytes it would skip: one call a
    // header costs less than copying every byte of the file.
    explicit header_reader(file& f, std::size_t read_size = default_read_size, bool headers_only = false,
                           std::size_t after_header = 0);

    // Copies up to 24 bytes found at pos into out; returns the count (less than 24 only
    // at the end of the file) or -1 on a read error.
    int fetch(std::int64_t pos, std::uint8_t* out);
    // The same without the copy: out points at the bytes in the buffer, valid until the
    // next call that reads.
    int fetch_view(std::int64_t pos, const std::uint8_t*& out);
    // Points data at the bytes from pos that the buffer holds, reading there when it
    // holds none; returns their count: 0 at the end of the file, -1 on a read error.
    std::int64_t view(std::int64_t pos, const std::uint8_t*& data);
    // Copies up to n bytes from pos into out: from the buffer when it holds them. Else,
    // while the walk reads headers alone, they are read from the file without refilling
    // the buffer, so a short look into a body the walk goes on to skip costs n bytes, not
    // a buffer; while it reads buffers, the buffer is refilled from pos (the next header
    // lies after it) when n fits in it. Returns the count (less than n only at the end of
    // the file) or -1 on a read error.
    std::int64_t peek(std::int64_t pos, std::uint8_t* out, std::size_t n);
    // The n bytes from pos when the buffer holds them all, else nullptr; reads nothing.
    const std::uint8_t* held(std::int64_t pos, std::size_t n) const;

    static constexpr std::size_t default_read_size = 256 * 1024;
    // Packets this long on average have their headers read alone when the walk wants
    // headers only: below it, a buffer of many packets is cheaper.
    static constexpr std::int64_t header_only_step = 8 * 1024;
    // The same for a header read with a kilobyte or so after it: that call costs about
    // what copying 16 KiB in a buffer does.
    static constexpr std::int64_t header_with_bytes_step = 16 * 1024;
    static constexpr std::int64_t alone_step(std::size_t after_header)
    {
        return after_header == 0 ? header_only_step : header_with_bytes_step;
    }
    // A buffer of two pages or more is read from the start of the page pos lies in.
    static constexpr std::int64_t page_bytes = 4096;

private:
    bool fill(std::int64_t pos);
    // The header at pos and the after_header bytes behind it, in one call.
    bool fill_header(std::int64_t pos);
    // The whole header is in the buffer, or the buffer reaches the end of the file.
    bool covers(std::int64_t pos) const;

    file& f_;
    std::vector<std::uint8_t> buf_;
    std::int64_t start_ = 0;
    std::size_t len_ = 0;
    bool at_eof_ = false;
    bool headers_only_ = false;
    std::size_t after_header_ = 0;
    bool alone_ = false;  // the last fetch read its header alone
    std::int64_t first_fetch_ = 0;
    std::int64_t fetches_ = 0;
};

// One step of a walk over the packets: the header at a position and how many of its
// bytes the file held.
struct walked_header {
    net_header_rec h{};
    int got = 0;  // 24, fewer when cut short by the end of the file, 0 at the end, -1 error
};
walked_header read_header_at(header_reader& r, std::int64_t pos);
