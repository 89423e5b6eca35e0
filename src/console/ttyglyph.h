// How a code page 437 character is drawn on a terminal without UTF-8: a line-drawing
// character of the terminal's alternate set where one fits, else a close ASCII one.
#pragma once

#include <cstdint>

namespace console {

// The letter of the terminal's alternate character set (terminfo acsc: 'q' is a
// horizontal line, 'l' an upper left corner ...) that stands for the character, or 0.
char acs_letter(std::uint8_t code);
// A printable ASCII character close to the character.
char ascii_stand_in(std::uint8_t code);

}  // namespace console
