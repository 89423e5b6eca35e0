#include "console/keydecode.h"

#include <cstdlib>

#include "console/cp437.h"
#include "console/keys.h"

namespace console {

namespace {

// Modifier bits as xterm numbers them (the parameter minus one).
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

// The keys of the editing and cursor block: PC scan codes plain, with Ctrl, with Alt.
struct nav_scans {
    int plain, ctrl, alt;
};
enum nav { home, up, pgup, left, center, right, end, down, pgdn, ins, del, nav_count };
constexpr nav_scans nav_table[nav_count] = {
    {0x47, 0x77, 0x97},  // home
    {0x48, 0x8D, 0x98},  // up
    {0x49, 0x84, 0x99},  // pgup
    {0x4B, 0x73, 0x9B},  // left
    {0x4C, 0x8F, -1},    // keypad 5
    {0x4D, 0x74, 0x9D},  // right
    {0x4F, 0x75, 0x9F},  // end
    {0x50, 0x91, 0xA0},  // down
    {0x51, 0x76, 0xA1},  // pgdn
    {0x52, 0x92, 0xA2},  // ins
    {0x53, 0x93, 0xA3},  // del
};

int nav_key(nav n, int mods)
{
    const nav_scans& s = nav_table[n];
    int scan = (mods & mod_alt) && s.alt >= 0 ? s.alt : (mods & mod_ctrl) && s.ctrl >= 0 ? s.ctrl : s.plain;
    return ext_key(scan);
}

// F1..F12 plain, with Shift, Ctrl, Alt.
int function_key(int n, int mods)
{
    if (n < 1 || n > 12) return -1;
    bool low = n <= 10;
    int scan;
    if (mods & mod_alt) scan = low ? 0x67 + n : 0x8B + (n - 11);
    else if (mods & mod_ctrl) scan = low ? 0x5D + n : 0x89 + (n - 11);
    else if (mods & mod_shift) scan = low ? 0x53 + n : 0x87 + (n - 11);
    else scan = low ? 0x3A + n : 0x85 + (n - 11);
    return ext_key(scan);
}

// The modifier bits of an xterm modifier parameter ("1;5A": 5 is Ctrl).
int mods_of(int param) { return param >= 2 ? param - 1 : 0; }

// A letter final of CSI and SS3 sequences: the cursor block and F1-F4.
int letter_key(char f, int mods)
{
    switch (f) {
    case 'A': return nav_key(up, mods);
    case 'B': return nav_key(down, mods);
    case 'C': return nav_key(right, mods);
    case 'D': return nav_key(left, mods);
    case 'H': return nav_key(home, mods);
    case 'F': return nav_key(end, mods);
    case 'E': return nav_key(center, mods);
    case 'P': return function_key(1, mods);
    case 'Q': return function_key(2, mods);
    case 'R': return function_key(3, mods);
    case 'S': return function_key(4, mods);
    default: return -1;
    }
}

// The number of a "CSI n ~" sequence (VT220 and rxvt editing keys, F-keys).
int tilde_key(int n, int mods)
{
    switch (n) {
    case 1: case 7: return nav_key(home, mods);
    case 2: return nav_key(ins, mods);
    case 3: return nav_key(del, mods);
    case 4: case 8: return nav_key(end, mods);
    case 5: return nav_key(pgup, mods);
    case 6: return nav_key(pgdn, mods);
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mods);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mods);
    case 23: case 24: return function_key(n - 12, mods);
    default: return -1;
    }
}

// The numeric parameters of a CSI body ("1;5" -> {1, 5}); empty ones count as 1.
std::vector<int> params_of(const std::vector<int>& body)
{
    std::vector<int> out;
    int v = -1;
    for (int b : body) {
        if (b >= '0' && b <= '9') v = (v < 0 ? 0 : v * 10) + (b - '0');
        else if (b == ';') {
            out.push_back(v < 0 ? 1 : v);
            v = -1;
        } else {
            return {};  // private markers and intermediates: not a key of ours
        }
    }
    out.push_back(v < 0 ? 1 : v);
    return out;
}

// A mouse report: button code b (xterm's numbering), column x, row y. Presses of the
// left button and the wheel are events; releases, motion and the other buttons are
// swallowed (-1), never keys.
int mouse_report(int b, int x, int y, bool press)
{
    if (!press || (b & 32) != 0) return -1;
    if (x < 1 || y < 1 || x > 255 || y > 255) return -1;
    switch (b & ~(4 | 8 | 16)) {  // Shift, Meta and Ctrl do not change what it is
    case 0: return mouse_event(mouse_kind::click, x, y);
    case 64: return mouse_event(mouse_kind::wheel_up, x, y);
    case 65: return mouse_event(mouse_kind::wheel_down, x, y);
    default: return -1;
    }
}

// SGR reports: CSI < b ; x ; y M (press) or m (release).
int sgr_mouse(const std::vector<int>& body, int final_byte)
{
    std::vector<int> p = params_of(std::vector<int>(body.begin() + 1, body.end()));
    if (p.size() != 3 || (final_byte != 'M' && final_byte != 'm')) return -1;
    return mouse_report(p[0], p[1], p[2], final_byte == 'M');
}

int csi_key(const std::vector<int>& body, int final_byte)
{
    if (!body.empty() && body[0] == '<') return sgr_mouse(body, final_byte);
    std::vector<int> p = params_of(body);
    if (p.empty()) return -1;
    int mods = p.size() > 1 ? mods_of(p[1]) : 0;
    switch (final_byte) {
    case '~': return tilde_key(p[0], mods);
    case '^': return tilde_key(p[0], mod_ctrl);  // rxvt: Ctrl
    case '$': return tilde_key(p[0], mod_shift);  // rxvt: Shift
    case '@': return tilde_key(p[0], mod_ctrl | mod_shift);
    case 'Z': return ext_key(0x0F);  // Shift-Tab
    case 'a': return nav_key(up, mod_shift);  // rxvt shifted arrows
    case 'b': return nav_key(down, mod_shift);
    case 'c': return nav_key(right, mod_shift);
    case 'd': return nav_key(left, mod_shift);
    default: return letter_key(char(final_byte), mods);
    }
}

// SS3 sequences: application cursor keys, F1-F4 and the application keypad.
int ss3_key(const std::vector<int>& body, int final_byte)
{
    std::vector<int> p = body.empty() ? std::vector<int>{1} : params_of(body);
    if (p.empty()) return -1;
    int mods = mods_of(p.back());
    switch (final_byte) {
    case 'M': return key::enter;
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: break;
    }
    if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
    return letter_key(char(final_byte), mods);
}

// Alt and a key the terminal library decoded itself.
int code_key(int code, int mods)
{
    namespace k = nckey;
    if (code > k::f0 && code <= k::f0 + 60) {
        int n = code - k::f0;
        // Terminfo numbers the shifted F-keys on: F13-F24 Shift, F25-F36 Ctrl,
        // F37-F48 Ctrl-Shift, F49-F60 Alt.
        int group = (n - 1) / 12;
        int base = (n - 1) % 12 + 1;
        int gmods = group == 0 ? 0 : group == 1 ? mod_shift : group == 2 || group == 3 ? mod_ctrl : mod_alt;
        return function_key(base, mods | gmods);
    }
    switch (code) {
    case k::down: return nav_key(nav::down, mods);
    case k::up: return nav_key(nav::up, mods);
    case k::left: case k::sleft: return nav_key(nav::left, mods);
    case k::right: case k::sright: return nav_key(nav::right, mods);
    case k::home: case k::shome: case k::find: case k::a1: return nav_key(nav::home, mods);
    case k::end: case k::send: case k::select: case k::c1: return nav_key(nav::end, mods);
    case k::ppage: case k::sprevious: case k::a3: return nav_key(nav::pgup, mods);
    case k::npage: case k::snext: case k::c3: return nav_key(nav::pgdn, mods);
    case k::b2: return nav_key(nav::center, mods);
    case k::ic: case k::sic: return nav_key(nav::ins, mods);
    case k::dc: case k::sdc: return nav_key(nav::del, mods);
    case k::backspace: return mods & mod_alt ? ext_key(0x0E) : key::backspace;
    case k::enter: return mods & mod_alt ? ext_key(0x1C) : key::enter;
    case k::btab: return ext_key(0x0F);
    default: return -1;
    }
}

}  // namespace

int alt_key(int ch)
{
    // PC scan codes of the main block, by row.
    static const char* const rows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const int starts[] = {0x10, 0x1E, 0x2B};
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch >= '1' && ch <= '9') return function_key(ch - '0', 0);  // Alt-1 .. Alt-9: F1 .. F9
    if (ch == '0') return function_key(10, 0);                     // Alt-0: F10
    if (ch == '-') return ext_key(0x82);
    if (ch == '=') return ext_key(0x83);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == ch) return ext_key(starts[r] + i);
    return -1;
}

key_decoder::key_decoder(bool utf8_input) : utf8(utf8_input) {}

int key_decoder::next_key()
{
    if (out.empty()) return -1;
    int k = out.front();
    out.pop_front();
    return k;
}

void key_decoder::feed(int token)
{
    if (token >= nckey::first) feed_code(token);
    else if (token >= 0 && token <= 255) feed_byte(token);
}

void key_decoder::feed_code(int code)
{
    int mods = 0;
    if (pending_escape()) {
        partial.clear();
        mods = mod_alt;  // ESC and then a key the library decoded: Alt and that key
    } else if (pending()) {
        expire();
    }
    auto bound = extra.find(code);
    int k = bound != extra.end() ? bound->second : code_key(code, mods);
    if (k >= 0) emit(k);
}

void key_decoder::start_utf8(int b)
{
    partial = {b};
    utf8_need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
}

void key_decoder::feed_byte(int b)
{
    if (!partial.empty() && partial[0] != 27) {
        // Inside a UTF-8 character.
        if (b >= 0x80 && b <= 0xBF) {
            partial.push_back(b);
            if (--utf8_need > 0) return;
            char32_t c = char32_t(partial[0] & (partial.size() == 2 ? 0x1F : partial.size() == 3 ? 0x0F : 0x07));
            for (std::size_t i = 1; i < partial.size(); ++i) c = (c << 6) | char32_t(partial[i] & 0x3F);
            partial.clear();
            int code = c >= 0x80 ? unicode_to_cp437(c) : -1;
            // Only printable codes: a typed glyph of a control code is not that control.
            if (code >= 0x80 || (code >= 0x20 && code < 0x7F)) emit(code);
            return;
        }
        expire();  // cut short: settle it, then take this byte afresh
    }
    if (partial.empty()) {
        if (b == 27) {
            partial = {27};
        } else if (b == 0) {
            emit(ext_key(0x03));  // Ctrl-@ / Ctrl-Space
        } else if (b == 3) {
            emit(key::ctrl_break);
        } else if (b == 127) {
            emit(key::backspace);
        } else if (b < 0x80) {
            emit(b);
        } else if (utf8 && b >= 0xC2 && b <= 0xF4) {
            start_utf8(b);
        } else {
            int k = alt_key(b & 0x7F);  // 8th-bit meta
            if (k >= 0) emit(k);
        }
        return;
    }

    // Inside an escape sequence.
    if (partial.size() == 1) {
        if (b == '[' || b == 'O') {
            partial.push_back(b);
            return;
        }
        partial.clear();
        if (b >= 0x20 && b < 0x7F) {
            int k = alt_key(b);
            if (k >= 0) emit(k);
        } else if (b == 127 || b == 8) {
            emit(ext_key(0x0E));  // Alt-Backspace
        } else if (b == 9) {
            emit(ext_key(0xA5));  // Alt-Tab
        } else if (b == 13 || b == 10) {
            emit(ext_key(0x1C));  // Alt-Enter
        } else {
            emit(key::esc);
            feed_byte(b);
        }
        return;
    }
    bool csi = partial[1] == '[';
    if (csi && partial.size() == 2 && b == '[') {  // Linux console F1-F5: ESC [ [ A..E
        partial.push_back(b);
        return;
    }
    if (csi && partial.size() == 3 && partial[2] == '[') {
        partial.clear();
        if (b >= 'A' && b <= 'E') emit(function_key(b - 'A' + 1, 0));
        return;
    }
    // The X10 mouse report: ESC [ M and three bytes, each 32 more than its value.
    if (csi && partial.size() == 2 && b == 'M') {
        partial.push_back(b);
        return;
    }
    if (csi && partial.size() >= 3 && partial[2] == 'M') {
        partial.push_back(b);
        if (partial.size() < 6) return;
        int button = partial[3] - 32;
        int k = mouse_report(button, partial[4] - 32, partial[5] - 32, (button & 3) != 3);
        partial.clear();
        if (k >= 0) emit(k);
        return;
    }
    if (b >= 0x20 && b <= 0x3F && partial.size() < 24) {
        partial.push_back(b);
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        std::vector<int> body(partial.begin() + 2, partial.end());
        partial.clear();
        int k = csi ? csi_key(body, b) : ss3_key(body, b);
        if (k >= 0) emit(k);
        return;
    }
    // Not a sequence after all: drop what was gathered, take the byte afresh.
    partial.clear();
    feed_byte(b);
}

void key_decoder::expire()
{
    if (partial.empty()) return;
    std::vector<int> was;
    was.swap(partial);
    if (was[0] == 27) {
        if (was.size() == 1) emit(key::esc);
        else if (was.size() == 2 && alt_key(was[1]) >= 0) emit(alt_key(was[1]));  // Alt-[ or Alt-O
        return;
    }
    // A UTF-8 lead byte with nothing after it: an 8th-bit meta key.
    if (was.size() == 1) {
        int k = alt_key(was[0] & 0x7F);
        if (k >= 0) emit(k);
    }
}

std::vector<std::pair<std::string, int>> key_decoder::known_sequences()
{
    std::vector<std::string> candidates;
    const std::string finals = "ABCDHFEPQRS";
    for (int m = 2; m <= 8; ++m) {
        for (char f : finals) candidates.push_back("[1;" + std::to_string(m) + f);
        for (int n : {1, 2, 3, 4, 5, 6, 15, 17, 18, 19, 20, 21, 23, 24})
            candidates.push_back("[" + std::to_string(n) + ";" + std::to_string(m) + "~");
    }
    for (int n : {1, 4, 7, 8}) candidates.push_back("[" + std::to_string(n) + "~");
    for (char f : std::string("HFE")) candidates.push_back(std::string("[") + f);
    for (char f : std::string("HFE")) candidates.push_back(std::string("O") + f);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& c : candidates) {
        std::vector<int> keys = decode_bytes("\x1b" + c);
        if (keys.size() == 1) out.emplace_back(c, keys[0]);
    }
    return out;
}

std::vector<int> decode_keys(const std::vector<int>& tokens, bool utf8)
{
    key_decoder d(utf8);
    std::vector<int> out;
    auto drain = [&] {
        while (d.has_key()) out.push_back(d.next_key());
    };
    for (int t : tokens) {
        d.feed(t);
        drain();
    }
    d.expire();
    drain();
    return out;
}

std::vector<int> decode_bytes(const std::string& bytes, bool utf8)
{
    std::vector<int> tokens;
    for (unsigned char c : bytes) tokens.push_back(c);
    return decode_keys(tokens, utf8);
}

}  // namespace console
