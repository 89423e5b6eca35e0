// The compaction journal: a small file beside the packet file that makes an in-place
// compaction resumable after a crash. compact_move.cpp explains the design.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Where the move stands. Bytes [0, x) of the packet file are final; everything from y on
// is intact source. The packet being walked ends at next_hdr (at old_end once every
// header has been read), and [y, next_hdr) is kept or not by keep.
struct move_state {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t next_hdr = 0;
    bool keep = false;
    std::int64_t packets = 0;  // headers read so far
    std::int64_t removed = 0;  // of them dropped
};

enum class record_kind : std::uint32_t {
    state = 1,    // between rounds
    pending = 2,  // a round's bytes are in the data area, due at [x - round_len, x)
    commit = 3,   // the move is done; x is the final length, size the length before truncation
};

struct journal_record {
    std::uint64_t seq = 0;
    record_kind kind = record_kind::state;
    move_state st;
    std::int64_t size = 0;          // the packet file's length when the record was written
    std::uint64_t final_hash = 0;   // of the 4 KiB before the final region's end when written
    std::uint64_t source_hash = 0;  // of the first bytes of the source at y
    std::int64_t round_len = 0;     // pending: bytes in the data area
    std::uint64_t data_hash = 0;    // pending: of those bytes
    std::uint64_t cut_mark = 0;     // commit: the seed of the mark written at x (cut_mark_bytes)
};

// What identifies the packet file: the journal of another file is never applied.
struct file_identity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool has_birth = false;
    std::int64_t birth_sec = 0;
    std::uint32_t birth_nsec = 0;
};

struct journal {
    int fd = -1;
    std::string path;
    std::string dir;
    int file_fd = -1;  // the packet file, which carries the pointer naming the journal
    std::string why;   // journal_load::refused, unsure: what is wrong, for the line
    file_identity id;
    std::int64_t old_end = 0;
    std::uint64_t seq = 0;     // of the last record written or read
    bool has_list = false;     // the journal lists packets to drop besides the marked ones
    std::int64_t list_at = 0;  // where the list begins; a round's data stays below it
    // Those packets, where each starts, increasing, as journal_open read them back
    // (checked whole); journal_create leaves it to its caller's list.
    std::vector<std::int64_t> remove;

    journal() = default;
    ~journal();
    journal(const journal&) = delete;
    journal& operator=(const journal&) = delete;
};

// Where the data area begins in the journal file.
inline constexpr std::int64_t journal_data_at = 8192;
// The journal's data area takes a round of at most this many bytes.
inline constexpr std::int64_t journal_round_max = std::int64_t(32) << 20;
// The data area's digest is chained over pieces of this length from its start.
inline constexpr std::size_t journal_piece = std::size_t(1) << 20;
// The list of packets to remove lies past the largest data area the journal's rounds may
// use (round bytes), so that neither a round nor giving the data area's room back touches it.
inline constexpr std::int64_t journal_list_start(std::int64_t round)
{
    return journal_data_at + (round + 4095) / 4096 * 4096;
}

// A 64-bit digest for torn-write and identity checks (not cryptographic). seed chains pieces.
std::uint64_t digest(const void* p, std::size_t n, std::uint64_t seed = 0);

// The identity of the open file, and the journal's name beside it, found through the
// descriptor (wherever the file now is). False with errno set; ENOENT when the file has
// no name any more.
bool identify(int fd, file_identity& id, std::string& dir, std::string& path);

// True when something lies where the journal of the file open on fd would be (the one
// its pointer names, or beside the name it is open by).
bool journal_present(int fd);

// Creates the journal with its header and the first record, durable with its directory
// entry before this returns, and room for data_len bytes of data, so that a full disk or
// a file size limit is met before the packet file changes; then points the packet file
// to the journal's path (journal_file.h). remove (increasing offsets of whole packets in
// the file on fd) goes into the journal at list_at with a digest of each packet's header,
// durable with the rest. False with errno set (nothing left behind when it can help): EEXIST when
// something already lies at the journal's name, EMLINK when the file has more names than
// one and its file system keeps no pointer, so that a journal could not be found by every
// name.
bool journal_create(journal& j, int fd, std::int64_t old_end, std::int64_t data_len, journal_record& first,
                    std::span<const std::int64_t> remove = {}, std::int64_t list_at = 0);

// Whether the headers of the listed packets from offset from on are still those the list
// was made from (they lie in the part of the file a move has not reached yet). False with
// errno set when the file cannot be read.
bool journal_list_fits(journal& j, int fd, std::int64_t from, bool& fits);

// The most bytes a journalled round may hold in this journal's data area.
std::int64_t journal_round_room(const journal& j);

// Writes rec as the next record and makes it durable (with any data area writes).
bool journal_put(journal& j, journal_record& rec);
// The data area: n bytes at offset off of it.
bool journal_put_data(journal& j, std::int64_t off, const void* p, std::size_t n);
bool journal_get_data(journal& j, std::int64_t off, void* p, std::size_t n);

enum class journal_load {
    none,        // no journal
    untouched,   // a journal that never reached the file (nothing shows it was ever whole): removed
    other_file,  // the journal of another file (another inode, or another birth time): removed
    refused,     // an entry KAPSUL may not trust, or a pointer naming none: left, why says what
    unsure,      // a journal that may be this file's but does not show it, or one that reached the
                 // file and cannot be read now: left, why says why
    ok,          // rec holds the last valid record
    failed,      // errno set
};

// Opens the journal of the file on fd and reads its last valid record. buf (of n bytes)
// is scratch for checking a pending round's data.
journal_load journal_open(journal& j, int fd, journal_record& rec, std::uint8_t* buf, std::size_t n);

// The data area's room: set aside again for len bytes (false, errno set, when the disk has
// not the room), or given back when no record needs it.
bool journal_reserve_data(journal& j, std::int64_t len);
void journal_release_data(journal& j);

// Removes the journal, and asks for the removal to be made durable; then the packet
// file's pointer. False (errno set) when the journal is still there.
bool journal_remove(journal& j);

// The sysop's way out: removes whatever lies where the journal of the file on fd would
// be, and the file's pointer, trusted or not, leaving the packet file as it is. path is set
// to the entry; false with errno set (ENOENT: there was none).
bool journal_discard(int fd, std::string& path);
