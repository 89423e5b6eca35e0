// Compaction moves the kept packets towards the start of the packet file, in place, on
// the same inode: a board program waiting on the lock appends to the compacted file, and
// its packets are never written to a file that is about to be replaced.
//
// The move is a stream. Its bytes are the kept bytes of [0, old_end) in order (old_end
// is the file's length when the plan starts), then whatever lies beyond old_end, whole
// and unparsed: nothing is appended while we hold the lock, so such bytes were appended
// by others after a crash. Two offsets tell where the move stands: bytes [0, x) are
// final, and everything from y on is still intact source. With the offset of the next
// header to read and whether [y, next header) is kept, that state is enough to derive
// the rest of the plan by reading headers again. The journal holds a list of packets
// only when it was given a list to drop besides the marked ones: where each starts,
// checked against its header's digest before a recovery moves on. A filter (batch
// mode's --delete) drops packets as the walk reaches them and puts nothing in the
// journal: each record's state already holds what it dropped, and a recovery keeps the
// packets the filter had not reached.
//
// The move runs in rounds; gap = y - x never shrinks.
// - A direct round, taken when the gap is large, moves at most gap bytes: everything it
//   writes lies below y, below all of its own sources. A crash in the middle leaves the
//   sources as they were, so the round is simply done again from the last record.
// - A journalled round, taken while the gap is small, would overwrite its own sources.
//   Its bytes first go to the journal's data area; a record naming them (with their
//   digest and the state after the round) is made durable before the first byte of the
//   file changes, so after a crash the round is written again from the journal.
// After each round the file is made durable, then a record of the new state, so a record
// never runs ahead of the bytes it describes; docs/DESIGN.md ("What is flushed before
// what") lists every such rule, the first run's and the recovery's. The two record slots alternate, and the
// newest valid one wins: a torn record leaves the one before it, which is still right
// (redoing a direct round is safe; a pending round's data stays until the next record).
//
// Each record also holds digests of the 4 KiB below x and of the first source bytes at
// y. Recovery checks them before it moves anything: a file rewritten or truncated by
// another program since the crash is left alone. The truncation at the end has its own
// record (see commit in compact.cpp). Memory stays at two buffers of a megabyte; no body
// is ever held whole.
#include "store/compact_move.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file.h"

namespace {

// The disk is set writing the moved bytes each time this much more of them is written, so
// a flush at the end of a round finds little to do. A journalled round writes every byte
// twice and waits for both flushes: it starts the write-out at once, after each piece.
constexpr std::int64_t behind_direct = std::int64_t(8) << 20;
constexpr std::int64_t behind_journalled = std::int64_t(move_io_size);

// The window holds the file's bytes from pos on.
bool fill(mover& m, std::int64_t pos)
{
    std::int64_t got = fileio::pread_full(m.fd, m.win, move_io_size, off_t(pos));
    if (got < 0) return move_fail(m, "read");
    m.win_off = pos;
    m.win_len = std::size_t(got);
    return true;
}

bool in_window(const mover& m, std::int64_t from, std::int64_t to)
{
    return from >= m.win_off && to <= m.win_off + std::int64_t(m.win_len);
}

// Sets the disk writing what was written to fd since behind_from once enough has piled up:
// only a hint, so the flush at the round's end finds little left to do (the flush reports
// any failure of the writing itself).
void write_behind(int fd, std::int64_t& behind_from, std::int64_t to, std::int64_t step)
{
    if (to - behind_from < step) return;
    fileio::start_writeout(fd, off_t(behind_from), off_t(to - behind_from));
    behind_from = to;
}

// n bytes at p to where the output stands, the file or the journal's data area.
bool emit(mover& m, const std::uint8_t* p, std::size_t n)
{
    if (m.out_to_journal) {
        m.out_hash = digest(p, n, m.out_hash);
        if (!journal_put_data(m.jn, m.out_at, p, n)) return move_fail(m, "write", true);
        write_behind(m.jn.fd, m.behind_from, journal_data_at + m.out_at + std::int64_t(n), behind_journalled);
    } else {
        m.touched = true;
        if (!fileio::pwrite_all(m.fd, p, n, off_t(m.out_at))) return move_fail(m, "write");
        write_behind(m.fd, m.behind_from, m.out_at + std::int64_t(n), behind_direct);
    }
    m.out_at += std::int64_t(n);
    return true;
}

bool flush(mover& m)
{
    if (m.out_len == 0) return true;
    if (!emit(m, m.out, m.out_len)) return false;
    m.out_len = 0;
    return true;
}

bool put(mover& m, const std::uint8_t* p, std::size_t n)
{
    // A whole piece goes straight from the read window, with no copy (the data area's
    // digest is chained over whole pieces, so only whole ones may).
    if (m.out_len == 0 && n == move_io_size) return emit(m, p, n);
    while (n > 0) {
        std::size_t t = std::min(n, move_io_size - m.out_len);
        std::memcpy(m.out + m.out_len, p, t);
        m.out_len += t;
        p += t;
        n -= t;
        if (m.out_len == move_io_size && !flush(m)) return false;
    }
    return true;
}

// Source bytes [from, from + n) to the output.
bool copy_source(mover& m, std::int64_t from, std::int64_t n)
{
    while (n > 0) {
        if (!in_window(m, from, from + 1)) {
            if (!fill(m, from)) return false;
            if (m.win_len == 0) {
                errno = EIO;  // the file is shorter than its packets said when read
                return move_fail(m, "read");
            }
        }
        std::size_t t = std::size_t(std::min<std::int64_t>(n, m.win_off + std::int64_t(m.win_len) - from));
        if (!put(m, m.win + (from - m.win_off), t)) return false;
        from += std::int64_t(t);
        n -= std::int64_t(t);
    }
    return true;
}

// Whether the packet at pos is one of those to drop besides the marked ones. The walk
// reaches the packets in increasing order, so the list is passed through once.
bool listed(mover& m, std::int64_t pos)
{
    while (m.remove_next < m.remove.size() && m.remove[m.remove_next] < pos) ++m.remove_next;
    return m.remove_next < m.remove.size() && m.remove[m.remove_next] == pos;
}

// Reads the header at next_hdr (== y) and decides its packet.
bool parse(mover& m)
{
    move_state& s = m.st;
    const std::int64_t pos = s.next_hdr;
    const std::size_t need = std::size_t(std::min<std::int64_t>(std::int64_t(header_size), m.old_end - pos));
    if (!in_window(m, pos, pos + std::int64_t(need))) {
        if (!fill(m, pos)) return false;
        if (m.win_len < need) {
            errno = EIO;
            return move_fail(m, "read");
        }
    }
    walked_header w;
    w.got = int(need);
    if (need == header_size) {
        decode_header(m.win + (pos - m.win_off), w.h);
    } else {
        header_bytes raw{};
        std::memcpy(raw.data(), m.win + (pos - m.win_off), need);
        decode_header(raw.data(), w.h);
    }
    const net_header_rec& h = w.h;
    ++s.packets;
    if (m.progress) m.progress(long(s.packets), h);
    // A packet cut short by old_end is a packet as far as it goes; a cut header counts as
    // marked only when its type is all there and says so.
    const std::uint64_t size = need == header_size ? packet_size(h) : std::uint64_t(need);
    s.next_hdr = pos + std::int64_t(std::min<std::uint64_t>(size, std::uint64_t(m.old_end - pos)));
    s.keep = !(need >= 10 && is_deleted(h, m.board)) && !listed(m, pos);
    if (m.filter && need == header_size && m.filter(pos, w, pos + std::int64_t(size) <= m.old_end)) s.keep = false;
    if (!s.keep) {
        ++s.removed;
        s.y = s.next_hdr;
    }
    return true;
}

// Walks up to limit stream bytes; copy false walks in place (x == y) and stops at the
// first packet dropped.
bool walk(mover& m, std::int64_t limit, bool copy)
{
    move_state& s = m.st;
    std::int64_t taken = 0;
    while (taken < limit) {
        if (s.y == s.next_hdr && s.next_hdr < m.old_end) {
            if (!parse(m)) return false;
            if (!s.keep && !copy) return true;
            continue;
        }
        const std::int64_t stop = s.y < s.next_hdr ? s.next_hdr : m.end;
        if (s.y >= stop) break;
        const std::int64_t n = std::min(stop - s.y, limit - taken);
        if (copy && !copy_source(m, s.y, n)) return false;
        s.y += n;
        s.x += n;
        taken += n;
    }
    return true;
}

bool sync_file(mover& m)
{
    if (fileio::fdatasync(m.fd) != 0) return move_fail(m, "flush");
    return true;
}

bool record_state(mover& m)
{
    journal_record rec;
    if (!move_record(m, record_kind::state, 0, rec)) return false;
    if (!journal_put(m.jn, rec)) return move_fail(m, "write", true);
    m.data_live = false;
    return true;
}

bool direct_round(mover& m, std::int64_t limit)
{
    m.out_to_journal = false;
    m.out_at = m.st.x;
    m.behind_from = m.st.x;
    if (!walk(m, limit, true) || !flush(m)) return false;
    return sync_file(m) && record_state(m);
}

bool journalled_round(mover& m)
{
    const std::int64_t x0 = m.st.x;
    m.out_to_journal = true;
    m.out_at = 0;
    m.out_hash = 0;
    m.behind_from = journal_data_at;
    const std::int64_t room = std::min({round_limits().journal_round, journal_round_max, journal_round_room(m.jn)});
    if (!walk(m, room, true) || !flush(m)) return false;
    journal_record rec;
    if (!move_record(m, record_kind::pending, m.st.x - x0, rec)) return false;
    rec.data_hash = m.out_hash;
    if (!journal_put(m.jn, rec)) return move_fail(m, "write", true);
    m.data_live = true;
    return move_replay(m, rec);
}

}  // namespace

move_limits& round_limits()
{
    static move_limits limits;
    return limits;
}

bool move_fail(mover& m, const char* verb, bool on_journal)
{
    m.err = move_error{errno, verb, on_journal};
    return false;
}

bool move_done(const mover& m) { return m.st.next_hdr >= m.old_end && m.st.y >= m.end; }

bool move_prefix(mover& m) { return walk(m, INT64_MAX, false); }

bool move_rounds(mover& m)
{
    while (!move_done(m)) {
        const std::int64_t gap = m.st.y - m.st.x;
        const move_limits& lim = round_limits();
        bool ok = gap >= lim.direct_min ? direct_round(m, std::min(gap, lim.direct_max)) : journalled_round(m);
        // The file changed under the window.
        m.win_len = 0;
        if (!ok) return false;
    }
    return true;
}

bool move_replay(mover& m, const journal_record& pending)
{
    const std::int64_t x0 = pending.st.x - pending.round_len;
    m.win_len = 0;  // the window is the buffer here
    std::int64_t behind_from = x0;
    for (std::int64_t off = 0; off < pending.round_len;) {
        std::size_t t = std::size_t(std::min<std::int64_t>(std::int64_t(move_io_size), pending.round_len - off));
        if (!journal_get_data(m.jn, off, m.win, t)) return move_fail(m, "read", true);
        m.touched = true;
        if (!fileio::pwrite_all(m.fd, m.win, t, off_t(x0 + off))) return move_fail(m, "write");
        off += std::int64_t(t);
        write_behind(m.fd, behind_from, x0 + off, behind_journalled);
    }
    if (!sync_file(m)) return false;
    m.st = pending.st;
    return record_state(m);
}

bool move_digest(mover& m, std::int64_t from, std::int64_t to, std::uint64_t& h)
{
    std::uint8_t buf[4096];
    const std::size_t n = std::size_t(std::max<std::int64_t>(0, std::min<std::int64_t>(to - from, sizeof buf)));
    std::int64_t got = n == 0 ? 0 : fileio::pread_full(m.fd, buf, n, off_t(from));
    if (got < 0) return move_fail(m, "read");
    // A file shorter than the region digests differently, as it should.
    h = digest(buf, std::size_t(got), std::uint64_t(n));
    return true;
}

bool move_record(mover& m, record_kind kind, std::int64_t round_len, journal_record& rec)
{
    rec = journal_record{};
    rec.kind = kind;
    rec.st = m.st;
    rec.size = m.end;
    rec.round_len = round_len;
    const std::int64_t x = m.st.x - round_len;
    return move_digest(m, std::max<std::int64_t>(0, x - 4096), x, rec.final_hash) &&
           move_digest(m, m.st.y, std::min(m.st.y + 32, m.end), rec.source_hash);
}
