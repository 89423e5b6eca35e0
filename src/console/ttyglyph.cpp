/*
 * Turns a code page 437 byte into something a terminal without UTF-8 can show, by two pure lookups
 * that share no state. The caller tries acs_letter first and, when it gives 0, falls back on
 * ascii_stand_in, which has an answer for all 256 codes.
 */
#include "console/ttyglyph.h"

#include <string_view>

namespace console {

namespace {

// 0x00-0x1F, then 0x80-0xFF; 0x20-0x7E stand for themselves.
constexpr std::string_view low = " oov***.#o#MFdd*><|!PS_|^v><L-^v";
// Each row holds 32 codes, so the rows start at 0x80, 0xA0, 0xC0 and 0xE0.
constexpr std::string_view high = "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
                                  "aiounNao?--//!<>###|++++++|+++++"
                                  "++++-++++++++-+++++++++++++#####"
                                  "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
// The lookups index without a range check, so a dropped or extra character must stop the build.
static_assert(low.size() == 32 && high.size() == 128);

}  // namespace

char acs_letter(std::uint8_t code)
{
    switch (code) {
    // Lines, single and double alike (the alternate set has single lines only).
    case 0xC4:
    case 0xCD: return 'q';
    case 0xB3:
    case 0xBA: return 'x';
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return 'l';
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7: return 'k';
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3: return 'm';
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD: return 'j';
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return 't';
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return 'u';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return 'v';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return 'w';
    case 0xC5:
    case 0xCE:
    case 0xD8:
    case 0xD7: return 'n';
    // Shades and blocks.
    case 0xB0:
    case 0xB1:
    case 0xB2: return 'a';
    // Half blocks become the full block too, so which half was filled is lost.
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return '0';
    // Symbols the alternate set has.
    case 0x04: return '`';
    case 0xF8: return 'f';
    case 0xF1: return 'g';
    case 0x07:
    case 0xF9:
    case 0xFA: return '~';
    case 0xF3: return 'y';
    case 0xF2: return 'z';
    case 0xE3: return '{';
    case 0x9C: return '}';
    case 0x1B:
    case 0x11: return ',';
    case 0x1A:
    case 0x10: return '+';
    case 0x19:
    case 0x1F: return '.';
    case 0x18:
    case 0x1E: return '-';
    // No letter is 0, so 0 can mean "no match".
    default: return 0;
    }
}

char ascii_stand_in(std::uint8_t code)
{
    if (code < 0x20) return low[code];
    if (code < 0x7F) return char(code);
    if (code == 0x7F) return '^';
    // For example, 0xC4 gives index 68, the fifth character of the third row, '-'.
    return high[code - 0x80];
}

}  // namespace console
