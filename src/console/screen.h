// The PC's 80x25 text screen, held in memory: cells, cursor and current attribute, and how
// it stands in the terminal's window (screen_fit). A window of 24 rows shows its first 24
// rows only, and the program leaves out the 25th there; a taller one shows all 25, centred,
// with rows of its own above and below them (rows 0, -1, ... and 26, 27, ...) that only a
// screen or a box that scrolls uses.
// Every drawing operation of the program works on this model and only on it; the
// terminal layer presents it. Coordinates are 1-based, corners inclusive, and a write
// that falls outside the screen is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace console {

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;
// The fewest rows a window must have; in a window of that many row 25 stays blank.
inline constexpr int shown_rows = 24;
// The most rows of a window the model takes; a taller one has blank rows beyond them.
inline constexpr int max_window_rows = 200;

// How the screen stands in a window: the rows of the PC's screen it shows (24 or 25), and
// the rows the window has beyond 25, above row 1 and below row 25.
struct screen_fit {
    int rows = shown_rows;
    int above = 0;
    int below = 0;
    bool operator==(const screen_fit&) const = default;
};

// A screen cell as the PC holds it: attribute x 256 + code page 437 character.
using cell = std::uint16_t;

constexpr cell make_cell(std::uint8_t ch, std::uint8_t attr) { return cell(attr << 8 | ch); }
constexpr std::uint8_t cell_char(cell c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t cell_attr(cell c) { return std::uint8_t(c >> 8); }

struct screen_model {
    screen_fit fit;
    // Rows 1 - fit.above to 25 + fit.below, each of screen_cols cells.
    std::vector<cell> cells = std::vector<cell>(screen_cols * screen_rows);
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

// Fits the model to a window of that many rows (a window of fewer than 24 shows a notice
// instead, and is fitted as one of 24). The rows 1 to 25 keep their cells; rows the model
// gains are blank.
void fit_rows(int window_rows);
// The fit for a window of that many rows.
screen_fit fit_for(int window_rows);
// The rows of the PC's screen the window shows: 24 (the 25th left off) or 25.
int rows_shown();
// The first and the last row the window shows: 1 and rows_shown() unless the window is
// taller than 25 rows.
int first_row();
int last_row();
// The rows a window taller than 25 rows has above row 1 and below row 25, for what grows
// into them (a box that scrolls).
inline int rows_above() { return 1 - first_row(); }
inline int rows_below() { return last_row() - rows_shown(); }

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
