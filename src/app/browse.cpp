#include "app/browse.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "ops/keys.h"
#include "run/startwalk.h"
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

// How long the walk over the headers goes on before it looks at the keyboard again: a
// key typed meanwhile waits at most this long (or one read from the disk).
constexpr std::chrono::milliseconds walk_step{4};

// The next key or mouse event. Until start-up's walk over the headers is over, it takes
// a step whenever nothing waits, the page on the screen first; the page row is drawn
// again when it ends, since the count of old marks goes there.
int next_event(runstate& rs)
{
    while (!rs.file.walk.over()) {
        const int k = console::getevent_within(0);
        if (k != console::key::none) return k;
        if (walk_headers_on(rs.file, walk_step)) draw_page_note(page_note(rs));
    }
    return console::getevent();
}

}  // namespace

void browse(runstate& rs)
{
    while (!rs.run.done) {
        show_page_number(rs);
        draw_page_note(page_note(rs));
        const int key = next_event(rs);
        rs.view.said.clear();
        browse_key(rs, key);
    }
}
