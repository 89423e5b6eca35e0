// A list box: text lines in a rectangle of the screen, one a row, the one its owner
// highlights drawn as the selection. It draws only; it neither reads keys nor knows
// which line is highlighted until it is told.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class listbox {
public:
    listbox(std::int8_t ex, std::int8_t ey, std::int8_t ex2, std::int8_t ey2);

    void draw(int highlighted) const;
    void drawitem(int which, int highlighted) const;
    void clear();
    int last() const;

    std::int8_t x;
    std::int8_t y;
    std::int8_t x2;
    std::int8_t y2;
    // The slots, copies of their texts; an empty text is an empty slot. Filled slots form
    // a leading run.
    std::array<std::string, 25> str{};
    // Slots the operator selected: drawn in their own colour, with a triangle in the column
    // before the window so it shows without colour too.
    std::array<bool, 25> selected{};
    // Slots that show what is gone or ends (a packet marked deleted, the end of the file):
    // drawn in their own colour. The owner knows what a line is; the text does not say.
    std::array<bool, 25> gone{};
};
