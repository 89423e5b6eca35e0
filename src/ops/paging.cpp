#include "ops/paging.h"

#include "packet/pages.h"
#include "run/viewpage.h"

namespace {

bool has_next_page(runstate& rs) { return rs.file.handle.length() > rs.view.shown.end + 1; }

// Leaves the page shown forward; its start goes into the page table.
void next_page(runstate& rs)
{
    ++rs.view.page_number;
    auto p = std::size_t(rs.view.page_number);
    if (rs.file.page_starts.size() <= p) rs.file.page_starts.resize(p + 1, 0);
    rs.file.page_starts[p] = rs.view.shown.offset;
    page_reread(rs, rs.view.shown.end + 1);
}

// Goes back one page through the page table; the highlight is on line 0 afterwards.
void previous_page(runstate& rs)
{
    --rs.view.page_number;
    auto p = std::size_t(rs.view.page_number) + 1;
    std::int64_t start = p < rs.file.page_starts.size() ? rs.file.page_starts[p] : 0;
    rs.view.shown.offset = start;
    page_reread(rs, start);
}

}  // namespace

key_result key_up(runstate& rs)
{
    if (rs.view.highlighted > 0) {
        highlight_line(rs, rs.view.highlighted - 1);
        return {};
    }
    if (rs.view.page_number <= 0) return {};
    previous_page(rs);
    highlight_line(rs, page_slots - 1);
    return {};
}

key_result key_down(runstate& rs)
{
    if (rs.view.highlighted < last_line(rs)) {
        highlight_line(rs, rs.view.highlighted + 1);
        return {};
    }
    if (!has_next_page(rs)) return {};
    // The file grew under a short page: the page fills up first, the new packet in the
    // End of File line's place, so every page before the last keeps twenty packets.
    if (ends_short(rs.view.shown)) {
        reread_keeping(rs, rs.view.highlighted);
        return {};
    }
    next_page(rs);
    return {};
}

key_result key_pgup(runstate& rs)
{
    if (rs.view.page_number <= 0) return {};
    previous_page(rs);
    return {};
}

key_result key_pgdn(runstate& rs)
{
    if (!has_next_page(rs)) return {};
    if (ends_short(rs.view.shown)) {
        reread_keeping(rs, rs.view.highlighted);
        if (ends_short(rs.view.shown) || !has_next_page(rs)) return {};
    }
    next_page(rs);
    return {};
}

key_result key_home(runstate& rs)
{
    highlight_line(rs, 0);
    return {};
}

key_result key_end(runstate& rs)
{
    highlight_line(rs, page_slots - 1);
    return {};
}
