// The compaction journal on disk:
//   [0, 4096)      header: magic, the packet file's identity, old_end, a digest of them
//   [4096, 5120)   two record slots of 512 bytes; record n goes to slot n % 2, so a torn
//                  write spoils at most the newest record and the one before it stays
//   [8192, ...)    the data area: the bytes of one journalled round
//   [list_at, ...) when the header says so (and where): the packets to remove besides
//                  the marked ones, 16 bytes each (where it starts, a digest of its header)
// Every field is a little-endian 64-bit word; each block ends with a digest of the rest.
// A journal without such a list has the header it had before lists existed (magic
// KPSLJRN1), so journals of earlier versions read as they always did.
#include "store/journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

#include "io/file.h"
#include "store/headerwindow.h"
#include "store/journal_file.h"
#include "store/le64.h"

namespace {

constexpr std::int64_t header_at = 0;
constexpr std::int64_t slots_at = 4096;
constexpr std::size_t slot_size = 512;
constexpr std::int64_t data_at = journal_data_at;
constexpr std::uint64_t header_magic = 0x314e524a4c53504bull;       // "KPSLJRN1"
constexpr std::uint64_t list_header_magic = 0x324e524a4c53504bull;  // "KPSLJRN2": with a list
constexpr std::size_t list_entry = 16;
constexpr std::size_t list_chunk = 4096 * list_entry;  // the list's digest is chained over these
constexpr std::uint64_t list_seed = 0x72656d6f76616cull;
constexpr std::uint64_t record_magic = 0x314345524c53504bull;  // "KPSLREC1"

constexpr std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

template <std::size_t N>
struct words {
    std::array<std::uint64_t, N> w{};
    std::uint8_t bytes[N * 8 + 8] = {};

    void pack()
    {
        for (std::size_t i = 0; i < N; ++i) store64(bytes + 8 * i, w[i]);
        store64(bytes + 8 * N, digest(bytes, 8 * N, 0x6a6f75726e616cull));
    }
    bool unpack()
    {
        if (load64(bytes + 8 * N) != digest(bytes, 8 * N, 0x6a6f75726e616cull)) return false;
        for (std::size_t i = 0; i < N; ++i) w[i] = load64(bytes + 8 * i);
        return true;
    }
};

using header_words = words<8>;
using list_header_words = words<11>;  // header_words, then the list's length, digest and place
using record_words = words<15>;

template <std::size_t N>
words<N> encode(const journal& j, std::uint64_t magic)
{
    words<N> h;
    const std::uint64_t common[] = {magic,
                                    j.id.dev,
                                    j.id.ino,
                                    j.id.has_birth ? 1u : 0u,
                                    std::uint64_t(j.id.birth_sec),
                                    j.id.birth_nsec,
                                    std::uint64_t(j.old_end),
                                    0};
    std::copy(std::begin(common), std::end(common), h.w.begin());
    return h;
}

// The header's bytes: the old form without a list.
std::vector<std::uint8_t> encode_header(const journal& j, std::uint64_t listed, std::uint64_t list_digest)
{
    if (listed == 0) {
        header_words h = encode<8>(j, header_magic);
        h.pack();
        return {std::begin(h.bytes), std::end(h.bytes)};
    }
    list_header_words h = encode<11>(j, list_header_magic);
    h.w[8] = listed;
    h.w[9] = list_digest;
    h.w[10] = std::uint64_t(j.list_at);
    h.pack();
    return {std::begin(h.bytes), std::end(h.bytes)};
}

record_words encode(const journal_record& r)
{
    record_words w;
    w.w = {record_magic,
           r.seq,
           std::uint64_t(r.kind),
           std::uint64_t(r.st.x),
           std::uint64_t(r.st.y),
           std::uint64_t(r.st.next_hdr),
           std::uint64_t(r.st.keep ? 1 : 0),
           std::uint64_t(r.st.packets),
           std::uint64_t(r.st.removed),
           std::uint64_t(r.size),
           r.final_hash,
           r.source_hash,
           std::uint64_t(r.round_len),
           r.data_hash,
           r.cut_mark};
    w.pack();
    return w;
}

bool decode(record_words& w, journal_record& r)
{
    if (!w.unpack() || w.w[0] != record_magic) return false;
    const std::uint64_t kind = w.w[2];
    if (kind < 1 || kind > 3) return false;
    r.seq = w.w[1];
    r.kind = record_kind(kind);
    r.st.x = std::int64_t(w.w[3]);
    r.st.y = std::int64_t(w.w[4]);
    r.st.next_hdr = std::int64_t(w.w[5]);
    r.st.keep = w.w[6] != 0;
    r.st.packets = std::int64_t(w.w[7]);
    r.st.removed = std::int64_t(w.w[8]);
    r.size = std::int64_t(w.w[9]);
    r.final_hash = w.w[10];
    r.source_hash = w.w[11];
    r.round_len = std::int64_t(w.w[12]);
    r.data_hash = w.w[13];
    r.cut_mark = w.w[14];
    // Offsets that cannot be are a record of no use.
    return r.st.x >= 0 && r.st.x <= r.st.y && r.round_len >= 0 && r.round_len <= journal_round_max &&
           r.round_len <= r.st.x;
}

// Whether the journal's identity is the file's. Only another inode, or the same inode
// born at another time, proves it is not: a device number can change when the disk is
// mounted again, so a device that differs where no birth time tells the files apart
// leaves it open.
enum class identity_match { same, other, unsure };

identity_match match_identity(const file_identity& journal_id, const file_identity& file_id)
{
    if (journal_id.ino != file_id.ino) return identity_match::other;
    if (journal_id.has_birth && file_id.has_birth)
        return journal_id.birth_sec == file_id.birth_sec && journal_id.birth_nsec == file_id.birth_nsec
                   ? identity_match::same
                   : identity_match::other;
    return journal_id.dev == file_id.dev ? identity_match::same : identity_match::unsure;
}

// Where the journal of the file on fd lies: the path its pointer names, else beside the
// name it is open by (j.path as identify set it). pointed tells which.
journal_load locate(journal& j, int fd, const file_identity& now, bool& pointed)
{
    pointed = false;
    std::string named;
    switch (read_journal_pointer(fd, now.ino, named, j.why)) {
    case journal_pointer::found:
        pointed = true;
        j.path = named;
        j.dir = named.find_last_of('/') == 0 ? "/" : named.substr(0, named.find_last_of('/'));
        return journal_load::ok;
    case journal_pointer::bad: return journal_load::refused;
    case journal_pointer::failed: return journal_load::failed;
    case journal_pointer::none:
    case journal_pointer::unsupported: return journal_load::ok;
    }
    return journal_load::failed;
}

// The data area holds a whole round exactly when its digest matches the record's.
bool data_intact(journal& j, const journal_record& r, std::uint8_t* buf, std::size_t n, bool& intact)
{
    intact = false;
    if (n < journal_piece) return false;
    std::uint64_t h = 0;
    for (std::int64_t off = 0; off < r.round_len;) {
        std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(journal_piece), r.round_len - off));
        std::int64_t got = fileio::pread_full(j.fd, buf, want, data_at + off);
        if (got < 0) return false;
        if (std::size_t(got) != want) return true;  // cut short: not intact
        h = digest(buf, want, h);
        off += std::int64_t(want);
    }
    intact = h == r.data_hash;
    return true;
}

// The digest a listed packet's header is known by.
std::uint64_t header_digest(const header_bytes& raw) { return digest(raw.data(), raw.size(), list_seed); }

// The headers of listed packets of the file on fd, asked for in increasing order, read a
// window at a time (packets near each other in one call).
class listed_headers {
public:
    listed_headers(int fd, std::span<const std::int64_t> at) : at_(at), win_(fd, at, length_of(fd), false) {}

    // The header of the i-th packet whole; false when the file ends first (cut_short) or a
    // read failed (errno set).
    bool get(std::size_t i, header_bytes& raw, bool& cut_short)
    {
        cut_short = false;
        while (i >= win_.end()) {
            if (win_.next()) continue;
            if (win_.error() == 0) break;
            errno = win_.error();
            return false;
        }
        if (i >= win_.end() || win_.held_from(at_[i]) < raw.size()) {
            cut_short = true;
            return false;
        }
        std::memcpy(raw.data(), win_.at(at_[i]), raw.size());
        return true;
    }

private:
    static std::int64_t length_of(int fd)
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
    }

    std::span<const std::int64_t> at_;
    header_windows win_;
};

// Writes the list after the data area, each packet with its header's digest read from
// the file on fd; list_digest chains over the chunks.
bool write_list(journal& j, int fd, std::span<const std::int64_t> remove, std::uint64_t& list_digest)
{
    std::vector<std::uint8_t> chunk(list_chunk);
    listed_headers headers(fd, remove);
    list_digest = 0;
    for (std::size_t i = 0; i < remove.size();) {
        const std::int64_t at = j.list_at + std::int64_t(i * list_entry);
        std::size_t n = 0;
        for (; i < remove.size() && n < list_chunk; ++i, n += list_entry) {
            header_bytes raw{};
            bool cut_short = false;
            if (!headers.get(i, raw, cut_short)) {
                if (cut_short) errno = EIO;  // checked whole under this lock: it cannot end here
                return false;
            }
            store64(chunk.data() + n, std::uint64_t(remove[i]));
            store64(chunk.data() + n + 8, header_digest(raw));
        }
        list_digest = digest(chunk.data(), n, list_digest);
        if (!fileio::pwrite_all(j.fd, chunk.data(), n, at)) return false;
    }
    return true;
}

// Reads count entries of the list, handing each (where it starts, its header's digest) to
// each; digest_out chains over the chunks as write_list did. False with errno set.
template <typename Each>
bool read_list(journal& j, std::uint64_t count, std::uint64_t& digest_out, Each each)
{
    std::vector<std::uint8_t> chunk(list_chunk);
    digest_out = 0;
    for (std::uint64_t i = 0; i < count;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(count - i, list_chunk / list_entry)) * list_entry;
        const std::int64_t got = fileio::pread_full(j.fd, chunk.data(), n, j.list_at + std::int64_t(i * list_entry));
        if (got < 0) return false;
        if (std::size_t(got) != n) {
            digest_out = ~digest_out;  // cut short: no list whole
            return true;
        }
        digest_out = digest(chunk.data(), n, digest_out);
        for (std::size_t k = 0; k < n; k += list_entry, ++i)
            each(std::int64_t(load64(chunk.data() + k)), load64(chunk.data() + k + 8));
    }
    return true;
}

}  // namespace

journal::~journal()
{
    if (fd >= 0) ::close(fd);
}

std::uint64_t digest(const void* p, std::size_t n, std::uint64_t seed)
{
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
    const auto* b = static_cast<const std::uint8_t*>(p);
    // Four lanes, so the multiplications of neighbouring words overlap.
    std::uint64_t l[4] = {seed ^ k1, seed + k2, rotl(seed, 17) ^ k3, seed * k1 + std::uint64_t(n)};
    while (n >= 32) {
        for (int i = 0; i < 4; ++i) {
            std::uint64_t w;
            std::memcpy(&w, b + 8 * i, 8);
            l[i] = rotl(l[i] ^ (w * k2), 31) * k1;
        }
        b += 32;
        n -= 32;
    }
    std::uint64_t h = rotl(l[0], 1) + rotl(l[1], 7) + rotl(l[2], 12) + rotl(l[3], 18);
    for (; n > 0; --n, ++b) h = rotl(h ^ (std::uint64_t(*b) * k3), 11) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    h ^= h >> 32;
    return h;
}

bool identify(int fd, file_identity& id, std::string& dir, std::string& path)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_NLINK | STATX_BTIME, &sx) != 0) return false;
    if (sx.stx_nlink == 0) {
        errno = ENOENT;
        return false;
    }
    id.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.ino = sx.stx_ino;
    id.has_birth = (sx.stx_mask & STATX_BTIME) != 0;
    id.birth_sec = id.has_birth ? sx.stx_btime.tv_sec : 0;
    id.birth_nsec = id.has_birth ? sx.stx_btime.tv_nsec : 0;

    // The kernel's name for the open file is where it lies now, after any rename.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) return false;
    std::string where(target, std::size_t(len));
    auto slash = where.find_last_of('/');
    if (where[0] != '/' || slash == std::string::npos) {
        errno = ENOENT;
        return false;
    }
    dir = slash == 0 ? "/" : where.substr(0, slash);
    path = dir + (slash == 0 ? "" : "/") + journal_name(id.ino);
    return true;
}

bool journal_present(int fd)
{
    journal j;
    file_identity id;
    bool pointed = false;
    if (!identify(fd, id, j.dir, j.path)) return false;
    const std::string beside = j.path;
    // A pointer that names no journal is an answer of its own: recovery says what it is.
    if (locate(j, fd, id, pointed) == journal_load::refused) return true;
    return journal_entry_exists(j.path) || (pointed && journal_entry_exists(beside));
}

namespace {

// The pointer that finds the journal by any name of the file, durable before the file
// changes. Without one, a file of several names is not compacted: opened by another name
// after a crash it would show as whole.
bool point_file_to_journal(journal& j)
{
    bool unsupported = false;
    if (!set_journal_pointer(j.file_fd, j.path, unsupported)) return false;
    struct stat st {};
    if (::fstat(j.file_fd, &st) != 0) return false;
    if (unsupported && st.st_nlink > 1) {
        errno = EMLINK;
        return false;
    }
    return true;
}

}  // namespace

bool journal_create(journal& j, int fd, std::int64_t old_end, std::int64_t data_len, journal_record& first,
                    std::span<const std::int64_t> remove, std::int64_t list_at)
{
    if (!identify(fd, j.id, j.dir, j.path)) return false;
    j.file_fd = fd;
    j.old_end = old_end;
    j.seq = 0;
    j.has_list = !remove.empty();
    j.list_at = j.has_list ? std::max(list_at, data_at + data_len) : 0;
    j.fd = create_journal_entry(j.path);
    if (j.fd < 0) return false;
    first.seq = ++j.seq;
    record_words r = encode(first);
    std::uint64_t list_digest = 0;
    // A file system without fallocate gives its blocks as the data is written. The list
    // is written before the header that counts it, and made durable with it.
    bool ok = (fileio::fallocate(j.fd, off_t(data_at + data_len)) == 0 || errno == EOPNOTSUPP) &&
              write_list(j, fd, remove, list_digest);
    const std::vector<std::uint8_t> h = encode_header(j, remove.size(), list_digest);
    ok = ok && fileio::pwrite_all(j.fd, h.data(), h.size(), header_at) &&
         fileio::pwrite_all(j.fd, r.bytes, sizeof r.bytes, slots_at + std::int64_t((first.seq % 2) * slot_size)) &&
         fileio::fdatasync(j.fd) == 0 && file_sync_dir(j.dir) && point_file_to_journal(j);
    if (ok) return true;
    int e = errno;
    ::close(j.fd);
    j.fd = -1;
    ::unlink(j.path.c_str());
    clear_journal_pointer(fd);
    errno = e;
    return false;
}

std::int64_t journal_round_room(const journal& j) { return j.has_list ? j.list_at - data_at : journal_round_max; }

bool journal_put(journal& j, journal_record& rec)
{
    rec.seq = j.seq + 1;
    record_words w = encode(rec);
    if (!fileio::pwrite_all(j.fd, w.bytes, sizeof w.bytes, slots_at + std::int64_t((rec.seq % 2) * slot_size)))
        return false;
    if (fileio::fdatasync(j.fd) != 0) return false;
    j.seq = rec.seq;
    return true;
}

bool journal_put_data(journal& j, std::int64_t off, const void* p, std::size_t n)
{
    return fileio::pwrite_all(j.fd, p, n, data_at + off);
}

bool journal_reserve_data(journal& j, std::int64_t len)
{
    return fileio::fallocate(j.fd, off_t(data_at + len)) == 0 || errno == EOPNOTSUPP;
}

void journal_release_data(journal& j)
{
    // The list past the data area stays: only the data area's blocks go.
    if (!j.has_list) fileio::ftruncate(j.fd, off_t(data_at));
    else fileio::release(j.fd, off_t(data_at), off_t(j.list_at - data_at));
}

bool journal_get_data(journal& j, std::int64_t off, void* p, std::size_t n)
{
    std::int64_t got = fileio::pread_full(j.fd, p, n, data_at + off);
    if (got < 0) return false;
    if (std::size_t(got) != n) {
        errno = EIO;
        return false;
    }
    return true;
}

namespace {

journal_load refused_entry(journal& j)
{
    j.why = "the compaction journal " + j.path + " " + j.why;
    return journal_load::refused;
}

// Opens the journal where locate finds it, when it may be trusted. A pointer naming a
// journal that is gone is what a crash between removing the journal and the pointer leaves:
// it goes, and the journal is looked for beside the name.
journal_load open_trusted(journal& j, int fd, const file_identity& now, bool& pointed)
{
    const std::string beside_dir = j.dir, beside = j.path;
    const journal_load where = locate(j, fd, now, pointed);
    if (where != journal_load::ok) return where;
    switch (open_journal_entry(j.path, j.fd, j.why)) {
    case journal_entry::trusted: return journal_load::ok;
    case journal_entry::refused: return refused_entry(j);
    case journal_entry::failed: return journal_load::failed;
    case journal_entry::none: break;
    }
    if (!pointed) return journal_load::none;
    if (!clear_journal_pointer(fd)) return journal_load::failed;
    pointed = false;  // stale: it proves nothing about the journal beside the name
    j.dir = beside_dir;
    j.path = beside;
    switch (open_journal_entry(j.path, j.fd, j.why)) {
    case journal_entry::trusted: return journal_load::ok;
    case journal_entry::refused: return refused_entry(j);
    case journal_entry::failed: return journal_load::failed;
    case journal_entry::none: break;
    }
    return journal_load::none;
}

// Reads both record slots; valid[i] when slot i holds a whole record of its own parity.
bool read_slots(journal& j, journal_record (&slot)[2], bool (&valid)[2])
{
    for (int i = 0; i < 2; ++i) {
        record_words w;
        const std::int64_t got =
            fileio::pread_full(j.fd, w.bytes, sizeof w.bytes, slots_at + std::int64_t(i) * std::int64_t(slot_size));
        if (got < 0) return false;
        valid[i] = std::size_t(got) == sizeof w.bytes && decode(w, slot[i]) && slot[i].seq % 2 == std::uint64_t(i);
    }
    return true;
}

// Whether the journal was whole and durable once, so the compaction may have changed the
// file: the file's pointer names it (set only after the journal was durable), a record
// after the first was written, or a round's bytes reached the data area (which creation
// leaves as zeros). Only a journal showing none of these may be one a crash cut short
// while it was being made.
bool shows_use(journal& j, bool pointed, const journal_record (&slot)[2], const bool (&valid)[2], bool& used)
{
    used = pointed || (valid[0] && slot[0].seq > 1) || (valid[1] && slot[1].seq > 1);
    if (used) return true;
    std::array<std::uint8_t, 4096> data{};
    const std::int64_t got = fileio::pread_full(j.fd, data.data(), data.size(), data_at);
    if (got < 0) return false;
    used = std::any_of(data.begin(), data.begin() + got, [](std::uint8_t b) { return b != 0; });
    return true;
}

// The header in either form into j; listed and list_digest are the list's (0 without one).
bool decode_header(const std::uint8_t* bytes, std::size_t got, journal& j, std::uint64_t& listed,
                   std::uint64_t& list_digest)
{
    header_words old;
    list_header_words with_list;
    std::array<std::uint64_t, 8> w{};
    listed = list_digest = 0;
    std::memcpy(old.bytes, bytes, sizeof old.bytes);
    std::memcpy(with_list.bytes, bytes, sizeof with_list.bytes);
    if (got >= sizeof old.bytes && old.unpack() && old.w[0] == header_magic) {
        std::copy_n(old.w.begin(), w.size(), w.begin());
    } else if (got >= sizeof with_list.bytes && with_list.unpack() && with_list.w[0] == list_header_magic) {
        std::copy_n(with_list.w.begin(), w.size(), w.begin());
        listed = with_list.w[8];
        list_digest = with_list.w[9];
        j.list_at = std::int64_t(with_list.w[10]);
    } else {
        return false;
    }
    j.id.dev = w[1];
    j.id.ino = w[2];
    j.id.has_birth = w[3] != 0;
    j.id.birth_sec = std::int64_t(w[4]);
    j.id.birth_nsec = std::uint32_t(w[5]);
    j.old_end = std::int64_t(w[6]);
    return true;
}

// Reads the list the header counts into j.remove; whole when it reads back as written:
// its digest, and offsets increasing within the file as it was.
bool load_list(journal& j, std::uint64_t listed, std::uint64_t list_digest, bool& whole)
{
    j.remove.clear();
    j.has_list = listed > 0;
    whole = listed == 0;
    if (whole) return true;
    // A packet is a header at least: a count beyond that is no list of this file.
    if (j.old_end < 0 || listed > std::uint64_t(j.old_end) / header_size || j.list_at < data_at) return true;
    j.remove.reserve(std::size_t(listed));
    bool ordered = true;
    std::uint64_t h = 0;
    const bool read = read_list(j, listed, h, [&](std::int64_t at, std::uint64_t) {
        ordered = ordered && at >= 0 && at < j.old_end && (j.remove.empty() || at > j.remove.back());
        j.remove.push_back(at);
    });
    if (!read) return false;
    whole = ordered && h == list_digest;
    if (!whole) j.remove.clear();
    return true;
}

// A journal that reached the file but cannot be read now: kept with the file, as one the
// file does not fit.
journal_load damaged(journal& j, const std::string& what)
{
    j.why = what + ", yet the compaction it belongs to may have changed the file";
    return journal_load::unsure;
}

}  // namespace

journal_load journal_open(journal& j, int fd, journal_record& rec, std::uint8_t* buf, std::size_t n)
{
    file_identity now;
    if (!identify(fd, now, j.dir, j.path)) return journal_load::failed;
    j.file_fd = fd;
    bool pointed = false;
    const journal_load found = open_trusted(j, fd, now, pointed);
    if (found != journal_load::ok) return found;

    journal_record slot[2];
    bool valid[2] = {false, false};
    if (!read_slots(j, slot, valid)) return journal_load::failed;
    bool used = false;
    if (!shows_use(j, pointed, slot, valid, used)) return journal_load::failed;

    std::uint8_t hb[sizeof(list_header_words::bytes)] = {};
    std::int64_t got = fileio::pread_full(j.fd, hb, sizeof hb, header_at);
    if (got < 0) return journal_load::failed;
    std::uint64_t listed = 0, list_digest = 0;
    if (!decode_header(hb, std::size_t(got), j, listed, list_digest)) {
        // A header never made durable: the journal was being created and the file is
        // untouched. One that was, and is damaged now, may be all that can repair the file.
        if (used) return damaged(j, "its header cannot be read");
        return journal_remove(j) ? journal_load::untouched : journal_load::failed;
    }
    switch (match_identity(j.id, now)) {
    case identity_match::same: break;
    case identity_match::other: return journal_remove(j) ? journal_load::other_file : journal_load::failed;
    case identity_match::unsure:
        j.why = "it was made on another device, with no birth time to tell the files apart";
        return journal_load::unsure;
    }
    bool list_whole = false;
    if (!load_list(j, listed, list_digest, list_whole)) return journal_load::failed;
    if (!list_whole) {
        // Written before the header and made durable with it: a list not whole is one a
        // crash cut short while the journal was being made, unless the journal was used.
        if (used) return damaged(j, "its list of packets to remove cannot be read");
        return journal_remove(j) ? journal_load::untouched : journal_load::failed;
    }

    // The newest record wins; a pending round whose data never became whole never
    // reached the file, so the record before it stands.
    int order[2] = {0, 1};
    if (valid[0] && valid[1] && slot[1].seq > slot[0].seq) std::swap(order[0], order[1]);
    if (!valid[order[0]]) std::swap(order[0], order[1]);
    for (int i : order) {
        if (!valid[i]) continue;
        if (slot[i].kind == record_kind::pending) {
            bool intact = false;
            if (!data_intact(j, slot[i], buf, n, intact)) return journal_load::failed;
            if (!intact) continue;
        }
        rec = slot[i];
        j.seq = rec.seq;
        return journal_load::ok;
    }
    if (used) return damaged(j, "none of its records can be read");
    return journal_remove(j) ? journal_load::untouched : journal_load::failed;
}

bool journal_remove(journal& j)
{
    if (j.fd >= 0) ::close(j.fd);
    j.fd = -1;
    if (fileio::unlink(j.path.c_str()) != 0 && errno != ENOENT) return false;
    // Only a hint: a journal that a crash brings back is told apart by its records (done,
    // stale or of another file) and does no harm, so a failed flush fails nothing.
    file_sync_dir(j.dir);
    // After the journal: a pointer without one is known to be stale.
    if (j.file_fd >= 0) clear_journal_pointer(j.file_fd);
    return true;
}

bool journal_discard(int fd, std::string& path)
{
    journal j;
    file_identity id;
    bool pointed = false;
    if (!identify(fd, id, j.dir, j.path)) return false;
    const std::string beside = j.path;
    // A pointer naming no journal of this file is all there is to discard.
    const journal_load where = locate(j, fd, id, pointed);
    if (where == journal_load::failed) return false;
    if (where == journal_load::refused) {
        path = journal_pointer_attr;
        return clear_journal_pointer(fd);
    }
    path = journal_entry_exists(j.path) || !pointed ? j.path : beside;
    if (!journal_entry_exists(path)) {
        if (pointed && !clear_journal_pointer(fd)) return false;
        errno = ENOENT;
        return false;
    }
    if (fileio::unlink(path.c_str()) != 0) return false;
    file_sync_dir(path.substr(0, std::max<std::size_t>(1, path.find_last_of('/'))));
    return clear_journal_pointer(fd);
}

bool journal_list_fits(journal& j, int fd, std::int64_t from, bool& fits)
{
    fits = true;
    // Only the packets from from on: the move has not reached them, so they are as listed.
    const auto lo = std::lower_bound(j.remove.begin(), j.remove.end(), from);
    const std::size_t skip = std::size_t(lo - j.remove.begin());
    listed_headers headers(fd, std::span<const std::int64_t>(j.remove).subspan(skip));
    bool read_failed = false;
    std::uint64_t h = 0;
    std::size_t i = 0;
    if (!read_list(j, j.remove.size(), h, [&](std::int64_t, std::uint64_t want) {
            if (i++ < skip || !fits || read_failed) return;
            header_bytes raw{};
            bool cut_short = false;
            if (headers.get(i - 1 - skip, raw, cut_short)) fits = header_digest(raw) == want;
            else if (cut_short) fits = false;
            else read_failed = true;
        }))
        return false;
    return !read_failed;
}
