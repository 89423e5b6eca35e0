#include "store/sendpackets.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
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

// The bytes of the packets sent, gathered in a large buffer and written to out at out_pos
// a buffer at a time, the first skip bytes left out (the first header goes last):
// packets spread through a file are mostly small, and one write for many of them is what
// makes this as fast as a plain copy. Each buffer written is started towards the disk at
// once, so the flush that follows the copy waits for little more than the last of them.
class send_writer {
public:
    send_writer(int out_fd, std::int64_t out_pos, std::size_t skip)
        : buf_(copy_buffer_size), fd_(out_fd), pos_(out_pos), skip_(skip)
    {}

    // Room for at most n more bytes at tail(), the buffer written out first when full.
    bool room(std::size_t n, std::size_t& got)
    {
        if (held_ == buf_.size() && !flush()) return false;
        got = std::min(n, buf_.size() - held_);
        return true;
    }
    std::uint8_t* tail() { return buf_.data() + held_; }
    void took(std::size_t n) { held_ += n; }

    // Of the bytes read from src_fd at from, n of them (n no more than room gave).
    bool read_in(int src_fd, std::int64_t from, std::size_t n)
    {
        const std::int64_t got = fileio::pread_full(src_fd, tail(), n, off_t(from));
        if (got < 0) return false;
        if (got != std::int64_t(n)) {
            errno = EIO;  // the source was found whole under its lock: it cannot end here
            return false;
        }
        took(n);
        return true;
    }

    bool flush()
    {
        if (held_ == 0) return true;
        const std::size_t from = copied_ == 0 ? std::min(skip_, held_) : 0;
        const auto at = off_t(pos_ + copied_ + std::int64_t(from));
        if (!fileio::pwrite_all(fd_, buf_.data() + from, held_ - from, at)) return false;
        fileio::start_writeout(fd_, at, off_t(held_ - from));
        copied_ += std::int64_t(held_);
        held_ = 0;
        return true;
    }
    std::int64_t copied() const { return copied_; }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t held_ = 0;
    int fd_;
    std::int64_t pos_;
    std::size_t skip_;
    std::int64_t copied_ = 0;
};

// How the packets of a send reach its target: written through out, each one's start
// added to sent. False (errno set) on a failure.
using send_copy = std::function<bool(send_writer& out, std::vector<std::int64_t>& sent)>;

// The packets of a walk: what the walk's window holds of a packet is taken from it; only
// the rest of a large one is read.
bool copy_packets(checked_selection& c, send_writer& out, std::vector<std::int64_t>& sent)
{
    c.rewind(true);
    sent.reserve(std::size_t(c.result().good));
    for (;;) {
        const std::vector<checked_packet>& ps = c.next();
        if (ps.empty()) break;
        const header_windows& w = c.window();
        for (const checked_packet& p : ps) {
            auto left = std::int64_t(packet_size(p.h));
            std::int64_t from = p.offset;
            while (left > 0) {
                std::size_t want = 0;
                if (!out.room(std::size_t(std::min<std::int64_t>(left, copy_buffer_size)), want)) return false;
                const std::size_t in_window = std::min(w.held_from(from), want);
                if (in_window > 0) {
                    std::memcpy(out.tail(), w.at(from), in_window);
                    out.took(in_window);
                } else if (!out.read_in(c.fd(), from, want)) {
                    return false;
                }
                const std::size_t n = in_window > 0 ? in_window : want;
                from += std::int64_t(n);
                left -= std::int64_t(n);
            }
            sent.push_back(p.offset);
        }
    }
    if (c.error() != 0) {
        errno = c.error();
        return false;
    }
    return true;
}

// The length of the packet at at, from its header: in the bytes [from, from + n) just
// read when they hold it, else read alone (a header across the end of a read). False
// (errno set) on a failed read.
bool size_at(int src_fd, std::int64_t at, const std::uint8_t* read, std::int64_t from, std::size_t n,
             std::uint64_t& size)
{
    if (at + std::int64_t(header_size) <= from + std::int64_t(n)) {
        size = packet_size(read + (at - from));
        return true;
    }
    header_bytes raw{};
    const std::int64_t got = fileio::pread_full(src_fd, raw.data(), raw.size(), off_t(at));
    if (got < 0) return false;
    if (got != std::int64_t(raw.size())) {
        errno = EIO;
        return false;
    }
    size = packet_size(raw.data());
    return true;
}

// The runs of packets, each read in large pieces straight into the writer's buffer. The
// headers are followed through the bytes as they pass, for where each packet starts: a
// run that no longer ends where its last packet does was changed by another program
// that ignored the lock (ESTALE), as a second walk of a selection tells.
bool copy_runs(const packet_runs& ps, int src_fd, send_writer& out, std::vector<std::int64_t>& sent)
{
    sent.reserve(std::size_t(ps.counts().good));
    for (const packet_runs::run& r : ps.runs()) {
        const std::int64_t end = r.offset + r.bytes;
        std::int64_t next = r.offset;
        for (std::int64_t from = r.offset; from < end;) {
            std::size_t n = 0;
            if (!out.room(std::size_t(std::min<std::int64_t>(end - from, copy_buffer_size)), n)) return false;
            const std::uint8_t* read = out.tail();
            if (!out.read_in(src_fd, from, n)) return false;
            while (next < from + std::int64_t(n)) {
                std::uint64_t size = 0;
                if (!size_at(src_fd, next, read, from, n, size)) return false;
                sent.push_back(next);
                next += std::int64_t(size);
            }
            from += std::int64_t(n);
        }
        if (next != end) {
            errno = ESTALE;
            return false;
        }
    }
    return true;
}

// The bytes written after length are taken back, so the file keeps whole packets only.
// False (errno set) when that may not have reached the disk.
bool cut_back(int fd, std::int64_t length)
{
    int rc;
    while ((rc = fileio::ftruncate(fd, off_t(length))) != 0 && errno == EINTR) {
    }
    return rc == 0 && fileio::fsync(fd) == 0;
}

std::uint64_t new_seed()
{
    std::uint64_t w[2] = {};
    if (::getrandom(w, sizeof w, GRND_NONBLOCK) != ssize_t(sizeof w)) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        w[0] = std::uint64_t(ts.tv_nsec) ^ (std::uint64_t(::getpid()) << 32);
        w[1] = std::uint64_t(ts.tv_sec);
    }
    return digest(w, sizeof w);
}

// What the record holds of the packets, from the first walk; false when too many bytes.
bool plan_packets(const selection_check& c, send_plan& plan)
{
    plan.count = c.good;
    plan.total = c.bytes;
    plan.first = encode_header(c.first);
    plan.filler_seed = new_seed();
    return plan.total <= send_max_bytes;
}

// The record's list, a window at a time: where each packet lies with a print of its header.
send_list list_of(checked_selection& c)
{
    c.rewind();
    return [&c](std::vector<sent_packet>& chunk) {
        chunk.clear();
        for (const checked_packet& p : c.next()) chunk.push_back({p.offset, send_print(p.h)});
        if (!chunk.empty()) return 1;
        errno = c.error();
        return c.error() == 0 ? 0 : -1;
    };
}

}  // namespace

namespace {

std::int64_t length_of(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
}

}  // namespace

checked_selection::checked_selection(int fd, const selection& sel, bool leave_out_marked, board_kind board)
    : fd_(fd), sel_(sel), leave_out_marked_(leave_out_marked), board_(board),
      win_(fd, sel.offsets(), length_of(fd), false)
{
    if (win_.length() < 0) c_.error = error_ = errno;
}

void checked_selection::rewind(bool whole)
{
    if (first_walk_) finish();
    if (c_.error != 0) return;
    win_ = header_windows(fd_, sel_.offsets(), win_.length(), whole);
    ended_ = false;
    error_ = 0;
    last_end_ = 0;
    walk_good_ = 0;
    walk_print_ = 0;
}

// Whether the packet selected i-th, at at, is still as selected; p gets it.
bool checked_selection::check(std::int64_t at, std::size_t i, checked_packet& p)
{
    const std::size_t held = win_.held_from(at);
    if (held < header_size || at < last_end_) {
        // Cut short by the file's end, or inside the packet before it: not a packet start.
        if (first_walk_) ++c_.changed;
        return false;
    }
    p.offset = at;
    p.h = decode_header(win_.at(at));
    if (header_print(p.h) != sel_.print(i) || std::uint64_t(win_.length() - at) < packet_size(p.h)) {
        if (first_walk_) ++c_.changed;
        return false;
    }
    if (leave_out_marked_ && is_deleted(p.h, board_)) {
        if (first_walk_) c_.already.push_back(at);
        return false;
    }
    last_end_ = at + std::int64_t(packet_size(p.h));
    return true;
}

void checked_selection::walk_ended()
{
    ended_ = true;
    if (error_ == 0 && win_.error() != 0) error_ = win_.error();
    if (first_walk_) {
        first_walk_ = false;
        first_print_ = walk_print_;
        c_.error = error_;
        return;
    }
    if (error_ == 0 && (walk_good_ != c_.good || walk_print_ != first_print_)) error_ = ESTALE;
}

const std::vector<checked_packet>& checked_selection::next()
{
    found_.clear();
    while (found_.empty() && !ended_ && error_ == 0) {
        if (!win_.next()) {
            walk_ended();
            break;
        }
        for (std::size_t i = win_.first(); i < win_.end(); ++i) {
            checked_packet p;
            if (!check(win_.offset(i), i, p)) continue;
            found_.push_back(p);
            // Which of the selected packets, and how long: the header itself matched the selection's print.
            walk_print_ =
                (walk_print_ ^ (std::uint64_t(i) * 0x9E3779B97F4A7C15ull + packet_size(p.h))) * 0xD6E8FEB86659FD93ull;
            walk_print_ ^= walk_print_ >> 29;
            ++walk_good_;
            if (first_walk_) {
                if (c_.good == 0) c_.first = p.h;
                ++c_.good;
                c_.bytes += std::int64_t(packet_size(p.h));
            }
        }
    }
    return found_;
}

const selection_check& checked_selection::finish()
{
    while (first_walk_ && !next().empty()) {
    }
    return c_;
}

write_result mark_packets(checked_selection& c, board_kind board,
                          const std::function<void(const checked_packet&)>& done)
{
    write_result r;
    c.rewind();
    for (;;) {
        const std::vector<checked_packet>& ps = c.next();
        if (ps.empty()) break;
        window_marks marks(c.fd(), c.window());
        std::size_t put = 0;
        bool ok = true;
        for (; put < ps.size() && ok; ++put)
            ok = marks.put(ps[put].offset, encode_header(with_deleted_mark(ps[put].h, board)));
        ok = ok && marks.flush();
        const int e = errno;
        for (long i = 0; i < marks.written(); ++i) done(ps[std::size_t(i)]);
        r.written += marks.written();
        if (!ok) {
            r.error = e;
            return r;
        }
    }
    r.error = c.error();
    return r;
}

namespace {

// Opens (creating when missing) the target of an append, for reading too: a send a crash
// left in it is read back before anything is added.
bool open_target(file& out, const std::string& target_host, std::string& link)
{
    return open_regular_own_links(out, target_host, O_RDWR | O_CREAT, link);
}

// Room for the packets and a packet marked deleted over it, flushed before any packet
// byte: from here on the target is whole packets, and whatever the board appends after
// it lies past [start, start + total).
bool make_room(int fd, const send_plan& plan, board_kind board)
{
    const std::int64_t end = plan.old_len + plan.total;
    if (fileio::fallocate(fd, off_t(end)) != 0) {
        if (errno != EOPNOTSUPP || fileio::ftruncate(fd, off_t(end)) != 0) return false;
    }
    const header_bytes fill = filler_header(plan, board);
    return fileio::pwrite_all(fd, fill.data(), fill.size(), off_t(plan.old_len)) && fileio::fdatasync(fd) == 0;
}

// Writes the packets into the room: all but the first header, flushed, then the first
// header over the filler's, flushed.
bool fill_room(const send_copy& copy, int fd, const send_plan& plan, std::int64_t& copied,
               std::vector<std::int64_t>& sent)
{
    send_writer out(fd, plan.old_len, header_size);
    const bool ok = copy(out, sent) && out.flush();
    copied = out.copied();
    return ok && fileio::fdatasync(fd) == 0 &&
           fileio::pwrite_all(fd, plan.first.data(), plan.first.size(), off_t(plan.old_len)) &&
           fileio::fdatasync(fd) == 0;
}

bool identity_into(int fd, file_identity& id)
{
    std::string dir, beside;
    return identify(fd, id, dir, beside);
}

// The packets of a send as its steps take them: their counts for the plan, the record's
// list (a send that marks them), the copy.
struct send_source {
    const selection_check& counts;
    std::function<send_list()> list;
    send_copy copy;
};

// The append into the locked target out, the packets of ps found whole.
send_result append_locked(int src_fd, const send_source& ps, file& out, const std::string& target_name,
                          board_kind board, bool marks)
{
    send_plan plan;
    plan.way = send_way::append;
    plan.marks = marks;
    plan.target_path = path_of_fd(out.fd());
    if (!plan_packets(ps.counts, plan))
        return failure("Error: more than 4 GiB of packets at once; send them in parts", EFBIG);
    // The record's old length holds the board's unsynced appends: they are flushed first.
    plan.old_len = out.length();
    if (plan.old_len < 0 || fileio::fdatasync(out.fd()) != 0 || !identity_into(src_fd, plan.source) ||
        !identity_into(out.fd(), plan.target))
        return failure("Error: unable to flush " + target_name, errno);
    auto record = std::make_unique<send_record>();
    if (!record->create(src_fd, out.fd(), plan, marks ? ps.list() : send_list{}))
        return failure("Error: unable to make the record of the send beside the packet file", errno);
    std::int64_t copied = 0;
    std::vector<std::int64_t> sent;
    const bool room = make_room(out.fd(), plan, board);
    if (!room || !fill_room(ps.copy, out.fd(), plan, copied, sent) || !record->set_copied()) {
        const int e = errno;
        // Taken back now; when that cannot be made durable, the record stays for the next run.
        if (cut_back(out.fd(), plan.old_len)) record->remove();
        return failure("Error: unable to write " + target_name, e);
    }
    send_result r;
    r.ok = true;
    r.name = target_name;
    r.bytes = copied;
    r.sent = std::move(sent);
    r.record = std::move(record);
    return r;
}

}  // namespace

namespace {

// A send that died and left its record in fd's file (source or target) is finished or
// taken back before anything more is sent: false, with the failure, when it cannot be.
bool earlier_send_settled(int fd, const std::string& name, board_kind board, lock_wait how, send_result& failed)
{
    if (!send_pending(fd)) return true;
    const send_recovery rec = recover_send(fd, name, board, how);
    if (rec.what != send_recovery::failed && rec.what != send_recovery::refused) return true;
    failed = failure(rec.line.empty() ? "Error: unable to finish an interrupted send of " + name
                                      : rec.line.substr(0, rec.line.size() - 1),
                     rec.ern != 0 ? rec.ern : EAGAIN);
    return false;
}

}  // namespace

send_result settle_earlier_send(int src_fd, board_kind board, lock_wait how)
{
    send_result r;
    r.ok = earlier_send_settled(src_fd, "the packet file", board, how, r);
    return r;
}

namespace {

send_result append_found(int src_fd, const send_source& ps, const std::string& target_host,
                         const std::string& target_name, lock_wait how, const file_id& source, board_kind board,
                         bool marks)
{
    send_result settled;
    if (ps.counts.error != 0) return failure("Error: unable to read the packet file", ps.counts.error);
    if (ps.counts.good == 0) return failure("Error: nothing to send", EINVAL);
    for (int attempt = 0; attempt < max_reopens; ++attempt) {
        file out;
        std::string link;
        if (!open_target(out, target_host, link))
            return link.empty() ? failure("Error: unable to open " + target_name, errno)
                                : failure(refused_link_text(link), 0);
        if (out.id() == source) return failure("The packets are in " + target_name + " already.", EINVAL);
        board_lock lock(out.fd(), target_name, how);
        if (!lock.held()) return failure("Error: unable to lock " + target_name, lock.error());
        // The board removes a pending file after tossing it: bytes appended to a file no
        // name leads to would be lost.
        if (where_is(out, target_host) != file_place::same) continue;
        // A send that a crash left in the target is taken back or finished first, so its
        // room is never mistaken for ours.
        if (!earlier_send_settled(out.fd(), target_name, board, how, settled)) return settled;
        return append_locked(src_fd, ps, out, target_name, board, marks);
    }
    return failure("Error: " + target_name + " keeps being removed by another program", EAGAIN);
}

}  // namespace

send_result append_packets(int src_fd, checked_selection& ps, const std::string& target_host,
                           const std::string& target_name, lock_wait how, const file_id& source, board_kind board,
                           bool marks)
{
    const send_source from{ps.finish(), [&ps] { return list_of(ps); },
                           [&ps](send_writer& out, std::vector<std::int64_t>& sent) {
                               return copy_packets(ps, out, sent);
                           }};
    return append_found(src_fd, from, target_host, target_name, how, source, board, marks);
}

send_result append_packets(int src_fd, const packet_runs& ps, const std::string& target_host,
                           const std::string& target_name, lock_wait how, const file_id& source, board_kind board)
{
    const send_source from{ps.counts(), [] { return send_list{}; },
                           [&ps, src_fd](send_writer& out, std::vector<std::int64_t>& sent) {
                               return copy_runs(ps, src_fd, out, sent);
                           }};
    return append_found(src_fd, from, target_host, target_name, how, source, board, false);
}

void packet_runs::add(std::int64_t offset, const net_header_rec& h)
{
    const std::uint64_t size = packet_size(h);
    if (offset < 0 || offset > length_ || std::uint64_t(length_ - offset) < size) {
        ++c_.changed;
        return;
    }
    if (c_.good == 0) c_.first = h;
    ++c_.good;
    c_.bytes += std::int64_t(size);
    if (!runs_.empty() && runs_.back().offset + runs_.back().bytes == offset) runs_.back().bytes += std::int64_t(size);
    else runs_.push_back({offset, std::int64_t(size)});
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

// Creates the hidden pending file in the directory under a name the tosser never reads
// (neither "p*" nor "*.net"), locked so that no sweep of another run takes it, its
// directory entry durable. tmp gets its name.
bool create_pending_temp(own_dir& in, std::uint64_t source_ino, file& out, std::string& tmp)
{
    if (!in.create_new(out, pending_temp_prefix(source_ino), 0600, tmp)) return false;
    if (fileio::flock(out.fd(), LOCK_EX | LOCK_NB) == 0 && in.sync()) return true;
    const int e = errno;
    out.close();
    in.unlink(tmp);
    errno = e;
    return false;
}

// Removes the hidden file of a send that failed; tried twice. The words to add when it stays.
std::string remove_temp(own_dir& in, const std::string& tmp)
{
    for (int i = 0; i < 2; ++i)
        if (in.unlink(tmp) || errno == ENOENT) return "";
    return " (" + in.path() + "/" + tmp + " is left; the next run on the packet file removes it)";
}

// Gives the whole hidden file a name the tosser reads, never replacing one; the name, or
// empty (errno set).
std::string name_pending(own_dir& in, const std::string& tmp)
{
    for (long n = 1; n < 1000000; ++n) {
        const std::string name = "pkapsul" + std::to_string(n) + ".net";
        if (in.rename_new(tmp, name)) return name;
        if (errno != EEXIST) break;
    }
    return "";
}

}  // namespace

send_result write_pending(int src_fd, checked_selection& ps, const std::string& dir)
{
    const selection_check& checked = ps.finish();
    if (checked.error != 0) return failure("Error: unable to read the packet file", checked.error);
    if (checked.good == 0) return failure("Error: nothing to send", EINVAL);
    send_plan plan;
    plan.way = send_way::pending;
    plan.marks = true;
    if (!plan_packets(checked, plan))
        return failure("Error: more than 4 GiB of packets at once; send them in parts", EFBIG);
    if (!identity_into(src_fd, plan.source)) return failure("Error: unable to read the packet file", errno);
    // Every name below is taken in the directory opened through the gate, never through a link.
    own_dir in;
    std::string link;
    if (!in.open(dir, link))
        return link.empty() ? failure("Error: unable to create a file in " + dir, errno)
                            : failure(refused_link_text(link), 0);
    sweep_pending_temps(in.path());
    file out;
    std::string tmp;
    if (!create_pending_temp(in, plan.source.ino, out, tmp))
        return failure("Error: unable to create a file in " + dir, errno);
    const int fd = out.fd();
    take_source_access(fd, src_fd);
    plan.target_path = path_of_fd(fd);
    auto record = std::make_unique<send_record>();
    if (!identity_into(fd, plan.target) || !record->create(src_fd, -1, plan, list_of(ps))) {
        const int e = errno;
        out.close();
        return failure("Error: unable to make the record of the send beside the packet file" + remove_temp(in, tmp), e);
    }
    std::int64_t copied = 0;
    std::vector<std::int64_t> sent;
    send_writer writer(fd, 0, 0);
    bool ok = copy_packets(ps, writer, sent) && writer.flush();
    copied = writer.copied();
    ok = ok && fileio::fdatasync(fd) == 0 && record->set_copied();
    int e = errno;
    if (!out.close() && ok) {
        ok = false;
        e = errno;
    }
    const std::string name = ok ? name_pending(in, tmp) : std::string();
    if (!name.empty()) {
        send_result r;
        if (!in.sync()) {
            // The file is complete under its name; only its name may not survive a crash.
            r.failed = "Error: unable to flush the directory " + dir;
            r.error = errno;
        }
        r.ok = true;
        r.name = name;
        r.bytes = copied;
        r.sent = std::move(sent);
        r.record = std::move(record);
        return r;
    }
    if (ok) e = errno;
    // The record goes first: a record saying whole whose hidden file is gone would have
    // the next run mark packets sent nowhere.
    if (!record->remove()) return failure("Error: unable to write the pending file in " + dir, e);
    return failure("Error: unable to " + std::string(ok ? "name" : "write") + " the pending file in " + dir +
                       remove_temp(in, tmp),
                   e);
}

bool finish_send(int src_fd, send_result& s, bool marked)
{
    if (!s.record) return true;
    if (marked && fileio::fdatasync(src_fd) != 0) return false;
    return s.record->remove();
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
