#include "store/compact.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "console/console.h"
#include "io/file.h"
#include "packet/buffer.h"
#include "store/sharing.h"

// ---------------------------------------------------------------------------------------
// Compaction: plan, move, commit; and recover after a crash

namespace {

// Ending signals wait while the file is half moved: the board's software must never be
// left such a file to read. They take effect as soon as the compaction is done.
class ending_signals_held {
public:
    ending_signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~ending_signals_held() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t before_;
};

// A file size limit makes a write fail and be reported, not end the program.
class file_size_signal_ignored {
public:
    file_size_signal_ignored()
    {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGXFSZ, &ign, &before_);
    }
    ~file_size_signal_ignored() { ::sigaction(SIGXFSZ, &before_, nullptr); }
    file_size_signal_ignored(const file_size_signal_ignored&) = delete;
    file_size_signal_ignored& operator=(const file_size_signal_ignored&) = delete;

private:
    struct sigaction before_ {};
};

// The mover with its two buffers; false when they could not be had (nothing changed).
struct move_buffers {
    body_buffer win = try_buffer(move_io_size);
    body_buffer out = try_buffer(move_io_size);

    bool give(mover& m)
    {
        if (!win || !out) return false;
        m.win = win.get();
        m.out = out.get();
        return true;
    }
};

compaction_report out_of_memory()
{
    compaction_report r;
    r.out_of_memory = true;
    return r;
}

compaction_report failure(const mover& m, const std::string& filename)
{
    const std::string name = console::message_name(m.err.on_journal ? m.jn.path : filename);
    const bool flush = std::strcmp(m.err.verb, "flush") == 0;
    compaction_report r;
    r.line = "Error: unable to " + std::string(m.err.verb) + " " + name + (flush ? " to disk" : "") + "\n";
    r.step_failed = true;
    r.ern = m.err.ern;
    if (m.touched)
        r.next_step =
            "The next kapsul or kapsul --compact on " + console::message_name(filename) + " finishes the compaction.\n";
    if (m.touched && m.filter) r.next_step += "The packets it had not reached yet stay in the file, matches or not.\n";
    return r;
}

compaction_report said(const std::string& line)
{
    compaction_report r;
    r.line = line;
    return r;
}

// The line the screen shows while a refused journal keeps the file read-only.
constexpr const char* read_only_refused = "Read only: compaction journal refused (kapsul --compact says why)";
constexpr const char* read_only_not_fitting =
    "Read only: the file does not fit its journal (kapsul --compact says why)";

// Before the first change: the journal goes, and the file is as it was.
void drop_untouched_journal(mover& m)
{
    if (m.touched || m.jn.fd < 0) return;
    int e = errno;
    journal_remove(m.jn);
    errno = e;
}

// The one line for a journal that could not be made for a reason of the file's own;
// empty for any other failure.
std::string why_no_journal(const mover& m, const std::string& filename)
{
    if (m.err.on_journal || std::strcmp(m.err.verb, "create the journal for") != 0) return "";
    const std::string name = console::message_name(filename);
    switch (m.err.ern) {
    case ENOENT: return moved_text(name) + "\n";
    case EEXIST:
        // Put there since the start: never removed, never used.
        return name + ": something already lies at the journal's name " + console::message_name(m.jn.path) +
               "; nothing was changed.\n";
    case EMLINK:
        return name +
               " has more than one name and its file system keeps no extended attributes, so a journal could not "
               "be found by every name: not compacted.\n";
    default: return "";
    }
}

bool nothing_dropped(const mover& m) { return move_done(m) && m.st.x == m.end; }

// The room the move needs, set aside before the first change (rule 6 in docs/DESIGN.md):
// every block of [from, to) of the packet file, holes included, so that no write of the
// move can meet a full disk. Where the file system cannot set blocks aside, the free
// room is compared with the holes the range may have instead.
bool reserve_room(mover& m, std::int64_t from, std::int64_t to)
{
    if (to <= from) return true;
    if (fileio::reserve(m.fd, off_t(from), off_t(to - from)) == 0) return true;
    if (errno != EOPNOTSUPP) return move_fail(m, "write");
    struct stat st {};
    struct statvfs vfs {};
    if (::fstat(m.fd, &st) != 0 || ::fstatvfs(m.fd, &vfs) != 0) return true;  // nothing better to go on
    const std::int64_t have = std::int64_t(st.st_blocks) * 512;
    const std::int64_t holes = std::max<std::int64_t>(0, std::int64_t(st.st_size) - have);
    if (std::min(holes, to - from) > std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize)) {
        errno = ENOSPC;
        return move_fail(m, "write");
    }
    return true;
}

// The room of the journal's data area, for the journalled rounds this move can need.
std::int64_t journal_data_len(const mover& m)
{
    const std::int64_t room = m.jn.fd >= 0 ? journal_round_room(m.jn) : journal_round_max;
    return std::min({round_limits().journal_round, room, m.end - m.st.x});
}

// Plan: read the packets that stay where they are, up to the first one dropped; when
// there is one, the journal is made before anything changes.
bool plan(mover& m)
{
    if (!move_prefix(m)) return false;
    // Packets dropped only at the end still need the truncation, and its record.
    if (nothing_dropped(m)) return true;
    // Under a file size limit below the file's length the move would fail halfway: it
    // is refused before it starts.
    rlimit lim{};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && rlim_t(m.end) > lim.rlim_cur) {
        errno = EFBIG;
        return move_fail(m, "write");
    }
    if (!reserve_room(m, m.st.x, m.end)) return false;
    // The first record holds the file's length, the board's unsynced appends included:
    // they are made durable first (rule 1).
    if (fileio::fdatasync(m.fd) != 0) return move_fail(m, "flush");
    journal_record first;
    if (!move_record(m, record_kind::state, 0, first)) return false;
    const std::int64_t list_at = journal_list_start(std::min(round_limits().journal_round, journal_round_max));
    if (!journal_create(m.jn, m.fd, m.old_end, journal_data_len(m), first, m.remove, list_at))
        return move_fail(m, "create the journal for");
    return true;
}

// A compaction stopped after its first change keeps its journal; the data area goes
// unless the newest record still needs it, so a full disk is not kept full (rule 7).
void give_back_journal_room(mover& m)
{
    if (!m.touched || m.jn.fd < 0 || m.data_live) return;
    int e = errno;
    journal_release_data(m.jn);
    errno = e;
}

// ---------------------------------------------------------------------------------------
// The cut and its evidence
//
// The stale bytes a cut takes off are copies of packets already moved, and after a crash
// the board may have appended the very same bytes behind a cut (a packet sent again), so
// they cannot tell "not yet cut" from "cut, then others appended". Before the cut is
// recorded a random mark, drawn from a seed the commit record keeps, is written over the
// stale bytes from x to cut_evidence_end and made durable. A truncation that a power cut
// leaves half done can zero the rest of the block holding x (never more), so within that
// block each 512-byte sector is read as "ours" when it holds the mark or zeros; past the
// block it must hold the mark. The board's bytes never match the mark.

constexpr std::int64_t cut_block = std::int64_t(64) << 10;  // the largest page a truncation zeroes the rest of
constexpr std::int64_t cut_sector = 512;                    // what a torn write keeps or loses whole
constexpr std::int64_t cut_mark_past = 64;                  // mark bytes past the block holding x

// Where the block holding x ends (x itself when x begins a block).
std::int64_t cut_block_end(std::int64_t x) { return (x + cut_block - 1) / cut_block * cut_block; }

// The mark covers [x, cut_evidence_end): the rest of x's block and a little past it.
std::int64_t cut_evidence_end(std::int64_t x, std::int64_t size)
{
    return std::min(size, cut_block_end(x) + cut_mark_past);
}

std::uint64_t new_cut_seed()
{
    std::uint64_t w[4] = {};
    if (::getrandom(w, sizeof w, GRND_NONBLOCK) != ssize_t(sizeof w)) {
        // Without the kernel's randomness the clock and the process still tell runs apart.
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        w[1] ^= std::uint64_t(ts.tv_sec);
        w[2] ^= std::uint64_t(ts.tv_nsec);
        w[3] ^= std::uint64_t(::getpid());
    }
    return digest(w, sizeof w);
}

// The mark's bytes for [at, at + n) of the file: a stream drawn from seed by offset, so
// any sector can be checked on its own.
void cut_mark_bytes(std::uint64_t seed, std::int64_t at, std::uint8_t* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t word = std::uint64_t(at + std::int64_t(i)) / 8;
        const std::uint64_t v = digest(&word, sizeof word, seed);
        out[i] = std::uint8_t(v >> (8 * ((std::uint64_t(at) + i) % 8)));
    }
}

// Writes the mark over [x, cut_evidence_end) through the mover's output buffer.
bool write_cut_mark(mover& m, std::uint64_t seed, std::int64_t x, std::int64_t to)
{
    for (std::int64_t at = x; at < to;) {
        const std::size_t n = std::size_t(std::min<std::int64_t>(to - at, std::int64_t(move_io_size)));
        cut_mark_bytes(seed, at, m.out, n);
        m.touched = true;
        if (!fileio::pwrite_all(m.fd, m.out, n, off_t(at))) return move_fail(m, "write");
        at += std::int64_t(n);
    }
    return true;
}

// The sector [at, at + n) still holds what the dead run left there before its cut.
bool sector_is_ours(const std::uint8_t* got, const std::uint8_t* mark, std::size_t n, bool zero_allowed)
{
    if (std::memcmp(got, mark, n) == 0) return true;
    return zero_allowed && std::all_of(got, got + n, [](std::uint8_t b) { return b == 0; });
}

// Commit: the truncation, after the mark and its record are durable (rules 4 and 5 in
// docs/DESIGN.md).
bool commit(mover& m)
{
    const std::int64_t x = m.st.x;
    journal_record rec;
    if (!move_record(m, record_kind::commit, 0, rec)) return false;
    rec.cut_mark = new_cut_seed();
    if (!write_cut_mark(m, rec.cut_mark, x, cut_evidence_end(x, m.end))) return false;
    if (fileio::fdatasync(m.fd) != 0) return move_fail(m, "flush");
    if (!journal_put(m.jn, rec)) return move_fail(m, "write", true);
    m.data_live = false;
    if (fileio::ftruncate(m.fd, off_t(x)) != 0) return move_fail(m, "truncate");
    if (fileio::fsync(m.fd) != 0) return move_fail(m, "flush");
    if (!journal_remove(m.jn)) return move_fail(m, "remove", true);
    return true;
}

// The file is still the one the record describes: the end of its final region and the
// start of its remaining source are as they were (both are bytes a crash leaves alone).
bool still_ours(mover& m, const journal_record& rec, bool& ours)
{
    ours = false;
    const std::int64_t x = rec.kind == record_kind::pending ? rec.st.x - rec.round_len : rec.st.x;
    std::uint64_t h = 0;
    if (!move_digest(m, std::max<std::int64_t>(0, x - 4096), x, h)) return false;
    if (h != rec.final_hash) return true;
    if (rec.kind != record_kind::commit) {
        if (m.end < rec.size) return true;
        if (!move_digest(m, rec.st.y, std::min(rec.st.y + 32, rec.size), h)) return false;
        if (h != rec.source_hash) return true;
    }
    ours = true;
    return true;
}

// The cut the record tells of is still to be made: the file is at least as long as it
// was, and every sector of the evidence is as the dead run left it (the mark, or zeros
// from a truncation half done within the block holding x). Any other state is a cut made,
// whatever the board appended since.
bool not_yet_truncated(mover& m, const journal_record& rec, bool& before)
{
    before = false;
    if (m.end < rec.size) return true;
    const std::int64_t x = rec.st.x, to = cut_evidence_end(x, rec.size), zeroable = cut_block_end(x);
    std::uint8_t want[cut_sector], got[cut_sector];
    for (std::int64_t at = x; at < to;) {
        const std::int64_t next = std::min(to, (at / cut_sector + 1) * cut_sector);
        const std::size_t n = std::size_t(next - at);
        const std::int64_t r = fileio::pread_full(m.fd, got, n, off_t(at));
        if (r < 0) return move_fail(m, "read");
        cut_mark_bytes(rec.cut_mark, at, want, n);
        if (std::size_t(r) != n || !sector_is_ours(got, want, n, at < zeroable)) return true;
        at = next;
    }
    before = true;
    return true;
}

bool file_length(mover& m, std::int64_t& len)
{
    struct stat st {};
    if (::fstat(m.fd, &st) != 0) return move_fail(m, "read");
    len = std::int64_t(st.st_size);
    return true;
}

// A journal that may be the file's own but that the file does not fit is never thrown
// away: it may be the only way to repair the file. Both stay as they are; the sysop
// decides.
std::string not_fitting_line(const std::string& filename, const journal& jn, const std::string& why)
{
    const std::string name = console::message_name(filename);
    return name + " does not fit its compaction journal " + console::message_name(jn.path) + " (" + why +
           "); nothing was changed. If the file is as it should be, kapsul --discard-journal " + name +
           " removes the journal.\n";
}

// A journal KAPSUL may not trust is never acted on, nor removed.
std::string refused_line(const std::string& filename, const journal& jn)
{
    const std::string name = console::message_name(filename);
    return name + ": " + console::message_name(jn.why) +
           "; nothing was changed. Run KAPSUL as the one who made it to finish the compaction, or kapsul "
           "--discard-journal " +
           name + " to remove it.\n";
}

// Recover: the move taken up where the journal says, then committed. Sets what, and
// line when the file does not fit the journal.
bool recover(mover& m, const std::string& filename, const journal_record& rec, recovery& what, std::string& line)
{
    m.touched = true;  // as far as this run knows; the journal exists because it may be
    m.old_end = m.jn.old_end;
    m.st = rec.st;
    if (!file_length(m, m.end)) return false;
    bool ours = false;
    if (!still_ours(m, rec, ours)) return false;
    m.remove = m.jn.remove;
    if (ours && !m.remove.empty() && !journal_list_fits(m.jn, m.fd, rec.st.next_hdr, ours)) return move_fail(m, "read");
    if (!ours) {
        line = not_fitting_line(filename, m.jn,
                                "it was changed since by another program, or is not as the journal left it");
        what = recovery::refused;
        return true;
    }
    m.data_live = rec.kind == record_kind::pending;
    // Every record this run writes holds the file's length and digests of its bytes, the
    // board's appends since the crash included: they are made durable first (rule 2).
    if (fileio::fdatasync(m.fd) != 0) return move_fail(m, "flush");
    if (rec.kind == record_kind::commit) {
        bool before = false;
        if (!not_yet_truncated(m, rec, before)) return false;
        if (!before) {
            // The dead run may not have flushed its cut: done before the journal goes.
            if (fileio::fsync(m.fd) != 0) return move_fail(m, "flush");
            if (!journal_remove(m.jn)) return move_fail(m, "remove", true);
            m.st.x = m.end;
            what = recovery::finished;
            return true;
        }
        // Not cut yet. Moving what others appended since, and a new mark, write over the
        // mark this record trusts: a record of the state takes its place first.
        journal_record state;
        if (!move_record(m, record_kind::state, 0, state)) return false;
        if (!journal_put(m.jn, state)) return move_fail(m, "write", true);
    }
    if (!reserve_room(m, m.st.x - (rec.kind == record_kind::pending ? rec.round_len : 0), m.end)) return false;
    if (!journal_reserve_data(m.jn, journal_data_len(m))) return move_fail(m, "write", true);
    if (rec.kind == record_kind::pending && !move_replay(m, rec)) return false;
    if (!move_rounds(m) || !commit(m)) return false;
    what = recovery::finished;
    return true;
}

}  // namespace

compact_result compact_file(const std::string& filename, int fd, const compact_progress& progress, board_kind board,
                            std::span<const std::int64_t> remove, const compact_filter& filter)
{
    compact_result res;
    ending_signals_held held;
    file_size_signal_ignored xfsz;
    move_buffers bufs;
    mover m;
    if (!bufs.give(m)) {
        res.said = out_of_memory();
        return res;
    }
    m.fd = fd;
    m.progress = progress;
    m.board = board;
    m.remove = remove;
    m.filter = filter;
    if (!file_length(m, m.end)) {
        res.said = failure(m, filename);
        return res;
    }
    m.old_end = m.end;

    bool ok = plan(m);
    if (ok && !nothing_dropped(m)) {
        ok = move_rounds(m) && commit(m);
        if (!ok) {
            drop_untouched_journal(m);
            give_back_journal_room(m);
            res.said = failure(m, filename);
        }
    } else if (!ok) {
        drop_untouched_journal(m);
        const std::string why = why_no_journal(m, filename);
        res.said = why.empty() ? failure(m, filename) : said(why);
    }
    res.ok = ok;
    res.packets = long(m.st.packets);
    res.removed = long(m.st.removed);
    return res;
}

recovery_result recover_compaction(const std::string& filename, int fd, board_kind board)
{
    recovery_result res;
    file_size_signal_ignored xfsz;
    move_buffers bufs;
    mover m;
    if (!bufs.give(m)) {
        res.what = recovery::failed;
        res.said = out_of_memory();
        return res;
    }
    m.fd = fd;
    m.board = board;
    journal_record rec;
    switch (journal_open(m.jn, fd, rec, m.win, move_io_size)) {
    case journal_load::none:
    case journal_load::untouched: return res;
    case journal_load::other_file:
        res.said = said(console::message_name(filename) + ": removed the compaction journal of another file.\n");
        res.what = recovery::left_alone;
        return res;
    case journal_load::refused:
        res.said = said(refused_line(filename, m.jn));
        res.what = recovery::refused;
        res.read_only = read_only_refused;
        return res;
    case journal_load::unsure:
        res.said = said(not_fitting_line(filename, m.jn, m.jn.why));
        res.what = recovery::refused;
        res.read_only = read_only_not_fitting;
        return res;
    case journal_load::failed:
        // A file that has no name any more has no journal to be found.
        if (errno == ENOENT && m.jn.path.empty()) return res;
        move_fail(m, "read the journal of");
        m.touched = false;
        res.said = failure(m, filename);
        res.what = recovery::failed;
        return res;
    case journal_load::ok: break;
    }
    ending_signals_held held;
    recovery what = recovery::failed;
    std::string line;
    if (!recover(m, filename, rec, what, line)) {
        give_back_journal_room(m);
        res.said = failure(m, filename);
        res.what = recovery::failed;
        return res;
    }
    res.what = what;
    res.kept_bytes = m.st.x;
    if (what == recovery::refused) res.read_only = read_only_not_fitting;
    if (what == recovery::finished)
        line = console::message_name(filename) + ": finished an interrupted compaction (" + std::to_string(m.st.x) +
               " bytes kept)\n";
    res.said = said(line);
    return res;
}

bool compaction_pending(int fd) { return journal_present(fd); }
