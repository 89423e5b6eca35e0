// The real terminal, end to end: the console self-check in tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/cp437.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

// The self-check is a program of its own in the build directory, so these tests drive it rather
// than the KAPSUL binary.
const std::string conscheck = std::string(KAPSUL_BUILD_DIR) + "/conscheck";
// Tests that loop over these start a fresh session for each TERM value, with SCOPED_TRACE naming
// the one that failed.
const std::vector<std::string> terms = {"tmux-256color", "xterm"};

// Captured rows are compared without their padding: only blanks at the end go, leading ones stay,
// and an all-blank row becomes empty.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Runs the script under a shell, which outlives the self-check and can print its exit status.
// Scripts end in a long sleep so that the pane is still there to be read.
e2e::options in_sh(const std::string& script, const std::string& term = "tmux-256color")
{
    e2e::options o;
    o.argv = {"sh", "-c", script};
    o.term = term;
    return o;
}

e2e::options self_check(const std::string& term = "tmux-256color")
{
    e2e::options o;
    o.argv = {conscheck};
    o.term = term;
    return o;
}

// Looks at both the top and the bottom row, so a frame that is only partly drawn does not count as
// ready.
bool painted(const e2e::screen& s)
{
    return s.row(1).find("Console self-check") != std::string::npos && s.row(24).find("quit") != std::string::npos;
}

// Reads the number after "pid " in the title row; the 4 skips that text. Without the text or a
// number it gives 0, which callers must rule out before kill, because kill with pid 0 signals the
// test's own process group.
int shown_pid(const e2e::screen& s)
{
    std::string title = s.row(1);
    auto at = title.find("pid ");
    return at == std::string::npos ? 0 : std::atoi(title.c_str() + at + 4);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The self-check's history line after the keys with these codes, newest first.
std::string history_of(const std::vector<std::string>& codes)
{
    std::string h;
    // Each code goes in front of the earlier ones: "0 59" and then "97" give "97 | 0 59".
    for (const auto& c : codes) h = c + (h.empty() ? "" : " | ") + h;
    // The row holds 80 columns, so the oldest codes fall off the right end. The cut can leave a
    // blank last, hence the trim afterwards, which matches the trimmed row it is compared with.
    if (h.size() > 80) h.resize(80);
    return trimmed(h);
}

TEST(console_conscheck, every_glyph_and_attribute_reads_back)
{
    for (const auto& term : terms) {
        SCOPED_TRACE(term);
        e2e::session s(self_check(term));
        ASSERT_TRUE(e2e::reaches(s, painted));
        auto scr = s.capture();
        for (int c = 1; c < 256; ++c) {
            if (c == 0x20) continue;
            // The glyph table has 32 characters to a row, in every second column, from column 5
            // and row 3. Character 0xC9 (201) has remainder 9 and quotient 6, so it is at column
            // 23, row 9.
            int x = 5 + (c % 32) * 2, y = 3 + c / 32;
            EXPECT_EQ(scr.ch(x, y), console::cp437_utf8(std::uint8_t(c))) << "character " << c;
            EXPECT_EQ(scr.attr(x, y), 0x07) << "character " << c;
        }
        for (int a = 0; a < 256; ++a) {
            // The attribute table has the same layout from row 12, but each attribute fills two
            // cells, and both are checked. Attribute 0x1E (30) is at columns 65 and 66 of row 12.
            int x = 5 + (a % 32) * 2, y = 12 + a / 32;
            EXPECT_EQ(scr.attr(x, y), a) << "attribute " << a;
            EXPECT_EQ(scr.attr(x + 1, y), a) << "attribute " << a;
        }
        EXPECT_EQ(scr.attr(1, 1), 0x1F);
        EXPECT_EQ(scr.attr(80, 24), 0x70);
        // cells counts from 0 while ch and attr count from 1, hence the + 1 in the message. ASSERT
        // stops at the first bad cell instead of reporting up to 1920 of them.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x) {
                ASSERT_TRUE(scr.cells[y][x].explicit_fg && scr.cells[y][x].explicit_bg)
                    << "default colours at " << x + 1 << "," << y + 1;
            }
    }
}

TEST(console_conscheck, without_utf8_lines_use_the_terminals_line_drawing)
{
    e2e::options o = self_check();
    // The C locale has no UTF-8. Double lines then come out as single ones, and accented letters
    // as their base letter: 0x82 (é) as e, 0x9A (Ü) as U.
    o.env = {{"LC_ALL", "C"}};
    e2e::session s(o);
    ASSERT_TRUE(e2e::reaches(s, painted));
    auto scr = s.capture();
    auto glyph = [&](int c) { return scr.ch(5 + (c % 32) * 2, 3 + c / 32); };
    EXPECT_EQ(glyph(0xC9), "┌");
    EXPECT_EQ(glyph(0xCD), "─");
    EXPECT_EQ(glyph(0xB3), "│");
    EXPECT_EQ(glyph(0xC5), "┼");
    EXPECT_EQ(glyph(0xDB), "█");
    EXPECT_EQ(glyph(0xB1), "▒");
    EXPECT_EQ(glyph(0x82), "e");
    EXPECT_EQ(glyph(0x9A), "U");
    EXPECT_EQ(glyph('A'), "A");
    EXPECT_EQ(scr.attr(5 + 2 * 0x1E, 12), 0x1E);
}

// One key press and what it must show. how picks the way it is sent: names go through send,
// literal text through type, and raw bytes through send_bytes. Empty codes mean that the key must
// show nothing.
struct key_case {
    enum { names, literal, bytes } how;
    std::string keys;
    std::string codes;  // as the self-check shows them
};

// é (U+00E9) is also Alt-i as a terminal that sets the eighth bit sends it, and the self-check
// types no text: it shows Alt-i.
TEST(console_conscheck, keys_arrive_as_pc_codes)
{
    // An extended key shows as 0 and a second number, a plain key as one number. Order matters,
    // since every case runs in the same session: two Ctrl-C in a row end the self-check, so
    // another key must follow C-c here.
    const std::vector<key_case> cases = {
        {key_case::names, "F1", "0 59"},      {key_case::names, "F10", "0 68"},     {key_case::names, "M-1", "0 59"},
        {key_case::names, "M-0", "0 68"},     {key_case::names, "M-e", "0 18"},     {key_case::names, "M-x", "0 45"},
        {key_case::names, "Up", "0 72"},      {key_case::names, "Down", "0 80"},    {key_case::names, "Left", "0 75"},
        {key_case::names, "Right", "0 77"},   {key_case::names, "PPage", "0 73"},   {key_case::names, "NPage", "0 81"},
        {key_case::names, "Home", "0 71"},    {key_case::names, "End", "0 79"},     {key_case::names, "DC", "0 83"},
        {key_case::names, "IC", "0 82"},      {key_case::names, "Escape", "27"},    {key_case::names, "Enter", "13"},
        {key_case::names, "Tab", "9"},        {key_case::names, "BSpace", "8"},     {key_case::names, "C-h", "8"},
        {key_case::names, "C-a", "1"},        {key_case::names, "C-c", "0 0"},      {key_case::names, "C-y", "25"},
        {key_case::names, "C-\\", "28"},      {key_case::literal, "é", "0 23"},     {key_case::literal, "a", "97"},
        {key_case::literal, "€", ""},       // no code page 437 code: nothing
        {key_case::bytes, "\xe5", "0 18"},  // Alt-E as 8th-bit meta
        {key_case::bytes, "\x1b[1~", "0 71"}, {key_case::bytes, "\x1b[4~", "0 79"}, {key_case::bytes, "\x1bOH", "0 71"},
        {key_case::bytes, "\x1bOF", "0 79"},  {key_case::bytes, "\x1b[H", "0 71"},  {key_case::bytes, "\x1b[F", "0 79"},
        {key_case::names, "C-Left", "0 115"},
    };
    for (const auto& term : terms) {
        SCOPED_TRACE(term);
        e2e::session s(self_check(term));
        ASSERT_TRUE(e2e::reaches(s, painted));
        // The history row keeps earlier keys, so the expected text is built from all codes seen so
        // far in this session.
        std::vector<std::string> seen;
        for (const auto& c : cases) {
            if (c.how == key_case::names) s.send(c.keys);
            else if (c.how == key_case::literal) s.type(c.keys);
            else s.send_bytes(c.keys);
            // There is nothing to wait for here. A code shown by mistake would still be caught,
            // because it would stand in the history that the next case compares in full.
            if (c.codes.empty()) continue;
            seen.push_back(c.codes);
            std::string want = history_of(seen);
            // Waits on the history, not on the key line: BSpace and C-h both give 8, so the key
            // line would look the same before and after the second of them, while the history
            // gains an entry.
            EXPECT_TRUE(s.wait_for([&](const e2e::screen& scr) { return trimmed(scr.row(22)) == want; }, 5))
                << c.keys << " should show " << c.codes << "\n"
                << s.pane_text();
            EXPECT_EQ(trimmed(s.capture().row(21)), "key: " + c.codes);
        }
        s.send("C-c C-c");
        EXPECT_TRUE(e2e::exits_with(s, 0));
    }
}

TEST(console_conscheck, only_changed_cells_are_sent)
{
    // mkdtemp writes the directory's real name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kapsul-e2e-output-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/out";
    e2e::session s(self_check());
    ASSERT_TRUE(e2e::reaches(s, painted));
    // Recording starts only after the first paint has been seen, otherwise the full screen would
    // be counted with the key's output.
    s.record_output(file);
    s.type("a");
    ASSERT_TRUE(e2e::shows(s, "key: 97"));
    s.record_output("");
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string sent;
    char buf[4096];
    // Appends by length, because terminal output may hold any byte; the loop ends when fread
    // returns 0.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) sent.append(buf, n);
    std::fclose(f);
    std::remove(file.c_str());
    // rmdir takes only an empty directory, so the file has to be removed first.
    rmdir(dir);
    // The whole screen is some 5000 bytes; the new key line and history a few dozen.
    EXPECT_NE(sent.find("97"), std::string::npos);
    EXPECT_LT(sent.size(), 200u) << sent;
    // The title row did not change, so its text must not be sent again.
    EXPECT_EQ(sent.find("Console self-check"), std::string::npos);
}

TEST(console_conscheck, escape_waits_as_long_as_escdelay_says)
{
    // With a long escape wait, ESC and a letter typed apart are still Alt and the letter.
    e2e::options o = self_check();
    // ESCDELAY is in milliseconds. The 200 ms pause below is well inside 2000, so the e still
    // joins the ESC and gives 0 18, the code of Alt-E.
    o.env = {{"ESCDELAY", "2000"}};
    e2e::session slow(o);
    ASSERT_TRUE(e2e::reaches(slow, painted));
    slow.send("Escape");
    pause_ms(200);
    slow.type("e");
    EXPECT_TRUE(e2e::shows(slow, "key: 0 18"));

    // With the default, a lone ESC is Esc soon.
    e2e::session quick(self_check());
    ASSERT_TRUE(e2e::reaches(quick, painted));
    quick.send("Escape");
    // The e may be typed only once Esc has shown by itself; then it arrives as a plain 101.
    ASSERT_TRUE(e2e::shows(quick, "key: 27"));
    quick.type("e");
    EXPECT_TRUE(e2e::shows(quick, "key: 101"));
}

TEST(console_conscheck, messages_before_and_after_stay_on_the_normal_screen)
{
    // The echoes on either side show what the normal screen held before and what is added to it
    // afterwards.
    e2e::session s(in_sh("echo before; " + conscheck + "; echo \"after rc=$?\"; sleep 60"));
    ASSERT_TRUE(e2e::reaches(s, painted));
    EXPECT_EQ(s.query("#{alternate_on}"), "1");
    EXPECT_FALSE(s.capture().contains("before"));
    s.type("w");  // a line on standard error while the full screen is up: held
    ASSERT_TRUE(e2e::shows(s, "key: 119"));
    EXPECT_FALSE(s.capture().contains("standard error"));
    s.send("C-c C-c");
    ASSERT_TRUE(e2e::shows(s, "after rc=0"));
    auto scr = s.capture();
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
    EXPECT_EQ(trimmed(scr.row(1)), "before");
    // The held line appears once the normal screen is back, ahead of the self-check's closing
    // message.
    EXPECT_EQ(trimmed(scr.row(2)), "conscheck: a line on standard error");
    EXPECT_EQ(trimmed(scr.row(3)), "Console self-check done.");
    EXPECT_EQ(trimmed(scr.row(4)), "after rc=0");
    EXPECT_EQ(s.query("#{cursor_flag}"), "1");
}

TEST(console_conscheck, a_child_runs_on_the_normal_screen_then_the_screen_comes_back)
{
    e2e::session s(self_check());
    ASSERT_TRUE(e2e::reaches(s, painted));
    s.type("!");
    ASSERT_TRUE(e2e::shows(s, "child: press Enter"));
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
    s.type("typed");  // the child's terminal is cooked: it echoes
    ASSERT_TRUE(e2e::shows(s, "child: press Enter typed"));
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "child status 0"));
    auto scr = s.capture();
    EXPECT_TRUE(painted(scr));
    // One glyph and one attribute are sampled from the tables to show that the contents came back,
    // not just the title and bottom row.
    EXPECT_EQ(scr.ch(5 + 2 * 0x0D, 3), "♪");
    EXPECT_EQ(scr.attr(5 + 2 * 0x1E, 12), 0x1E);
    EXPECT_EQ(s.query("#{alternate_on}"), "1");
    // No Enter follows: the key must arrive at once, which a terminal left in line mode would not
    // allow.
    s.type("z");  // keys are raw again
    EXPECT_TRUE(e2e::shows(s, "key: 122"));
}

TEST(console_conscheck, every_way_out_restores_the_terminal)
{
    struct way {
        const char* name;
        int sig;           // sent to the self-check, or 0
        const char* keys;  // typed, or ""
        int status;        // as the shell sees it; -1: any but 0 (a sanitizer may report itself)
    };
    // A shell reports death by a signal as 128 plus its number, so SIGTERM (15) is expected as
    // 143. The rows without a signal make the self-check end itself through a key.
    const std::vector<way> ways = {
        {"SIGTERM", SIGTERM, "", 128 + SIGTERM},
        {"SIGHUP", SIGHUP, "", 128 + SIGHUP},
        {"SIGQUIT", SIGQUIT, "", 128 + SIGQUIT},
        {"SIGINT", SIGINT, "", 128 + SIGINT},
        {"SIGABRT", SIGABRT, "", 128 + SIGABRT},
        {"SIGSEGV", SIGSEGV, "", -1},
        {"exit(3)", 0, "x", 3},
        {"a crash", 0, "*", 128 + SIGILL},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        // stty -g saves the terminal modes before the run. same-modes is printed only when the
        // modes afterwards match byte for byte, so its absence is the failure.
        e2e::session s(in_sh("f=$(mktemp); stty -g > $f; " + conscheck +
                             "; echo \"status=$?\"; stty -g | cmp -s - $f && echo same-modes; rm -f $f; sleep 60"));
        ASSERT_TRUE(e2e::reaches(s, painted));
        if (w.sig) {
            int pid = shown_pid(s.capture());
            ASSERT_GT(pid, 0);
            ::kill(pid, w.sig);
        } else {
            s.type(w.keys);
        }
        ASSERT_TRUE(e2e::shows(s, "status="));
        EXPECT_TRUE(e2e::shows(s, "same-modes"));
        EXPECT_EQ(s.query("#{alternate_on}"), "0");
        EXPECT_EQ(s.query("#{cursor_flag}"), "1");
        auto scr = s.capture();
        if (w.status >= 0) EXPECT_TRUE(scr.contains("status=" + std::to_string(w.status))) << s.pane_text();
        else EXPECT_FALSE(scr.contains("status=0")) << s.pane_text();
    }
}

TEST(console_conscheck, kill_term_leaves_a_usable_shell)
{
    e2e::options o;
    o.argv = {"sh", "-i"};
    o.env = {{"PS1", "$ "}};
    e2e::session s(o);
    s.type(conscheck);
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, painted));
    int pid = shown_pid(s.capture());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    // Typing has to wait until the full screen is gone, so that the keys reach the shell.
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !painted(scr); }));
    s.type("echo typed-$((6*7))");
    // Seeing the command before Enter shows that the terminal echoes again.
    ASSERT_TRUE(e2e::shows(s, "echo typed-$((6*7))"));
    s.send("Enter");
    // The leading line break ties the match to the command's output, since the typed line itself
    // holds no "typed-42".
    EXPECT_TRUE(e2e::shows(s, "\ntyped-42"));
}

TEST(console_conscheck, ctrl_z_suspends_and_the_screen_comes_back)
{
    e2e::options o;
    // An interactive shell is needed for its job control: it reports the stopped job and takes fg.
    o.argv = {"sh", "-i"};
    e2e::session s(o);
    s.type(conscheck);
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, painted));
    s.send("C-z");
    ASSERT_TRUE(e2e::shows(s, "Stopped"));
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
    s.type("fg");
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, painted));
    // * and % bind equally, from the left: 2 * 201 % 64 is 402 % 64 = 18, the same as (201 % 32) *
    // 2. The glyph is at column 23, row 9.
    EXPECT_EQ(s.capture().ch(5 + 2 * 0xC9 % 64, 3 + 0xC9 / 32), "╔");
    s.type("k");
    EXPECT_TRUE(e2e::shows(s, "key: 107"));
}

TEST(console_conscheck, without_a_terminal_it_says_so_and_ends)
{
    // Each run takes away one side of the terminal, first input and then output. The message still
    // reaches the pane in the second run, so it does not go to standard output.
    e2e::session s(in_sh("f=$(mktemp); stty -g > $f; " + conscheck + " </dev/null; echo \"in=$?\"; " + conscheck +
                         " >/dev/null; echo \"out=$?\"; stty -g | cmp -s - $f && echo same-modes; sleep 60"));
    // same-modes is printed last, so by then the four rows below are complete.
    ASSERT_TRUE(e2e::shows(s, "same-modes"));
    auto scr = s.capture();
    EXPECT_EQ(trimmed(scr.row(1)), "conscheck: the full screen needs a terminal (standard input and output)");
    EXPECT_EQ(trimmed(scr.row(2)), "in=1");
    EXPECT_EQ(trimmed(scr.row(3)), "conscheck: the full screen needs a terminal (standard input and output)");
    EXPECT_EQ(trimmed(scr.row(4)), "out=1");
    EXPECT_EQ(s.query("#{alternate_on}"), "0");
}

TEST(console_conscheck, a_small_window_waits_and_a_resize_repaints)
{
    for (const auto& term : terms) {
        SCOPED_TRACE(term);
        e2e::options o = self_check(term);
        o.cols = 60;
        o.rows = 20;
        e2e::session s(o);
        ASSERT_TRUE(e2e::shows(s, "at least 80x24 (it is 60x20 now)"));
        s.type("a");  // typed while the notice shows: dropped
        s.resize(80, 24);
        ASSERT_TRUE(e2e::reaches(s, painted));
        s.type("b");
        ASSERT_TRUE(e2e::shows(s, "key: 98"));
        // Only 98 is in the history, so the a typed during the notice was not kept for later.
        EXPECT_EQ(trimmed(s.capture().row(22)), "98");

        // A larger window shows the screen in its middle, blank all round.
        s.resize(100, 30);
        // Half of the spare room on each side: (100 - 80) / 2 = 10 columns and (30 - 24) / 2 = 3
        // rows.
        constexpr int dx = 10, dy = 3;
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
            // The size test must come first, as it guards the index into row 29. The last cell, in
            // the bottom right corner, shows that the margin has been painted too.
            return scr.cells.size() == 30 && scr.ch(5 + 2 * 0xDB % 64 + dx, 3 + 0xDB / 32 + dy) == "█" &&
                   scr.cells[29][99].explicit_bg;
        }));
        auto scr = s.capture();
        for (int y = 1; y <= 30; ++y)
            for (int x = 1; x <= 100; ++x) {
                // Skips the centred screen itself, columns 11 to 90 and rows 4 to 27, leaving only
                // the margin.
                if (x > dx && x <= dx + 80 && y > dy && y <= dy + 24) continue;
                ASSERT_EQ(scr.ch(x, y), " ") << x << "," << y;
                ASSERT_EQ(scr.attr(x, y), 0x07) << x << "," << y;
                ASSERT_TRUE(scr.cells[y - 1][x - 1].explicit_bg) << x << "," << y;
            }
        // The screen's bottom right cell has moved from 80,24 to 90,27 and keeps its attribute.
        EXPECT_EQ(scr.attr(80 + dx, 24 + dy), 0x70);
    }
}

}  // namespace
