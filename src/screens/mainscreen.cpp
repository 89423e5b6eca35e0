#include "screens/mainscreen.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "packet/listline.h"

namespace {

constexpr std::uint8_t frame_attr = 0x70;
constexpr std::uint8_t help_attr = 0x78;
constexpr std::uint8_t notice_attr = 0x74;
// Columns 3 to 77 of row 24, inside the frame.
constexpr std::string_view help_line = "Enter: read, DELete, alt-E Edit, alt-X eXtract, F1 help, F10 shell, Q quit ";

// The frame's bottom edge is row 25; in a window of 24 rows it is row 24, and the key help
// line lies in it.
void draw_frame()
{
    using console::putcell;
    const int bottom = console::rows_shown();
    putcell(1, 1, 0xC9, frame_attr);
    putcell(80, 1, 0xBB, frame_attr);
    putcell(1, bottom, 0xC8, frame_attr);
    putcell(80, bottom, 0xBC, frame_attr);
    for (int x = 2; x <= 79; ++x) {
        putcell(x, 1, 0xCD, frame_attr);
        putcell(x, bottom, 0xCD, frame_attr);
    }
    for (int y = 2; y < bottom; ++y) {
        putcell(1, y, 0xBA, frame_attr);
        putcell(80, y, 0xBA, frame_attr);
    }
}

std::string title_line()
{
    const std::string version = getversion();
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, " %10s     Network Packet Editor", version.c_str());
    return std::string(buf, std::size_t(n));
}

// The name ends at column 78. A name longer than its 15 columns keeps its first
// characters and is cut at column 78, so the frame is never overwritten.
void draw_network_name(std::string name)
{
    if (name.size() < 15) name.insert(0, 15 - name.size(), ' ');
    if (name.size() > 15) name.resize(15);
    console::putcells(64, 3, name, frame_attr);
}

}  // namespace

void draw_page_note(const std::string& text)
{
    // Columns 15 to 63: after the page number's field, before the network's name.
    constexpr int left = 15;
    std::string cells = text.substr(0, page_note_width);
    cells.resize(page_note_width, ' ');
    console::putcells(left, 3, cells, frame_attr);
}

void draw_help_line(const std::string& text)
{
    // On the frame's edge a blank at each end keeps the text off its lines.
    const bool on_edge = console::rows_shown() < console::screen_rows;
    std::string cells = (on_edge ? " " : "") + text;
    cells.resize(help_line.size() + (on_edge ? 1 : 0), ' ');  // over whatever was there before
    console::putcells(3, 24, cells, help_attr);
}

void drawscreen(const std::string& network_name, const std::string& notice)
{
    console::fit_window();
    // The rows a taller window has beyond the screen's 25 stay black, as the columns beside it.
    console::textattr(7);
    console::clrscr();
    console::textattr(frame_attr);
    console::scrollup(1, 1, console::screen_cols, console::screen_rows, frame_attr);
    draw_frame();
    console::putcells(2, 2, title_line(), frame_attr);
    draw_network_name(network_name);
    // The key help line, or in its place why the file is read-only.
    if (notice.empty()) draw_help_line(std::string(help_line));
    else console::putcells(3, 24, " " + notice.substr(0, 74) + " ", notice_attr);
}
