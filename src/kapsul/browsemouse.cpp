#include "kapsul/browsemouse.h"

#include "console/keys.h"
#include "kapsul/browse.h"

namespace {

constexpr int wheel_lines = 3;

// The list slot under a screen cell, or -1 when the cell is not on a filled line.
int slot_at(int x, int y)
{
    if (x < lbox->x || x > lbox->x2 || y < lbox->y || y > lbox->y2) return -1;
    int k = y - lbox->y;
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

void mouse_action(runstate& rs, int event)
{
    using console::mouse_kind;
    switch (console::mouse_kind_of(event)) {
    case mouse_kind::click:
    case mouse_kind::double_click: {
        int k = slot_at(console::mouse_x(event), console::mouse_y(event));
        if (k < 0) return;
        select(k);
        if (console::mouse_kind_of(event) == mouse_kind::double_click) browse_key(rs, console::key::enter);
        return;
    }
    case mouse_kind::wheel_up:
    case mouse_kind::wheel_down: {
        int key = console::mouse_kind_of(event) == mouse_kind::wheel_up ? console::key::up : console::key::down;
        for (int i = 0; i < wheel_lines; ++i) browse_key(rs, key);
        return;
    }
    }
}
