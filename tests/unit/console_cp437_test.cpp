// Code page 437 <-> Unicode, and the stand-ins of terminals without UTF-8.
#include <gtest/gtest.h>

#include <set>

#include "console/cp437.h"
#include "console/ttyglyph.h"

namespace {

using namespace console;

// The round trip starts at code 1 because code 0 shows as a blank, which belongs to 0x20: going
// back from it gives 0x20, not 0.
TEST(console_cp437, all_256_both_ways)
{
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) {
        char32_t u = cp437_to_unicode(std::uint8_t(c));
        // insert gives false in second when the glyph was already there, which would leave one of
        // the two codes with no way back.
        EXPECT_TRUE(seen.insert(u).second) << "two codes show as U+" << std::hex << std::uint32_t(u);
        EXPECT_EQ(unicode_to_cp437(u), c) << c;
        // 0x7F is kept out of the ASCII range, since it shows as a house and not as the control
        // character DEL.
        if (c >= 0x20 && c < 0x7F) EXPECT_EQ(u, char32_t(c));
        else EXPECT_GE(u, 0xA0u) << c;  // every other code has a graphic glyph
    }
    // Code 0 shows blank, and a typed blank is the blank.
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(unicode_to_cp437(U' '), 0x20);
    // -1 means the page has no such character. The newline gets it too: code 0x0A shows as a
    // glyph, and only that glyph maps back to it.
    EXPECT_EQ(unicode_to_cp437(U'€'), -1);
    EXPECT_EQ(unicode_to_cp437(U'\n'), -1);
}

TEST(console_cp437, known_glyphs_as_utf8)
{
    struct glyph {
        std::uint8_t code;
        const char* utf8;
    };
    const glyph glyphs[] = {
        {0x01, "☺"}, {0x0D, "♪"}, {0x10, "►"}, {0x1B, "←"}, {0x7F, "⌂"}, {0x82, "é"},      {0x9C, "£"},
        {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"},      {0xDB, "█"},
        {0xE1, "ß"}, {0xE3, "π"}, {0xF8, "°"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"}, {'A', "A"},
    };
    for (const auto& g : glyphs) EXPECT_EQ(cp437_utf8(g.code), g.utf8) << int(g.code);
    EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB ok"), "╔═╗ ok");
}

TEST(console_cp437, stand_ins_without_utf8)
{
    for (int c = 0; c < 256; ++c) {
        char a = ascii_stand_in(std::uint8_t(c));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
    }
    EXPECT_EQ(ascii_stand_in('x'), 'x');
    EXPECT_EQ(ascii_stand_in(0x82), 'e');
    EXPECT_EQ(ascii_stand_in(0x99), 'O');
    EXPECT_EQ(ascii_stand_in(0xC9), '+');
    EXPECT_EQ(ascii_stand_in(0xCD), '-');
    EXPECT_EQ(ascii_stand_in(0xBA), '|');
    // Single and double lines both take the terminal's line drawing.
    const std::pair<std::uint8_t, char> lines[] = {{0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'},
                                                   {0xDA, 'l'}, {0xC9, 'l'}, {0xBF, 'k'}, {0xBB, 'k'},
                                                   {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'},
                                                   {0xC5, 'n'}, {0xCE, 'n'}, {0xB1, 'a'}, {0xDB, '0'}};
    for (const auto& [code, letter] : lines) EXPECT_EQ(acs_letter(code), letter) << int(code);
    // 0 says there is no line drawing letter for the code: plain text and accented letters have
    // none.
    EXPECT_EQ(acs_letter('A'), 0);
    EXPECT_EQ(acs_letter(0x82), 0);
}

}  // namespace
