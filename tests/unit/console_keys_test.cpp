// The key decoder: what the terminal delivered -> PC key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/keydecode.h"
#include "console/keys.h"

namespace {

using console::ext_key;
namespace key = console::key;

// One row of the byte table. The name and the input in hex are printed on a failure, since most
// inputs hold control or high bytes that would not show.
struct byte_case {
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL byte: Ctrl-Space is
    // exactly that one byte.
    std::string in;
    // The complete output in order. An empty list means the input must give no key at all.
    std::vector<int> want;
};

// Writes each byte as two hex digits and a blank, so "\x1b[A" reads "1b 5b 41 ".
std::string hex(const std::string& s)
{
    std::string out;
    // Two digits, the blank and the terminating NUL fill these four bytes exactly.
    char b[4];
    // The unsigned type matters where plain char is signed: 0xC3 would otherwise reach "%02x" as a
    // negative int, print as ffffffc3 and be cut to "fff" by the buffer size.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

// Each input is decoded as a whole, so its end also settles what is still waiting: a lone ESC
// becomes Esc, ESC [ becomes Alt-[, and the half sequence ESC [1;5 gives nothing.
TEST(console_keys, byte_strings_decode_to_pc_codes)
{
    // Some literals are split in two because a hex escape takes every hex digit after it: "\x1be"
    // would be one escape, not ESC and e. For the double meanings, U+00E9 is 0x80 + 0x69 ('i'), so
    // it carries Alt-I together with 0x82, its code page 437 letter. A body of 22 semicolons is
    // still a sequence, while with 23 a semicolon and the final A come out as typed keys.
    const std::vector<byte_case> cases = {
        {"enter", "\r", {key::enter}},
        {"tab", "\t", {key::tab}},
        {"backspace ^H", "\x08", {key::backspace}},
        {"backspace DEL", "\x7f", {key::backspace}},
        {"ctrl-a", "\x01", {1}},
        {"ctrl-y", "\x19", {25}},
        {"ctrl-c is ctrl-break", "\x03", {key::ctrl_break}},
        {"lone esc", "\x1b", {key::esc}},
        {"printable", "aZ ~", {'a', 'Z', ' ', '~'}},
        // U+0080 plus a key is also an eighth-bit Alt: both travel, the reader picks.
        {"utf-8 e acute, also alt-i", "\xc3\xa9", {console::alt_or_char(key::alt_i, 0x82)}},
        {"xterm's alt-f (U+00E6)", "\xc3\xa6", {console::alt_or_char(key::alt_f, 0x91)}},
        {"xterm's alt-s, alt-e, alt-m, alt-r",
         "\xc3\xb3\xc3\xa5\xc3\xad\xc3\xb2",
         {console::alt_or_char(key::alt_s, 0xA2), console::alt_or_char(key::alt_e, 0x86),
          console::alt_or_char(key::alt_m, 0xA1), console::alt_or_char(key::alt_r, 0x95)}},
        {"xterm's alt-1 and alt-0 (U+00B1, U+00B0)",
         "\xc2\xb1\xc2\xb0",
         {console::alt_or_char(key::f1, 0xF1), console::alt_or_char(key::f10, 0xF8)}},
        {"xterm's alt-x: no code page 437 letter", "\xc3\xb8", {console::alt_or_char(key::alt_x, 0)}},
        {"xterm's alt-shift-s is alt-s", "\xc3\x93", {console::alt_or_char(key::alt_s, 0)}},
        {"a letter past U+00FF is only a letter", "\xce\xb1", {0xE0}},
        {"no-break space has no alt key: a letter", "\xc2\xa0", {0xFF}},
        {"utf-8 box corner", "\xe2\x95\x94", {0xC9}},
        {"utf-8 without a cp437 code",
         "\xe2\x82\xac"
         "x",
         {'x'}},
        {"utf-8 glyph of a control code is not that control", "\xe2\x98\xba", {}},
        {"alt-e as esc prefix",
         "\x1b"
         "e",
         {key::alt_e}},
        {"alt-x upper case",
         "\x1b"
         "X",
         {key::alt_x}},
        {"alt-1 is f1",
         "\x1b"
         "1",
         {key::f1}},
        {"alt-0 is f10",
         "\x1b"
         "0",
         {key::f10}},
        {"alt-e as 8th-bit meta", "\xe5", {key::alt_e}},
        {"alt-x as 8th-bit meta", "\xf8", {key::alt_x}},
        {"f1 ss3", "\x1bOP", {key::f1}},
        {"f1 vt220", "\x1b[11~", {key::f1}},
        {"f1 linux console", "\x1b[[A", {key::f1}},
        {"f5", "\x1b[15~", {key::f5}},
        {"f10", "\x1b[21~", {key::f10}},
        {"arrows csi", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::up, key::down, key::right, key::left}},
        {"arrows ss3", "\x1bOA\x1bOB\x1bOC\x1bOD", {key::up, key::down, key::right, key::left}},
        {"home end vt220 (tmux, TERM=xterm)", "\x1b[1~\x1b[4~", {key::home, key::end}},
        {"home end csi", "\x1b[H\x1b[F", {key::home, key::end}},
        {"home end ss3", "\x1bOH\x1bOF", {key::home, key::end}},
        {"home end rxvt", "\x1b[7~\x1b[8~", {key::home, key::end}},
        {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::ins, key::del, key::pgup, key::pgdn}},
        {"shifted arrow is the arrow", "\x1b[1;2A", {key::up}},
        {"ctrl-left", "\x1b[1;5D", {ext_key(0x73)}},
        {"ctrl-pgdn", "\x1b[6;5~", {ext_key(0x76)}},
        {"alt-up", "\x1b[1;3A", {ext_key(0x98)}},
        {"shift-f1", "\x1b[1;2P", {ext_key(0x54)}},
        {"shift-tab", "\x1b[Z", {ext_key(0x0F)}},
        {"keypad enter", "\x1bOM", {key::enter}},
        {"keypad digit", "\x1bOp\x1bOy", {'0', '9'}},
        {"unknown sequence is dropped", "\x1b[99~q", {'q'}},
        {"esc esc", "\x1b\x1b", {key::esc, key::esc}},
        {"alt-backspace", "\x1b\x7f", {ext_key(0x0E)}},
        {"sequence cut by a control byte", "\x1b[1\x01", {1}},
        {"esc then ctrl-a", "\x1b\x01", {key::esc, 1}},
        {"alt-[ on its own", "\x1b[", {ext_key(0x1A)}},
        {"utf-8 lead cut short is meta (0xC3 = Alt-C)",
         "\xc3"
         "a",
         {ext_key(0x2E), 'a'}},
        {"stray continuation byte",
         "\xa9"
         "b",
         {'b'}},
        {"keys in a row",
         "a\x1b[Ab\x1b"
         "e\r",
         {'a', key::up, 'b', key::alt_e, key::enter}},
        {"ctrl-space", std::string(1, '\0'), {ext_key(0x03)}},
        {"alt-tab alt-enter", "\x1b\t\x1b\r\x1b\n", {ext_key(0xA5), ext_key(0x1C), ext_key(0x1C)}},
        {"alt-o on its own", "\x1bO", {ext_key(0x18)}},
        {"sequence cut by the end of input", "\x1b[1;5", {}},
        {"keypad operators", "\x1bOj\x1bOo\x1bOX", {'*', '/', '='}},
        {"rxvt shifted arrow and ctrl-shift final", "\x1b[a\x1b[3@", {key::up, ext_key(0x93)}},
        {"linux console past F5 is dropped", "\x1b[[Fq", {'q'}},
        {"longest body kept", "\x1b[" + std::string(22, ';') + "A", {key::up}},
        {"a longer body is no sequence", "\x1b[" + std::string(23, ';') + "A", {';', 'A'}},
        {"a number too large for an int is no key", "\x1b[99999999999~q", {'q'}},
        {"utf-8 cut short after a continuation byte",
         "\xe2\x95"
         "a",
         {'a'}},
        {"utf-8 four bytes without a cp437 code",
         "\xf0\x9f\x98\x80"
         "x",
         {'x'}},
    };
    // The whole vectors are compared, so a surplus key fails a row just as a missing or wrong one
    // does.
    for (const auto& c : cases) EXPECT_EQ(console::decode_bytes(c.in), c.want) << c.name << ": " << hex(c.in);
}

// The same queued code reads differently depending on whether a text_entry object is alive at the
// moment of the read, not when the key was queued.
TEST(console_keys, alt_or_letter_reads_as_the_letter_only_where_text_is_typed)
{
    console::headless_scope scope;
    const int alt_f = console::alt_or_char(key::alt_f, 0x91);
    const int alt_x = console::alt_or_char(key::alt_x, 0);
    // Taken in order: the first by getkey outside typing, the second inside it, the third in the
    // nested scope, Alt-X inside typing again, and the last after typing has ended.
    scope.term.keys({alt_f, alt_f, alt_f, alt_x, alt_f});
    EXPECT_EQ(console::getkey(), key::alt_f);
    {
        // Works by its lifetime: reads give the letter from here to the closing brace.
        const console::text_entry typing;
        EXPECT_EQ(console::getkey(), 0x91);
        {
            const console::text_entry nested;
            EXPECT_EQ(console::getch(), 0x91);
        }
        // Without a letter of its own it stays the Alt key, which a field passes over.
        EXPECT_EQ(console::getch(), 0);
        // getch hands out an extended key in two reads, 0 and then the scan code, so both must be
        // taken before the next key can be looked at.
        EXPECT_EQ(console::getch(), console::scan_of(key::alt_x));
    }
    // Typing is over, so the code that gave 0x91 above is now the two-read Alt-F.
    EXPECT_EQ(console::getch(), 0);
    EXPECT_EQ(console::getch(), console::scan_of(key::alt_f));
    // The browse loop's timed read settles it too.
    scope.term.keys({alt_f});
    EXPECT_EQ(console::getevent_within(10), key::alt_f);
}

TEST(console_keys, only_getevent_hands_out_a_window_change)
{
    console::headless_scope scope;
    // The order matters: getkey has to pass over the first change to reach 'a', getkey_within the
    // second to reach 'b', and the third is left for getevent.
    scope.term.keys({console::window_changed, 'a', console::window_changed, 'b', console::window_changed});
    EXPECT_EQ(console::getkey(), 'a');
    EXPECT_EQ(console::getkey_within(10), 'b');
    EXPECT_EQ(console::getevent(), console::window_changed);
}

TEST(console_keys, without_utf8_high_bytes_are_meta)
{
    // With UTF-8 off each byte stands alone as 0x80 plus a key: 0xE5 is 0x65 ('e') and 0xC3 is
    // 0x43 ('C'). Neither waits for continuation bytes.
    EXPECT_EQ(console::decode_bytes("\xe5\xc3", false), (std::vector<int>{key::alt_e, ext_key(0x2E)}));
}

TEST(console_keys, library_key_codes)
{
    namespace nc = console::nckey;
    // Input is a list of ints because library codes lie beyond a byte's range and can be mixed
    // with plain bytes such as 27.
    struct code_case {
        std::vector<int> in;
        std::vector<int> want;
    };
    // Function keys run in groups of twelve: 13 is 12 + 1, Shift-F1, and 49 is 48 + 1, Alt-F1. A
    // library code cannot continue a UTF-8 letter, so 0xC3 before Down is settled as Alt-C and
    // Down still follows.
    const std::vector<code_case> cases = {
        {{nc::f0 + 1, nc::f0 + 10}, {key::f1, key::f10}},
        {{nc::f0 + 11, nc::f0 + 12}, {key::f11, key::f12}},
        {{nc::f0 + 13}, {ext_key(0x54)}},  // Shift-F1
        {{nc::f0 + 49}, {ext_key(0x68)}},  // Alt-F1
        {{nc::home, nc::up, nc::ppage, nc::left, nc::right, nc::end, nc::down, nc::npage, nc::ic, nc::dc},
         {key::home, key::up, key::pgup, key::left, key::right, key::end, key::down, key::pgdn, key::ins, key::del}},
        {{nc::find, nc::select}, {key::home, key::end}},
        {{nc::backspace, nc::enter}, {key::backspace, key::enter}},
        {{27, nc::up}, {ext_key(0x98)}},      // ESC then Up: Alt-Up
        {{27, nc::f0 + 1}, {ext_key(0x68)}},  // ESC then F1: Alt-F1
        {{0xC3, nc::down}, {ext_key(0x2E), key::down}},
        {{0777}, {}},  // unknown code: ignored
    };
    for (const auto& c : cases) EXPECT_EQ(console::decode_keys(c.in), c.want);
}

TEST(console_keys, waiting_for_the_rest_of_a_sequence)
{
    // One decoder serves all the steps below, so each step must take its key before the next one
    // starts.
    console::key_decoder d;
    // ESC may be the key itself or the start of a sequence, so it is held back and no key is ready
    // yet.
    d.feed(27);
    EXPECT_TRUE(d.pending());
    EXPECT_TRUE(d.pending_escape());
    EXPECT_FALSE(d.has_key());
    // Still waiting, but no longer on a bare ESC: pending_escape tells these two states apart.
    d.feed('[');
    EXPECT_TRUE(d.pending());
    EXPECT_FALSE(d.pending_escape());
    d.feed('A');
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(d.next_key(), key::up);
    // The first byte of a two-byte letter waits as well. With 0xB1 it makes U+03B1, which is 0xE0
    // in code page 437.
    d.feed(0xCE);
    EXPECT_TRUE(d.pending());
    d.feed(0xB1);
    EXPECT_EQ(d.next_key(), 0xE0);
    EXPECT_FALSE(d.has_key());
    d.feed(27);
    // Says that nothing more is coming, which turns the held ESC into the Esc key.
    d.expire();
    EXPECT_EQ(d.next_key(), key::esc);
    // An empty decoder answers -1 instead of waiting.
    EXPECT_EQ(d.next_key(), -1);
}

TEST(console_keys, bound_library_codes_and_the_known_sequences)
{
    console::key_decoder d;
    // Ties a library code to a PC key for this decoder, so feeding that code afterwards yields
    // Ctrl-Left.
    d.bind(0x230, ext_key(0x73));
    d.feed(0x230);
    EXPECT_EQ(d.next_key(), ext_key(0x73));

    auto known = console::key_decoder::known_sequences();
    // Looks a sequence up by its text, written without the leading ESC. The result is -1 when it
    // is not listed, which no expected key below equals.
    auto find = [&](const std::string& s) {
        for (const auto& [seq, k] : known)
            if (seq == s) return k;
        return -1;
    };
    EXPECT_EQ(find("[1;5D"), ext_key(0x73));
    EXPECT_EQ(find("[3;5~"), ext_key(0x93));
    EXPECT_EQ(find("[1~"), key::home);
    EXPECT_EQ(find("[4~"), key::end);
}

TEST(console_keys, alt_letters_follow_the_pc_keyboard_rows)
{
    // Runs in step with scans, index by index: ten letters from 0x10, nine from 0x1E and seven
    // from 0x2C. The letter a, at index 10, thus pairs with 0x1E.
    const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
    const int scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                         0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (std::size_t i = 0; i < letters.size(); ++i)
        EXPECT_EQ(console::alt_key(letters[i]), ext_key(scans[i])) << letters[i];
    // A character with no Alt key gives -1, not a key code.
    EXPECT_EQ(console::alt_key('!'), -1);
}

}  // namespace
