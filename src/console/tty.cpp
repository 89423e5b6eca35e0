// The real terminal: the model's 80x24 rows shown through ncursesw on the alternate screen,
// keys read in raw mode and decoded to PC codes.
#include "console/tty.h"
#include "console/keys.h"  // before term.h, whose capability macros (tab) clash with key names

#define NCURSES_WIDECHAR 1
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include "console/cp437.h"
#include "console/keydecode.h"
#include "console/locale.h"
#include "console/monochrome.h"
#include "console/mouse.h"
#include "console/spawn.h"
#include "console/ttyglyph.h"
#include "console/ttyguard.h"

extern "C" char* program_invocation_short_name;  // glibc: the program's name without its path

// The decoder keeps its own copy of the key codes; they must be the library's.
static_assert(console::nckey::down == KEY_DOWN && console::nckey::f0 == KEY_F0 && console::nckey::dc == KEY_DC &&
              console::nckey::end == KEY_END && console::nckey::btab == KEY_BTAB &&
              console::nckey::select == KEY_SELECT && console::nckey::sright == KEY_SRIGHT &&
              console::nckey::first == KEY_MIN && console::nckey::enter == KEY_ENTER && console::nckey::c3 == KEY_C3 &&
              console::nckey::backspace == KEY_BACKSPACE);

namespace console {

namespace {

// DOS colour c shows as terminal colour P[c].
constexpr short palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

constexpr int ctrl_z = 26;

// xterm sends Alt and a key as ESC and the key only with "meta sends escape" (mode 1036),
// which is off by default: it is turned on while the program runs, the terminal's own
// setting saved first (XTSAVE) and put back on the way out (XTRESTORE). Terminals that
// do not know the mode ignore both.
constexpr const char* alt_sends_escape_on = "\x1b[?1036s\x1b[?1036h";
constexpr const char* alt_sends_escape_off = "\x1b[?1036r";

// NO_COLOR set, to anything, asks for the screen without colours, whatever the terminal
// could show.
bool colours_refused() { return std::getenv("NO_COLOR") != nullptr; }

const char* program_name()
{
    return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name : "kapsul";
}

// Straight to the terminal, past the library's buffer: a mode must be set now, not with
// the next refresh.
void write_now(const char* s)
{
    std::fflush(stdout);
    std::size_t left = std::strlen(s);
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, s, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s += n;
        left -= std::size_t(n);
    }
}

std::string capability(const char* name)
{
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

class ncurses_terminal : public terminal {
public:
    void present(const screen_model& model) override;
    int read_key() override { return read_key_within(-1); }
    int read_key_within(int ms) override;
    int read_key_watching(int ms, int fd) override;
    int poll_key() override;
    int window_rows() override;
    void beep() override;
    void leave() override;
    bool is_up() const override { return up; }
    int run_foreground(const std::vector<std::string>& argv, const std::string& notice) override;

    void leave_at_exit() { leave(); }

private:
    // Where the model stands in the window: its row y on the window's row y + dy, its
    // column x on x + dx (1-based), for its rows first to last; centred both ways.
    struct placement {
        int dx = 0, dy = 0, first = 1, last = shown_rows;
        bool operator==(const placement&) const = default;
    };
    placement place(const screen_model& model) const;
    int to_model(int mouse_event) const;

    void start();
    void enter();
    void draw(const screen_model& model);
    void draw_small_notice(int cols, int rows);
    void put(int x, int y, cell c);
    short pair_for(short fg, short bg);
    bool too_small() const { return LINES < shown_rows || COLS < screen_cols; }
    void repaint_whole();
    int wait_ms() const;
    void hung_up();
    void start_mouse();
    void show_cursor(bool shown);
    int take_key();

    bool started = false;
    bool up = false;
    SCREEN* term = nullptr;
    bool utf8 = false;
    bool colour = false;
    bool sixteen = false;           // 16 or more colours with a pair for every combination
    bool has_dim = false;           // the terminal has a faint rendition (for the looks without colour)
    attr_t blank_attrs = A_NORMAL;  // marks blanks so that they are written, not erased
    short pairs[256] = {};          // terminal bg * 16 + fg -> pair; 0 = not made yet
    short next_pair = 1;
    std::vector<cell> shadow;  // what the window shows of the model's cells
    bool shadow_valid = false;
    placement placed;
    const screen_model* last = nullptr;
    key_decoder decoder;
    bool mouse = false;           // the terminal reports the mouse and we asked it to
    bool cursor_unknown = false;  // a stop wrote the terminal's own cursor back behind the library
    click_memory clicks;
};

ncurses_terminal* the_terminal = nullptr;

void leave_at_exit()
{
    if (the_terminal) the_terminal->leave_at_exit();
}

void ncurses_terminal::start()
{
    started = true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: the full screen needs a terminal (standard input and output)\n", program_name());
        std::exit(1);
    }
    use_environment_locale();
    utf8 = codeset_utf8();
    decoder = key_decoder(utf8);

    termios normal{};
    tcgetattr(STDIN_FILENO, &normal);
    // Ours first, so the library leaves these signals alone.
    ttyguard::install(console::leave_at_exit);

    std::fflush(stdout);
    term = newterm(nullptr, stdout, stdin);
    if (term == nullptr) {
        const char* t = std::getenv("TERM");
        std::fprintf(stderr, "%s: cannot use the terminal type \"%s\"\n", program_name(), t ? t : "");
        std::exit(1);
    }
    set_term(term);
    // Without cursor addressing (TERM=dumb) nothing of the screen could be placed.
    if (capability("cup").empty()) {
        endwin();
        delscreen(term);
        term = nullptr;
        const char* t = std::getenv("TERM");
        std::fprintf(stderr,
                     "%s: the terminal type \"%s\" cannot move the cursor; the full screen needs one that can\n",
                     program_name(), t ? t : "");
        std::exit(1);
    }
    up = true;
    ttyguard::set_active(true);

    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // The library waits a whole second after ESC unless told otherwise.
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);

    if (has_colors() && !colours_refused()) {
        start_color();
        // Pair 0 is light grey on black, so an 8-colour terminal's 64 pairs are enough.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        colour = true;
        sixteen = COLORS >= 16 && COLOR_PAIRS >= 256;
        // Where the terminal erases in the background colour, the library would erase
        // runs of blanks, leaving their foreground to the terminal's default.
        blank_attrs = tigetflag(const_cast<char*>("bce")) > 0 ? A_PROTECT : A_NORMAL;
    }
    has_dim = !capability("dim").empty();
    for (const auto& [seq, pc] : key_decoder::known_sequences()) {
        int code = key_defined(("\x1b" + seq).c_str());
        if (code >= KEY_MIN) decoder.bind(code, pc);
    }

    start_mouse();
    write_now(alt_sends_escape_on);

    termios program{};
    tcgetattr(STDIN_FILENO, &program);
    ttyguard::set_modes(normal, program);
    const std::string mouse_leave = mouse ? mouse_off : "";
    const std::string mouse_enter = mouse ? mouse_on : "";
    ttyguard::set_sequences(mouse_leave + alt_sends_escape_off + capability("sgr0") + capability("cnorm") +
                                capability("rmkx") + capability("rmcup"),
                            capability("smcup") + capability("smkx") + mouse_enter + alt_sends_escape_on);
    ttyguard::hold_stderr();
    show_cursor(false);
    clearok(curscr, TRUE);
}

// A terminal whose description knows a mouse report gets mouse reporting. Its reports
// are decoded with the keys, so the library must not take them for a key of its own.
void ncurses_terminal::start_mouse()
{
    std::string report = capability("kmous");
    if (report.empty()) return;
    define_key(report.c_str(), 0);
    define_key("\x1b[<", 0);
    mouse = true;
    write_now(mouse_on);
}

void ncurses_terminal::enter()
{
    ttyguard::hold_stderr();
    reset_prog_mode();
    if (mouse) write_now(mouse_on);
    write_now(alt_sends_escape_on);
    up = true;
    ttyguard::set_active(true);
    clearok(curscr, TRUE);
    shadow_valid = false;
}

void ncurses_terminal::leave()
{
    if (!up) return;
    up = false;
    ttyguard::set_active(false);
    def_prog_mode();
    endwin();
    if (mouse) write_now(mouse_off);
    write_now(alt_sends_escape_off);
    ttyguard::release_stderr();
}

short ncurses_terminal::pair_for(short fg, short bg)
{
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    short& p = pairs[bg * 16 + fg];
    if (p == 0) {
        if (next_pair >= COLOR_PAIRS) return 0;
        init_pair(next_pair, fg, bg);
        p = next_pair++;
    }
    return p;
}

void ncurses_terminal::put(int x, int y, cell c)
{
    std::uint8_t ch = cell_char(c);
    std::uint8_t a = cell_attr(c);
    int fg = a & 15;
    int bg = a >> 4;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (colour && sixteen) {
        pair = pair_for(palette[fg], palette[bg]);
    } else if (colour) {
        // Bright colours as bold (foreground) and blink (background, the PC's blink bit).
        if (fg >= 8) attrs |= A_BOLD;
        if (bg >= 8) attrs |= A_BLINK;
        pair = pair_for(palette[fg & 7], palette[bg & 7]);
    } else {
        const mono_look m = mono_look_of(a);
        if (m.reverse) attrs |= A_REVERSE;
        if (m.bold) attrs |= A_BOLD;
        if (m.underline || (m.faint && !has_dim)) attrs |= A_UNDERLINE;
        if (m.faint && has_dim) attrs |= A_DIM;
    }
    if (ch == ' ' || ch == 0 || ch == 0xFF) attrs |= blank_attrs;
    if (utf8) {
        wchar_t w[2] = {wchar_t(cp437_to_unicode(ch)), 0};
        cchar_t cc;
        setcchar(&cc, w, attrs, pair, nullptr);
        mvwadd_wch(stdscr, y - 1, x - 1, &cc);
        return;
    }
    char acs = acs_letter(ch);
    chtype glyph = acs ? NCURSES_ACS(acs) : chtype(static_cast<unsigned char>(ascii_stand_in(ch)));
    mvwaddch(stdscr, y - 1, x - 1, glyph | attrs | COLOR_PAIR(pair));
}

// The library leaves the cursor as it was on the way out and back itself (endwin and
// the first refresh after it) and sends nothing for a visibility it believes set.
void ncurses_terminal::show_cursor(bool shown)
{
    if (cursor_unknown) curs_set(shown ? 0 : 1);
    cursor_unknown = false;
    curs_set(shown ? 1 : 0);
}

// In the middle of the window, as the screen would be.
void ncurses_terminal::draw_small_notice(int cols, int rows)
{
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    werase(stdscr);
    char text[160];
    const int n = std::snprintf(text, sizeof text, "Please make the window at least %dx%d (it is %dx%d now).",
                                screen_cols, shown_rows, cols, rows);
    const int col = n < cols ? (cols - n) / 2 : 0;
    mvwaddnstr(stdscr, rows / 2, col, text, cols);
    wmove(stdscr, rows / 2, col);
    wrefresh(stdscr);
    shadow_valid = false;
}

ncurses_terminal::placement ncurses_terminal::place(const screen_model& model) const
{
    placement p;
    p.first = 1 - model.fit.above;
    p.last = model.fit.rows < screen_rows ? model.fit.rows : screen_rows + model.fit.below;
    p.dx = (COLS - screen_cols) / 2;
    p.dy = (LINES - (p.last - p.first + 1)) / 2 - p.first + 1;
    return p;
}

// A mouse event at a cell of the window, as the event at the model's cell there; -1 for
// a cell outside the model.
int ncurses_terminal::to_model(int event) const
{
    const int x = mouse_x(event) - placed.dx;
    const int y = mouse_y(event) - placed.dy;
    if (x < 1 || x > screen_cols || y < placed.first || y > placed.last) return -1;
    return mouse_event(mouse_kind_of(event), x, y);
}

int ncurses_terminal::window_rows()
{
    if (started && up) return LINES;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return shown_rows;
}

void ncurses_terminal::draw(const screen_model& model)
{
    last = &model;
    if (ttyguard::take_resumed()) {
        clearok(curscr, TRUE);
        shadow_valid = false;
        cursor_unknown = true;  // the stop showed it
    }
    if (too_small()) {
        show_cursor(false);
        draw_small_notice(COLS, LINES);
        return;
    }
    const placement p = place(model);
    if (!(p == placed) || shadow.size() != model.cells.size()) {
        placed = p;
        shadow.assign(model.cells.size(), 0);
        shadow_valid = false;
    }
    if (!shadow_valid) {
        // Cells around the screen are blank, in light grey on black like the rest.
        wattr_set(stdscr, blank_attrs, 0, nullptr);
        for (int y = 0; y < LINES; ++y)
            for (int x = 0; x < COLS; ++x) mvwaddch(stdscr, y, x, ' ');
    }
    for (int y = p.first; y <= p.last; ++y) {
        if (y + p.dy < 1 || y + p.dy > LINES) continue;  // a window that shrank since the fit
        for (int x = 1; x <= screen_cols; ++x) {
            const std::size_t i = std::size_t((y - p.first) * screen_cols + (x - 1));
            const cell c = model.cells[i];
            if (shadow_valid && shadow[i] == c) continue;
            put(x + p.dx, y + p.dy, c);
            shadow[i] = c;
        }
    }
    shadow_valid = true;
    const int cx = std::clamp(model.curx, 1, screen_cols) + p.dx;
    const int cy = std::clamp(std::clamp(model.cury, p.first, p.last) + p.dy, 1, LINES);
    wmove(stdscr, cy - 1, cx - 1);
    show_cursor(model.typing);
    wrefresh(stdscr);
}

void ncurses_terminal::present(const screen_model& model)
{
    if (ttyguard::hangup_signal()) return;  // the terminal has gone: nothing more is drawn
    if (!started) start();
    else if (!up) enter();
    draw(model);
}

void ncurses_terminal::repaint_whole()
{
    clearok(curscr, TRUE);
    shadow_valid = false;
    if (last) draw(*last);
}

void ncurses_terminal::beep()
{
    if (up) ::beep();
    else std::fputc('\a', stdout), std::fflush(stdout);
}

// How long to wait for the rest of a started sequence. After ESC the library has waited
// already; a UTF-8 character or a sequence it handed back in pieces gets the escape wait.
int ncurses_terminal::wait_ms() const
{
    if (decoder.pending_escape()) return 0;
    int d = get_escdelay();
    return d > 0 ? d : 25;
}

void ncurses_terminal::hung_up()
{
    leave();
    std::fprintf(stderr, "%s: the terminal has gone away\n", program_name());
    std::exit(1);
}

// The next decoded key, or -1. Ctrl-Z suspends here, as a cooked terminal would.
int ncurses_terminal::take_key()
{
    while (decoder.has_key()) {
        int k = decoder.next_key();
        if (k == ctrl_z) {
            // The handler leaves the screen.
            ::raise(SIGTSTP);
            repaint_whole();
            continue;
        }
        if (too_small()) {
            // The notice is all there is to see: Q and Ctrl-C end the run, other keys,
            // typed blind, are dropped.
            if (k == 'q' || k == 'Q' || k == key::ctrl_break) throw quit_request{};
            continue;
        }
        if (is_mouse(k) && (k = to_model(k)) < 0) continue;
        auto now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        return resolve_click(clicks, k, now.count());
    }
    return -1;
}

// ms < 0 waits for ever.
int ncurses_terminal::read_key_within(int ms)
{
    if (!started || !up) present(last ? *last : screen());
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    auto left_ms = [&] {
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        return d > 0 ? int(d) : 0;
    };
    int idle_errors = 0;
    while (true) {
        if (int sig = ttyguard::hangup_signal()) throw console::terminal_hangup{sig};
        int k = take_key();
        if (k >= 0) return k;
        if (ttyguard::take_resumed()) {
            cursor_unknown = true;  // the stop showed it
            repaint_whole();
        }
        wtimeout(stdscr, decoder.pending() ? wait_ms() : ms < 0 ? -1 : left_ms());
        errno = 0;
        int ch = wgetch(stdscr);
        if (ch == ERR) {
            if (decoder.pending()) {
                decoder.expire();
                continue;
            }
            if (errno == EINTR) continue;
            if (ms >= 0 && left_ms() == 0) {
                // The wait ran out, unless the terminal went away meanwhile.
                pollfd p{STDIN_FILENO, POLLIN, 0};
                if (::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
                    return console::key::none;
            }
            // A blocking read that fails at once, again and again: the terminal is gone.
            pollfd p{STDIN_FILENO, POLLIN, 0};
            bool gone = ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (gone || ++idle_errors >= 100) hung_up();
            continue;
        }
        idle_errors = 0;
        if (ch == KEY_RESIZE) {
            repaint_whole();
            // Centred again at once; a new fit is the caller's to draw.
            if (last && !too_small() && !(fit_for(LINES) == last->fit)) return window_changed;
            continue;
        }
        decoder.feed(ch);
    }
}

// The library may hold bytes it has read already, so it is asked first, without waiting;
// only once it has nothing does the wait block, on the keyboard and fd at once. A signal
// (a resize, a hangup) ends that wait and the library is asked again.
int ncurses_terminal::read_key_watching(int ms, int fd)
{
    if (fd < 0) return read_key_within(ms);
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (true) {
        const int k = read_key_within(0);
        if (k != key::none) return k;
        int left = -1;
        if (ms >= 0) {
            const auto d = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            left = d > 0 ? int(d) : 0;
        }
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = ::poll(p, 2, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return read_key_within(left);  // the descriptor cannot be waited on: the keyboard alone
        }
        if (p[1].revents & POLLIN) return watched;
        if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return read_key_within(left);
        if (n == 0) return key::none;
        // The keyboard (or its hangup) is read by the library on the next round.
    }
}

int ncurses_terminal::poll_key()
{
    if (int sig = ttyguard::hangup_signal()) throw console::terminal_hangup{sig};
    if (!started || !up) return -1;
    // Bounded: a flood of input cannot keep the caller from its work.
    for (int round = 0; round < 64; ++round) {
        int k = take_key();
        if (k >= 0) return k;
        wtimeout(stdscr, decoder.pending() ? wait_ms() : 0);
        int ch = wgetch(stdscr);
        if (ch == ERR) {
            if (!decoder.pending()) return -1;
            decoder.expire();
            continue;
        }
        if (ch == KEY_RESIZE) {
            repaint_whole();
            continue;
        }
        decoder.feed(ch);
    }
    return -1;
}

int ncurses_terminal::run_foreground(const std::vector<std::string>& argv, const std::string& notice)
{
    const bool was_up = up;
    if (was_up) leave();
    if (!notice.empty()) {
        if (started) putp(capability("clear").c_str());
        std::fputs(notice.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (!was_up) return spawn_and_wait(argv);
    ttyguard::ignore_interrupts(true);
    int status = spawn_and_wait(argv);
    int saved = errno;
    ttyguard::ignore_interrupts(false);
    enter();
    repaint_whole();
    errno = saved;
    return status;
}

}  // namespace

terminal& real_terminal()
{
    static ncurses_terminal t;
    the_terminal = &t;
    return t;
}

}  // namespace console
