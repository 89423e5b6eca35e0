#include "store/sendpackets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/ownlinks.h"

namespace {

constexpr std::size_t copy_buffer_size = 1 << 20;
// A target the board keeps removing under us: give up after this many opens.
constexpr int max_reopens = 100;

send_result failure(const std::string& what, int err)
{
    send_result r;
    r.failed = what;
    r.error = err;
    return r;
}

// Copies the packets still as selected from the source to out at out_pos, each checked
// just before it is copied; false (errno set) on a failure. The packets are gathered in
// a large buffer and written out a buffer at a time: packets spread through a file are
// mostly small, and one write for many of them is what makes this as fast as a plain
// copy. Each buffer written is started towards the disk at once, so the flush that
// follows the copy waits for little more than the last of them, and the checks of the
// packets after it run while the disk writes.
bool copy_packets(int src_fd, checked_selection& ps, int out_fd, std::int64_t out_pos, std::int64_t& copied)
{
    std::vector<std::uint8_t> buf(copy_buffer_size);
    std::size_t held = 0;
    copied = 0;
    auto flush = [&] {
        if (held == 0) return true;
        const auto at = off_t(out_pos + copied);
        if (!fileio::pwrite_all(out_fd, buf.data(), held, at)) return false;
        fileio::start_writeout(out_fd, at, off_t(held));
        copied += std::int64_t(held);
        held = 0;
        return true;
    };
    while (const checked_packet* p = ps.next()) {
        auto left = std::int64_t(packet_size(p->h));
        std::int64_t from = p->offset;
        while (left > 0) {
            if (held == buf.size() && !flush()) return false;
            const auto want = std::size_t(std::min<std::int64_t>(left, std::int64_t(buf.size() - held)));
            const std::int64_t got = fileio::pread_full(src_fd, buf.data() + held, want, off_t(from));
            if (got < 0) return false;
            if (got != std::int64_t(want)) {
                errno = EIO;  // the source was checked whole under its lock: it cannot end here
                return false;
            }
            held += want;
            from += got;
            left -= got;
        }
    }
    if (ps.result().error != 0) {
        errno = ps.result().error;
        return false;
    }
    return flush();
}

// The bytes written after length are taken back, so the file keeps whole packets only.
void cut_back(int fd, std::int64_t length)
{
    const int e = errno;
    while (fileio::ftruncate(fd, off_t(length)) != 0 && errno == EINTR) {
    }
    fileio::fdatasync(fd);
    errno = e;
}

}  // namespace

checked_selection::checked_selection(int fd, const selection& sel, bool leave_out_marked, board_kind board)
    : fd_(fd), sel_(sel), leave_out_marked_(leave_out_marked), board_(board)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        c_.error = errno;
        return;
    }
    length_ = st.st_size;
    // Reserved whole, so a packet given out stays where it is while more are found.
    c_.good.reserve(sel.size());
}

bool checked_selection::advance()
{
    while (c_.error == 0 && at_ < sel_.size()) {
        const std::size_t i = at_++;
        const std::int64_t at = sel_.offset(i);
        header_bytes raw{};
        const std::int64_t got = fileio::pread_full(fd_, raw.data(), raw.size(), off_t(at));
        if (got < 0) {
            c_.error = errno;
            c_.good.clear();
            return false;
        }
        const net_header_rec h = decode_header(raw.data());
        const bool same = got == std::int64_t(raw.size()) && header_print(h) == sel_.print(i);
        if (!same || std::uint64_t(length_ - at) < packet_size(h)) {
            ++c_.changed;
        } else if (leave_out_marked_ && is_deleted(h, board_)) {
            c_.already.push_back(at);
        } else {
            c_.good.push_back({at, h});
            return true;
        }
    }
    return false;
}

bool checked_selection::any() { return given_ < c_.good.size() || advance(); }

const checked_packet* checked_selection::next()
{
    if (!any()) return nullptr;
    return &c_.good[given_++];
}

const selection_check& checked_selection::finish()
{
    while (next() != nullptr) {
    }
    return c_;
}

selection_check check_selected(int fd, const selection& sel, bool leave_out_marked, board_kind board)
{
    checked_selection c(fd, sel, leave_out_marked, board);
    return c.finish();
}

write_result write_headers(int fd, const std::vector<checked_packet>& ps,
                           const std::function<net_header_rec(const net_header_rec&)>& change)
{
    write_result r;
    for (const checked_packet& p : ps) {
        const header_bytes raw = encode_header(change(p.h));
        if (!fileio::pwrite_all(fd, raw.data(), raw.size(), off_t(p.offset))) {
            r.error = errno;
            return r;
        }
        ++r.written;
    }
    return r;
}

send_result append_packets(int src_fd, checked_selection& ps, const std::string& target_host,
                           const std::string& target_name, lock_wait how, const file_id& source)
{
    for (int attempt = 0; attempt < max_reopens; ++attempt) {
        file out;
        std::string link;
        if (!open_regular_own_links(out, target_host, O_WRONLY | O_CREAT, link))
            return link.empty() ? failure("Error: unable to open " + target_name, errno)
                                : failure(refused_link_text(link), 0);
        if (out.id() == source) return failure("The packets are in " + target_name + " already.", EINVAL);
        board_lock lock(out.fd(), target_name, how);
        if (!lock.held()) return failure("Error: unable to lock " + target_name, lock.error());
        // The board removes a pending file after tossing it: bytes appended to a file no
        // name leads to would be lost.
        if (where_is(out, target_host) != file_place::same) continue;
        const std::int64_t start = out.length();
        if (start < 0) return failure("Error: unable to read " + target_name, errno);
        std::int64_t copied = 0;
        if (!copy_packets(src_fd, ps, out.fd(), start, copied) || fileio::fdatasync(out.fd()) != 0) {
            const int e = errno;
            cut_back(out.fd(), start);
            return failure("Error: unable to write " + target_name, e);
        }
        send_result r;
        r.ok = true;
        r.name = target_name;
        r.bytes = copied;
        return r;
    }
    return failure("Error: " + target_name + " keeps being removed by another program", EAGAIN);
}

namespace {

// The tosser reads the pending file as it reads the packet file: with the packet file's
// mode, and when root made it, its owner and group (else a board running as its own user
// could not read a file root wrote with mkostemp's 0600).
void take_source_access(int fd, int src_fd)
{
    struct stat st {};
    if (::fstat(src_fd, &st) != 0) return;
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Root's own then; the mode below still lets the owner's group and others read as before.
    }
    if (::fchmod(fd, st.st_mode & 0666) != 0) {
        // 0600 stays: the file is whole all the same, only others may not read it.
    }
}

}  // namespace

send_result write_pending(int src_fd, checked_selection& ps, const std::string& dir)
{
    // Every name below is taken in the directory opened through the gate, never through a link.
    own_dir in;
    std::string link;
    if (!in.open(dir, link))
        return link.empty() ? failure("Error: unable to create a file in " + dir, errno)
                            : failure(refused_link_text(link), 0);
    // The name ends in neither ".net" nor begins with "p": the tosser never reads it.
    file out;
    std::string tmp;
    if (!in.create_new(out, ".kapsul-pending-", 0600, tmp))
        return failure("Error: unable to create a file in " + dir, errno);
    const int fd = out.fd();
    take_source_access(fd, src_fd);
    std::int64_t copied = 0;
    bool ok = copy_packets(src_fd, ps, fd, 0, copied) && fileio::fdatasync(fd) == 0;
    int e = errno;
    if (!out.close() && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        in.unlink(tmp);
        return failure("Error: unable to write the pending file in " + dir, e);
    }
    for (long n = 1; n < 1000000; ++n) {
        const std::string name = "pkapsul" + std::to_string(n) + ".net";
        if (in.rename_new(tmp, name)) {
            send_result r;
            if (!in.sync()) {
                // The file is complete under its name; only its name may not survive a crash.
                r.failed = "Error: unable to flush the directory " + dir;
                r.error = errno;
            }
            r.ok = true;
            r.name = name;
            r.bytes = copied;
            return r;
        }
        if (errno != EEXIST) break;
    }
    e = errno;
    in.unlink(tmp);
    return failure("Error: unable to name the pending file in " + dir, e);
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
