// The tmux driver against programs whose output is known exactly (sh printf).
#include <gtest/gtest.h>

#include <csignal>

#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

e2e::options sh(const std::string& script)
{
    e2e::options o;
    o.argv = {"sh", "-c", script};
    return o;
}

TEST(console_driver, reads_text_colours_and_the_exit_code)
{
    // Blue on red (terminal colours 4 and 1 = DOS 1 and 4), then bright yellow on bright
    // cyan through 90-97/100-107, then 256-colour indexes, then bold over dark red.
    e2e::session s(sh("printf '\\033[34;41mAB\\033[0m \\033[93;106mC\\033[0m\\033[38;5;2;48;5;12mD\\033[0m"
                      "\\033[1;31mE\\033[0m\\n\\342\\225\\224x'; sleep 1; exit 3"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(e2e::shows(s, "╔x"));
    auto scr = s.capture();
    EXPECT_EQ(scr.ch(1, 1), "A");
    EXPECT_EQ(scr.attr(1, 1), 0x41);
    EXPECT_EQ(scr.attr(2, 1), 0x41);
    EXPECT_EQ(scr.attr(3, 1), 0x07);
    EXPECT_FALSE(scr.cells[0][2].explicit_bg);
    EXPECT_EQ(scr.ch(4, 1), "C");
    EXPECT_EQ(scr.attr(4, 1), 0xBE);
    EXPECT_EQ(scr.attr(5, 1), 0x9 << 4 | 0x2);
    EXPECT_EQ(scr.attr(6, 1), 0x0C);  // bold + red
    EXPECT_EQ(scr.ch(1, 2), "╔");
    EXPECT_EQ(scr.ch(2, 2), "x");
    EXPECT_EQ(scr.row(1).size(), 80u);
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_FALSE(s.exit_signal());
}

TEST(console_driver, wide_and_combining_characters_keep_the_columns)
{
    e2e::session s(sh("printf '\\344\\270\\255|e\\314\\201|z'; sleep 5"));
    ASSERT_TRUE(e2e::shows(s, "z"));
    auto scr = s.capture();
    EXPECT_EQ(scr.ch(1, 1), "中");
    EXPECT_EQ(scr.ch(2, 1), "");
    EXPECT_EQ(scr.ch(3, 1), "|");
    EXPECT_EQ(scr.ch(4, 1), "e\xcc\x81");
    EXPECT_EQ(scr.ch(5, 1), "|");
    EXPECT_EQ(scr.ch(6, 1), "z");
}

TEST(console_driver, keys_reach_the_program_and_a_signal_shows)
{
    // od shows each byte the terminal delivered.
    e2e::session s(sh("stty raw -echo; echo ready; dd bs=1 count=4 2>/dev/null | od -An -tx1; kill -TERM $$"));
    ASSERT_TRUE(e2e::shows(s, "ready"));
    s.send("Enter");
    s.type("é");
    s.send("C-a");
    ASSERT_TRUE(e2e::shows(s, "0d c3 a9 01"));
    EXPECT_TRUE(s.wait_ended());
    EXPECT_EQ(s.exit_signal(), SIGTERM);
    EXPECT_FALSE(s.wait_exit(0));
}

TEST(console_driver, size_terminal_type_environment_and_resize)
{
    e2e::options o = sh("echo \"$TERM $FOO $(stty size)\"; read x; stty size; sleep 5");
    o.env = {{"FOO", "bar"}};
    o.term = "xterm";
    o.cwd = "/";
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "xterm bar 24 80"));
    s.resize(100, 30);
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "30 100"));
    EXPECT_EQ(s.capture().cells.size(), 30u);
    EXPECT_GT(s.pane_pid(), 0);
}

TEST(console_driver, parses_resets_and_state_across_lines)
{
    auto scr = e2e::parse_capture("\x1b[1;44mX\nY\x1b[22mZ\x1b[mW\x1b[7m\x1b[31mV", 80, 25);
    EXPECT_EQ(scr.attr(1, 1), 0x1F);
    EXPECT_EQ(scr.attr(1, 2), 0x1F);  // the rendition carries over the line end
    EXPECT_EQ(scr.attr(2, 2), 0x17);
    EXPECT_EQ(scr.attr(3, 2), 0x07);
    EXPECT_EQ(scr.attr(4, 2), 0x40);  // reverse: red background, the default black in front
    EXPECT_EQ(scr.ch(80, 25), " ");
    EXPECT_EQ(scr.ch(81, 1), "");

    // Shifted out: the VT100 line-drawing set.
    auto lines = e2e::parse_capture("a\x0elqk\x0fq", 80, 25);
    EXPECT_EQ(lines.row(1).substr(0, 11), "a┌─┐q");
}

// A failed screen check says what it waited for and shows the screen it gave up on.
TEST(console_driver, failed_screen_checks_carry_the_screen)
{
    e2e::session s(sh("printf 'ON THE SCREEN\\n'; sleep 3; exit 4"));
    ASSERT_TRUE(e2e::shows(s, "ON THE SCREEN"));
    struct check {
        const char* what;
        ::testing::AssertionResult result;
        const char* says;
    };
    const check checks[] = {
        {"shows", e2e::shows(s, "NOT THERE", 0.3), "did not show \"NOT THERE\""},
        {"reaches",
         e2e::reaches(
             s, [](const e2e::screen& c) { return c.contains("NOT THERE"); }, 0.3),
         "did not reach the state"},
        {"not_on_screen", e2e::not_on_screen(s, "ON THE"), "the screen shows \"ON THE\""},
        {"pane_lacks", e2e::pane_lacks(s, "ON THE"), "the pane holds \"ON THE\""},
    };
    for (const check& c : checks) {
        EXPECT_FALSE(c.result) << c.what;
        std::string message = c.result.message();
        EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
        EXPECT_NE(message.find("ON THE SCREEN"), std::string::npos) << c.what << ": " << message;
    }
    // The pane of an ended program holds tmux's own line, and the message shows it.
    ::testing::AssertionResult exit = e2e::exits_with(s, 0);
    EXPECT_FALSE(exit);
    EXPECT_EQ(std::string(exit.message()), "expected exit code 0, but it exited with 4:\n" + s.pane_text());
}
}  // namespace
