#include "run/viewpage.h"

#include <cstdio>

#include "packet/pages.h"
#include "store/sharing.h"

namespace {

// A page that reaches the end of the file tells how many packets the file holds.
void count_on_last_page(runstate& rs)
{
    if (rs.view.shown.file_length > rs.view.shown.end + 1) return;
    rs.file.counted = std::int64_t(rs.view.page_number) * page_slots + packets_on_page(rs);
    rs.file.counted_length = rs.view.shown.file_length;
}

}  // namespace

void read_first_page(runstate& rs)
{
    rs.file.page_starts = {0};
    rs.view.page_number = 0;
    page_reread(rs, 0);
}

namespace {

void read_shown(runstate& rs, std::int64_t offset)
{
    rs.file.handle.seek(offset, SEEK_SET);
    rs.view.shown = read_page(rs.file.handle, {rs.view.page_number, rs.run.local_node, rs.file.board});
}

// What a page read tells about the file beyond the page itself.
void after_read(runstate& rs)
{
    count_on_last_page(rs);
    // The board may have removed or replaced the file: the page row says so, F5 goes on.
    if (where_is(rs.file.handle, rs.file.hostname) == file_place::same) rs.file.name_now = name_leads::open_file;
    else rs.file.name_now = file_id_of(rs.file.hostname) ? name_leads::other_file : name_leads::nowhere;
    // Packets past a file cut short are selected no more.
    if (!rs.file.selected.empty() && rs.view.shown.file_length >= 0)
        rs.file.selected.drop_from(rs.view.shown.file_length);
    rs.view.highlighted = 0;
}

}  // namespace

// Every page read the operator asks for goes through here, under a brief shared lock
// where one can be had.
void page_reread(runstate& rs, std::int64_t offset)
{
    {
        read_lock lock(rs.file.handle.fd());
        read_shown(rs, offset);
    }
    after_read(rs);
}

void reread_unlocked_keeping(runstate& rs, int k)
{
    read_shown(rs, rs.view.shown.offset);
    after_read(rs);
    highlight_line(rs, k);
}

void reread_keeping(runstate& rs, int k)
{
    page_reread(rs, rs.view.shown.offset);
    highlight_line(rs, k);
}

int last_line(const runstate& rs)
{
    for (int k = 0; k < page_slots; ++k)
        if (rs.view.shown.lines[std::size_t(k)].kind == line_kind::empty) return k - 1;
    return page_slots - 1;
}

void highlight_line(runstate& rs, int k)
{
    const int last = last_line(rs);
    if (k > last) k = last;
    if (k < 0) k = 0;
    rs.view.highlighted = k;
}

const net_header_rec& header_at(const runstate& rs, int k) { return rs.view.shown.lines[std::size_t(k)].header; }

std::int64_t packet_start(const runstate& rs, int k)
{
    return rs.view.shown.offset + rs.view.shown.lines[std::size_t(k)].offset_in_page;
}

bool is_end_line(const runstate& rs, int k)
{
    return rs.view.shown.lines[std::size_t(k)].kind == line_kind::end_of_file;
}

int packets_on_page(const runstate& rs) { return packets_on(rs.view.shown); }
