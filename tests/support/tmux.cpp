/*
 * Runs a program in a detached tmux session on a private server, sends it input and reads its
 * screen back as cells with DOS attributes. Each operation is a separate tmux command run to its
 * end, addressed by the socket name and pane id that the constructor sets. A capture's text passes
 * through a small parser that follows colour sequences, character sets and display widths to place
 * each character in its column. Waiting is done by polling such captures or tmux's own format
 * variables until a deadline. The destructor stops the server and removes its socket file.
 */
#include "support/tmux.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

// DOS colour c shows as terminal colour P[c]; P is its own inverse.
constexpr int palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The mask keeps the index inside the table. Terminal blue, 4, becomes DOS blue, 1, and bright
// red, 9, becomes 12.
int dos_colour(int terminal_colour) { return palette[terminal_colour & 15]; }

// The environment tmux itself runs in: a UTF-8 locale, no outer tmux, and no board
// directory of the machine's own (WWIV_DIR) for the programs it runs.
std::vector<std::string> tmux_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // rfind with position 0 matches only at the start, so this is a prefix test. The locale
        // names are dropped before the new ones are added, which leaves no duplicate for a program
        // to pick up.
        if (v.rfind("TMUX=", 0) == 0 || v.rfind("TMUX_PANE=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0 ||
            v.rfind("LANG=", 0) == 0 || v.rfind("LC_CTYPE=", 0) == 0 || v.rfind("WWIV_DIR=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("LC_ALL=C.UTF-8");
    env.push_back("LANG=C.UTF-8");
    return env;
}

// Wraps s in single quotes so that the shell takes it as one word with nothing expanded. A quote
// inside closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time from stretching or cutting a wait. The cast
// is needed because a double count of seconds does not convert to the clock's integer ticks by
// itself.
clock::time_point deadline_after(double seconds)
{
    return clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

// Display width of a code point as the C.UTF-8 locale (and so tmux) sees it.
int char_width(char32_t c)
{
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // ASCII is answered before wcwidth, which would return -1 for control characters.
    if (c < 0x80) return 1;
    if (!utf8) return 1;
    // uselocale switches the calling thread only, and the old locale is put back straight after
    // the lookup, so the test program's own locale stays as it was.
    locale_t old = uselocale(utf8);
    int w = wcwidth(wchar_t(c));
    uselocale(old);
    return w;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed bytes decode as U+FFFD.
char32_t next_utf8(const std::string& s, std::size_t& i)
{
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xE2 >> 4 is 14, so three bytes. A stray
    // continuation byte matches none of the patterns and gets 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // A bad lead byte or a sequence cut off by the end of the string uses up one byte, so the
    // caller's loop still moves forward.
    if (len == 0 || i + std::size_t(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        unsigned char cb = static_cast<unsigned char>(s[i + std::size_t(k)]);
        // Only the lead byte is skipped, so what follows is decoded afresh: E2 41 yields U+FFFD
        // and then A.
        if ((cb & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. For E2 94 80 the value goes 0x2, 0x94, 0x2500,
        // which is the horizontal line.
        c = (c << 6) | (cb & 0x3F);
    }
    i += std::size_t(len);
    return c;
}

// The graphic rendition as the capture set it, carried across cells and lines.
struct rendition {
    int fg = -1;  // terminal colour 0..255, -1 default
    int bg = -1;
    bool bold = false;
    bool dim = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
};

// Splits the body at semicolons, with an empty field counting as 0. An empty body therefore gives
// a single 0, which makes ESC[m a full reset, as terminals take it.
std::vector<int> sgr_params(const std::string& body)
{
    std::vector<int> out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = body.find(';', start);
        std::string tok = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Colon sub-parameters (underline styles) only matter by their leading number.
        std::size_t colon = tok.find(':');
        if (colon != std::string::npos) tok = tok.substr(0, colon);
        out.push_back(tok.empty() ? 0 : std::atoi(tok.c_str()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Applies the parameters from left to right on top of the present state, so 0;1;34 clears
// everything, then sets bold and blue. Codes without a branch change nothing.
void apply_sgr(rendition& r, const std::string& body)
{
    std::vector<int> p = sgr_params(body);
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) r = rendition{};
        else if (v == 1) r.bold = true;
        else if (v == 2) r.dim = true;
        else if (v == 22) r.bold = r.dim = false;
        else if (v == 4) r.underline = true;
        else if (v == 24) r.underline = false;
        else if (v == 5 || v == 6) r.blink = true;
        else if (v == 25) r.blink = false;
        else if (v == 7) r.reverse = true;
        else if (v == 27) r.reverse = false;
        else if (v >= 30 && v <= 37) r.fg = v - 30;
        else if (v >= 90 && v <= 97) r.fg = v - 90 + 8;
        else if (v == 39) r.fg = -1;
        else if (v >= 40 && v <= 47) r.bg = v - 40;
        else if (v >= 100 && v <= 107) r.bg = v - 100 + 8;
        else if (v == 49) r.bg = -1;
        else if (v == 38 || v == 48 || v == 58) {
            // Stays -1, the default colour, unless an indexed colour follows.
            int colour = -1;
            if (i + 2 < p.size() && p[i + 1] == 5) {
                colour = p[i + 2];
                // The index and its selector must be stepped over, or the 5 in 38;5;1 would be
                // read as blink and the 1 as bold. Underline colours, 58, are parsed for the same
                // reason although nothing stores them.
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                i += 4;  // direct colour: no DOS equivalent, left as default
            }
            if (v == 38) r.fg = colour;
            else if (v == 48) r.bg = colour;
        }
    }
}

// Folds a rendition into one DOS attribute byte. Default colours, and indexed ones from 16 up,
// fall back to light grey on black, and the explicit flags tell a real colour from that fallback.
// Bold blue on red gives foreground 1 + 8 = 9 and background 4, so 0x49; with blink the background
// becomes 12 and the byte 0xC9.
tcell make_tcell(const rendition& r, std::string ch)
{
    tcell c;
    c.ch = std::move(ch);
    bool efg = r.fg >= 0 && r.fg < 16;
    bool ebg = r.bg >= 0 && r.bg < 16;
    int dfg = efg ? dos_colour(r.fg) : 7;
    int dbg = ebg ? dos_colour(r.bg) : 0;
    // On 8-colour terminals a bright foreground is bold over the dark colour, and a
    // bright background (the PC's blink bit) is blink.
    if (r.bold && dfg < 8) dfg += 8;
    if (r.blink && dbg < 8) dbg += 8;
    // The swap comes after the brightening, so a bold foreground becomes a bright background. The
    // explicit flags move with their colours.
    if (r.reverse) {
        std::swap(dfg, dbg);
        std::swap(efg, ebg);
    }
    c.bold = r.bold;
    c.dim = r.dim;
    c.underline = r.underline;
    c.reverse = r.reverse;
    c.explicit_fg = efg;
    c.explicit_bg = ebg;
    c.attr = std::uint8_t(dbg << 4 | dfg);
    return c;
}

// Skips one escape sequence at s[i] (s[i] is ESC); returns the SGR body or nullopt.
std::optional<std::string> escape_sequence(const std::string& s, std::size_t& i)
{
    // From here i moves past whatever is recognised even when nullopt is returned, so the caller
    // can simply carry on at i.
    ++i;
    if (i >= s.size()) return std::nullopt;
    char kind = s[i++];
    if (kind == '[') {
        std::size_t start = i;
        while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
        // The capture ended inside the sequence; i is at the end, which also ends the caller's
        // loop.
        if (i >= s.size()) return std::nullopt;
        char final_byte = s[i++];
        // i already stands after the m, hence the 1 taken off: ESC[1;31m returns 1;31. Other
        // control sequences are consumed and dropped.
        if (final_byte == 'm') return s.substr(start, i - 1 - start);
        return std::nullopt;
    }
    if (kind == ']') {  // OSC: up to BEL or ESC backslash
        while (i < s.size()) {
            if (s[i] == '\a') {
                ++i;
                break;
            }
            if (s[i] == 0x1B && i + 1 < s.size() && s[i + 1] == '\\') {
                i += 2;
                break;
            }
            ++i;
        }
    }
    return std::nullopt;
}

// What a VT100 line-drawing letter (shifted out, SO ... SI) looks like.
char32_t line_drawing(char32_t c)
{
    // Letters outside the set come back unchanged, so ordinary text between the shifts survives.
    switch (c) {
    case 'q': return U'─';
    case 'x': return U'│';
    case 'l': return U'┌';
    case 'k': return U'┐';
    case 'm': return U'└';
    case 'j': return U'┘';
    case 't': return U'├';
    case 'u': return U'┤';
    case 'v': return U'┴';
    case 'w': return U'┬';
    case 'n': return U'┼';
    case 'a': return U'▒';
    case '0': return U'█';
    case '`': return U'◆';
    case 'f': return U'°';
    case 'g': return U'±';
    case '~': return U'·';
    case 'y': return U'≤';
    case 'z': return U'≥';
    case '{': return U'π';
    case '}': return U'£';
    case ',': return U'←';
    case '+': return U'→';
    case '.': return U'↓';
    case '-': return U'↑';
    default: return c;
    }
}

}  // namespace

// Rows count from 1, and one outside the screen gives an empty string. The right half of a wide
// character holds no text, so the result can have fewer characters than the row has columns.
std::string screen::row(int y) const
{
    if (y < 1 || y > int(cells.size())) return {};
    std::string out;
    for (const auto& c : cells[std::size_t(y - 1)]) out += c.ch;
    return out;
}

// Rows are joined by newlines with none after the last, so a search through contains finds text
// that runs over a row's end only if the sought string has the newline and any padding blanks.
std::string screen::text() const
{
    std::string out;
    for (std::size_t y = 0; y < cells.size(); ++y) {
        if (y) out += '\n';
        out += row(int(y + 1));
    }
    return out;
}

// An empty string means either a position outside the screen or the right half of a wide
// character.
std::string screen::ch(int x, int y) const
{
    if (y < 1 || y > int(cells.size()) || x < 1 || x > int(cells[std::size_t(y - 1)].size())) return {};
    return cells[std::size_t(y - 1)][std::size_t(x - 1)].ch;
}

// Outside the screen the attribute is 0, the same value as black on black.
std::uint8_t screen::attr(int x, int y) const
{
    if (y < 1 || y > int(cells.size()) || x < 1 || x > int(cells[std::size_t(y - 1)].size())) return 0;
    return cells[std::size_t(y - 1)][std::size_t(x - 1)].attr;
}

bool screen::contains(const std::string& utf8) const { return text().find(utf8) != std::string::npos; }

// Rebuilds a grid of exactly rows by cols from tmux's output. Output beyond the grid is dropped,
// and cells it never reaches keep the blanks filled in first. The rendition and the character set
// are kept across newlines, because tmux writes only the changes.
screen parse_capture(const std::string& captured, int cols, int rows)
{
    screen out;
    out.cells.assign(std::size_t(rows), std::vector<tcell>(std::size_t(cols), tcell{" "}));
    rendition r;
    int y = 0, x = 0;
    bool line_set = false;  // between SO and SI: the line-drawing set
    std::size_t i = 0;
    while (i < captured.size() && y < rows) {
        unsigned char b = static_cast<unsigned char>(captured[i]);
        if (b == 0x1B) {
            // A sequence takes up no column, so x stays put whether or not it changed the colours.
            if (auto body = escape_sequence(captured, i)) apply_sgr(r, *body);
            continue;
        }
        if (b == 0x0E || b == 0x0F) {
            line_set = b == 0x0E;
            ++i;
            continue;
        }
        if (b == '\n') {
            ++y;
            x = 0;
            ++i;
            continue;
        }
        char32_t c = next_utf8(captured, i);
        if (line_set) c = line_drawing(c);
        std::string bytes;
        {
            // Re-encode the decoded character so malformed input shows as U+FFFD.
            char32_t v = c;
            // The branches follow the UTF-8 length limits: U+00B0 becomes C2 B0, and U+2500
            // becomes E2 94 80.
            if (v < 0x80) bytes += char(v);
            else if (v < 0x800) bytes += {char(0xC0 | (v >> 6)), char(0x80 | (v & 0x3F))};
            else if (v < 0x10000)
                bytes += {char(0xE0 | (v >> 12)), char(0x80 | ((v >> 6) & 0x3F)), char(0x80 | (v & 0x3F))};
            else
                bytes += {char(0xF0 | (v >> 18)), char(0x80 | ((v >> 12) & 0x3F)), char(0x80 | ((v >> 6) & 0x3F)),
                          char(0x80 | (v & 0x3F))};
        }
        int w = char_width(c);
        // The column does not advance for a mark, so the text after it stays aligned. At the start
        // of a line there is no cell to join and the mark is dropped.
        if (w == 0 && c >= 0x80) {
            // A combining mark belongs to the cell before it.
            if (x > 0) out.cells[std::size_t(y)][std::size_t(x - 1)].ch += bytes;
            continue;
        }
        // wcwidth gives -1 for a character it holds unprintable; it still takes one column here.
        if (w < 0) w = 1;
        // Past the right edge x keeps counting but nothing is stored, which keeps the write inside
        // the row.
        if (x < cols) out.cells[std::size_t(y)][std::size_t(x)] = make_tcell(r, bytes);
        ++x;
        if (w == 2) {
            // The right half of a wide character keeps the columns after it in place.
            if (x < cols) out.cells[std::size_t(y)][std::size_t(x)] = make_tcell(r, "");
            ++x;
        }
    }
    // Cells past the end of a captured line were trimmed by tmux: default blanks.
    return out;
}

// Runs a program without a shell and returns its exit code and standard output. The code is -1
// when it could not be started or a signal ended it. The call has no time limit of its own: it
// blocks until the output closes and the child has ended.
std::pair<int, std::string> run_command(const std::vector<std::string>& argv)
{
    // envp holds pointers into these strings, so env must stay alive and unchanged until the spawn
    // is done.
    std::vector<std::string> env = tmux_environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child and of programs started by other
    // threads. The dup2 onto standard output makes a copy without that flag, which is the one the
    // child writes to.
    if (pipe2(fds, O_CLOEXEC) != 0) return {-1, {}};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[65536];
        // The parent has closed its own write end, so the read sees end of file once no writer is
        // left. Reading to the end before waitpid matters too: a child with more output than the
        // pipe holds would block, and the wait would never return.
        while (true) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buf, std::size_t(n));
        }
    }
    ::close(fds[0]);
    if (rc != 0) return {-1, {}};
    int status = 0;
    // A signal handled during the wait is no reason to give up; the child would be left unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Starts a server for this session alone and opens the program in a pane of fixed size. If that
// fails, pane stays empty, and the constructor itself reports nothing.
session::session(const options& o) : cols(o.cols), rows(o.rows)
{
    static std::atomic<int> counter{0};
    // The process id separates test programs running side by side, and the counter separates the
    // sessions within one.
    socket = "kapsul-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);

    // tmux hands the command to a shell. With exec the program takes the shell's place, so the
    // pane's process id and exit status are the program's own.
    std::string command = "exec";
    for (const auto& a : o.argv) command += " " + shell_quote(a);

    // Each lone semicolon is tmux's separator between commands, so one call sets the options
    // before new-session makes the pane. An empty configuration keeps the user's settings out. The
    // status line is off so that it takes no row, and remain-on-exit keeps the pane of an ended
    // program for reading its last screen and exit status. The -P and -F options print the new
    // pane's id.
    std::vector<std::string> args = {"tmux",
                                     "-u",
                                     "-L",
                                     socket,
                                     "-f",
                                     "/dev/null",
                                     "start-server",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "status",
                                     "off",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "remain-on-exit",
                                     "on",
                                     ";",
                                     "set-option",
                                     "-s",
                                     "escape-time",
                                     "0",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "default-terminal",
                                     o.term,
                                     ";",
                                     "set-option",
                                     "-g",
                                     "history-limit",
                                     "0",
                                     ";",
                                     "new-session",
                                     "-d",
                                     "-P",
                                     "-F",
                                     "#{pane_id}",
                                     "-x",
                                     std::to_string(o.cols),
                                     "-y",
                                     std::to_string(o.rows)};
    if (!o.cwd.empty()) {
        args.push_back("-c");
        args.push_back(o.cwd);
    }
    args.push_back("-e");
    args.push_back("LC_ALL=C.UTF-8");
    for (const auto& [k, v] : o.env) {
        args.push_back("-e");
        args.push_back(k + "=" + v);
    }
    // The whole command line goes in as one final argument, after all options, already quoted for
    // the shell.
    args.push_back(command);
    auto [status, out] = run_command(args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (status == 0) pane = out;
    // Asked while the server runs, because the destructor needs the path after the server is gone.
    socket_path = query("#{socket_path}");
    if (!pane.empty())
        run_command({"tmux", "-L", socket, "resize-window", "-t", pane, "-x", std::to_string(o.cols), "-y",
                     std::to_string(o.rows)});
}

session::~session()
{
    run_command({"tmux", "-L", socket, "kill-server"});
    // The server leaves its socket file behind; tests make many servers.
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
}

// Takes tmux key names separated by blanks: "Down Down Enter" becomes three arguments. Runs of
// blanks add no empty argument, and a blank to be typed must be named Space or go through type.
void session::send(const std::string& keys)
{
    std::vector<std::string> args = {"tmux", "-L", socket, "send-keys", "-t", pane};
    std::size_t start = 0;
    while (start < keys.size()) {
        std::size_t end = keys.find(' ', start);
        if (end == std::string::npos) end = keys.size();
        if (end > start) args.push_back(keys.substr(start, end - start));
        start = end + 1;
    }
    run_command(args);
}

void session::type(const std::string& literal)
{
    // -l switches off the lookup of key names, so the text Enter is typed as five letters. The --
    // lets text that begins with a dash through.
    run_command({"tmux", "-L", socket, "send-keys", "-t", pane, "-l", "--", literal});
}

// Passes each byte to tmux as two hex digits, so ESC [ A goes out as 1b 5b 41.
void session::send_bytes(const std::string& raw)
{
    std::vector<std::string> args = {"tmux", "-L", socket, "send-keys", "-t", pane, "-H"};
    char hex[4];
    // The bytes must be unsigned here: a negative char would widen to ffffff and more, which does
    // not fit in hex.
    for (unsigned char b : raw) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        args.push_back(hex);
    }
    run_command(args);
}

// Has tmux expand a format for this pane and returns the result without its newline. A failed
// command gives an empty string, which callers take as no answer.
std::string session::query(const std::string& fmt)
{
    auto [status, out] = run_command({"tmux", "-L", socket, "display-message", "-p", "-t", pane, fmt});
    if (status != 0) return {};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Reads the screen with its colours and then the cursor. If the capture fails the result is a
// blank screen, so a waiting caller just tries again.
screen session::capture()
{
    auto [status, out] = run_command({"tmux", "-L", socket, "capture-pane", "-e", "-p", "-N", "-t", pane});
    screen s = parse_capture(status == 0 ? out : std::string(), cols, rows);
    std::string where = query("#{cursor_x} #{cursor_y} #{cursor_flag}");
    int cx = 0, cy = 0, flag = 1;
    // tmux counts the cursor from 0 and screen from 1, so an answer of 0 0 1 is a visible cursor
    // at 1, 1. With an incomplete answer the fields keep their defaults.
    if (std::sscanf(where.c_str(), "%d %d %d", &cx, &cy, &flag) == 3) {
        s.cursor_x = cx + 1;
        s.cursor_y = cy + 1;
        s.cursor_visible = flag != 0;
    }
    return s;
}

bool session::wait_for(const std::function<bool(const screen&)>& pred, double seconds)
{
    auto deadline = deadline_after(seconds);
    while (true) {
        if (pred(capture())) return true;
        // The deadline is looked at only after a try, so the state is tested at least once even
        // with a wait of 0 seconds.
        if (clock::now() >= deadline) return false;
        sleep_ms(20);
    }
}

bool session::wait_text(const std::string& utf8, double seconds)
{
    return wait_for([&](const screen& s) { return s.contains(utf8); }, seconds);
}

bool session::wait_ended(double seconds)
{
    auto deadline = deadline_after(seconds);
    int nudges = 0;
    while (true) {
        // The pane dies when the pty closes; the wait status comes a moment later.
        std::string st = query("#{pane_dead}|#{pane_dead_status}#{pane_dead_signal}");
        // A status or signal follows the bar only once the program has been reaped: 1|0 is three
        // characters long and counts as ended, while 1| means the pane is dead but its status is
        // still due.
        if (st.size() > 2) return true;
        // tmux 3.3 can miss the SIGCHLD of a child that ends at once and leave it a
        // zombie; a SIGCHLD of our own makes the server reap it.
        if (st == "1|" && ++nudges % 5 == 0) {
            int server = std::atoi(query("#{pid}").c_str());
            // The test for a positive number matters, because a failed query reads as 0 and kill
            // with 0 would signal the test's own process group.
            if (server > 0) ::kill(server, SIGCHLD);
        }
        if (clock::now() >= deadline) return false;
        sleep_ms(20);
    }
}

// Gives the exit code only for a program that ended by itself. A timeout and a signal both give
// nullopt, and exit_signal tells which it was.
std::optional<int> session::wait_exit(double seconds)
{
    if (!wait_ended(seconds)) return std::nullopt;
    std::string status = query("#{pane_dead_status}");
    if (status.empty() || exit_signal()) return std::nullopt;
    return std::atoi(status.c_str());
}

std::optional<int> session::exit_signal()
{
    std::string sig = query("#{pane_dead_signal}");
    if (sig.empty()) return std::nullopt;
    int v = std::atoi(sig.c_str());
    // Signal numbers start at 1, so zero or text that is not a number counts as no signal.
    if (v <= 0) return std::nullopt;
    return v;
}

std::string session::pane_text()
{
    auto [status, out] = run_command({"tmux", "-L", socket, "capture-pane", "-p", "-t", pane});
    // The placeholder gives a failure message something to print when tmux does not answer.
    return status == 0 ? out : std::string("(no pane)");
}

void session::resize(int new_cols, int new_rows)
{
    run_command({"tmux", "-L", socket, "resize-window", "-t", pane, "-x", std::to_string(new_cols), "-y",
                 std::to_string(new_rows)});
    // capture builds its grid from these two, so they must follow the window or later screens
    // would be cut or padded to the old size.
    cols = new_cols;
    rows = new_rows;
}

void session::record_output(const std::string& file)
{
    // pipe-pane without a command closes the pipe, so an empty name ends the recording. With a
    // name the output is appended to the file, and -o opens the pipe only when none is open yet.
    if (file.empty()) run_command({"tmux", "-L", socket, "pipe-pane", "-t", pane});
    else run_command({"tmux", "-L", socket, "pipe-pane", "-o", "-t", pane, "exec cat >> " + shell_quote(file)});
}

// An unanswered query gives 0, so a caller should check for that before it signals the process.
int session::pane_pid() { return std::atoi(query("#{pane_pid}").c_str()); }

}  // namespace e2e
