// A headless terminal that keeps a copy of the screen each time a key is read, so a
// test can see what a dialog showed while it waited.
#pragma once

#include <functional>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/screen.h"

namespace testsupport {

struct snapshot {
    std::vector<console::cell> cells;
    int curx;
    int cury;
    int first_row;  // the row cells begin with: 1, or above it in a window of more than 25 rows
    console::cell at(int x, int y) const { return cells[std::size_t((y - first_row) * console::screen_cols + x - 1)]; }
    std::uint8_t ch(int x, int y) const { return console::cell_char(at(x, y)); }
    std::uint8_t attr(int x, int y) const { return console::cell_attr(at(x, y)); }
    std::string row(int y, int l, int r) const
    {
        std::string out;
        for (int x = l; x <= r; ++x) out += char(ch(x, y));
        return out;
    }
};

class snapping_terminal : public console::headless_terminal {
public:
    int read_key() override
    {
        const auto& s = console::screen();
        shots.push_back({s.cells, s.curx, s.cury, console::first_row()});
        return headless_terminal::read_key();
    }
    // Timed reads are snapped too; each first calls on_wait, which a test uses to act
    // while the program waits (release a lock, change the file).
    int read_key_within(int ms) override
    {
        const auto& s = console::screen();
        shots.push_back({s.cells, s.curx, s.cury, console::first_row()});
        ++timed_reads;
        if (on_wait) on_wait();
        return headless_terminal::read_key_within(ms);
    }
    std::vector<snapshot> shots;
    int timed_reads = 0;
    std::function<void()> on_wait;
};

// Installs a snapping terminal, with the full screen up (as during the browse loop).
class snapping_scope {
public:
    snapping_scope()
    {
        console::set_terminal(&term);
        console::video_init();
        console::textattr(0x07);
        console::clrscr();
    }
    ~snapping_scope()
    {
        console::set_terminal(nullptr);
        console::reset_screen();
    }
    snapping_scope(const snapping_scope&) = delete;
    snapping_scope& operator=(const snapping_scope&) = delete;
    snapping_terminal term;
};

}  // namespace testsupport
