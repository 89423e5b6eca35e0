#include "packet/headerread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

header_reader::header_reader(file& f, std::size_t read_size, bool headers_only, std::size_t after_header)
    : f_(f), buf_(std::max(read_size, header_size + after_header)), headers_only_(headers_only),
      after_header_(after_header)
{}

bool header_reader::fill(std::int64_t pos)
{
    // From the page pos lies in: the kernel copies whole pages faster than pages cut
    // short, and a buffer that large holds nearly as much after pos either way.
    const std::int64_t from = buf_.size() >= 2 * page_bytes ? pos - pos % page_bytes : pos;
    if (f_.seek(from) != from) return false;
    std::int64_t n = f_.read(buf_.data(), buf_.size());
    if (n < 0) return false;
    at_eof_ = std::size_t(n) < buf_.size();
    // Past the end of the file the buffer holds nothing at pos, as if read from there.
    start_ = from + n < pos ? pos : from;
    len_ = std::size_t(from + n - start_ > 0 ? from + n - start_ : 0);
    return true;
}

bool header_reader::fill_header(std::int64_t pos)
{
    const std::size_t want = header_size + after_header_;
    std::int64_t n;
    if (after_header_ == 0) {
        n = fileio::pread_full(f_.fd(), buf_.data(), want, off_t(pos));
    } else {
        // Reads that skip leave the disk's readahead behind: what the cache lacks, read
        // in buffers, front to back, as the kernel reads ahead. A short count may be the
        // end of the file, which a buffer finds too.
        do n = fileio::pread_cached(f_.fd(), buf_.data(), want, off_t(pos));
        while (n < 0 && errno == EINTR);
        if ((n < 0 && errno == EAGAIN) || (n >= 0 && std::size_t(n) < want)) {
            alone_ = false;
            return fill(pos);
        }
    }
    if (n < 0) return false;
    start_ = pos;
    len_ = std::size_t(n);
    at_eof_ = len_ < want;
    return true;
}

bool header_reader::covers(std::int64_t pos) const
{
    if (pos < start_ || pos > start_ + std::int64_t(len_)) return false;
    std::uint64_t off = std::uint64_t(pos - start_);
    // At the end of the file a cut-off header counts as covered, so fetch returns the short count
    // without reading again.
    return off + header_size <= len_ || at_eof_;
}

int header_reader::fetch_view(std::int64_t pos, const std::uint8_t*& out)
{
    if (!covers(pos)) {
        // The packets walked so far stand for those ahead.
        const bool large = fetches_ > 0 && pos - first_fetch_ >= alone_step(after_header_) * fetches_;
        alone_ = headers_only_ && large;
        if (!(alone_ ? fill_header(pos) : fill(pos))) return -1;
    }
    if (fetches_++ == 0) first_fetch_ = pos;
    std::size_t off = std::size_t(pos - start_);
    out = buf_.data() + off;
    return int(std::min<std::size_t>(header_size, len_ - off));
}

int header_reader::fetch(std::int64_t pos, std::uint8_t* out)
{
    const std::uint8_t* at = nullptr;
    const int n = fetch_view(pos, at);
    if (n > 0) std::memcpy(out, at, std::size_t(n));
    return n;
}

std::int64_t header_reader::view(std::int64_t pos, const std::uint8_t*& data)
{
    bool inside = pos >= start_ && pos < start_ + std::int64_t(len_);
    if (!inside) {
        // Past what the buffer holds of a file that ended there: nothing more to read.
        if (at_eof_ && pos >= start_ + std::int64_t(len_) && pos >= start_) return 0;
        if (!fill(pos)) return -1;
    }
    std::size_t off = std::size_t(pos - start_);
    data = buf_.data() + off;
    return std::int64_t(len_ - off);
}

std::int64_t header_reader::peek(std::int64_t pos, std::uint8_t* out, std::size_t n)
{
    const std::int64_t end = start_ + std::int64_t(len_);
    if (pos >= start_ && pos <= end && (pos + std::int64_t(n) <= end || at_eof_)) {
        const std::size_t k = std::min(n, std::size_t(end - pos));
        std::memcpy(out, buf_.data() + (pos - start_), k);
        return std::int64_t(k);
    }
    if (alone_ || n + std::size_t(page_bytes) > buf_.size()) {
        if (f_.seek(pos) != pos) return -1;
        return f_.read(out, n);
    }
    if (!fill(pos)) return -1;
    const std::size_t k = std::min(n, len_ - std::size_t(pos - start_));
    std::memcpy(out, buf_.data() + (pos - start_), k);
    return std::int64_t(k);
}

const std::uint8_t* header_reader::held(std::int64_t pos, std::size_t n) const
{
    if (pos < start_ || pos + std::int64_t(n) > start_ + std::int64_t(len_)) return nullptr;
    return buf_.data() + (pos - start_);
}

walked_header read_header_at(header_reader& r, std::int64_t pos)
{
    walked_header w;
    const std::uint8_t* at = nullptr;
    w.got = r.fetch_view(pos, at);
    // A whole header is decoded where the buffer holds it; one cut short by the file's
    // end is made up with zeros first.
    if (w.got == int(header_size)) {
        decode_header(at, w.h);
    } else if (w.got > 0) {
        std::uint8_t raw[header_size] = {};
        std::memcpy(raw, at, std::size_t(w.got));
        decode_header(raw, w.h);
    }
    return w;
}
