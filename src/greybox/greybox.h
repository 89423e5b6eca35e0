// A framed light grey window that saves the cells beneath it when created and puts
// them back when destroyed.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/screen.h"

class greybox {
public:
    greybox(std::int8_t x, std::int8_t y, std::int8_t x_2, std::int8_t y_2, std::int8_t sav);
    ~greybox();
    greybox(const greybox&) = delete;
    greybox& operator=(const greybox&) = delete;

    void draw();
    void write(std::int8_t xo, std::int8_t yo, std::uint16_t attrib, std::string_view text);

    std::int8_t x1;
    std::int8_t y1;
    std::int8_t x2;
    std::int8_t y2;
    std::vector<console::cell> behind;  // empty when nothing was saved
    std::uint8_t save;
};
