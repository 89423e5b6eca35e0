/*
 * Saves the screen cells under a window when built and writes them back when destroyed; draw and
 * write paint straight to the screen in between. Overlapping windows must go in reverse order of
 * creation, or stale cells return.
 */
#include "greybox/greybox.h"

#include <new>

greybox::greybox(std::int8_t x, std::int8_t y, std::int8_t x_2, std::int8_t y_2, std::int8_t sav)
    : x1(x), y1(y), x2(x_2), y2(y_2), save(std::uint8_t(sav))
{
    if (!sav || x2 < x1 || y2 < y1) return;
    try {
        // Both corners count: a window from 4,6 to 60,12 needs 57 * 7 = 399 cells.
        behind.resize(std::size_t(x2 - x1 + 1) * std::size_t(y2 - y1 + 1));
    } catch (const std::bad_alloc&) {
        behind.clear();  // nothing saved: the window draws as usual and restores nothing
        return;
    }
    console::gettext(x1, y1, x2, y2, behind.data());
}

greybox::~greybox()
{
    if (save && !behind.empty()) console::puttext(x1, y1, x2, y2, behind.data());
}

void greybox::draw()
{
    using console::putcell;
    console::scrollup(x1, y1, x2, y2, 0x78);
    for (int x = x1 + 1; x <= x2 - 1; ++x) {
        putcell(x, y1, 0xC4, 0x7F);
        putcell(x, y2, 0xC4, 0x78);
    }
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        putcell(x1, y, 0xB3, 0x7F);
        putcell(x2, y, 0xB3, 0x78);
    }
    putcell(x1, y1, 0xDA, 0x7F);
    putcell(x1, y2, 0xC0, 0x7F);
    putcell(x2, y1, 0xBF, 0x78);
    putcell(x2, y2, 0xD9, 0x78);
}

void greybox::write(std::int8_t xo, std::int8_t yo, std::uint16_t attrib, std::string_view text)
{
    // A bare attribute moves to the high byte, the only one used below: 0x1F becomes 0x1F00, and 0
    // falls back to 0x70.
    std::uint16_t a = attrib < 256 ? std::uint16_t(attrib * 256) : attrib;
    if (a == 0) a = 0x7000;
    // The text ends at its terminator, as a C string would.
    text = text.substr(0, text.find('\0'));
    console::putcells(x1 + xo, y1 + yo, text, std::uint8_t(a >> 8));
}
