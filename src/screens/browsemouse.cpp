/*
 * Turns mouse events in the packet list into a new highlight, keys for the caller, or both. A
 * double click sets the highlight before it returns Enter, so the key acts on the line under the
 * mouse.
 */
#include "screens/browsemouse.h"

#include "console/keys.h"

namespace {

constexpr int wheel_lines = 3;

// The list slot under a screen cell, or -1 when the cell is not on a filled line.
int slot_at(const listbox& list, int x, int y)
{
    if (x < list.x || x > list.x2 || y < list.y || y > list.y2) return -1;
    // With the list's top at row 4, row 6 is slot 2.
    int k = y - list.y;
    return k <= list.last() ? k : -1;
}

}  // namespace

std::vector<int> mouse_keys(runstate& rs, int event)
{
    using console::mouse_kind;
    switch (console::mouse_kind_of(event)) {
    case mouse_kind::click:
    case mouse_kind::double_click: {
        int k = slot_at(rs.view.list, console::mouse_x(event), console::mouse_y(event));
        if (k < 0) return {};
        rs.view.highlighted = k;
        if (console::mouse_kind_of(event) == mouse_kind::double_click) return {console::key::enter};
        return {};
    }
    case mouse_kind::wheel_up: return std::vector<int>(wheel_lines, console::key::up);
    case mouse_kind::wheel_down: return std::vector<int>(wheel_lines, console::key::down);
    }
    return {};
}
