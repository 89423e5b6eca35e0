// The console self-check: all 256 characters, all 256 attributes, and the codes of every
// key read, as getch returns them. q twice or Ctrl-C twice in a row quits; w writes a
// line to standard error (held until the full screen is left); ! runs a child program in
// the foreground; x exits with code 3 and * crashes, both with the full screen up.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "console/screen.h"

namespace {

using namespace console;

constexpr int chars_top = 3;   // rows 3..10: characters, 32 a row
constexpr int attrs_top = 12;  // rows 12..19: attributes, 32 a row
constexpr int grid_left = 5;   // first cell column; cells two columns apart
constexpr int ways_row = 20;
constexpr int key_row = 21;
constexpr int history_row = 22;

void label(int y, int first)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", first);
    putcells(1, y, text, 0x07);
}

void paint()
{
    textattr(0x07);
    clrscr();
    std::string title = " Console self-check";
    title.resize(80, ' ');
    putcells(1, 1, title, 0x1F);
    char pid[24];
    std::snprintf(pid, sizeof pid, "pid %d ", int(getpid()));
    putcells(81 - int(std::string(pid).size()), 1, pid, 0x1F);

    putcells(1, 2, "Characters 00-FF (row + column):", 0x0E);
    for (int c = 0; c < 256; ++c) {
        if (c % 32 == 0) label(chars_top + c / 32, c);
        putcell(grid_left + (c % 32) * 2, chars_top + c / 32, std::uint8_t(c), 0x07);
    }
    putcells(1, 11, "Attributes 00-FF (background x 16 + foreground), each as its hex code:", 0x0E);
    for (int a = 0; a < 256; ++a) {
        if (a % 32 == 0) label(attrs_top + a / 32, a);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", a);
        putcells(grid_left + (a % 32) * 2, attrs_top + a / 32, hex, std::uint8_t(a));
    }
    putcells(1, ways_row, "Ways out with the full screen up:  x  exit code 3    *  crash", 0x07);
    putcells(1, key_row, "key:", 0x0F);
    putcells(1, shown_rows, " Keys show their codes.  q q or ^C ^C: quit  w: stderr line  !: child program", 0x70);
    scrollup(65, shown_rows, 80, shown_rows, 0x70);
}

void show_key(const std::string& codes, std::string& history)
{
    scrollup(1, key_row, 80, key_row, 0x07);
    putcells(1, key_row, "key: " + codes, 0x0F);
    history = codes + (history.empty() ? "" : " | ") + history;
    if (history.size() > 80) history.resize(80);
    scrollup(1, history_row, 80, history_row + 1, 0x07);
    putcells(1, history_row, history, 0x08);
    gotoxy(1, key_row + 2);
}

}  // namespace

int main()
{
    video_init();
    paint();
    gotoxy(1, key_row + 2);
    std::string history;
    std::string previous;
    while (true) {
        int k = getch();
        std::string codes = std::to_string(k);
        if (k == 0) codes += " " + std::to_string(getch());
        show_key(codes, history);
        bool quit_key = codes == "113" || codes == "0 0";
        if (quit_key && codes == previous) break;
        if (codes == "120") std::exit(3);
        if (codes == "42") __builtin_trap();
        if (codes == "119") std::fprintf(stderr, "conscheck: a line on standard error\n");
        if (codes == "33") {
            int status = run_foreground({"sh", "-c", "printf 'child: press Enter '; read x"});
            char text[40];
            std::snprintf(text, sizeof text, "child status %d", status);
            // At the end of the row of the ways out: the rows below are the history's and
            // the footer's.
            scrollup(64, ways_row, 80, ways_row, 0x07);
            putcells(65, ways_row, text, 0x07);
        }
        previous = codes;
    }
    full_screen_end();
    message("Console self-check done.\n");
    return 0;
}
