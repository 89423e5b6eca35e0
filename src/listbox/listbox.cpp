#include "listbox/listbox.h"

#include <string_view>

#include "console/attrs.h"
#include "console/screen.h"

namespace {
constexpr std::uint8_t selected_glyph = 0x10;  // a right-pointing triangle in code page 437
}

listbox::listbox(std::int8_t ex, std::int8_t ey, std::int8_t ex2, std::int8_t ey2) : x(ex), y(ey), x2(ex2), y2(ey2) {}

void listbox::draw(int highlighted) const
{
    console::scrollup(x, y, x2, y2, console::role::list_line);
    for (int i = 0; i <= y2 - y; ++i) drawitem(i, highlighted);
}

void listbox::drawitem(int which, int highlighted) const
{
    if (which < 0 || which > y2 - y || which >= int(str.size())) return;
    const std::string& text = str[std::size_t(which)];
    const bool is_selected = !text.empty() && selected[std::size_t(which)];
    if (x > 1) console::putcell(x - 1, y + which, is_selected ? selected_glyph : ' ', 0x70);
    if (text.empty()) return;
    std::uint8_t attr;
    if (which == highlighted)
        attr = is_selected ? console::role::list_selected_highlighted : console::role::list_highlighted;
    else if (is_selected) attr = console::role::list_selected;
    else if (gone[std::size_t(which)]) attr = console::role::list_gone;
    else attr = console::role::list_line;
    // A text wider than the window is cut at its right edge, so the frame stays whole.
    std::string_view line(text);
    std::size_t width = std::size_t(x2 - x + 1);
    if (line.size() > width) line = line.substr(0, width);
    console::putcells(x, y + which, line, attr);
}

void listbox::clear()
{
    for (std::string& s : str) s.clear();
    selected.fill(false);
    gone.fill(false);
}

// Gives -1 when slot 0 is empty, 24 when all 25 are filled.
int listbox::last() const
{
    for (int i = 0; i < int(str.size()); ++i)
        if (str[std::size_t(i)].empty()) return i - 1;
    return int(str.size()) - 1;
}
