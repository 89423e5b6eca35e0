#include "screens/viewer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/attrs.h"
#include "console/console.h"
#include "console/screen.h"
#include "greybox/dialogs.h"
#include "packet/buffer.h"
#include "packet/listline.h"

namespace {

// The body is read through this much memory at a time, however long it is.
constexpr std::size_t view_piece = 64 * 1024;
// A body up to this long is laid out whole when it opens, so the top line can say how
// many screens it has; a longer one says how far in the screen stands until End has
// walked it to its end.
constexpr std::uint64_t counted_at_open = 1 << 20;

// The rows of text under the top line: 2 to 24 (row 25 stays empty, and a window of 24
// rows has none), and in a taller window every row it has but the last.
struct text_rows {
    int first = console::first_row() + 1;
    int last = console::rows_shown() < console::screen_rows ? console::rows_shown() : console::last_row() - 1;
};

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

// The text Alt-F found: its body bytes are drawn picked out.
struct found_text {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
    bool holds(std::uint64_t i) const { return i >= at && i - at < length; }
};

struct viewstate {
    text_rows rows;
    int x = 1;
    int y = rows.first;
    std::uint8_t curattr = 7;
    bool inansi = false;
};

// Lays out one body byte, drawing it when draw is set (picked out when found is set).
void treat_byte(viewstate& vs, std::uint8_t b, bool draw, bool found)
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
    if (draw) console::putcell(vs.x, vs.y, b, found ? console::role::found_text : vs.curattr);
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

// Lays out the screen that begins at from, drawing it when draw is set. True when the
// screen filled up, with next set to where the following one begins (the body may end
// exactly there: that screen is empty); false when the body, or the file, ended on it.
bool lay_screen(body_source& body, const screen_start& from, screen_start& next, bool draw,
                const found_text& found = {})
{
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
            treat_byte(vs, body.buf[std::size_t(i)], draw, found.holds(at));
            ++at;
            if (vs.x > console::screen_cols) {
                vs.x = 1;
                ++vs.y;
            }
            if (vs.y > vs.rows.last) {
                next = {at, vs.curattr, vs.inansi};
                return true;
            }
        }
        if (std::size_t(got) < want) return false;
    }
    return false;
}

constexpr std::uint8_t fold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c; }

// Where the body holds text from byte from on (A-Z matching a-z), read a piece at a time;
// none when it does not, or the file ends first.
std::optional<std::uint64_t> find_in_body(body_source& body, std::uint64_t from, const std::string& text)
{
    const std::uint64_t length = body.nhr.length;
    const std::size_t m = text.size();
    if (m == 0 || from >= length) return std::nullopt;
    std::vector<std::uint8_t> piece(view_piece + m);
    auto eq = [](std::uint8_t a, char b) { return fold(a) == fold(std::uint8_t(b)); };
    std::uint64_t at = from;
    while (at < length && length - at >= m) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(length - at, piece.size()));
        if (body.handle.seek(body.start + std::int64_t(at), SEEK_SET) < 0) return std::nullopt;
        const std::int64_t got = body.handle.read(piece.data(), want);
        if (got < std::int64_t(m)) return std::nullopt;
        const auto end = piece.begin() + std::ptrdiff_t(got);
        const auto hit = std::search(piece.begin(), end, text.begin(), text.end(), eq);
        if (hit != end) return at + std::uint64_t(hit - piece.begin());
        if (std::size_t(got) < want) return std::nullopt;
        at += std::uint64_t(got) - (m - 1);  // a match may start in the last m - 1 bytes
    }
    return std::nullopt;
}

enum class viewer_move { next, back, first, last, find, find_again, quit, stay };

viewer_move move_for(int key)
{
    // A resized window shows the screen as it was laid out, centred; the next message is
    // laid out for the new size.
    if (key == console::window_changed) return viewer_move::stay;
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
    case k::end: return viewer_move::last;
    case k::alt_f: return viewer_move::find;
    case k::f3:
    case k::alt_n: return viewer_move::find_again;
    default: return viewer_move::next;
    }
}

// The screens of one message: where each known one begins, and which is shown.
class message_screens {
public:
    explicit message_screens(body_source& body) : body_(body) {}

    std::size_t shown() const { return shown_; }
    void show(std::size_t i) { shown_ = i; }
    // Whether a screen follows the one shown, laying the shown one out to know.
    bool has_next()
    {
        known_past(shown_);
        return shown_ + 1 < starts_.size();
    }
    // Every screen laid out, the last one shown.
    void show_last()
    {
        while (!whole_) known_past(starts_.size() - 1);
        shown_ = starts_.size() - 1;
    }
    // The screen that holds byte at.
    void show_byte(std::uint64_t at)
    {
        while (!whole_ && starts_.back().at <= at) known_past(starts_.size() - 1);
        std::size_t i = starts_.size() - 1;
        while (i > 0 && starts_[i].at > at) --i;
        shown_ = i;
    }
    // Lays out the whole body now when it is short enough to cost nothing.
    void count_if_short()
    {
        if (body_.nhr.length <= counted_at_open)
            while (!whole_) known_past(starts_.size() - 1);
    }
    void draw(const found_text& found)
    {
        console::clrscr();
        screen_start next;
        const bool more = lay_screen(body_, starts_[shown_], next, true, found);
        note_next(shown_, more, next);
        draw_message_header(body_.nhr);
        draw_position(more ? next.at : body_.nhr.length);
    }
    std::uint64_t start_of_shown() const { return starts_[shown_].at; }

private:
    // Lays out screen i (known) when the start of the one after it is not known yet.
    void known_past(std::size_t i)
    {
        if (i + 1 < starts_.size() || whole_) return;
        screen_start next;
        note_next(i, lay_screen(body_, starts_[i], next, false), next);
    }
    void note_next(std::size_t i, bool more, const screen_start& next)
    {
        if (i + 1 != starts_.size()) return;
        if (more) starts_.push_back(next);
        else whole_ = true;
    }
    // Where the screen stands, right of the top line's text: "3 of 7" once the number of
    // screens is known ("3/7" when the room is small), else how far into the body its
    // end is ("42%"). A message of one screen says nothing.
    void draw_position(std::uint64_t end_at)
    {
        std::vector<std::string> forms;
        if (whole_) {
            if (starts_.size() < 2) return;
            const std::string n = std::to_string(shown_ + 1), of = std::to_string(starts_.size());
            forms = {n + " of " + of, n + "/" + of};
        } else {
            const std::uint64_t length = body_.nhr.length;
            forms = {std::to_string(length == 0 ? 100 : end_at * 100 / length) + "%"};
        }
        const int used = console::screen().curx - 1;  // the top line's text ends at the cursor
        for (const std::string& f : forms) {
            if (used + 1 + int(f.size()) > console::screen_cols) continue;
            console::putcells(console::screen_cols + 1 - int(f.size()), console::first_row(), f, 0x1B);
            return;
        }
    }

    body_source& body_;
    std::vector<screen_start> starts_{screen_start{}};
    bool whole_ = false;  // every screen's start is known
    std::size_t shown_ = 0;
};

// Alt-F asks for a text (F3 and Alt-N before any ask as it does); the search goes from
// the start of the screen shown, or on from the text found last, to the end and round
// from the start once. Found: its screen is shown with the text picked out.
void find_text(body_source& body, message_screens& screens, found_text& found, std::string& text, bool again)
{
    if (!again || text.empty()) {
        std::string typed;
        questionbox("Find what in this message?", typed);
        if (typed.empty()) return;
        text = typed;
        found = {};
    }
    const std::uint64_t from = found.length > 0 ? found.at + 1 : screens.start_of_shown();
    std::optional<std::uint64_t> at = find_in_body(body, from, text);
    if (!at && from > 0) {
        at = find_in_body(body, 0, text);
        if (at && *at >= from) at.reset();
    }
    if (!at) {
        errorbox("Not found.");
        return;
    }
    found = {*at, text.size()};
    screens.show_byte(*at);
}

}  // namespace

void draw_message_header(const net_header_rec& nhr)
{
    console::gotoxy(1, console::first_row());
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
    console::fit_window();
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

    // The start of every screen laid out so far, so going back redraws instead of
    // rereading the body from its first byte.
    message_screens screens(body);
    screens.count_if_short();
    found_text found;
    std::string find_what;
    for (;;) {
        screens.draw(found);
        const viewer_move move = move_for(console::getevent());
        switch (move) {
        case viewer_move::quit: console::clrscr(); return;
        case viewer_move::stay: break;
        case viewer_move::back:
            if (screens.shown() > 0) screens.show(screens.shown() - 1);
            break;
        case viewer_move::first: screens.show(0); break;
        case viewer_move::last: screens.show_last(); break;
        case viewer_move::find:
        case viewer_move::find_again:
            find_text(body, screens, found, find_what, move == viewer_move::find_again);
            break;
        case viewer_move::next:
            if (!screens.has_next()) {
                console::clrscr();
                return;
            }
            screens.show(screens.shown() + 1);
            break;
        }
    }
}
