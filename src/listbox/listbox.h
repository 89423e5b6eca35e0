// A list box: text lines in a rectangle of the screen, one a row, one highlighted as
// the selection. It draws only; it neither reads keys nor owns its texts.
#pragma once

#include <array>
#include <cstdint>

class listbox {
public:
    listbox(std::int8_t ex, std::int8_t ey, std::int8_t ex2, std::int8_t ey2);

    void draw();
    void drawitem(int which);
    void clear();
    int last() const;

    std::int8_t x;
    std::int8_t y;
    std::int8_t x2;
    std::int8_t y2;
    std::int8_t position = 0;
    // The slots; a null pointer is an empty slot. Filled slots form a leading run.
    std::array<const char*, 25> str{};
    // Slots the operator selected: drawn in their own colour, with a mark in the column
    // before the window so it shows without colour too.
    std::array<bool, 25> marked{};
};
