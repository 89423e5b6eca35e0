// Walking the packet file slot by slot as the pages show it, from a page whose start is
// known, through one buffered reader. Each page start the walk reaches goes into the
// page table, so PgUp works from wherever the walk ends.
#pragma once

#include <cstdint>
#include <vector>

#include "io/file.h"
#include "packet/headerread.h"

// Entry page + 1 of the page table is the start of that page.
void note_page_start(std::vector<std::int64_t>& table, std::int32_t page, std::int64_t start);

// The packets marked deleted in the file, by a walk over every header (bodies are
// seeked past): the marks a run that ended without its compaction left behind, as the
// board reads them.
std::int64_t count_marked(file& f, board_kind board);

class page_walker {
public:
    page_walker(file& f, std::vector<std::int64_t>& table, std::int32_t page, std::int64_t page_start,
                std::size_t read_size = header_reader::default_read_size);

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
    bool failed() const { return at.got < 0; }
    header_reader& reader() { return reader_; }

    std::int32_t page;
    std::int64_t page_start;
    int slot = 0;
    std::int64_t pos;     // start of the slot's packet
    walked_header at;     // its header; got 0 is the End of File line
    std::int64_t length;  // the file's length when the walk began

private:
    std::int64_t after() const;
    void enter_page(std::int64_t start);

    header_reader reader_;
    std::vector<std::int64_t>& table_;
};
