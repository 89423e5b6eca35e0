#include "kapsul/viewer.h"

#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "console/screen.h"
#include "kapsul/buffer.h"
#include "kapsul/listline.h"

namespace {

// The body is read through this much memory at a time, however long it is.
constexpr std::size_t view_piece = 64 * 1024;

constexpr int first_row = 2;
constexpr int last_row = 24;

// Attributes chosen by the digit after a colour code; any other selector gives 10.
constexpr std::uint8_t colours[10] = {7, 11, 14, 5, 31, 2, 12, 9, 1, 3};
constexpr std::uint8_t other_colour = 10;

struct viewstate {
    int x = 1;
    int y = first_row;
    std::uint8_t curattr = 7;
    bool inansi = false;
    bool quit = false;
};

// Draws one body byte or acts on it.
void treat_byte(viewstate& vs, std::uint8_t b)
{
    switch (b) {
    case 3: vs.inansi = true; return;
    case 4:
    case 10: return;
    case 13:
        vs.x = 1;
        ++vs.y;
        return;
    case 0: b = 13; break;  // shown as the note glyph, not as a line end
    default: break;
    }
    if (vs.inansi) {
        vs.inansi = false;
        vs.curattr = (b >= '0' && b <= '9') ? colours[b - '0'] : other_colour;
        return;
    }
    console::putcell(vs.x, vs.y, b, vs.curattr);
    ++vs.x;
}

// Wraps the position and, at a full screen, waits; false once the operator quits.
bool after_byte(viewstate& vs, const net_header_rec& nhr)
{
    if (vs.x > console::screen_cols) {
        vs.x = 1;
        ++vs.y;
    }
    if (vs.y <= last_row) return true;
    // A click or the wheel shows the next screen too.
    int key = console::getevent();
    console::clrscr();
    if (key == 'q' || key == 'Q') {
        vs.quit = true;
        return false;
    }
    pr_screen_header(nhr);
    vs.x = 1;
    vs.y = first_row;
    return true;
}

}  // namespace

void pr_screen_header(const net_header_rec& nhr)
{
    console::gotoxy(1, 1);
    console::textattr(0x70);
    console::cprintf("%s", getversion().c_str());
    console::textattr(0x1B);
    console::cprintf("%3u@%3u to %3u@%3u :", unsigned(nhr.fromuser), unsigned(nhr.fromsys),
                     unsigned(nhr.touser), unsigned(nhr.tosys));
    console::textattr(0x1F);
    console::cprintf(" Q");
    console::textattr(0x1E);
    console::cprintf("uit, any other key for next screen");
    console::textattr(7);
}

void displayitem(file& handle, const net_header_rec& nhr)
{
    console::textattr(7);
    console::clrscr();
    if (nhr.tosys == 0) handle.seek(std::int64_t(list_bytes(nhr)), SEEK_CUR);

    std::size_t bufsize = std::min<std::size_t>(view_piece, nhr.length);
    body_buffer buf = try_buffer(bufsize);
    if (!buf) {
        console::message("Out of memory!");
        console::getkey();
        console::clrscr();
        return;
    }

    console::clrscr();
    pr_screen_header(nhr);
    viewstate vs;

    std::uint64_t left = nhr.length;
    while (left > 0 && !vs.quit) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(left, bufsize));
        std::int64_t got = handle.read(buf.get(), want);
        if (got <= 0) break;  // the file ends inside the body: nothing more to show
        for (std::int64_t i = 0; i < got; ++i) {
            treat_byte(vs, buf[std::size_t(i)]);
            if (!after_byte(vs, nhr)) break;
        }
        if (std::size_t(got) < want) break;
        left -= std::uint64_t(got);
    }

    if (!vs.quit) console::getevent();
    console::clrscr();
}
