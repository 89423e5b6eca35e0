// Text from files made safe for the user's terminal: control characters never reach it
// raw, so a board file cannot retitle or reprogram the terminal.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Keeps line feed, carriage return and bell (the program's own messages use them).
// utf8: other C0 controls and DEL show their code page 437 glyphs; valid UTF-8 stays as
// it is, except C1 controls (U+0080-U+009F), whose bytes show their code page 437
// glyphs like any byte that is not part of valid UTF-8.
// Not utf8: C0 controls, DEL and the bytes 0x80-0x9F (C1 controls on 8-bit terminals)
// become '?'; other bytes stay.
std::string printable(std::string_view text, bool utf8);
// The same for the terminal of the environment's locale.
std::string printable(std::string_view text);

// For a text from a file that stands inside a line, such as a name: line feed, carriage
// return and bell are made harmless like the other controls, so the text can neither
// start a line of its own nor overwrite the one it is in.
std::string printable_inline(std::string_view text, bool utf8);
std::string printable_inline(std::string_view text);

}  // namespace console
