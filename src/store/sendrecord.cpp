/*
 * Keeps a journal on disk for one send of packets from a source file to a target, and after an
 * interruption uses it to take the send back or to finish it. The record is created before the
 * target is touched, set_copied marks the turning point once the packets have arrived, and remove
 * ends the send after the marks. recover_send loads a record, compares file identities to learn
 * which side it was called on, then undoes a send not yet copied or completes the marks of one
 * that was. Recovery steps can be repeated, so the record goes last. Hidden pending files that no
 * record accounts for are swept separately.
 */
#include "store/sendrecord.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <memory>

#include "console/console.h"
#include "io/file.h"
#include "store/headerwindow.h"
#include "store/journal_file.h"
#include "store/le64.h"

namespace {

constexpr std::uint64_t header_magic = 0x31444e534c53504bull;  // "KPSLSND1"
constexpr std::uint64_t state_magic = 0x315441534c53504bull;   // "KPSLSTA1"
constexpr std::uint64_t copied_state = 2;
// The record has three parts: the header block in bytes 0 to 4095, the state from 4096, the packet
// list from 8192. The state has a block of its own, so saying "copied" never rewrites the header
// or the list.
constexpr std::int64_t header_len = 4096;
constexpr std::int64_t state_at = 4096;
constexpr std::int64_t packets_at = 8192;
// Words 0 to 22 are in use and the rest are written as zeros. The digest is word 28 at byte 224,
// so the paths start at byte 232 and have 3864 bytes between them.
constexpr std::size_t words_n = 28;                  // the header's fields, then its digest
constexpr std::size_t paths_at = (words_n + 1) * 8;  // the two paths follow the fields
// Starts every digest here. It is also what the digest of an empty list comes to, which is how a
// copy's record, having no list, still passes read_list.
constexpr std::uint64_t digest_seed = 0x73656e64ull;
constexpr std::size_t list_chunk = 4096;  // packets a read or write of the list

// Takes five words, so the source fills words 3 to 7 of the header block and the target words 8 to
// 12. get_id must read them in the same order.
void put_id(std::uint64_t* w, const file_identity& id)
{
    w[0] = id.dev;
    w[1] = id.ino;
    w[2] = id.has_birth ? 1 : 0;
    w[3] = std::uint64_t(id.birth_sec);
    w[4] = id.birth_nsec;
}

file_identity get_id(const std::uint64_t* w)
{
    file_identity id;
    id.dev = w[0];
    id.ino = w[1];
    id.has_birth = w[2] != 0;
    id.birth_sec = std::int64_t(w[3]);
    id.birth_nsec = std::uint32_t(w[4]);
    return id;
}

// The same file: the same inode, born at the same time where both know it, else on the
// same device.
bool same_file(const file_identity& a, const file_identity& b)
{
    // The device number counts only when a birth time is missing on either side. With both births
    // known, two files with the same inode number but different births are different files, which
    // catches a number used again after a removal.
    if (a.ino != b.ino) return false;
    if (a.has_birth && b.has_birth) return a.birth_sec == b.birth_sec && a.birth_nsec == b.birth_nsec;
    return a.dev == b.dev;
}

// Sixteen bytes a packet: its offset, then its print. out must have room for 16 * ps.size() bytes.
void encode_list(const std::vector<sent_packet>& ps, std::uint8_t* out)
{
    for (std::size_t i = 0; i < ps.size(); ++i) {
        store64(out + 16 * i, std::uint64_t(ps[i].offset));
        store64(out + 16 * i + 8, ps[i].print);
    }
}

// The record as it is on disk, read back.
struct loaded {
    send_plan plan;
    std::vector<sent_packet> packets;
    std::string source_path;
    // Stays false unless read_state finds a whole state, so a doubtful record leads to taking the
    // send back and not to marking packets.
    bool copied = false;
};

// Does not check that the paths fit: create does that before it calls this. The order of the words
// is the format on disk, and decode_header_block must agree with it.
std::array<std::uint8_t, header_len> encode_header_block(const send_plan& p, const std::string& source_path,
                                                         std::uint64_t list_digest)
{
    std::array<std::uint8_t, header_len> b{};
    std::uint64_t w[words_n] = {};
    w[0] = header_magic;
    w[1] = std::uint64_t(p.way);
    w[2] = p.marks ? 1 : 0;
    put_id(w + 3, p.source);
    put_id(w + 8, p.target);
    w[13] = std::uint64_t(p.old_len);
    w[14] = std::uint64_t(p.total);
    w[15] = std::uint64_t(p.count);
    w[16] = p.filler_seed;
    // Three words hold the first 24 bytes of the first packet's header. region_is_ours needs them
    // later to recognise that header in the target.
    for (int i = 0; i < 3; ++i) w[17 + i] = load64(p.first.data() + 8 * i);
    w[20] = p.target_path.size();
    w[21] = source_path.size();
    w[22] = list_digest;
    for (std::size_t i = 0; i < words_n; ++i) store64(b.data() + 8 * i, w[i]);
    std::memcpy(b.data() + paths_at, p.target_path.data(), p.target_path.size());
    std::memcpy(b.data() + paths_at + p.target_path.size(), source_path.data(), source_path.size());
    // The digest covers the fields and both paths.
    store64(b.data() + 8 * words_n, 0);
    // Taken while the digest's own word is zero; decode_header_block zeroes the word again before
    // it compares.
    store64(b.data() + 8 * words_n, digest(b.data(), b.size(), digest_seed));
    return b;
}

// Checks the digest before it believes any field, then the magic and the way, then the sizes. b is
// changed: its digest word is left zero. On false, r may be partly filled and must not be used.
bool decode_header_block(std::array<std::uint8_t, header_len>& b, loaded& r, std::uint64_t& list_digest)
{
    const std::uint64_t want = load64(b.data() + 8 * words_n);
    store64(b.data() + 8 * words_n, 0);
    if (digest(b.data(), b.size(), digest_seed) != want) return false;
    std::uint64_t w[words_n];
    for (std::size_t i = 0; i < words_n; ++i) w[i] = load64(b.data() + 8 * i);
    if (w[0] != header_magic || (w[1] != 1 && w[1] != 2)) return false;
    if (paths_at + w[20] + w[21] > b.size()) return false;
    send_plan& p = r.plan;
    p.way = send_way(w[1]);
    p.marks = w[2] != 0;
    p.source = get_id(w + 3);
    p.target = get_id(w + 8);
    p.old_len = std::int64_t(w[13]);
    p.total = std::int64_t(w[14]);
    // Every packet is a header at least.
    if (w[14] > std::uint64_t(send_max_bytes) || w[15] == 0 || w[15] > w[14] / header_size) return false;
    p.count = std::int64_t(w[15]);
    // Only the marks need the list: a copy's record has none.
    if (p.marks) r.packets.resize(std::size_t(w[15]));
    p.filler_seed = w[16];
    for (int i = 0; i < 3; ++i) store64(p.first.data() + 8 * i, w[17 + i]);
    p.target_path.assign(reinterpret_cast<const char*>(b.data() + paths_at), std::size_t(w[20]));
    r.source_path.assign(reinterpret_cast<const char*>(b.data() + paths_at + w[20]), std::size_t(w[21]));
    list_digest = w[22];
    return p.old_len >= 0 && p.total > 0 && p.total <= send_max_bytes;
}

// Writes the list as list gives it, list_chunk packets a write (the digest goes by the
// same pieces as read_list's); false (errno set) on a failure, or when it gives another
// count than want.
bool write_list(int fd, const send_list& list, std::int64_t want, std::uint64_t& h)
{
    // part is what list hands over at a time, of whatever size; piece regroups it into full
    // chunks. The regrouping matters because the digest is chained piece by piece, and read_list
    // can only cut the list at multiples of list_chunk.
    std::vector<sent_packet> part, piece;
    std::vector<std::uint8_t> buf(16 * list_chunk);
    h = digest_seed;
    std::int64_t at = 0;
    // Writes one piece and carries the digest on. For 5000 packets the first call writes 65536
    // bytes at 8192, and the second writes the other 904 packets, 14464 bytes, at 73728.
    auto put = [&] {
        encode_list(piece, buf.data());
        h = digest(buf.data(), 16 * piece.size(), h);
        const bool ok = fileio::pwrite_all(fd, buf.data(), 16 * piece.size(), off_t(packets_at + 16 * at));
        at += std::int64_t(piece.size());
        piece.clear();
        return ok;
    };
    int more;
    while ((more = list(part)) > 0) {
        for (const sent_packet& p : part) {
            piece.push_back(p);
            if (piece.size() == list_chunk && !put()) return false;
        }
    }
    // An empty last piece is skipped, as when the count is an exact multiple of list_chunk.
    if (more < 0 || (!piece.empty() && !put())) return false;
    // The header promises want packets. Another count means the selection no longer gives what the
    // plan was made from, so the send must not start.
    if (at != want) {
        errno = ESTALE;
        return false;
    }
    return true;
}

// Reads the list back: 1 whole, 0 short or not matching its digest, -1 a failed read.
int read_list(int fd, std::vector<sent_packet>& ps, std::uint64_t want)
{
    // ps comes in already sized by decode_header_block, and that size says how much to read. For a
    // copy it is empty: the loop does not run and the seed alone is compared.
    std::vector<std::uint8_t> buf(16 * list_chunk);
    std::uint64_t h = digest_seed;
    for (std::size_t at = 0; at < ps.size(); at += list_chunk) {
        const std::size_t n = std::min(list_chunk, ps.size() - at);
        const std::int64_t got = fileio::pread_full(fd, buf.data(), 16 * n, off_t(packets_at + std::int64_t(16 * at)));
        if (got < 0) return -1;
        if (got != std::int64_t(16 * n)) return 0;
        h = digest(buf.data(), 16 * n, h);
        for (std::size_t i = 0; i < n; ++i)
            ps[at + i] = sent_packet{std::int64_t(load64(buf.data() + 16 * i)), load64(buf.data() + 16 * i + 8)};
    }
    return h == want ? 1 : 0;
}

// False only for a failed read. A state that is absent, short or torn gives true with copied
// false: a copy's record may simply end at byte 4096 until set_copied has written.
bool read_state(int fd, bool& copied)
{
    std::uint8_t b[24] = {};
    const std::int64_t got = fileio::pread_full(fd, b, sizeof b, state_at);
    if (got < 0) return false;
    copied = got == std::int64_t(sizeof b) && load64(b) == state_magic && load64(b + 8) == copied_state &&
             load64(b + 16) == digest(b, 16, digest_seed);
    return true;
}

// Accepts any inode number and does not compare it with the file's own, because a target's pointer
// leads to a record named after the source's inode. For example ".kapsul-812.send" passes, while
// ".kapsul-.send" has no digits and fails.
bool is_send_name(const std::string& name, std::uint64_t)
{
    constexpr const char* pre = ".kapsul-";
    constexpr const char* suf = ".send";
    if (name.size() <= std::strlen(pre) + std::strlen(suf) || name.rfind(pre, 0) != 0) return false;
    if (name.compare(name.size() - std::strlen(suf), std::string::npos, suf) != 0) return false;
    const std::string digits = name.substr(std::strlen(pre), name.size() - std::strlen(pre) - std::strlen(suf));
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a directory.
std::string dir_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool identity_of(int fd, file_identity& id)
{
    std::string dir, beside;
    return identify(fd, id, dir, beside);
}

}  // namespace

// Named after the source's inode, so that a file whose pointer is missing can still find its
// record in its own directory, even after being renamed there.
std::string send_record_name(std::uint64_t ino) { return ".kapsul-" + std::to_string(ino) + ".send"; }

// The dash after the number ends it: sweep_pending_temps reads the inode back from the name to
// look for the source's record.
std::string pending_temp_prefix(std::uint64_t ino) { return ".kapsul-pending-" + std::to_string(ino) + "-"; }

// main_type is left out because the deleted mark is kept there: a packet has the same print before
// and after it is marked. finish_marks can thus tell a packet that was sent from another one now
// at its offset.
std::uint64_t send_print(const net_header_rec& h)
{
    net_header_rec n = h;
    n.main_type = 0;
    const header_bytes b = encode_header(n);
    return digest(b.data(), b.size(), digest_seed);
}

// One deleted packet that spans the whole room of the send: its length is total less the header,
// so a reader stepping over it lands exactly at old_len + total. The plan's total must be at least
// header_size. The same plan and board give the same bytes each time, which recovery relies on
// when it compares.
header_bytes filler_header(const send_plan& p, board_kind board)
{
    net_header_rec h;
    h.main_type = deleted_mark(board);
    // Drawn from the record's seed: the board never writes this header, so a run after a
    // crash tells it from the board's own bytes.
    h.touser = std::uint16_t(p.filler_seed);
    h.fromuser = std::uint16_t(p.filler_seed >> 16);
    h.minor_type = std::uint16_t(p.filler_seed >> 32);
    h.daten = std::uint32_t(p.filler_seed >> 32) ^ std::uint32_t(p.filler_seed);
    h.length = std::uint32_t(p.total - std::int64_t(header_size));
    return encode_header(h);
}

// ---------------------------------------------------------------------------------------
// The record of this run's send

send_record::~send_record()
{
    // Only the descriptors are closed. A record that was not removed stays on disk for the next
    // run to recover. src_fd_ is the caller's and is left open.
    if (fd_ >= 0) ::close(fd_);
    if (target_fd_ >= 0) ::close(target_fd_);
}

std::string path_of_fd(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    char where[PATH_MAX];
    // readlink adds no terminating zero, hence the length used below. Something without a path,
    // such as a pipe, reads as "pipe:[...]" and gives an empty string by the test for the leading
    // slash.
    const ssize_t n = ::readlink(self.c_str(), where, sizeof where - 1);
    if (n <= 0 || where[0] != '/') return {};
    return std::string(where, std::size_t(n));
}

// Order matters here. The list goes first because the header holds its digest; then file and
// directory are flushed; only then do the files get their pointers. A pointer therefore means a
// record that was once whole on disk, and load refuses a damaged one on that ground. No byte of
// the send may reach the target before this returns true.
bool send_record::create(int src_fd, int target_fd, const send_plan& plan, const send_list& list)
{
    file_identity id;
    std::string beside;
    if (!identify(src_fd, id, dir_, beside)) return false;
    path_ = dir_ + (dir_ == "/" ? "" : "/") + send_record_name(id.ino);
    const std::string source_path = path_of_fd(src_fd);
    // Tested before the record exists, so there is nothing to clean up on this way out.
    if (paths_at + plan.target_path.size() + source_path.size() > std::size_t(header_len)) {
        errno = ENAMETOOLONG;
        return false;
    }
    fd_ = create_journal_entry(path_);
    if (fd_ < 0) return false;
    faults::tell({faults::effect::open, fd_, path_.c_str(), nullptr, 0, 0, O_CREAT});
    src_fd_ = src_fd;
    // A descriptor of its own, so that remove can clear the target's pointer after the caller has
    // closed the target. If the duplicate fails, that pointer is left behind, and load clears it
    // later as stale. src_fd is only borrowed and must stay open until remove.
    target_fd_ = target_fd >= 0 ? ::fcntl(target_fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::uint64_t list_digest = digest_seed;  // an empty list's
    bool unsupported = false;
    bool ok = !plan.marks || write_list(fd_, list, plan.count, list_digest);
    if (ok) {
        const auto block = encode_header_block(plan, source_path, list_digest);
        ok = fileio::pwrite_all(fd_, block.data(), block.size(), 0) && fileio::fdatasync(fd_) == 0 &&
             file_sync_dir(dir_) && set_file_pointer(src_fd, send_pointer_attr, path_, unsupported) &&
             (target_fd < 0 || set_file_pointer(target_fd, send_pointer_attr, path_, unsupported));
    }
    if (ok) return true;
    // The cleanup below makes calls that may change errno, so the cause is kept and put back for
    // the caller.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    fileio::unlink(path_.c_str());
    clear_file_pointer(src_fd, send_pointer_attr);
    if (target_fd >= 0) clear_file_pointer(target_fd, send_pointer_attr);
    errno = e;
    return false;
}

// The turning point of the send: before it recovery takes the target's bytes back, after it
// recovery trusts them and marks the source. Call it only once the packets are durable in the
// target. A write torn by a crash fails its digest and counts as not copied.
bool send_record::set_copied()
{
    std::uint8_t b[24];
    store64(b, state_magic);
    store64(b + 8, copied_state);
    store64(b + 16, digest(b, 16, digest_seed));
    return fileio::pwrite_all(fd_, b, sizeof b, state_at) && fileio::fdatasync(fd_) == 0;
}

// For a move, call this after the marks are flushed, since the list of what to mark goes with the
// record. The record is unlinked before the pointers are cleared: a crash between leaves stale
// pointers, which load tidies, whereas the other order could leave a target with unfinished work
// and no way to find the record.
bool send_record::remove()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A record already gone counts as removed. On other failures the pointers stay, so the record
    // can still be found.
    if (fileio::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
    // A record that a crash brings back finds its work done, so the flush is a hint only.
    file_sync_dir(dir_);
    clear_file_pointer(src_fd_, send_pointer_attr);
    if (target_fd_ >= 0) clear_file_pointer(target_fd_, send_pointer_attr);
    return true;
}

// ---------------------------------------------------------------------------------------
// Recovery

namespace {

// A descriptor that closes itself.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    explicit owned_fd(int f) : fd(f) {}
    ~owned_fd()
    {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, the second time perhaps after it had been given to
    // another file.
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
};

// What one recovery carries from step to step. load fills now, dir, path, rec and r; the step that
// ends the run fills out. recover_send sets the members by position, so their order counts.
struct recovery_run {
    int fd;  // the file the run is on
    std::string filename;
    board_kind board;
    file_identity now;
    std::string dir;       // where the file lies now
    std::string path;      // the record's
    bool pointed = false;  // found through the file's pointer
    owned_fd rec;
    loaded r;
    send_recovery out;
};

// For errors of the system, not of the record: the files and the record can be tried again by a
// later run.
send_recovery failed_step(const std::string& filename, const std::string& what, int e)
{
    send_recovery s;
    s.what = send_recovery::failed;
    s.ern = e;
    s.line = "Error: unable to " + what + " for the interrupted send of " + console::message_name(filename) + "\n";
    return s;
}

// For a record that can be read but not acted on. Nothing is removed or written, and the user is
// told how to discard it, since recovery would refuse it again each time.
send_recovery refused(const recovery_run& run, const std::string& why)
{
    send_recovery s;
    s.what = send_recovery::refused;
    s.line = console::message_name(run.filename) + ": the record of an interrupted send " +
             console::message_name(run.path) + " " + why + "; nothing was changed. kapsul --discard-journal " +
             console::message_name(run.filename) + " removes it once the files are as they should be.\n";
    s.read_only = "Read only: the record of an interrupted send refused (kapsul --compact says why)";
    return s;
}

// Opens another file the record names, when it is still that file; -1 otherwise.
int open_named(const std::string& path, const file_identity& want)
{
    // A symbolic link in the last part of the path is not followed, and O_NONBLOCK keeps the open
    // from waiting on something like a device. The flag is dropped again once the file is known to
    // be regular and the one recorded, because a name alone may by now belong to another file.
    const int fd = fileio::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    file_identity id;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !identity_of(fd, id) || !same_file(id, want) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// The bytes at the target's old end are the send's own: per 512-byte sector zeros (the
// room allocated), the filler, or the first packet's header.
bool region_is_ours(int tfd, const send_plan& p, board_kind board, bool& ours)
{
    ours = false;
    header_bytes got{};
    const std::int64_t n = fileio::pread_full(tfd, got.data(), got.size(), off_t(p.old_len));
    if (n < 0) return false;
    // Fewer bytes than a header: not recognised, so ours stays false and the target is left alone.
    if (n != std::int64_t(got.size())) return true;
    const header_bytes fill = filler_header(p, board);
    for (std::size_t at = 0; at < got.size();) {
        // next is the end of the current sector, counted from old_len. With old_len 1010 the first
        // piece is bytes 0 to 13, up to file offset 1024, and the second is the rest of the
        // header. A crash may leave one sector written and its neighbour not, so each piece is
        // matched by itself, and two pieces may match different candidates.
        const std::size_t next = std::min(got.size(), std::size_t((std::uint64_t(p.old_len) + at) / 512 * 512 + 512 -
                                                                  std::uint64_t(p.old_len)));
        const auto part = [&](const std::uint8_t* want) {
            return std::memcmp(got.data() + at, want + at, next - at) == 0;
        };
        const header_bytes zero{};
        if (!part(zero.data()) && !part(fill.data()) && !part(p.first.data())) return true;
        at = next;
    }
    ours = true;
    return true;
}

// A send that never said "copied": whatever it put into the target is taken back, the
// target cut to its old length, or, when the board appended after it, left as one
// packet marked deleted. Nothing of it was marked in the source.
bool undo_append(int tfd, const send_plan& p, board_kind board, bool& changed)
{
    // Can be run again after a crash. Once the target is cut it is too short for the test below,
    // and once the filler is written region_is_ours knows it as the send's own. The target must be
    // locked, or the board could append between the size check and the cut.
    changed = false;
    struct stat st {};
    if (::fstat(tfd, &st) != 0) return false;
    // The room was made durable before any packet byte: a file shorter never had them.
    if (st.st_size < p.old_len + p.total) return true;
    bool ours = false;
    if (!region_is_ours(tfd, p, board, ours)) return false;
    if (!ours) return true;
    changed = true;
    // Nothing was appended after the room. With old_len 1000 and total 500, a file of 1500 bytes
    // is cut to 1000. One of 1620 must keep its last 120 bytes where they are, so the filler goes
    // in at 1000 and covers up to 1500.
    if (st.st_size == p.old_len + p.total) {
        if (fileio::ftruncate(tfd, off_t(p.old_len)) != 0) return false;
        return fileio::fsync(tfd) == 0;
    }
    const header_bytes fill = filler_header(p, board);
    return fileio::pwrite_all(tfd, fill.data(), fill.size(), off_t(p.old_len)) && fileio::fdatasync(tfd) == 0;
}

// Marks the packets of the record that are still as sent, those near each other read
// and written together (header_windows, window_marks); flushed. The count marked now.
bool finish_marks(int sfd, const std::vector<sent_packet>& ps, board_kind board, long& marked)
{
    marked = 0;
    struct stat st {};
    if (::fstat(sfd, &st) != 0) return false;
    std::vector<std::int64_t> offsets(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i) offsets[i] = ps[i].offset;
    // Window indexes are indexes into offsets and so into ps as well, which is what lets the loop
    // below use i for both.
    header_windows w(sfd, offsets, st.st_size, false);
    while (w.next()) {
        window_marks marks(sfd, w);
        for (std::size_t i = w.first(); i < w.end(); ++i) {
            const std::int64_t at = ps[i].offset;
            // The file now ends before or within this header, so there is no packet to mark.
            if (w.held_from(at) < header_size) continue;
            const net_header_rec h = decode_header(w.at(at));
            // Another packet at this offset is left alone. One already marked is passed over too,
            // so after a second interruption the count covers just the marks this run made.
            if (send_print(h) != ps[i].print || is_deleted(h, board)) continue;
            if (!marks.put(at, encode_header(with_deleted_mark(h, board)))) return false;
            ++marked;
        }
        // The marks were gathered from this window, so they are written before the loop reads the
        // next.
        if (!marks.flush()) return false;
    }
    // Flushed even when nothing was marked now: marks of the run that died may not be on disk yet,
    // and the caller removes the record next.
    return w.error() == 0 ? fileio::fdatasync(sfd) == 0 : (errno = w.error(), false);
}

// The hidden pending file, still under its hidden name: given a name the tosser reads.
bool name_pending(const send_plan& p, std::string& named)
{
    struct stat st {};
    // Gone from its hidden name means an earlier run had already renamed it. That is success with
    // named left empty, and the message then gives no name.
    if (::lstat(p.target_path.c_str(), &st) != 0) return errno == ENOENT;
    const int fd = open_named(p.target_path, p.target);
    if (fd < 0) return true;  // not ours: left alone
    ::close(fd);
    const std::string dir = dir_of(p.target_path);
    for (long n = 1; n < 1000000; ++n) {
        const std::string name = "pkapsul" + std::to_string(n) + ".net";
        // Never replaces a file: a name in use gives EEXIST and the next number is tried. With
        // pkapsul1.net and pkapsul2.net there, the file becomes pkapsul3.net.
        if (fileio::rename_noreplace(p.target_path.c_str(), (dir + "/" + name).c_str()) == 0) {
            named = name;
            return file_sync_dir(dir);
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool remove_pending_temp(const send_plan& p)
{
    const int fd = open_named(p.target_path, p.target);
    // Already removed, or the name now belongs to another file: either way there is nothing of
    // this send to unlink.
    if (fd < 0) return true;
    ::close(fd);
    if (fileio::unlink(p.target_path.c_str()) != 0 && errno != ENOENT) return false;
    return file_sync_dir(dir_of(p.target_path));
}

// The counterpart of send_record::remove for a record found by recovery. other_fd is the file at
// the other end, or -1 when it is not open. Its pointer then stays behind and is cleared as stale
// when load next runs on that file.
bool remove_record(recovery_run& run, int other_fd)
{
    ::close(run.rec.fd);
    // Set to -1 so that owned_fd does not close the number again.
    run.rec.fd = -1;
    if (fileio::unlink(run.path.c_str()) != 0 && errno != ENOENT) return false;
    file_sync_dir(dir_of(run.path));
    clear_file_pointer(run.fd, send_pointer_attr);
    if (other_fd >= 0) clear_file_pointer(other_fd, send_pointer_attr);
    return true;
}

// Finds and reads the record of the file; none when there is none to act on.
bool load(recovery_run& run)
{
    std::string journal_beside;
    if (!identify(run.fd, run.now, run.dir, journal_beside)) {
        if (errno == ENOENT) return false;
        run.out = failed_step(run.filename, "find the record", errno);
        return false;
    }
    const std::string beside = run.dir + (run.dir == "/" ? "" : "/") + send_record_name(run.now.ino);
    std::string why;
    // The pointer is tried before the name beside the file. It finds the record when the file has
    // been moved to another directory, and it is the way from a target to a record named after the
    // source.
    switch (read_file_pointer(run.fd, send_pointer_attr, is_send_name, run.now.ino, run.path, why)) {
    case journal_pointer::found: run.pointed = true; break;
    case journal_pointer::bad:
        // There is no usable path to show, so the message names the attribute instead.
        run.path = send_pointer_attr;
        run.out = refused(run, why);
        return false;
    case journal_pointer::failed: run.out = failed_step(run.filename, "read the pointer", errno); return false;
    case journal_pointer::none:
    case journal_pointer::unsupported: run.path = beside; break;
    }
    switch (open_journal_entry(run.path, run.rec.fd, why)) {
    case journal_entry::trusted: break;
    case journal_entry::refused: run.out = refused(run, why); return false;
    case journal_entry::failed: run.out = failed_step(run.filename, "open the record", errno); return false;
    case journal_entry::none:
        // A pointer whose record is gone is stale: the send was over.
        if (run.pointed) clear_file_pointer(run.fd, send_pointer_attr);
        // The stale pointer may have hidden a record lying beside the file, so that place is tried
        // too. pointed becomes false, which changes how an unreadable record is treated below.
        if (run.pointed && run.path != beside) {
            run.pointed = false;
            run.path = beside;
            if (open_journal_entry(run.path, run.rec.fd, why) == journal_entry::trusted) break;
        }
        return false;
    }
    std::array<std::uint8_t, header_len> b{};
    const std::int64_t got = fileio::pread_full(run.rec.fd, b.data(), b.size(), 0);
    if (got < 0) {
        run.out = failed_step(run.filename, "read the record", errno);
        return false;
    }
    std::uint64_t list_digest = 0;
    // When the header is not whole, list is 0 and the record is handled like one whose list does
    // not match. Only -1 is a failed read, which proves no damage, so that record is kept.
    const bool whole = got == header_len && decode_header_block(b, run.r, list_digest);
    const int list = whole ? read_list(run.rec.fd, run.r.packets, list_digest) : 0;
    if (list < 0) {
        run.out = failed_step(run.filename, "read the record", errno);
        return false;
    }
    if (list == 0) {
        // Pointers are set only once the record is durable: a pointed-to record that does
        // not read is damaged, never one that did not reach the disk.
        if (run.pointed) {
            run.out = refused(run, "cannot be read whole");
            return false;
        }
        // Without a pointer, a record that does not read is taken for one whose create did not
        // finish. It is dropped so that it does not stand in the way of the next send.
        remove_record(run, -1);
        return false;
    }
    if (!read_state(run.rec.fd, run.r.copied)) {
        run.out = failed_step(run.filename, "read the record", errno);
        return false;
    }
    return true;
}

std::string target_name(const loaded& r) { return console::message_name(r.plan.target_path); }

// The source's side: the target taken back or the marks finished.
void recover_at_source(recovery_run& run, lock_wait how)
{
    const send_plan& p = run.r.plan;
    const std::string name = console::message_name(run.filename);
    if (p.way == send_way::pending) {
        std::string named;
        long marked = 0;
        if (!run.r.copied) {
            // The unfinished file goes before the record, since the record holds its path.
            if (!remove_pending_temp(p)) {
                run.out = failed_step(run.filename, "remove the unfinished pending file", errno);
                return;
            }
            if (!remove_record(run, -1)) {
                run.out = failed_step(run.filename, "remove the record", errno);
                return;
            }
            run.out.what = send_recovery::undone;
            run.out.line = name + ": took back an interrupted send to the tosser; its packets are still here.\n";
            return;
        }
        // Named first, then marked: the packets must be where the tosser reads them before they
        // are marked deleted here. The && stops at the first failure and leaves the record for
        // another try.
        if (!name_pending(p, named) || !finish_marks(run.fd, run.r.packets, run.board, marked) ||
            !remove_record(run, -1)) {
            run.out = failed_step(run.filename, "finish the pending file", errno);
            return;
        }
        run.out.what = send_recovery::finished;
        run.out.line = name + ": finished an interrupted send to the tosser" +
                       (named.empty() ? std::string() : " as " + named) + " (" + std::to_string(marked) +
                       " packets marked)\n";
        return;
    }
    if (run.r.copied) {
        long marked = 0;
        // The target needs nothing; its pointer goes with the record when it can be had.
        owned_fd t(open_named(p.target_path, p.target));
        // A copy has no marks to finish, so only the record goes. t.fd may be -1 when the target
        // has moved or is gone; remove_record allows for that.
        if ((p.marks && !finish_marks(run.fd, run.r.packets, run.board, marked)) || !remove_record(run, t.fd)) {
            run.out = failed_step(run.filename, "mark the sent packets", errno);
            return;
        }
        run.out.what = send_recovery::finished;
        run.out.line = name + ": finished an interrupted " + (p.marks ? "move" : "copy") + " to " + target_name(run.r) +
                       (p.marks ? " (" + std::to_string(marked) + " packets marked)" : std::string()) + "\n";
        return;
    }
    owned_fd t(open_named(p.target_path, p.target));
    if (t.fd < 0) {
        // The target was removed, or lies elsewhere now with the pointer that finds this
        // record: nothing here changed, and a run on the target takes it back.
        run.out.what = send_recovery::waits;
        run.out.line = name + ": an interrupted send to " + target_name(run.r) +
                       " is taken back by the next kapsul on that file; nothing here changed.\n";
        return;
    }
    // Held until the end of the function, over both the size check and the cut in undo_append, so
    // that the board cannot append between them.
    board_lock lock(t.fd, p.target_path, how);
    if (!lock.held()) {
        run.out = failed_step(run.filename, "lock " + p.target_path, lock.error());
        return;
    }
    bool changed = false;
    if (!undo_append(t.fd, p, run.board, changed) || !remove_record(run, t.fd)) {
        run.out = failed_step(run.filename, "take back what went to " + p.target_path, errno);
        return;
    }
    run.out.what = send_recovery::undone;
    run.out.line =
        name + ": took back an interrupted send to " + target_name(run.r) + "; its packets are still here.\n";
}

// The target's side: its tail taken back, or, once the packets were whole, the marks in
// the source when that file can be had now.
void recover_at_target(recovery_run& run)
{
    const send_plan& p = run.r.plan;
    const std::string name = console::message_name(run.filename);
    const std::string source = console::message_name(run.r.source_path);
    if (!run.r.copied) {
        bool changed = false;
        // The source is not opened here. Its pointer, now without a record, is cleared when load
        // next runs on that file.
        if (!undo_append(run.fd, p, run.board, changed) || !remove_record(run, -1)) {
            run.out = failed_step(run.filename, "take back an interrupted send from " + run.r.source_path, errno);
            return;
        }
        run.out.what = send_recovery::undone;
        run.out.line = name + ": took back an interrupted send from " + source + "; the packets are still there.\n";
        return;
    }
    // The packets are whole here; only the source's marks may be missing.
    if (p.marks) {
        owned_fd s(open_named(run.r.source_path, p.source));
        long marked = 0;
        // The source is changed only under its locks, and flock does not wait for a busy one. The
        // locks go when s closes its descriptor.
        if (s.fd < 0 || fileio::ofd_lock(s.fd) != 0 || fileio::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
            // This side has nothing left to do, so the target lets go of the record. The record
            // itself stays, and the source still finds it through its own pointer or by its
            // inode's name.
            clear_file_pointer(run.fd, send_pointer_attr);
            run.out.what = send_recovery::waits;
            run.out.line =
                name + ": an interrupted move from " + source + " is finished by the next kapsul on " + source + ".\n";
            return;
        }
        if (!finish_marks(s.fd, run.r.packets, run.board, marked) || !remove_record(run, s.fd)) {
            run.out = failed_step(run.filename, "mark the packets sent from " + run.r.source_path, errno);
            return;
        }
        run.out.what = send_recovery::finished;
        run.out.line = name + ": finished an interrupted move from " + source + " (" + std::to_string(marked) +
                       " packets marked there)\n";
        return;
    }
    if (!remove_record(run, -1)) {
        run.out = failed_step(run.filename, "remove the record", errno);
        return;
    }
    run.out.what = send_recovery::finished;
    run.out.line = name + ": finished an interrupted copy from " + source + "\n";
}

}  // namespace

// The file may be either end of the send, so the record's identities decide, not names. The result
// is whatever load or the chosen side left in run.out; its default means there was no send to
// recover.
send_recovery recover_send(int fd, const std::string& filename, board_kind board, lock_wait how)
{
    recovery_run run{fd, filename, board, {}, {}, {}, false, {}, {}, {}};
    if (!load(run)) return run.out;
    if (same_file(run.now, run.r.plan.source)) {
        recover_at_source(run, how);
        // With the send settled, hidden files of other dead runs in this directory can go as well.
        // After a failure the sweep is left for a later run.
        if (run.out.what != send_recovery::failed) sweep_pending_temps(run.dir);
    } else if (run.r.plan.way == send_way::append && same_file(run.now, run.r.plan.target)) {
        recover_at_target(run);
    } else if (run.pointed) {
        // The record is another send's (the name was used again): this file's pointer is stale.
        clear_file_pointer(fd, send_pointer_attr);
    } else {
        // Found by name beside the file, yet neither end of the send is this file, as can happen
        // when an inode number is used again. The record may still matter to another file, so it
        // is not removed.
        return refused(run, "is of another file");
    }
    return run.out;
}

// A check without reading the record, so it can say true for a stale pointer; recover_send then
// sorts that out. A bad pointer counts as well, so that recovery gets to report it. False also
// when the file cannot be identified.
bool send_pending(int fd)
{
    file_identity id;
    std::string dir, beside, path, why;
    if (!identify(fd, id, dir, beside)) return false;
    switch (read_file_pointer(fd, send_pointer_attr, is_send_name, id.ino, path, why)) {
    case journal_pointer::found:
    case journal_pointer::bad: return true;
    default: break;
    }
    return journal_entry_exists(dir + (dir == "/" ? "" : "/") + send_record_name(id.ino));
}

// Removes the record without reading it, so it works on a damaged or refused one, and neither
// takes back nor finishes the send. path tells the caller what was discarded.
bool discard_send_record(int fd, std::string& path)
{
    file_identity id;
    std::string dir, beside, why;
    if (!identify(fd, id, dir, beside)) return false;
    switch (read_file_pointer(fd, send_pointer_attr, is_send_name, id.ino, path, why)) {
    case journal_pointer::found: break;
    // The pointer cannot be followed, so just the attribute is cleared and no file is unlinked.
    case journal_pointer::bad: path = send_pointer_attr; return clear_file_pointer(fd, send_pointer_attr);
    case journal_pointer::failed: return false;
    default: path = dir + (dir == "/" ? "" : "/") + send_record_name(id.ino); break;
    }
    if (!journal_entry_exists(path)) {
        // No record to discard: a stale pointer is cleared all the same, and ENOENT tells the
        // caller that nothing was there.
        if (!clear_file_pointer(fd, send_pointer_attr)) return false;
        errno = ENOENT;
        return false;
    }
    if (fileio::unlink(path.c_str()) != 0) return false;
    file_sync_dir(dir_of(path));
    return clear_file_pointer(fd, send_pointer_attr);
}

int sweep_pending_temps(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    // Names are gathered first and files removed after, because whether readdir shows entries
    // correctly while the directory is being changed is not something to depend on.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.rfind(".kapsul-pending-", 0) == 0) names.push_back(n);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& n : names) {
        // A record of its source still names it: that run's recovery decides.
        const std::string rest = n.substr(std::strlen(".kapsul-pending-"));
        // ".kapsul-pending-812-3" leaves "812-3" and so "812", and the file is kept while
        // ".kapsul-812.send" exists.
        const std::string ino = rest.substr(0, rest.find('-'));
        if (!ino.empty() && journal_entry_exists(dir + "/.kapsul-" + ino + ".send")) continue;
        const std::string path = dir + "/" + n;
        struct stat st {};
        // Only a regular file of this user with a single name is taken: anything else under such a
        // name did not come from a plain interrupted write.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        // Reading is enough for flock, and the lock stays until f goes out of scope, after the
        // unlink.
        owned_fd f(fileio::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // The run writing it holds its lock.
        if (f.fd < 0 || ::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (fileio::unlink(path.c_str()) == 0) ++removed;
    }
    if (removed > 0) file_sync_dir(dir);
    return removed;
}

int sweep_pending_temps_beside(int fd)
{
    const std::string path = path_of_fd(fd);
    // No known path means no directory to sweep, which counts as nothing removed.
    return path.empty() ? 0 : sweep_pending_temps(dir_of(path));
}
