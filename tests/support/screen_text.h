// Screens as text, for comparing in tests: a failing test prints the picture.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// The characters of a rectangle (1-based, inclusive), one line a row. Code page 437
// codes below 32 and above 126 show as their UTF-8 glyphs.
std::string screen_text(int l, int t, int r, int b);
// One row's characters as raw code page 437 bytes.
std::string row_bytes(int row, int l = 1, int r = 80);
// The attributes of a rectangle as hex digits pairs separated by blanks, one line a row.
std::string attr_map(int l, int t, int r, int b);
// The attribute of one cell and its character.
std::uint8_t attr_at(int x, int y);
std::uint8_t char_at(int x, int y);

}  // namespace testsupport
