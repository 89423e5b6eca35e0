#include "screens/pageview.h"

#include <cstdio>

#include "packet/pages.h"
#include "screens/mainscreen.h"
#include "store/sharing.h"

namespace {

// A page that reaches the end of the file tells how many packets the file holds.
void count_on_last_page(runstate& rs)
{
    if (rs.shown.file_length > rs.shown.end + 1) return;
    rs.counted = std::int64_t(rs.page_number) * page_slots + packets_on_page(rs);
    rs.counted_length = rs.shown.file_length;
}

}  // namespace

// The list box gets copies of the page's texts, the selected packets marked; packets
// past a file cut short are selected no more.
void draw_page(runstate& rs)
{
    rs.highlighted = 0;
    rs.list.clear();
    if (!rs.selected.empty() && rs.shown.file_length >= 0) rs.selected.drop_from(rs.shown.file_length);
    for (int k = 0; k < page_slots; ++k) {
        const auto slot = std::size_t(k);
        rs.list.str[slot] = rs.shown.lines[slot].text;
        const page_line& line = rs.shown.lines[slot];
        rs.list.marked[slot] = holds_packet(rs.shown, k) && rs.selected.contains(packet_start(rs, k));
        rs.list.gone[slot] = line.kind == line_kind::end_of_file ||
                             (line.kind == line_kind::packet && is_deleted(line.header, rs.board));
    }
    redraw_list(rs);
}

void show_first_page(runstate& rs)
{
    drawscreen(rs.network_name, rs.read_only);
    rs.page_starts = {0};
    page_reread(rs, 0);
}

// Every page read goes through here, under a brief shared lock where one can be had.
void page_reread(runstate& rs, std::int64_t offset)
{
    read_lock lock(rs.handle.fd());
    rs.handle.seek(offset, SEEK_SET);
    rs.shown = read_page(rs.handle, {rs.page_number, rs.local_node, rs.board});
    count_on_last_page(rs);
    // The board may have removed or replaced the file: the page row says so, F5 goes on.
    if (where_is(rs.handle, rs.hostname) == file_place::same) rs.name = name_leads::open_file;
    else rs.name = file_id_of(rs.hostname) ? name_leads::other_file : name_leads::nowhere;
    draw_page(rs);
}

void reread_keeping(runstate& rs, int k)
{
    page_reread(rs, rs.shown.offset);
    highlight_line(rs, k);
    rs.list.drawitem(0, rs.highlighted);
    rs.list.drawitem(rs.highlighted, rs.highlighted);
}

void highlight_line(runstate& rs, int k)
{
    int last = rs.list.last();
    if (k > last) k = last;
    if (k < 0) k = 0;
    rs.highlighted = k;
}

void move_highlight(runstate& rs, int k)
{
    int old = rs.highlighted;
    highlight_line(rs, k);
    rs.list.drawitem(old, rs.highlighted);
    rs.list.drawitem(rs.highlighted, rs.highlighted);
}

void redraw_list(const runstate& rs) { rs.list.draw(rs.highlighted); }

const net_header_rec& header_at(const runstate& rs, int k) { return rs.shown.lines[std::size_t(k)].header; }

std::int64_t packet_start(const runstate& rs, int k)
{
    return rs.shown.offset + rs.shown.lines[std::size_t(k)].offset_in_page;
}

bool is_end_line(const runstate& rs, int k) { return rs.shown.lines[std::size_t(k)].kind == line_kind::end_of_file; }

int packets_on_page(const runstate& rs) { return packets_on(rs.shown); }
