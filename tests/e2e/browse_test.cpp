// The browse loop of the real binary in a terminal: keys as the operator presses them,
// the page number, paging, the help box, the shell escape, quitting, and the open error
// at start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;

// n packets with bodies of 1 to n bytes, so every list line differs.
std::vector<fixture::packet> numbered(int n)
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= n; ++i)
        ps.push_back(fixture::email(std::uint16_t(i), 12, 1, 7, std::string(std::size_t(i), 'x')));
    return ps;
}

using e2e::reaches;
using e2e::selected_row;
using e2e::shows;

bool help_box_open(const e2e::screen& s) { return s.contains("Keys in the packet list") && s.ch(3, 2) == "┌"; }

}  // namespace

TEST(browse_e2e, keys_move_through_the_list_and_the_pages)
{
    board b(numbered(45));
    e2e::session s(b.run());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    // Up and PgUp on the first line of the first page do nothing.
    s.send("Up PPage Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  2", 5}));
    s.send("End");
    ASSERT_TRUE(reaches(s, {"1  ", " 20", 23}));
    s.send("Down");
    ASSERT_TRUE(reaches(s, {"2  ", " 21", 4}));
    s.send("Up");
    ASSERT_TRUE(reaches(s, {"1  ", " 20", 23}));
    s.send("Home");
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    for (int i = 0; i < 11; ++i) s.send("Down");
    ASSERT_TRUE(reaches(s, {"1  ", " 12", 15}));
    s.send("NPage");
    ASSERT_TRUE(reaches(s, {"2  ", " 21", 4}));
    s.send("NPage");
    ASSERT_TRUE(reaches(s, {"3  ", " 41", 4}));
    // The last page: five packets and the End of File line.
    s.send("End");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return selected_row(scr) == 9; }));
    e2e::screen last = s.capture();
    EXPECT_NE(cells(last, 9, 3, 78).find("End of File"), std::string::npos);
    EXPECT_EQ(cells(last, 10, 3, 78), std::string(76, ' '));
    // Down and PgDn there do nothing; PgUp then lands on the first line of page 2.
    s.send("Down NPage PPage");
    ASSERT_TRUE(reaches(s, {"2  ", " 21", 4}));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(browse_e2e, help_box_opens_with_f1_and_alt_1_and_pages_through_every_key)
{
    board b(numbered(45));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    s.send("Down Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  3", 6}));
    const std::string before = s.capture().text();

    s.send("F1");
    ASSERT_TRUE(e2e::reaches(s, help_box_open));
    e2e::screen box = s.capture();
    EXPECT_EQ(cells(box, 5, 5, 56), "Up                    previous packet (across pages)");
    EXPECT_EQ(cells(box, 22, 5, 46), "Page 1 of 4   PgDn: next page   Esc: close");
    EXPECT_EQ(box.attr(5, 5), 0x70);
    EXPECT_EQ(box.ch(78, 2), "┐");
    EXPECT_EQ(box.ch(3, 23), "└");
    EXPECT_EQ(box.ch(78, 23), "┘");
    EXPECT_EQ(box.attr(4, 2), 0x7F);
    EXPECT_EQ(box.attr(4, 23), 0x78);

    // PgDn shows the second page, then the third, with the last keys, then the find terms;
    // PgDn there closes the box and does nothing else.
    s.send("NPage");
    ASSERT_TRUE(e2e::shows(s, "Page 2 of 4"));
    s.send("NPage");
    ASSERT_TRUE(e2e::shows(s, "Page 3 of 4"));
    EXPECT_TRUE(e2e::on_screen(s, "Q, Ctrl-C             quit"));
    s.send("NPage");
    ASSERT_TRUE(e2e::shows(s, "Page 4 of 4"));
    EXPECT_TRUE(e2e::on_screen(s, "not TERM       not routable    what the term does not match"));
    s.send("NPage");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));

    s.send("M-1");
    ASSERT_TRUE(e2e::reaches(s, help_box_open));
    s.type("Q");  // closes the box; the run goes on
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    s.type("Q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(browse_e2e, ctrl_c_ends_the_run)
{
    board b(numbered(3));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    s.send("C-c");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(browse_e2e, shell_escape_runs_comspec_with_the_prompt_and_comes_back_to_the_same_place)
{
    board b(numbered(45));
    const std::string shell = b.dir / "shell.sh";
    fixture::write_file(shell, "#!/bin/sh\nprintf 'IN THE SHELL:%s|\\n' \"$PROMPT\"\nread answer\nexit 5\n");
    ::chmod(shell.c_str(), 0755);
    e2e::session s(b.run({{"COMSPEC", shell}}));
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    s.send("NPage Down Down");
    ASSERT_TRUE(reaches(s, {"2  ", " 23", 6}));
    const std::string before = s.capture().text();

    s.send("F10");
    ASSERT_TRUE(e2e::shows(s, "IN THE SHELL:Type EXIT to return to KAPSUL$_$p$g |"));
    e2e::screen in_shell = s.capture();
    EXPECT_FALSE(in_shell.contains("Network Packet Editor")) << "the child runs on a cleared screen";
    // The hint stands alone at the top, above what the shell prints.
    EXPECT_EQ(in_shell.row(1).substr(0, 31), "Type exit to return to KAPSUL. ") << s.pane_text();
    EXPECT_EQ(in_shell.row(2).substr(0, 13), "IN THE SHELL:") << s.pane_text();
    s.send("Enter");
    // A shell that ran is no error, whatever its status: straight back to the list.
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    EXPECT_TRUE(shows(s.capture(), {"2  ", " 23", 6}));
    // Alt-0 arrives as F10.
    s.send("M-0");
    ASSERT_TRUE(e2e::shows(s, "IN THE SHELL:"));
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// A bare COMSPEC would be found through PATH, whose empty entry is the board's directory:
// a program of that name there must not run; SHELL does.
TEST(browse_e2e, shell_escape_takes_comspec_only_as_an_absolute_path)
{
    board b(numbered(3));
    const std::string planted = b.dir / "command.com";
    const std::string shell = b.dir / "shell.sh";
    fixture::write_file(planted, "#!/bin/sh\necho PLANTED\nread answer\n");
    fixture::write_file(shell, "#!/bin/sh\necho SHELL RAN\nread answer\n");
    ::chmod(planted.c_str(), 0755);
    ::chmod(shell.c_str(), 0755);
    const char* path = std::getenv("PATH");
    e2e::options o = b.run({{"COMSPEC", "command.com"}, {"PATH", std::string(":") + (path ? path : "")}});
    // tmux sets SHELL for what it starts: set through env, after it.
    o.argv.insert(o.argv.begin(), {"/usr/bin/env", "SHELL=" + shell});
    e2e::session s(o);
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    s.send("F10");
    ASSERT_TRUE(e2e::shows(s, "SHELL RAN"));
    EXPECT_TRUE(e2e::not_on_screen(s, "PLANTED"));
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"1  ", "  1", 4}));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(browse_e2e, a_packet_file_that_cannot_be_opened_is_reported_at_start_up)
{
    board b(numbered(1));
    e2e::options o = b.run();
    o.argv = {KAPSUL_BIN, "nosuch", ".0"};
    e2e::session s(o);
    EXPECT_TRUE(e2e::exits_with(s, 1));
    const std::string text = s.pane_text();
    auto open_line = text.find("Error: Unable to open ");
    ASSERT_NE(open_line, std::string::npos) << text;
    auto next = text.find('\n', open_line);
    ASSERT_NE(next, std::string::npos) << text;
    EXPECT_EQ(text.substr(next + 1, 34), "Error ENOENT (No such file or dir)") << text;
    EXPECT_EQ(text.find("[Press a key]"), std::string::npos) << text;
}
