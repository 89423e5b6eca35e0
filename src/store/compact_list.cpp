#include "store/compact_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "io/file.h"

std::int64_t header_peek::read(std::int64_t at, header_bytes& raw)
{
    const auto inside = [&] { return at >= off_ && at + std::int64_t(raw.size()) <= off_ + std::int64_t(len_); };
    if (!inside()) {
        const std::int64_t got = fileio::pread_full(fd_, buf_.data(), buf_.size(), off_t(at));
        if (got < 0) return -1;
        off_ = at;
        len_ = std::size_t(got);
    }
    const std::size_t n = std::min(raw.size(), std::size_t(off_ + std::int64_t(len_) - at));
    std::memcpy(raw.data(), buf_.data() + (at - off_), n);
    return std::int64_t(n);
}

removal_list check_removals(int fd, const selection& sel, board_kind board)
{
    removal_list r;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
        return r;
    }
    const std::int64_t length = st.st_size;
    header_peek peek(fd);
    r.offsets.reserve(sel.size());
    for (std::size_t i = 0; i < sel.size(); ++i) {
        const std::int64_t at = sel.offset(i);
        header_bytes raw{};
        const std::int64_t got = peek.read(at, raw);
        if (got < 0) {
            r = removal_list{};
            r.error = errno;
            return r;
        }
        const net_header_rec h = decode_header(raw.data());
        // The same test as a send's check of the selection (checked_selection).
        const bool same = got == std::int64_t(raw.size()) && header_print(h) == sel.print(i);
        if (!same || std::uint64_t(length - at) < packet_size(h)) ++r.changed;
        else if (is_deleted(h, board)) ++r.already;
        else r.offsets.push_back(at);
    }
    return r;
}
