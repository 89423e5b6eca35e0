/*
 * Turns mouse events into keys for browse_key to run. A click moves the highlight here and yields
 * no key; the wheel yields arrow keys, so scrolling past the page's edge turns pages as the
 * keyboard does.
 */
#include "kapsul/browsemouse.h"

#include "console/keys.h"
#include "kapsul/globals.h"

namespace {

constexpr int wheel_lines = 3;

// The list slot under a screen cell, or -1 when the cell is not on a filled line.
int slot_at(int x, int y)
{
    if (x < lbox->x || x > lbox->x2 || y < lbox->y || y > lbox->y2) return -1;
    int k = y - lbox->y;
    // With the list's top at row 5, row 7 is slot 2, or -1 if last() is 1.
    return k <= lbox->last() ? k : -1;
}

void select(int k)
{
    int old = lbox->position;
    lbox->position = std::int8_t(k);
    lbox->drawitem(old);
    lbox->drawitem(k);
}

}  // namespace

std::vector<int> mouse_keys(int event)
{
    using console::mouse_kind;
    switch (console::mouse_kind_of(event)) {
    case mouse_kind::click:
    case mouse_kind::double_click: {
        int k = slot_at(console::mouse_x(event), console::mouse_y(event));
        if (k < 0) return {};
        select(k);
        // The line is already selected, so Enter opens the one clicked.
        if (console::mouse_kind_of(event) == mouse_kind::double_click) return {console::key::enter};
        return {};
    }
    case mouse_kind::wheel_up: return std::vector<int>(wheel_lines, console::key::up);
    case mouse_kind::wheel_down: return std::vector<int>(wheel_lines, console::key::down);
    }
    return {};
}
