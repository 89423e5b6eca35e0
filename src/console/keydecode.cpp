#include "console/keydecode.h"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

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

constexpr int nav_key(nav n, int mods)
{
    const nav_scans& s = nav_table[n];
    int scan = (mods & mod_alt) && s.alt >= 0 ? s.alt : (mods & mod_ctrl) && s.ctrl >= 0 ? s.ctrl : s.plain;
    return ext_key(scan);
}

// F1..F12 plain, with Shift, Ctrl, Alt.
constexpr int function_key(int n, int mods)
{
    if (n < 1 || n > 12) return -1;
    bool low = n <= 10;
    int scan = 0;
    if (mods & mod_alt) scan = low ? 0x67 + n : 0x8B + (n - 11);
    else if (mods & mod_ctrl) scan = low ? 0x5D + n : 0x89 + (n - 11);
    else if (mods & mod_shift) scan = low ? 0x53 + n : 0x87 + (n - 11);
    else scan = low ? 0x3A + n : 0x85 + (n - 11);
    return ext_key(scan);
}

// The key a sequence names before its modifiers: one of the editing and cursor block, or
// an F-key.
struct named_key {
    bool fkey;
    int n;  // a nav, or the F-key's number
};
constexpr named_key block(nav n) { return {false, n}; }
constexpr named_key fn(int n) { return {true, n}; }

int with_mods(named_key k, int mods) { return k.fkey ? function_key(k.n, mods) : nav_key(nav(k.n), mods); }

// The modifier bits of an xterm modifier parameter ("1;5A": 5 is Ctrl).
int mods_of(int param) { return param >= 2 ? param - 1 : 0; }

// The letter finals of CSI and SS3 sequences: the cursor block and F1-F4.
constexpr std::pair<char, named_key> letter_finals[] = {
    {'A', block(up)},   {'B', block(down)}, {'C', block(right)},  {'D', block(left)},
    {'H', block(home)}, {'F', block(end)},  {'E', block(center)}, {'P', fn(1)},
    {'Q', fn(2)},       {'R', fn(3)},       {'S', fn(4)},
};

// The numbers of "CSI n ~" (VT220 and rxvt editing keys, F-keys).
constexpr std::pair<int, named_key> tilde_numbers[] = {
    {1, block(home)}, {2, block(ins)},  {3, block(del)}, {4, block(end)}, {5, block(pgup)},
    {6, block(pgdn)}, {7, block(home)}, {8, block(end)}, {11, fn(1)},     {12, fn(2)},
    {13, fn(3)},      {14, fn(4)},      {15, fn(5)},     {17, fn(6)},     {18, fn(7)},
    {19, fn(8)},      {20, fn(9)},      {21, fn(10)},    {23, fn(11)},    {24, fn(12)},
};

// The finals that end a numbered key, with the modifiers each stands for; xterm's "~"
// takes them from the second parameter, rxvt spells them in the final.
constexpr int mods_from_param = -1;
constexpr std::pair<char, int> number_finals[] = {
    {'~', mods_from_param},
    {'^', mod_ctrl},
    {'$', mod_shift},
    {'@', mod_ctrl | mod_shift},
};

// CSI finals that are one key whatever the parameters.
constexpr std::pair<char, int> fixed_csi_finals[] = {
    {'Z', ext_key(0x0F)},           // Shift-Tab
    {'a', nav_key(up, mod_shift)},  // rxvt shifted arrows
    {'b', nav_key(down, mod_shift)},
    {'c', nav_key(right, mod_shift)},
    {'d', nav_key(left, mod_shift)},
};

// SS3 finals of the application keypad.
constexpr std::pair<char, int> keypad_finals[] = {
    {'M', key::enter}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='}, {'p', '0'},
    {'q', '1'},        {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// Bytes that are a key of their own at the start of input, and after ESC (Alt and it).
constexpr std::pair<int, int> ground_controls[] = {
    {0, ext_key(0x03)},  // Ctrl-@ / Ctrl-Space
    {3, key::ctrl_break},
    {127, key::backspace},
};
constexpr std::pair<int, int> escape_controls[] = {
    {127, ext_key(0x0E)}, {8, ext_key(0x0E)},   // Alt-Backspace
    {9, ext_key(0xA5)},                         // Alt-Tab
    {13, ext_key(0x1C)},  {10, ext_key(0x1C)},  // Alt-Enter
};

// The value of key in table, or none.
template <typename K, typename V, std::size_t N>
std::optional<V> look_up(const std::pair<K, V> (&table)[N], K key)
{
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

int letter_key(char f, int mods)
{
    const auto k = look_up(letter_finals, f);
    return k ? with_mods(*k, mods) : -1;
}

int tilde_key(int n, int mods)
{
    const auto k = look_up(tilde_numbers, n);
    return k ? with_mods(*k, mods) : -1;
}

// The numeric parameters of a CSI body ("1;5" -> {1, 5}); empty ones count as 1. A number
// too large for an int names no key, as private markers and intermediates do not.
std::vector<int> params_of(std::string_view body)
{
    std::vector<int> out;
    long long v = -1;
    for (char b : body) {
        if (b >= '0' && b <= '9') {
            v = (v < 0 ? 0 : v * 10) + (b - '0');
            if (v > std::numeric_limits<int>::max()) return {};
        } else if (b == ';') {
            out.push_back(v < 0 ? 1 : int(v));
            v = -1;
        } else {
            return {};  // private markers and intermediates: not a key of ours
        }
    }
    out.push_back(v < 0 ? 1 : int(v));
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
int sgr_mouse(std::string_view body, char final_byte)
{
    std::vector<int> p = params_of(body.substr(1));
    if (p.size() != 3 || (final_byte != 'M' && final_byte != 'm')) return -1;
    return mouse_report(p[0], p[1], p[2], final_byte == 'M');
}

int csi_key(std::string_view body, char final_byte)
{
    if (!body.empty() && body[0] == '<') return sgr_mouse(body, final_byte);
    std::vector<int> p = params_of(body);
    if (p.empty()) return -1;
    if (const auto mods = look_up(number_finals, final_byte))
        return tilde_key(p[0], *mods == mods_from_param ? p.size() > 1 ? mods_of(p[1]) : 0 : *mods);
    if (const auto k = look_up(fixed_csi_finals, final_byte)) return *k;
    return letter_key(final_byte, p.size() > 1 ? mods_of(p[1]) : 0);
}

// SS3 sequences: application cursor keys, F1-F4 and the application keypad.
int ss3_key(std::string_view body, char final_byte)
{
    std::vector<int> p = body.empty() ? std::vector<int>{1} : params_of(body);
    if (p.empty()) return -1;
    if (const auto k = look_up(keypad_finals, final_byte)) return *k;
    return letter_key(final_byte, mods_of(p.back()));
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
    case k::left:
    case k::sleft: return nav_key(nav::left, mods);
    case k::right:
    case k::sright: return nav_key(nav::right, mods);
    case k::home:
    case k::shome:
    case k::find:
    case k::a1: return nav_key(nav::home, mods);
    case k::end:
    case k::send:
    case k::select:
    case k::c1: return nav_key(nav::end, mods);
    case k::ppage:
    case k::sprevious:
    case k::a3: return nav_key(nav::pgup, mods);
    case k::npage:
    case k::snext:
    case k::c3: return nav_key(nav::pgdn, mods);
    case k::b2: return nav_key(nav::center, mods);
    case k::ic:
    case k::sic: return nav_key(nav::ins, mods);
    case k::dc:
    case k::sdc: return nav_key(nav::del, mods);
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
    if (st == state::escape) {
        st = state::ground;
        mods = mod_alt;  // ESC and then a key the library decoded: Alt and that key
    } else if (pending()) {
        expire();
    }
    auto bound = extra.find(code);
    int k = bound != extra.end() ? bound->second : code_key(code, mods);
    if (k >= 0) emit(k);
}

void key_decoder::feed_byte(int b)
{
    switch (st) {
    case state::ground: return ground(b);
    case state::escape: return escape(b);
    case state::csi:
    case state::ss3: return sequence(b);
    case state::linux_fkey: return linux_fkey(b);
    case state::x10_mouse: return x10_mouse(b);
    case state::utf8: return utf8_continuation(b);
    }
}

void key_decoder::ground(int b)
{
    if (b == 27) {
        st = state::escape;
    } else if (const auto k = look_up(ground_controls, b)) {
        emit(*k);
    } else if (b < 0x80) {
        emit(b);
    } else if (utf8 && b >= 0xC2 && b <= 0xF4) {
        st = state::utf8;
        utf8_lead = b;
        utf8_got = 0;
        utf8_need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        utf8_code = char32_t(b & (utf8_need == 1 ? 0x1F : utf8_need == 2 ? 0x0F : 0x07));
    } else if (const int k = alt_key(b & 0x7F); k >= 0) {
        emit(k);  // 8th-bit meta
    }
}

void key_decoder::escape(int b)
{
    if (b == '[' || b == 'O') {
        st = b == '[' ? state::csi : state::ss3;
        body.clear();
        return;
    }
    st = state::ground;
    if (b >= 0x20 && b < 0x7F) {
        if (const int k = alt_key(b); k >= 0) emit(k);
    } else if (const auto k = look_up(escape_controls, b)) {
        emit(*k);
    } else {
        emit(key::esc);
        ground(b);
    }
}

// The body of a CSI or SS3 sequence: parameter bytes up to a final byte.
void key_decoder::sequence(int b)
{
    const bool csi = st == state::csi;
    if (csi && body.empty() && b == '[') {  // Linux console F1-F5: ESC [ [ A..E
        st = state::linux_fkey;
        return;
    }
    if (csi && body.empty() && b == 'M') {  // X10 mouse: ESC [ M and three bytes
        st = state::x10_mouse;
        mouse_got = 0;
        return;
    }
    if (b >= 0x20 && b <= 0x3F && body.size() < max_body) {
        body.push_back(char(b));
        return;
    }
    st = state::ground;
    if (b >= 0x40 && b <= 0x7E) {
        const int k = csi ? csi_key(body, char(b)) : ss3_key(body, char(b));
        if (k >= 0) emit(k);
        return;
    }
    ground(b);  // not a sequence after all: drop what was gathered, take the byte afresh
}

void key_decoder::linux_fkey(int b)
{
    st = state::ground;
    if (b >= 'A' && b <= 'E') emit(function_key(b - 'A' + 1, 0));
}

// Each of the three bytes is 32 more than its value: button, column, row.
void key_decoder::x10_mouse(int b)
{
    mouse[mouse_got++] = b - 32;
    if (mouse_got < 3) return;
    st = state::ground;
    const int k = mouse_report(mouse[0], mouse[1], mouse[2], (mouse[0] & 3) != 3);
    if (k >= 0) emit(k);
}

void key_decoder::utf8_continuation(int b)
{
    if (b < 0x80 || b > 0xBF) {
        expire();  // cut short: settle it, then take this byte afresh
        return ground(b);
    }
    utf8_code = (utf8_code << 6) | char32_t(b & 0x3F);
    ++utf8_got;
    if (utf8_got < utf8_need) return;
    st = state::ground;
    int code = utf8_code >= 0x80 ? unicode_to_cp437(utf8_code) : -1;
    // Only printable codes: a typed glyph of a control code is not that control.
    if (code < 0x80 && (code < 0x20 || code >= 0x7F)) code = -1;
    // U+0080 plus a key is also what an eighth-bit Alt sends for that key.
    const int alt = utf8_code >= 0x80 && utf8_code <= 0xFF ? alt_key(int(utf8_code) - 0x80) : -1;
    if (alt >= 0) emit(alt_or_char(alt, code < 0 ? 0 : code));
    else if (code >= 0) emit(code);
}

void key_decoder::expire()
{
    const state was = st;
    st = state::ground;
    switch (was) {
    case state::escape: emit(key::esc); return;
    case state::csi:
    case state::ss3:
        // ESC [ or ESC O and nothing after it: Alt-[ or Alt-O.
        if (body.empty())
            if (const int k = alt_key(was == state::csi ? '[' : 'O'); k >= 0) emit(k);
        return;
    case state::utf8:
        // A lead byte with nothing after it: an 8th-bit meta key.
        if (utf8_got == 0)
            if (const int k = alt_key(utf8_lead & 0x7F); k >= 0) emit(k);
        return;
    case state::ground:
    case state::linux_fkey:
    case state::x10_mouse: return;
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
