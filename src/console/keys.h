// Keys as the PC keyboard reports them through getch: a character code, or 0 followed
// by a scan code. Inside the console a key travels as one int: the character code, or
// ext_key(scan) for an extended key.
#pragma once

namespace console {

inline constexpr int ext_flag = 0x100;
constexpr int ext_key(int scan) { return ext_flag | scan; }
constexpr bool is_ext(int key) { return (key & ext_flag) != 0; }
constexpr int scan_of(int key) { return key & 0xFF; }
// A letter key as its upper-case letter; any other key as it is.
constexpr int upper_key(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

namespace key {
inline constexpr int none = -1;  // no key within the time a timed read allowed
inline constexpr int ctrl_a = 1;
inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int enter = 13;
inline constexpr int ctrl_r = 18;
inline constexpr int esc = 27;
inline constexpr int space = 32;

inline constexpr int ctrl_break = ext_key(0x00);
inline constexpr int alt_i = ext_key(0x17);
inline constexpr int alt_e = ext_key(0x12);
inline constexpr int alt_f = ext_key(0x21);
inline constexpr int alt_g = ext_key(0x22);
inline constexpr int alt_n = ext_key(0x31);
inline constexpr int alt_o = ext_key(0x18);
inline constexpr int alt_x = ext_key(0x2D);
inline constexpr int alt_s = ext_key(0x1F);
inline constexpr int alt_u = ext_key(0x16);
inline constexpr int alt_a = ext_key(0x1E);
inline constexpr int alt_v = ext_key(0x2F);
inline constexpr int alt_m = ext_key(0x32);
inline constexpr int alt_c = ext_key(0x2E);
inline constexpr int alt_r = ext_key(0x13);
inline constexpr int f1 = ext_key(0x3B);
inline constexpr int f2 = ext_key(0x3C);
inline constexpr int f3 = ext_key(0x3D);
inline constexpr int f4 = ext_key(0x3E);
inline constexpr int f5 = ext_key(0x3F);
inline constexpr int f6 = ext_key(0x40);
inline constexpr int f7 = ext_key(0x41);
inline constexpr int f8 = ext_key(0x42);
inline constexpr int f9 = ext_key(0x43);
inline constexpr int f10 = ext_key(0x44);
inline constexpr int home = ext_key(0x47);
inline constexpr int up = ext_key(0x48);
inline constexpr int pgup = ext_key(0x49);
inline constexpr int left = ext_key(0x4B);
inline constexpr int right = ext_key(0x4D);
inline constexpr int end = ext_key(0x4F);
inline constexpr int down = ext_key(0x50);
inline constexpr int pgdn = ext_key(0x51);
inline constexpr int ins = ext_key(0x52);
inline constexpr int del = ext_key(0x53);
inline constexpr int ctrl_end = ext_key(0x75);
inline constexpr int ctrl_pgdn = ext_key(0x76);
inline constexpr int ctrl_home = ext_key(0x77);
inline constexpr int ctrl_pgup = ext_key(0x84);
inline constexpr int f11 = ext_key(0x85);
inline constexpr int f12 = ext_key(0x86);
}  // namespace key

// Mouse events travel with the keys, as mouse_flag | kind << 20 | (row + bias) << 8 |
// column (1-based screen cells; a tall window has rows above row 1, so the row is kept
// with a bias). Only the callers that ask for them see them (getevent).
enum class mouse_kind { click = 1, double_click = 2, wheel_up = 3, wheel_down = 4 };
inline constexpr int mouse_flag = 0x1000000;
inline constexpr int mouse_row_bias = 0x800;
constexpr int mouse_event(mouse_kind kind, int x, int y)
{
    return mouse_flag | int(kind) << 20 | ((y + mouse_row_bias) & 0xFFF) << 8 | (x & 0xFF);
}
constexpr bool is_mouse(int key) { return key >= 0 && (key & mouse_flag) != 0; }
constexpr mouse_kind mouse_kind_of(int key) { return mouse_kind((key >> 20) & 0xF); }
constexpr int mouse_x(int key) { return key & 0xFF; }
constexpr int mouse_y(int key) { return ((key >> 8) & 0xFFF) - mouse_row_bias; }

// The window was resized so that the screen no longer fits it as it was fitted (24 or 25
// rows, the rows beyond 25): handed out, like the mouse, only by getevent, to the callers
// that draw the whole screen afresh and so fit it again.
inline constexpr int window_changed = 0x4000000;
// The descriptor a wait watched beside the keyboard has something to read: handed out
// only by getevent_watching, to the caller that gave the descriptor.
inline constexpr int watched = 0x8000000;
// What getkey passes over: the mouse and the window's changes.
constexpr bool is_event(int key) { return is_mouse(key) || key == window_changed; }

// What a terminal that sets the eighth bit for Alt sends for Alt and a key is U+0080 plus
// the key in a UTF-8 locale (xterm's default: Alt-f arrives as "\xc3\xa6", the letter æ),
// which is also a letter someone may type. Such a key travels as both, and the console
// hands out one: the character where text is typed (console::text_entry), the Alt key
// everywhere else. ch is its code page 437 character, 0 when it has none.
inline constexpr int alt_or_char_flag = 0x2000000;
constexpr int alt_or_char(int alt, int ch) { return alt_or_char_flag | (alt & 0x1FF) << 8 | (ch & 0xFF); }
constexpr bool is_alt_or_char(int key) { return key >= 0 && (key & alt_or_char_flag) != 0; }
constexpr int alt_part(int key) { return (key >> 8) & 0x1FF; }
constexpr int char_part(int key) { return key & 0xFF; }

}  // namespace console
