// The copier of compaction: moves the kept bytes of the packet file towards its start,
// in place, in rounds that a crash can always resume. compact_move.cpp tells why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "packet/headerread.h"
#include "packet/packet.h"
#include "store/journal.h"

// One packet met by compaction: its running number from 1 and its header.
using compact_progress = std::function<void(long num, const net_header_rec& h)>;

// Whether a packet is dropped besides the marked ones. Asked of each packet with a whole
// header, in file order, as the walk reaches it: where it starts, its header (as a walk
// over the packets reads one), and whether
// all of its bytes lie before old_end. Its bytes are still as they were when the
// compaction began (the move writes only below y), so a filter may read them through a
// descriptor of its own.
using compact_filter = std::function<bool(std::int64_t pos, const walked_header& at, bool whole)>;

inline constexpr std::size_t move_io_size = std::size_t(1) << 20;

// The sizes of the rounds. A direct round needs a gap of at least direct_min (a smaller one
// would make too many rounds, each ending with two flushes to disk) and moves at most
// direct_max; a journalled round moves at most journal_round (<= journal_round_max).
// Tests make them small to reach every kind of round with small files.
struct move_limits {
    std::int64_t direct_min = std::int64_t(4) << 20;
    std::int64_t direct_max = std::int64_t(64) << 20;
    std::int64_t journal_round = std::int64_t(32) << 20;
};
move_limits& round_limits();

// What failed, for the message: the verb ("read", "write", ...) and the file concerned.
struct move_error {
    int ern = 0;
    const char* verb = "";
    bool on_journal = false;
};

struct mover {
    int fd = -1;               // the packet file, under the board's exclusive lock
    std::int64_t old_end = 0;  // headers are read up to here
    std::int64_t end = 0;      // the stream's end: bytes in [old_end, end) are kept whole
    move_state st;
    journal jn;
    bool touched = false;    // a byte of the packet file has changed (or had, before a crash)
    bool data_live = false;  // the newest durable record names a round in the journal's data area
    compact_progress progress;
    board_kind board = board_kind::none;  // which marks say deleted
    // Packets dropped besides the marked ones, where each starts, increasing; the next one
    // not yet passed by the walk is remove[remove_next].
    std::span<const std::int64_t> remove;
    std::size_t remove_next = 0;
    // Drops packets besides those as the walk reaches them; nothing of it goes into the
    // journal, so a recovery keeps what the filter had not yet reached.
    compact_filter filter;
    move_error err;

    std::uint8_t* win = nullptr;  // read window over the packet file
    std::int64_t win_off = 0;
    std::size_t win_len = 0;
    std::uint8_t* out = nullptr;  // output piece, bound for the file or the journal
    std::size_t out_len = 0;
    std::int64_t out_at = 0;
    bool out_to_journal = false;
    std::uint64_t out_hash = 0;
    std::int64_t behind_from = 0;  // where writing to disk was last started
};

// Every header read and every source byte moved.
bool move_done(const mover& m);
// Walks the packets that already stand where they belong (up to the first one dropped),
// changing nothing.
bool move_prefix(mover& m);
// Moves the rest of the stream in rounds, each made durable with a record in the journal.
bool move_rounds(mover& m);
// Writes a pending round's bytes from the journal to the file, then records the state.
bool move_replay(mover& m, const journal_record& pending);
// A record of kind for the current state; round_len for a pending round.
bool move_record(mover& m, record_kind kind, std::int64_t round_len, journal_record& rec);
// The digest of the file's bytes [from, to), at most a few KiB.
bool move_digest(mover& m, std::int64_t from, std::int64_t to, std::uint64_t& h);
// Sets m.err from errno.
bool move_fail(mover& m, const char* verb, bool on_journal = false);
