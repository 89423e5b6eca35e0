/*
 * Steps through packets twenty slots to a page, working out each start from the header before it,
 * and records page starts in the caller's table. seek_slot loads the header that next and after
 * rely on. header_walk builds a new walker each step from its saved position and adds to its
 * counts.
 */
#include "packet/pagewalk.h"

#include "packet/pages.h"

void note_page_start(std::vector<std::int64_t>& table, std::int32_t page, std::int64_t start)
{
    // Page 0 goes to entry 1; entries added by the resize start as 0.
    auto k = std::size_t(page) + 1;
    if (table.size() <= k) table.resize(k + 1, 0);
    table[k] = start;
}

page_walker::page_walker(file& f, std::vector<std::int64_t>& table, std::int32_t first_page, std::int64_t first_start,
                         std::size_t read_size, bool headers_only, std::size_t after_header)
    : page(first_page), page_start(first_start), pos(first_start), length(f.length()),
      reader_(f, read_size, headers_only, after_header), table_(table)
{
    note_page_start(table_, page, page_start);
    at = read_header_at(reader_, pos);
}

void page_walker::seek_slot(int k, std::int64_t at_pos)
{
    slot = k;
    pos = at_pos;
    at = read_header_at(reader_, pos);
}

// From the header bytes actually read.
std::int64_t page_walker::after() const
{
    // A whole header at 1000 with list_len 2 and length 100 gives 1000 + 24 + 4 + 100 = 1128.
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
    // A file that ends right after the twentieth packet gets no further page: the walk stops on
    // that packet, not on an End of File line.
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

bool header_walk::step(file& f, std::vector<std::int64_t>& table, board_kind board, const marked_in_run& ours,
                       std::int64_t max_headers, std::chrono::steady_clock::time_point until)
{
    if (over()) return true;
    // Cut short since the last step (by another program): what was counted may be gone.
    if (length_ >= 0 && f.length() < length_) *this = header_walk{};
    page_walker w(f, table, page_, page_start_, header_reader::default_read_size, true);
    if (slot_ > 0) w.seek_slot(slot_, pos_);
    length_ = w.length;
    for (std::int64_t n = 1;; ++n) {
        if (w.failed()) {
            state_ = state::failed;
            return true;
        }
        if (w.at.got > 0) {
            ++packets_;
            // A header cut short counts as a packet but not as marked. An empty ours must not be
            // called, so it is tested first.
            if (w.at.got == int(header_size) && is_deleted(w.at.h, board) && !(ours && ours(w.pos))) ++marked_;
        }
        if (!w.next()) {
            state_ = w.failed() ? state::failed : state::done;
            end_ = w.on_end_line() ? w.pos : w.after();
            return true;
        }
        // Saved once next has moved on, so the packet at pos_ is still uncounted and the following
        // step begins with it.
        page_ = w.page;
        page_start_ = w.page_start;
        slot_ = w.slot;
        pos_ = w.pos;
        // The clock is looked at every few headers: a read from the disk may take a while.
        if (n >= max_headers || (n % 16 == 0 && std::chrono::steady_clock::now() >= until)) return false;
    }
}
