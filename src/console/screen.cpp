/*
 * Keeps one shared in-memory text screen and carries out all drawing on it; nothing here talks to
 * a terminal. Writes go through a bounds test and an index that both depend on the current fit, so
 * the fit and the cell vector must change together. Text output passes byte by byte through one
 * cursor routine, which either scrolls at the bottom or lets the cursor run off. Changes to the
 * picture raise a generation counter that lets a presenter notice them.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace console {

namespace {

screen_model the_screen;

// Valid only for a position that passes on_screen. The vector starts at first_row(), not row 1:
// with 2 rows above, (1, 1) is index (1 + 1) * 80 = 160.
int index_of(int x, int y) { return (y - first_row()) * screen_cols + (x - 1); }

// For writes that put the program's own content on the screen. Cursor moves, refits and resets
// raise the generation alone, so they do not mark the screen as drawn.
void touch()
{
    ++the_screen.generation;
    the_screen.drawn = true;
}

void scroll_one_line(std::uint8_t attr)
{
    // Within the rows of the PC's screen shown, so a message's last line is never a hidden 25th.
    auto& c = the_screen.cells;
    const auto first = c.begin() + index_of(1, 1);
    const auto shown_end = first + rows_shown() * screen_cols;
    // The ranges overlap, which a forward copy allows because the destination starts before the
    // source. Rows above row 1 and below the shown ones stay put.
    std::copy(first + screen_cols, shown_end, first);
    std::fill(shown_end - screen_cols, shown_end, make_cell(' ', attr));
}

// Writes one byte at the cursor with console semantics. Returns true for a bell.
bool put_at_cursor(unsigned char ch, bool scroll)
{
    auto& s = the_screen;
    switch (ch) {
    case 7: return true;
    case 8:
        if (s.curx > 1) --s.curx;
        return false;
    case 10:
        if (s.cury < rows_shown()) ++s.cury;
        else if (scroll) scroll_one_line(s.attr);
        else ++s.cury;
        return false;
    case 13: s.curx = 1; return false;
    default: break;
    }
    // Without scrolling the cursor may already be below the last row; such bytes are dropped but
    // still advance it.
    if (on_screen(s.curx, s.cury)) s.cells[index_of(s.curx, s.cury)] = make_cell(ch, s.attr);
    // The wrap happens as soon as column 80 is filled, so a full line followed by a line feed
    // leaves an empty row.
    if (++s.curx > screen_cols) {
        s.curx = 1;
        if (s.cury < rows_shown()) ++s.cury;
        else if (scroll) scroll_one_line(s.attr);
        else ++s.cury;
    }
    return false;
}

}  // namespace

screen_model& screen() { return the_screen; }

bool on_screen(int x, int y)
{
    // Row 25 counts as on screen even when 24 rows are shown: it is stored, just not visible.
    return x >= 1 && x <= screen_cols && y >= first_row() && y <= screen_rows + the_screen.fit.below;
}

int rows_shown() { return the_screen.fit.rows; }

int first_row() { return 1 - the_screen.fit.above; }

int last_row() { return the_screen.fit.rows < screen_rows ? the_screen.fit.rows : screen_rows + the_screen.fit.below; }

screen_fit fit_for(int window_rows)
{
    // For example, 30 rows give 25 shown with 2 above and 3 below, the odd row going below; 24
    // rows give 24 and no extras.
    screen_fit f;
    window_rows = std::min(window_rows, max_window_rows);
    f.rows = window_rows > shown_rows ? screen_rows : shown_rows;
    const int extra = std::max(0, window_rows - screen_rows);
    f.above = extra / 2;
    f.below = extra - f.above;
    return f;
}

void fit_rows(int window_rows)
{
    const screen_fit f = fit_for(window_rows);
    if (f == the_screen.fit) return;
    std::vector<cell> cells(std::size_t(screen_cols * (screen_rows + f.above + f.below)), make_cell(' ', 7));
    // Must be computed before the new fit is stored, since index_of uses the old fit to find row 1
    // in the old cells.
    const auto old_first = the_screen.cells.begin() + index_of(1, 1);
    std::copy(old_first, old_first + screen_cols * screen_rows, cells.begin() + screen_cols * f.above);
    the_screen.cells = std::move(cells);
    the_screen.fit = f;
    // The cursor may have stood in an extra row that no longer exists.
    if (!on_screen(the_screen.curx, the_screen.cury)) the_screen.curx = the_screen.cury = 1;
    ++the_screen.generation;
}

void reset_screen()
{
    std::fill(the_screen.cells.begin(), the_screen.cells.end(), make_cell(' ', 7));
    the_screen.curx = the_screen.cury = 1;
    the_screen.attr = 7;
    the_screen.drawn = false;
    ++the_screen.generation;
}

void textattr(int a) { the_screen.attr = std::uint8_t(a); }

std::uint8_t currentattr() { return the_screen.attr; }

void clrscr()
{
    std::fill(the_screen.cells.begin(), the_screen.cells.end(), make_cell(' ', the_screen.attr));
    the_screen.curx = the_screen.cury = 1;
    touch();
}

void gotoxy(int x, int y)
{
    if (!on_screen(x, y)) return;
    the_screen.curx = x;
    the_screen.cury = y;
    ++the_screen.generation;
}

int wherex() { return the_screen.curx; }
int wherey() { return the_screen.cury; }

void cputs(std::string_view text)
{
    for (unsigned char ch : text) put_at_cursor(ch, false);
    touch();
}

void cprintf(const char* fmt, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The first vsnprintf uses up ap, so a second pass for long text needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating zero: 255 characters still fit, 256 take the second pass.
    if (std::size_t(n) < sizeof small) {
        cputs(std::string_view(small, std::size_t(n)));
    } else {
        std::string big(std::size_t(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, again);
        big.resize(std::size_t(n));
        cputs(big);
    }
    va_end(again);
}

int teletype(std::string_view text)
{
    int bells = 0;
    for (unsigned char ch : text)
        if (put_at_cursor(ch, true)) ++bells;
    touch();
    return bells;
}

void gettext(int l, int t, int r, int b, cell* buf)
{
    // The buffer advances for off-screen cells too, as in puttext, so both agree on the layout of
    // a partly hidden rectangle.
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) *buf++ = on_screen(x, y) ? the_screen.cells[index_of(x, y)] : cell(0);
}

void puttext(int l, int t, int r, int b, const cell* buf)
{
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x, ++buf)
            if (on_screen(x, y)) the_screen.cells[index_of(x, y)] = *buf;
    touch();
}

void scrollup(int l, int t, int r, int b, std::uint8_t attr)
{
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x)
            if (on_screen(x, y)) the_screen.cells[index_of(x, y)] = make_cell(' ', attr);
    touch();
}

void putcell(int x, int y, cell c)
{
    if (!on_screen(x, y)) return;
    the_screen.cells[index_of(x, y)] = c;
    touch();
}

void putcells(int x, int y, std::string_view text, std::uint8_t attr)
{
    // No wrapping: bytes past column 80 are dropped, and control codes are stored as characters.
    for (unsigned char ch : text) {
        if (on_screen(x, y)) the_screen.cells[index_of(x, y)] = make_cell(ch, attr);
        ++x;
    }
    touch();
}

cell getcell(int x, int y) { return on_screen(x, y) ? the_screen.cells[index_of(x, y)] : cell(0); }

}  // namespace console
