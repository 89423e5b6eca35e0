#include "app/browse.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "ops/keys.h"
#include "screens/browsemouse.h"
#include "screens/mainscreen.h"
#include "screens/pagenote.h"

namespace {

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

void browse_key(runstate& rs, int key)
{
    if (console::is_mouse(key)) {
        for (int k : mouse_keys(rs, key)) browse_key(rs, k);
        return;
    }
    // Keys without a meaning do nothing.
    const key_binding* b = find_binding(list_keys(), upper(key));
    if (b && needs_met(rs, b->needs)) b->action(rs);
}

namespace {

// A jump can make the number several digits shorter: the cells after it are blanked so
// no digit of the longer one stays. The cursor rests after the number.
void show_page_number(const runstate& rs)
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

void browse(runstate& rs)
{
    while (!rs.run.done) {
        show_page_number(rs);
        draw_page_note(page_note(rs));
        const int key = console::getevent();
        rs.view.said.clear();
        browse_key(rs, key);
    }
}
