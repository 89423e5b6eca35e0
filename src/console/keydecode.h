// Turns what the terminal library delivered (its key codes, or the raw bytes it did not
// recognise) into PC keys: a character code, or ext_key(scan). Pure: no I/O, no clock;
// the caller says when the wait for the rest of a sequence ran out.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace console {

// ncurses key codes the decoder knows by name (the values of <curses.h>, kept here so
// the decoder and its tests need no curses header).
namespace nckey {
inline constexpr int down = 0402, up = 0403, left = 0404, right = 0405, home = 0406, backspace = 0407;
inline constexpr int f0 = 0410;  // F(n) is f0 + n
inline constexpr int dc = 0512, ic = 0513, npage = 0522, ppage = 0523, enter = 0527;
inline constexpr int a1 = 0534, a3 = 0535, b2 = 0536, c1 = 0537, c3 = 0540, btab = 0541;
inline constexpr int end = 0550, find = 0552, select = 0601;
inline constexpr int sdc = 0577, send = 0602, shome = 0607, sic = 0610, sleft = 0611;
inline constexpr int snext = 0614, sprevious = 0616, sright = 0622;
inline constexpr int first = 0401;  // the lowest key code; below it are bytes
}  // namespace nckey

class key_decoder {
public:
    // utf8: bytes from 0x80 are UTF-8; otherwise such a byte is Alt (8th-bit meta).
    explicit key_decoder(bool utf8 = true);

    // Feeds one thing the terminal library delivered: a byte 0..255 or a key code.
    void feed(int token);
    // The wait for the rest of a started sequence ran out.
    void expire();
    // A sequence has started and waits for more (the caller then reads with a timeout).
    bool pending() const { return st != state::ground; }
    // True when what waits is a lone ESC (the terminal library has already waited for
    // what follows one).
    bool pending_escape() const { return st == state::escape; }
    // Decoded keys, oldest first.
    bool has_key() const { return !out.empty(); }
    int next_key();

    // Maps a library key code (one it made up for a sequence of ours) to a PC key.
    void bind(int code, int pc_key) { extra[code] = pc_key; }

    // The escape sequences the decoder knows (the bytes after ESC), for binding the
    // library's own codes for them.
    static std::vector<std::pair<std::string, int>> known_sequences();

private:
    // Where the decoder stands: between keys, after ESC, inside a CSI or SS3 sequence,
    // after the Linux console's ESC [ [, inside an X10 mouse report, or inside a UTF-8
    // character. Each has its own step below.
    enum class state { ground, escape, csi, ss3, linux_fkey, x10_mouse, utf8 };
    // The longest CSI or SS3 body kept; a longer one is not a key.
    static constexpr std::size_t max_body = 22;

    void feed_byte(int b);
    void feed_code(int code);
    void ground(int b);
    void escape(int b);
    void sequence(int b);
    void linux_fkey(int b);
    void x10_mouse(int b);
    void utf8_continuation(int b);
    void emit(int k) { out.push_back(k); }

    bool utf8;
    state st = state::ground;
    std::string body;   // the parameter bytes of a CSI or SS3 sequence so far
    int mouse[3] = {};  // an X10 report's button, column and row so far
    int mouse_got = 0;
    char32_t utf8_code = 0;  // the character's bits so far
    int utf8_lead = 0;
    int utf8_got = 0, utf8_need = 0;  // continuation bytes read, and wanted
    std::deque<int> out;
    std::unordered_map<int, int> extra;
};

// Decodes a whole input at once; the wait runs out at the end (for tests and tools).
std::vector<int> decode_keys(const std::vector<int>& tokens, bool utf8 = true);
std::vector<int> decode_bytes(const std::string& bytes, bool utf8 = true);

// The PC key of Alt and a character (letters either case, digits, punctuation), or -1.
int alt_key(int ch);

}  // namespace console
