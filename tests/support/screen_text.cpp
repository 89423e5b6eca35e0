/*
 * Reads the console's cells one by one through its getcell and formats a rectangle or a row as a
 * string that tests can compare. Bounds are inclusive and each row of a rectangle ends in a
 * newline, the last one too.
 */
#include "support/screen_text.h"

#include <cstdio>

#include "console/cp437.h"
#include "console/screen.h"

namespace testsupport {

std::string screen_text(int l, int t, int r, int b)
{
    std::string out;
    for (int y = t; y <= b; ++y) {
        for (int x = l; x <= r; ++x) out += console::cp437_utf8(char_at(x, y));
        out += '\n';
    }
    return out;
}

std::string row_bytes(int row, int l, int r)
{
    std::string out;
    for (int x = l; x <= r; ++x) out += char(char_at(x, row));
    return out;
}

std::string attr_map(int l, int t, int r, int b)
{
    std::string out;
    char hex[4];
    for (int y = t; y <= b; ++y) {
        for (int x = l; x <= r; ++x) {
            // Two digits and the terminator fit in hex because an attribute is one byte: 0x1F
            // gives "1F".
            std::snprintf(hex, sizeof hex, "%02X", attr_at(x, y));
            if (x > l) out += ' ';
            out += hex;
        }
        out += '\n';
    }
    return out;
}

std::uint8_t attr_at(int x, int y) { return console::cell_attr(console::getcell(x, y)); }
std::uint8_t char_at(int x, int y) { return console::cell_char(console::getcell(x, y)); }

}  // namespace testsupport
