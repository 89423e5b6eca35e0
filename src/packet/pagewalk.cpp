/*
 * Follows the packet file from header to header and divides it into pages of page_slots. seek_slot
 * sets slot, pos and the header in at together, and next() works out the following start from
 * them. Page starts go into the caller's table, which is held by reference and must outlive the
 * walker.
 */
#include "packet/pagewalk.h"

#include "packet/pages.h"

void note_page_start(std::vector<std::int64_t>& table, std::int32_t page, std::int64_t start)
{
    // Page 2 goes into entry 3; entries skipped on the way are filled with 0.
    auto k = std::size_t(page) + 1;
    if (table.size() <= k) table.resize(k + 1, 0);
    table[k] = start;
}

page_walker::page_walker(file& f, std::vector<std::int64_t>& table, std::int32_t first_page, std::int64_t first_start,
                         std::size_t read_size)
    : page(first_page), page_start(first_start), pos(first_start), length(f.length()), reader_(f, read_size),
      table_(table)
{
    note_page_start(table_, page, page_start);
    at = read_header_at(reader_, pos);
}

std::int64_t count_marked(file& f, board_kind board)
{
    std::vector<std::int64_t> table{0};
    page_walker w(f, table, 0, 0);
    std::int64_t n = 0;
    do {
        // The constructor has already read the first header, so the test comes before the first
        // next(). A header cut short is not counted.
        if (w.at.got == int(header_size) && is_deleted(w.at.h, board)) ++n;
    } while (w.next());
    return n;
}

void page_walker::seek_slot(int k, std::int64_t at_pos)
{
    slot = k;
    pos = at_pos;
    at = read_header_at(reader_, pos);
}

// Where the slot after this one begins: as the page reader counts, from the header
// bytes actually read.
std::int64_t page_walker::after() const
{
    // With pos 100, a full header, 2 list entries and a length of 50: 100 + 24 + 4 + 50 = 178.
    return pos + at.got + std::int64_t(list_bytes(at.h)) + std::int64_t(at.h.length);
}

void page_walker::enter_page(std::int64_t start)
{
    ++page;
    page_start = start;
    note_page_start(table_, page, start);
    seek_slot(0, start);
}

bool page_walker::next()
{
    if (at.got <= 0) return false;
    std::int64_t next_pos = after();
    if (slot + 1 < page_slots) {
        seek_slot(slot + 1, next_pos);
        return !failed();
    }
    // A full page that ends the file gets no empty page after it.
    if (length <= next_pos) return false;
    enter_page(next_pos);
    return !failed();
}

void page_walker::restart()
{
    // enter_page adds one, which makes this page 0.
    page = -1;
    enter_page(0);
}

bool page_walker::next_page()
{
    std::int32_t was = page;
    while (page == was)
        if (!next()) return false;
    return true;
}
