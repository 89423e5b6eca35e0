#include "screens/viewer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "packet/buffer.h"
#include "packet/listline.h"

namespace {

// The body is read through this much memory at a time, however long it is.
constexpr std::size_t view_piece = 64 * 1024;

constexpr int first_row = 2;
constexpr int last_row = console::shown_rows;

// Attributes chosen by the digit after a colour code; any other selector gives 10.
constexpr std::uint8_t colours[10] = {7, 11, 14, 5, 31, 2, 12, 9, 1, 3};
constexpr std::uint8_t other_colour = 10;

// Where a screen of the body begins: its first byte and the colour state the bytes
// before it left, so a screen can be drawn again without reading from the start.
struct screen_start {
    std::uint64_t at = 0;
    std::uint8_t attr = 7;
    bool inansi = false;
};

struct viewstate {
    int x = 1;
    int y = first_row;
    std::uint8_t curattr = 7;
    bool inansi = false;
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

// The body as the viewer reads it: its header, where it starts in the file, and the one
// buffer its pieces go through.
struct body_source {
    file& handle;
    const net_header_rec& nhr;
    std::int64_t start;
    body_buffer& buf;
    std::size_t bufsize;
};

// Draws the screen that begins at from. True when the screen filled up, with next set to
// where the following one begins (the body may end exactly there: that screen is empty);
// false when the body, or the file, ended on this screen.
bool draw_screen(body_source& body, const screen_start& from, screen_start& next)
{
    console::clrscr();
    draw_message_header(body.nhr);
    viewstate vs;
    vs.curattr = from.attr;
    vs.inansi = from.inansi;
    const std::uint64_t length = body.nhr.length;
    if (from.at >= length) return false;
    if (body.handle.seek(body.start + std::int64_t(from.at), SEEK_SET) < 0) return false;
    std::uint64_t at = from.at;
    while (at < length) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(length - at, body.bufsize));
        std::int64_t got = body.handle.read(body.buf.get(), want);
        if (got <= 0) return false;  // the file ends inside the body: nothing more to show
        for (std::int64_t i = 0; i < got; ++i) {
            treat_byte(vs, body.buf[std::size_t(i)]);
            ++at;
            if (vs.x > console::screen_cols) {
                vs.x = 1;
                ++vs.y;
            }
            if (vs.y > last_row) {
                next = {at, vs.curattr, vs.inansi};
                return true;
            }
        }
        if (std::size_t(got) < want) return false;
    }
    return false;
}

enum class viewer_move { next, back, first, quit };

viewer_move move_for(int key)
{
    namespace k = console::key;
    if (console::is_mouse(key)) {
        // The wheel turned towards the top goes back; a click or the wheel down goes on.
        return console::mouse_kind_of(key) == console::mouse_kind::wheel_up ? viewer_move::back : viewer_move::next;
    }
    switch (key) {
    case 'q':
    case 'Q': return viewer_move::quit;
    case 'b':
    case 'B':
    case k::pgup:
    case k::up: return viewer_move::back;
    case k::home: return viewer_move::first;
    default: return viewer_move::next;
    }
}

}  // namespace

void draw_message_header(const net_header_rec& nhr)
{
    console::gotoxy(1, 1);
    console::textattr(0x70);
    console::cprintf("%s", getversion().c_str());
    console::textattr(0x1B);
    console::cprintf("%3u@%3u to %3u@%3u :", unsigned(nhr.fromuser), unsigned(nhr.fromsys), unsigned(nhr.touser),
                     unsigned(nhr.tosys));
    console::textattr(0x1F);
    console::cprintf(" Q");
    console::textattr(0x1E);
    console::cprintf("uit, PgUp back, any other key: next");
    console::textattr(7);
}

void show_message(file& handle, const net_header_rec& nhr)
{
    console::textattr(7);
    console::clrscr();
    // Every reader of a packet skips its destination list, whatever tosys says.
    handle.seek(std::int64_t(list_bytes(nhr)), SEEK_CUR);

    std::size_t bufsize = std::min<std::size_t>(view_piece, nhr.length);
    body_buffer buf = try_buffer(bufsize);
    if (!buf) {
        console::message("Out of memory!");
        console::getkey();
        console::clrscr();
        return;
    }
    body_source body{handle, nhr, handle.tell(), buf, bufsize};

    // The start of every screen shown so far, so going back redraws instead of rereading
    // the body from its first byte.
    std::vector<screen_start> starts(1);
    std::size_t shown = 0;
    for (;;) {
        screen_start next;
        const bool more = draw_screen(body, starts[shown], next);
        if (more && shown + 1 == starts.size()) starts.push_back(next);
        switch (move_for(console::getevent())) {
        case viewer_move::quit: console::clrscr(); return;
        case viewer_move::back:
            if (shown > 0) --shown;
            break;
        case viewer_move::first: shown = 0; break;
        case viewer_move::next:
            if (!more) {
                console::clrscr();
                return;
            }
            ++shown;
            break;
        }
    }
}
