#include "kapsul/pageview.h"

#include <cstdio>

#include "kapsul/globals.h"
#include "kapsul/mainscreen.h"
#include "kapsul/pages.h"
#include "kapsul/sharing.h"

namespace {

// A page that reaches the end of the file tells how many packets the file holds.
void count_on_last_page(runstate& rs)
{
    if (rs.chunk.file_length > rs.chunk.end + 1) return;
    rs.counted = std::int64_t(bookmark) * page_slots + packets_on_page(rs);
    rs.counted_length = rs.chunk.file_length;
}

// Marks the page's selected packets; packets past a file cut short are selected no more.
void show_selected(runstate& rs)
{
    if (rs.selected.empty() || !lbox) return;
    if (rs.chunk.file_length >= 0) rs.selected.drop_from(rs.chunk.file_length);
    for (int k = 0; k < page_slots; ++k) {
        const auto slot = std::size_t(k);
        lbox->marked[slot] = !rs.chunk.descs[slot].empty() && !is_end_line(rs, k) &&
                             rs.selected.contains(packet_start(rs, k));
    }
    lbox->draw();
}

// Every page read goes through here, under a brief shared lock where one can be had.
void read_page_at(runstate& rs, std::int64_t offset)
{
    read_lock lock(rs.handle.fd());
    rs.handle.seek(offset, SEEK_SET);
    read_file(rs.handle, rs.chunk, rs.board);
    count_on_last_page(rs);
    // The board may have removed or replaced the file: the page row says so, F5 goes on.
    if (where_is(rs.handle, rs.hostname) == file_place::same) rs.name = name_leads::open_file;
    else rs.name = file_id_of(rs.hostname) ? name_leads::other_file : name_leads::nowhere;
    show_selected(rs);
}

}  // namespace

void show_first_page(runstate& rs)
{
    drawscreen(rs.read_only);
    rs.chunkoffsets = {0};
    read_page_at(rs, 0);
}

void page_reread(runstate& rs, std::int64_t offset)
{
    lbox->clear();
    for (auto& d : rs.chunk.descs) d.clear();
    read_page_at(rs, offset);
}

void reread_keeping(runstate& rs, int k)
{
    page_reread(rs, rs.chunk.offset);
    select_slot(k);
    lbox->drawitem(0);
    lbox->drawitem(lbox->position);
}

void select_slot(int k)
{
    int last = lbox->last();
    if (k > last) k = last;
    if (k < 0) k = 0;
    lbox->position = std::int8_t(k);
}

std::int64_t packet_start(const runstate& rs, int k) { return rs.chunk.offset + rs.chunk.hoffsets[std::size_t(k)]; }

bool is_end_line(const runstate& rs, int k) { return rs.chunk.descs[std::size_t(k)] == end_of_file_line; }

int packets_on_page(const runstate& rs)
{
    int on_page = 0;
    for (const std::string& d : rs.chunk.descs)
        if (!d.empty() && d != end_of_file_line) ++on_page;
    return on_page;
}
