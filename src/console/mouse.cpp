/*
 * Pairs clicks by cell and elapsed time, keeping the last one in the caller's click_memory.
 */
#include "console/mouse.h"

#include "console/keys.h"

namespace console {

int resolve_click(click_memory& m, int key, std::int64_t now_ms)
{
    if (!is_mouse(key) || mouse_kind_of(key) != mouse_kind::click) return key;
    // A clock that stepped back makes no double click; a gap of exactly 400 ms does.
    bool second = m.key != 0 && mouse_x(m.key) == mouse_x(key) && mouse_y(m.key) == mouse_y(key) &&
                  now_ms - m.at_ms <= double_click_ms && now_ms >= m.at_ms;
    if (second) {
        m.key = 0;
        return mouse_event(mouse_kind::double_click, mouse_x(key), mouse_y(key));
    }
    m.key = key;
    m.at_ms = now_ms;
    return key;
}

}  // namespace console
