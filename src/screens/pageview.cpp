#include "screens/pageview.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "packet/pages.h"
#include "screens/mainscreen.h"
#include "screens/pagenote.h"

namespace {

// A jump can make the number several digits shorter: the cells after it are blanked so
// no digit of the longer one stays. The cursor rests after the number.
void draw_page_number(const runstate& rs)
{
    constexpr int width = 12;  // the widest number and its blank
    char text[width + 1];
    const int n = std::snprintf(text, sizeof text, "%-2d ", rs.view.page_number + 1);
    if (n >= 0 && n < width) console::putcells(3 + n, 3, std::string(std::size_t(width - n), ' '), 0x70);
    console::textattr(0x70);
    console::gotoxy(3, 3);
    console::cprintf("%s", text);
}

}  // namespace

void draw_page(runstate& rs)
{
    listbox& list = rs.view.list;
    list.clear();
    for (int k = 0; k < page_slots; ++k) {
        const auto slot = std::size_t(k);
        const page_line& line = rs.view.shown.lines[slot];
        list.str[slot] = line.text;
        list.selected[slot] = holds_packet(rs.view.shown, k) && rs.file.selected.contains(packet_start(rs, k));
        list.gone[slot] = line.kind == line_kind::end_of_file ||
                          (line.kind == line_kind::packet && is_deleted(line.header, rs.file.board));
    }
    list.draw(rs.view.highlighted);
}

void draw_view(runstate& rs)
{
    drawscreen(rs.run.network_name, rs.file.read_only);
    draw_page_note(page_note(rs));
    draw_page(rs);
    draw_page_number(rs);
}

void show_first_page(runstate& rs)
{
    read_first_page(rs);
    draw_view(rs);
}
