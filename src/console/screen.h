// The PC's 80x25 text screen, held in memory: cells, cursor and current attribute. The
// program draws on its first 24 rows only and never writes the 25th, so that a terminal
// window of the usual 80x24 shows all of it.
// Every drawing operation of the program works on this model and only on it; the
// terminal layer presents it. Coordinates are 1-based, corners inclusive, and a write
// that falls outside the screen is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace console {

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;
// The rows the program draws on and a terminal must show; row 25 stays blank.
inline constexpr int shown_rows = 24;

// A screen cell as the PC holds it: attribute x 256 + code page 437 character.
using cell = std::uint16_t;

constexpr cell make_cell(std::uint8_t ch, std::uint8_t attr) { return cell(attr << 8 | ch); }
constexpr std::uint8_t cell_char(cell c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t cell_attr(cell c) { return std::uint8_t(c >> 8); }

struct screen_model {
    std::array<cell, screen_cols * screen_rows> cells{};
    int curx = 1;
    int cury = 1;
    std::uint8_t attr = 7;
    // Raised by every write, so a presenter can tell an unchanged screen at once.
    std::uint64_t generation = 0;
    // Set by the first write after video_init: from then on the program owns the
    // full screen and plain messages go into the model.
    bool drawn = false;
    // Text is being typed at the cursor (console::text_entry): only then does the
    // terminal show its cursor.
    bool typing = false;
};

screen_model& screen();

bool on_screen(int x, int y);

// conio-style operations.
void textattr(int a);
std::uint8_t currentattr();
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();
// Formatted text at the cursor in the current attribute; the cursor ends just past it.
// Bell, backspace, line feed and carriage return act as on the PC console.
void cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void cputs(std::string_view text);

// Rectangle save and restore: (r - l + 1) x (b - t + 1) cells, row by row. Cells of the
// rectangle that lie outside the screen read as 0 and are not written back.
void gettext(int l, int t, int r, int b, cell* buf);
void puttext(int l, int t, int r, int b, const cell* buf);

// What the PC BIOS calls scroll-up with a line count of 0: every cell of the rectangle
// becomes a blank in the attribute.
void scrollup(int l, int t, int r, int b, std::uint8_t attr);

// Direct cell writes: the cursor and the current attribute do not move.
void putcell(int x, int y, cell c);
inline void putcell(int x, int y, std::uint8_t ch, std::uint8_t attr) { putcell(x, y, make_cell(ch, attr)); }
// One cell per byte from (x, y) rightwards, every byte drawn as its glyph.
void putcells(int x, int y, std::string_view text, std::uint8_t attr);
cell getcell(int x, int y);

// Teletype output into the model at the cursor: line feed, carriage return and
// backspace move the cursor, the screen scrolls at the bottom; other bytes are glyphs.
// A bell is reported to the caller (returns the number of bells met).
int teletype(std::string_view text);

// Back to the state of a freshly set text mode: blank light grey on black, cursor
// home, nothing drawn yet.
void reset_screen();

}  // namespace console
