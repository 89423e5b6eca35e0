#include "app/glance.h"

#include "console/console.h"
#include "console/keys.h"
#include "greybox/dialogs.h"
#include "screens/glancescreen.h"

namespace {

namespace k = console::key;

glance_order next_order(glance_order o) { return glance_order((int(o) + 1) % glance_orders); }

// Moves the highlight by the key; false for a key that is no move.
bool move_key(glance_state& g, int key)
{
    const int at = g.highlighted, last = int(g.lines.size()) - 1;
    switch (key) {
    case k::up: glance_highlight(g, at - 1, glance_rows); return true;
    case k::down: glance_highlight(g, at + 1, glance_rows); return true;
    case k::pgup: glance_highlight(g, at - glance_rows, glance_rows); return true;
    case k::pgdn: glance_highlight(g, at + glance_rows, glance_rows); return true;
    case k::home: glance_highlight(g, 0, glance_rows); return true;
    case k::end: glance_highlight(g, last, glance_rows); return true;
    default: return false;
    }
}

// Enter: the file opened in the packet list; what it holds afterwards is read again.
// Gives what the file's run had to say over the glance.
key_result open_key(glance_state& g, const glance_open& open)
{
    if (g.lines.empty()) return {};
    const glance_line l = g.lines[std::size_t(g.highlighted)];
    const glance_row* r = g.file_of(l);
    if (!r) return {};
    const glance_row file = *r;  // the state's rows are read again below
    glance_opened o = open(g.networks[l.net], file);
    if (!o.go_on) {
        g.done = true;
        return {};
    }
    glance_read(g);
    glance_highlight(g, g.highlighted, glance_rows);
    return std::move(o.said);
}

key_result glance_key(glance_state& g, int key, const glance_open& open)
{
    if (move_key(g, key)) return {};
    switch (key) {
    case k::enter: return open_key(g, open);
    case k::alt_o: glance_sort(g, next_order(g.order)); break;
    case k::f5:
    case k::ctrl_r: glance_read(g); break;
    case 'q':
    case 'Q':
    case k::esc:
    case k::ctrl_break: g.done = true; return {};
    default: return {};
    }
    glance_highlight(g, g.highlighted, glance_rows);
    return {};
}

// The next key; key::none when the glance is to be drawn again first: what the board
// changed has been read (once the directories were quiet a while), or the window changed.
// A key never waits for the board: it answers at once, a read that is due comes after.
int next_key(glance_state& g)
{
    using clock = board_watch::clock;
    while (true) {
        if (g.watch.due(clock::now())) {
            glance_changed(g, g.watch.take());
            glance_highlight(g, g.highlighted, glance_rows);
            return k::none;
        }
        const int key = console::getevent_watching(g.watch.wait_ms(clock::now()), g.watch.fd());
        if (key == console::watched) g.watch.note(clock::now());
        else if (key == console::window_changed) return k::none;
        else if (key != k::none && !console::is_mouse(key)) return key;
    }
}

}  // namespace

void glance_main(glance_state& g, const glance_open& open)
{
    glance_start(g);
    glance_highlight(g, 0, glance_rows);
    // Each turn draws the glance from its state, then shows what the last key had to say.
    key_result said;
    while (!g.done) {
        draw_glance(g);
        for (const std::string& box : said.boxes) errorbox(box);
        said = {};
        if (const int key = next_key(g); key != k::none) said = glance_key(g, key, open);
    }
}
