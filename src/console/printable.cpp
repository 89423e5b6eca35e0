/*
 * The public functions share one loop, made_printable. They differ in whether line feed, carriage
 * return and bell are kept, and in whether the caller or the locale decides on UTF-8. In UTF-8
 * mode the loop copies whole the sequences valid_sequence accepts and replaces other high bytes
 * one at a time.
 */
#include "console/printable.h"

#include "console/cp437.h"
#include "console/locale.h"

namespace console {

namespace {

bool kept_control(unsigned char c) { return c == '\n' || c == '\r' || c == '\a'; }

bool is_control(unsigned char c, bool keep) { return (c < 0x20 && !(keep && kept_control(c))) || c == 0x7F; }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at text[i] that is not a C1 control, or 0.
std::size_t valid_sequence(std::string_view text, std::size_t i)
{
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, so they are refused below together with stray
    // continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        // For C2 9B the second byte is below 0xA0, so the pair is refused and each byte becomes a
        // glyph.
        if (lead == 0xC2) lo = 0xA0;  // U+0080-U+009F are C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the reads below
    // in bounds.
    if (text.size() - i < len) return 0;
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if (!continuation(at(i + k))) return 0;
    return len;
}

std::string made_printable(std::string_view text, bool utf8, bool keep)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!utf8) {
            out.push_back(is_control(c, keep) || (c >= 0x80 && c <= 0x9F) ? '?' : char(c));
            ++i;
        } else if (c < 0x80) {
            if (is_control(c, keep)) out += cp437_utf8(c);
            else out.push_back(char(c));
            ++i;
        } else if (std::size_t len = valid_sequence(text, i)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            // Skips one byte only, so good text after a bad byte survives: E2 41 gives the glyph
            // of E2, then 'A'.
            out += cp437_utf8(c);
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string printable(std::string_view text, bool utf8) { return made_printable(text, utf8, true); }

std::string printable_inline(std::string_view text, bool utf8) { return made_printable(text, utf8, false); }

namespace {

bool terminal_utf8()
{
    // The plain messages can come before the terminal is set up, which takes the locale.
    static const bool taken = [] {
        // Runs once, on the first call; the codeset itself is asked for every time.
        use_environment_locale();
        return true;
    }();
    (void)taken;
    return codeset_utf8();
}

}  // namespace

std::string printable(std::string_view text) { return printable(text, terminal_utf8()); }

std::string printable_inline(std::string_view text) { return printable_inline(text, terminal_utf8()); }

}  // namespace console
