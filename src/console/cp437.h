// Code page 437 and Unicode: one 256-entry table (with the graphic glyphs of 0x01-0x1F
// and 0x7F) and its inverse for typed characters.
#pragma once

#include <cstdint>
#include <string>

namespace console {

char32_t cp437_to_unicode(std::uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none.
int unicode_to_cp437(char32_t ch);
// The UTF-8 bytes of a code page 437 character.
std::string cp437_utf8(std::uint8_t code);
// A whole text of code page 437 bytes as UTF-8.
std::string cp437_to_utf8(const std::string& text);

}  // namespace console
