// Walking the packet file slot by slot as the pages show it, from a page whose start is
// known, through one buffered reader. Each page start the walk reaches goes into the
// page table, so PgUp works from wherever the walk ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "io/file.h"
#include "packet/headerread.h"

// Entry page + 1 of the page table is the start of that page.
void note_page_start(std::vector<std::int64_t>& table, std::int32_t page, std::int64_t start);

class page_walker {
public:
    // headers_only and after_header: as header_reader's, for walks that never look into a
    // body, or only at its start.
    page_walker(file& f, std::vector<std::int64_t>& table, std::int32_t page, std::int64_t page_start,
                std::size_t read_size = header_reader::default_read_size, bool headers_only = false,
                std::size_t after_header = 0);

    // Puts the walk on slot k of the current page, whose packet starts at pos.
    void seek_slot(int k, std::int64_t pos);
    // Moves to the next slot, into the next page after the 20th. False when none
    // follows: after the End of File line, after a last page without one, or when a
    // read failed.
    bool next();
    // Back to the first slot of the first page.
    void restart();
    // Moves to the first slot of the next page; false when there is none.
    bool next_page();

    bool on_end_line() const { return at.got == 0; }
    // Where the slot after this one begins, as the page reader counts.
    std::int64_t after() const;
    bool failed() const { return at.got < 0; }
    header_reader& reader() { return reader_; }

    std::int32_t page;
    std::int64_t page_start;
    int slot = 0;
    std::int64_t pos;     // start of the slot's packet
    walked_header at;     // its header; got 0 is the End of File line
    std::int64_t length;  // the file's length when the walk began

private:
    void enter_page(std::int64_t start);

    header_reader reader_;
    std::vector<std::int64_t>& table_;
};

// The walk over every header of the file that follows the first page, made a step at a
// time between looks at the keyboard: it counts the packets marked deleted that the file
// came with (the marks a run that ended without its compaction left behind, as the board
// reads them) and the packets, and fills the page table on its way, so the jumps go
// straight to a page. Each step reads from where the last one stopped, through a reader
// of its own, so the file may be read by anything else in between. A file cut short
// between two steps is walked again from its start.
class header_walk {
public:
    // Packets whose mark this run made: not counted as marked before it.
    using marked_in_run = std::function<bool(std::int64_t pos)>;

    // Walks on over at most max_headers headers, stopping early once until has passed;
    // true when the walk is over (the end of the file reached, or a read failed).
    bool step(file& f, std::vector<std::int64_t>& table, board_kind board, const marked_in_run& ours,
              std::int64_t max_headers, std::chrono::steady_clock::time_point until);

    bool over() const { return state_ != state::walking; }
    // Over without a failed read: the counts are the whole file's.
    bool done() const { return state_ == state::done; }
    std::int64_t marked() const { return marked_; }
    std::int64_t packets() const { return packets_; }
    // The file's length when the last step began: what the counts cover once done.
    std::int64_t length() const { return length_; }
    // Once done: where the End of File line stands, after the last packet walked.
    std::int64_t end() const { return end_; }

private:
    enum class state { walking, done, failed } state_ = state::walking;
    std::int32_t page_ = 0;
    std::int64_t page_start_ = 0;
    int slot_ = 0;
    std::int64_t pos_ = 0;  // the slot's packet, not counted yet
    std::int64_t marked_ = 0;
    std::int64_t packets_ = 0;
    std::int64_t length_ = -1;
    std::int64_t end_ = -1;
};
