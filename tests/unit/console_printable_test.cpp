// Texts from board files on their way to the terminal: every byte value alone in both
// kinds of locale, and the UTF-8 sequences that are kept or broken up.
#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "console/printable.h"

namespace {

bool kept_control(int b) { return b == '\n' || b == '\r' || b == '\a'; }

TEST(console_printable, every_byte_alone)
{
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, char(b));
        const std::string utf8 = console::printable(in, true);
        const std::string plain = console::printable(in, false);
        if (kept_control(b) || (b >= 0x20 && b < 0x7F)) {
            EXPECT_EQ(utf8, in) << b;
            EXPECT_EQ(plain, in) << b;
            continue;
        }
        // A lone byte from 0x80 is never valid UTF-8: it shows its code page 437 glyph,
        // like the controls (NUL's glyph is the blank).
        EXPECT_EQ(utf8, console::cp437_utf8(std::uint8_t(b))) << b;
        for (unsigned char c : utf8) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
        const bool control = b < 0x20 || (b >= 0x7F && b <= 0x9F);
        EXPECT_EQ(plain, control ? "?" : in) << b;
    }
}

TEST(console_printable, sequences_in_a_utf8_locale)
{
    struct row {
        const char* what;
        std::string in;
        std::string want;
    };
    const row rows[] = {
        {"terminal title", "Net\x1b]0;pwned\a!", "Net\u2190]0;pwned\a!"},
        {"CSI", "\x1b[2J", "\u2190[2J"},
        {"tab and DEL", "a\tb\x7f", "a\u25CBb\u2302"},
        {"kept controls", "one\r\ntwo\a", "one\r\ntwo\a"},
        {"two-byte letter", "caf\xC3\xA9.net", "caf\xC3\xA9.net"},
        {"three-byte", "\xE2\x94\x80", "\xE2\x94\x80"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"first non-control after C1", "\xC2\xA0", "\xC2\xA0"},
        {"C1 CSI encoded",
         "\xC2\x9B"
         "2J",
         "\u252C\u00A2"
         "2J"},
        {"C1 first", "\xC2\x80", "\u252C\u00C7"},
        {"overlong slash", "\xC0\xAF", "\u2514\u00BB"},
        {"overlong three-byte", "\xE0\x80\xAF", "\u03B1\u00C7\u00BB"},
        {"surrogate", "\xED\xA0\x80", "\u03C6\u00E1\u00C7"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\u2320\u00C9\u00C7\u00C7"},
        {"cut short at the end", "ab\xC3", "ab\u251C"},
        {"lead without continuation", "\xC3(", "\u251C("},
        {"code page 437 name", "\x82t\x82", "\u00E9t\u00E9"},
    };
    for (const row& r : rows) EXPECT_EQ(console::printable(r.in, true), r.want) << r.what;
}

TEST(console_printable, sequences_in_another_locale)
{
    EXPECT_EQ(console::printable("Net\x1b]0;pwned\a!", false), "Net?]0;pwned\a!");
    // The encoded C1 control loses its second byte, so no terminal reads it as one.
    EXPECT_EQ(console::printable("\xC2\x9B"
                                 "2J",
                                 false),
              "\xC2?2J");
    EXPECT_EQ(console::printable("caf\xE9 \xC3\xA9", false), "caf\xE9 \xC3\xA9");
}

// Inside a line the kept controls go too, and nothing else changes.
TEST(console_printable, inline_texts_keep_no_control)
{
    EXPECT_EQ(console::printable_inline("a\r\nb\a\x1b[2J\xC3\xA9", true), "a\u266A\u25D9b\u2022\u2190[2J\xC3\xA9");
    EXPECT_EQ(console::printable_inline("a\r\nb\a\x1b[2J\xE9", false), "a??b??[2J\xE9");
    for (int b = 0x20; b < 0x7F; ++b)
        EXPECT_EQ(console::printable_inline(std::string(1, char(b)), true), std::string(1, char(b)));
}

}  // namespace
