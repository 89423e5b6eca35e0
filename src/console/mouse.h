// Mouse reporting: the terminal modes that switch it on and off, and telling a double
// click from two clicks. Pure: the caller supplies the clock.
#pragma once

#include <cstdint>

namespace console {

// Button presses and the wheel (mode 1000) reported in the SGR form (mode 1006); no
// motion tracking, so the terminal's own Shift+drag selection stays the user's.
inline constexpr const char* mouse_on = "\x1b[?1000h\x1b[?1006h";
inline constexpr const char* mouse_off = "\x1b[?1006l\x1b[?1000l";

// Two clicks on the same cell within this time make a double click.
inline constexpr std::int64_t double_click_ms = 400;

struct click_memory {
    int key = 0;  // the last click event, 0 for none
    std::int64_t at_ms = 0;
};

// Turns a click that follows a click on the same cell soon enough into a double click;
// other keys and events pass unchanged. A third click starts afresh.
int resolve_click(click_memory& m, int key, std::int64_t now_ms);

}  // namespace console
