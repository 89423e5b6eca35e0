// Find, the jumps, the details window and the mouse in the real binary in a terminal:
// keys and mouse reports as the terminal sends them, screens read back cell by cell.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/synth.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;

// Packet i comes from i@10 with the body "body i.".
std::vector<fixture::packet> numbered(int n)
{
    return fixture::numbered(n, [](int i) { return "body " + std::to_string(i) + "."; });
}

using e2e::reaches;
using e2e::selected_row;

std::string sgr(int button, int x, int y, bool press = true)
{
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x) + ";" + std::to_string(y) + (press ? "M" : "m");
}

// A click as the terminal reports it: the press and the release.
std::string click(int x, int y) { return sgr(0, x, y) + sgr(0, x, y, false); }

// tmux's record of the mouse modes the program set, one digit a mode: clicks (1000),
// SGR reports (1006), and any mode at all.
std::string mouse_modes(e2e::session& s)
{
    return s.query("#{mouse_standard_flag}") + s.query("#{mouse_sgr_flag}") + s.query("#{mouse_any_flag}");
}

bool question_up(const e2e::screen& s) { return s.ch(8, 10) == "┌" && s.ch(72, 15) == "┘"; }

}  // namespace

TEST(find_e2e, jump_keys_go_to_the_first_and_last_page_and_alt_g_to_a_packet)
{
    board b(numbered(65));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    EXPECT_EQ(selected_row(s.capture()), 9) << "packets 61-65 and the End of File line";
    s.send("PPage");
    ASSERT_TRUE(reaches(s, {"3  ", " 41"}));
    s.send("C-Home");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-NPage");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    s.send("C-PPage");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));

    s.send("M-g");
    ASSERT_TRUE(e2e::shows(s, "Go to packet number?"));
    e2e::screen q = s.capture();
    EXPECT_TRUE(question_up(q));
    EXPECT_EQ(cells(q, 12, 12, 31), "Go to packet number?");
    s.type("47");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"3  ", " 47"}));
    EXPECT_EQ(selected_row(s.capture()), 10);
    s.send("M-g");
    ASSERT_TRUE(e2e::shows(s, "Go to packet number?"));
    s.type("999");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(find_e2e, alt_f_asks_in_the_question_box_and_f3_and_alt_n_find_the_next)
{
    auto ps = numbered(50);
    ps[2].body = "a Needle in packet 3";
    ps[33].body = "NEEDLE in packet 34";
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));

    // Before any search, F3 asks what to find, as Alt-F does; Esc leaves the selection.
    s.send("F3");
    ASSERT_TRUE(e2e::shows(s, "Find what?"));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !question_up(scr); }));
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));

    // The question is the extract question's box, with its own text.
    s.send("M-x");
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    e2e::screen extract = s.capture();
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !question_up(scr); }));
    s.send("M-f");
    ASSERT_TRUE(e2e::shows(s, "Find what?"));
    e2e::screen find = s.capture();
    for (int y = 10; y <= 15; ++y)
        for (int x = 8; x <= 72; ++x) {
            bool message = y == 12 && x >= 12 && x < 12 + 21;
            if (message) continue;
            EXPECT_EQ(find.ch(x, y), extract.ch(x, y)) << x << "," << y;
            EXPECT_EQ(find.attr(x, y), extract.attr(x, y)) << x << "," << y;
        }
    EXPECT_EQ(cells(find, 12, 12, 32), "Find what?           ");
    EXPECT_EQ(find.attr(12, 12), 0x78);
    EXPECT_EQ(find.cursor_x, 10);
    EXPECT_EQ(find.cursor_y, 14);

    s.type("needle");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.send("F3");
    ASSERT_TRUE(reaches(s, {"2  ", " 34"}));
    s.send("PPage");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("NPage Down");
    ASSERT_TRUE(reaches(s, {"2  ", " 22"}));
    s.send("M-n");
    ASSERT_TRUE(reaches(s, {"2  ", " 34"}));
    s.send("M-n");  // round the end of the file to the top
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));

    s.send("M-f");
    ASSERT_TRUE(e2e::shows(s, "Find what?"));
    s.type("77@10");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Not found."));
    s.type(" ");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !scr.contains("Not found."); }));
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(find_e2e, esc_stops_a_long_search_that_shows_its_progress)
{
    // 2,000 packets of 4 MiB, the bodies holes in the file: 8 GiB to search, long
    // enough to show the progress line and take an Esc.
    board b(numbered(1));
    fixture::synth_options o;
    o.count = 2000;
    o.body_min = o.body_max = 4 << 20;
    o.sparse = true;
    o.seed = 3;
    ASSERT_TRUE(fixture::synth_file(b.file(), o).ok);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    const std::string help_row = cells(s.capture(), 24, 1, 80);
    s.send("M-f");
    ASSERT_TRUE(e2e::shows(s, "Find what?"));
    s.type("no such text in there");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Esc stops the search", 30));
    e2e::screen p = s.capture();
    EXPECT_EQ(cells(p, 24, 3, 20), " Searching ... pag");
    EXPECT_EQ(p.attr(3, 24), 0x70);
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(
        s, [&](const e2e::screen& scr) { return cells(scr, 24, 1, 80) == help_row; }, 30));
    EXPECT_FALSE(s.capture().contains("Not found."));
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// A jump from a page of four digits to one of fewer leaves no digit of the old number.
TEST(find_e2e, a_jump_to_a_shorter_page_number_leaves_no_old_digits)
{
    board b(numbered(20005));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    auto go_to = [&](const std::string& n) {
        s.send("M-g");
        ASSERT_TRUE(e2e::shows(s, "Go to packet number?"));
        s.type(n);
        s.send("Enter");
    };
    go_to("20001");
    ASSERT_TRUE(reaches(s, {"100", "200"})) << "page 1001, packet 20001";
    go_to("200");
    ASSERT_TRUE(reaches(s, {"10 ", "200"}));
    EXPECT_EQ(cells(s.capture(), 3, 1, 16), "║ 10            ");
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"100", ""}));
    s.send("C-Home");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    EXPECT_EQ(cells(s.capture(), 3, 1, 16), "║ 1             ");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// A file cut short by another program while its later pages are shown: Alt-I does not
// count from the old page, and Ctrl-End finds the last page of what the file now holds,
// not an empty page past its end.
TEST(find_e2e, a_file_cut_short_is_not_counted_from_the_old_page_and_ctrl_end_finds_its_last_page)
{
    board b(numbered(65));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    // Two whole packets are left: a header and "body 1." each. The page shown no longer
    // tells how many there are.
    std::filesystem::resize_file(b.file(), 2 * (24 + 7));
    s.send("M-i");
    ASSERT_TRUE(e2e::shows(s, "File size"));
    EXPECT_TRUE(e2e::pane_has(s, "Packets        not counted yet"));
    s.type("x");
    ASSERT_TRUE(reaches(s, {"4  ", ""}));
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"1  ", ""}));
    EXPECT_EQ(selected_row(s.capture()), 6) << "packets 1 and 2 and the End of File line";
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(find_e2e, alt_i_shows_every_header_field_and_the_destination_list_scrolls)
{
    auto ps = numbered(3);
    ps[1].h.main_type = 0xFF1B;  // flagged, type 27
    ps[1].h.minor_type = 4;
    ps[1].h.tosys = 0;
    ps[1].h.daten = 1700000000;
    ps[1].h.method = 2;
    for (int i = 1; i <= 50; ++i) ps[1].list.push_back(std::uint16_t(i * 100));
    board b(ps);
    e2e::session s(b.run({{"TZ", "UTC"}}));
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  2"}));
    const std::string before = s.capture().text();
    s.send("M-i");
    ASSERT_TRUE(e2e::shows(s, "Destinations"));
    e2e::screen d = s.capture();
    const std::vector<std::string> want = {
        "┌────────────────────────────────────────────────────────────────────────┐",
        "│ Packet 2                                                               │",
        "│ From           2@10                                                    │",
        "│ To             1@0                                                     │",
        "│ Main type      27   WWIV 5: new external                               │",
        "│ Minor type     4                                                       │",
        "│ Type text      Unknown!        (27/4)■                                 │",
        "│ Flag           0xFF (main type 0xFF1B)                                 │",
        "│ Date           2023-11-14 22:13:20   (daten 1700000000)                │",
        "│ Length         7                                                       │",
        "│ Method         2                                                       │",
        "│ Offset         31                                                      │",
        "│ File           NET1/PAGE.NET                                           │",
        "│ File size      193 bytes                                               │",
        "│ Packets        3                                                       │",
        "│ list_len       50                                                      │",
        "│ Node list      no node list: NET1\\BBSDATA.NET not found                │",
        "│ Destinations   100   200   300   400   500   600   700   800   900     │",
        "│                1000  1100  1200  1300  1400  1500  1600  1700  1800    │",
        "│                1900  2000  2100  2200  2300  2400  2500  2600  2700    │",
        "└───────────────────────────────────────────────────── 1-18 of 21 ───────┘",
    };
    for (int i = 0; i < int(want.size()); ++i)
        EXPECT_EQ(cells(d, 3 + i, 4, 77), want[std::size_t(i)]) << "row " << 3 + i;
    // The frame's light and dark sides, the heading and the fields.
    EXPECT_EQ(d.attr(4, 3), 0x7F);
    EXPECT_EQ(d.attr(77, 23), 0x78);
    EXPECT_EQ(d.attr(6, 4), 0x7F);
    EXPECT_EQ(d.attr(6, 5), 0x70);
    EXPECT_EQ(d.attr(30, 20), 0x70);
    EXPECT_EQ(d.attr(59, 23), 0x78);
    // What lies beside the window is the screen beneath.
    EXPECT_EQ(d.ch(2, 4), " ");
    EXPECT_EQ(d.ch(80, 4), "║");

    // Below the heading the whole window scrolls.
    s.send("Down");
    ASSERT_TRUE(e2e::shows(s, " 2-19 of 21 "));
    d = s.capture();
    EXPECT_EQ(cells(d, 4, 4, 77), "│ Packet 2                                                               │");
    EXPECT_EQ(cells(d, 5, 4, 77), "│ To             1@0                                                     │");
    EXPECT_EQ(cells(d, 22, 4, 77), "│                2800  2900  3000  3100  3200  3300  3400  3500  3600    │");
    s.send("NPage");
    ASSERT_TRUE(e2e::shows(s, " 4-21 of 21 "));
    d = s.capture();
    EXPECT_EQ(cells(d, 22, 4, 77), "│                4600  4700  4800  4900  5000                            │");
    s.send("Down PPage");
    ASSERT_TRUE(e2e::shows(s, " 1-18 of 21 "));
    s.type("x");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == before; }));

    // On the End of File line: the file's part. A window without a list to scroll
    // closes with any key, Down too.
    s.send("Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.send("Down");
    ASSERT_TRUE(reaches(s, {"1  ", ""}));
    const std::string at_end = s.capture().text();
    s.send("M-i");
    ASSERT_TRUE(e2e::shows(s, "End of File (after packet 3)"));
    d = s.capture();
    EXPECT_EQ(cells(d, 6, 4, 40), "│ File           NET1/PAGE.NET       ");
    EXPECT_EQ(cells(d, 8, 4, 40), "│ Packets        3                   ");
    EXPECT_FALSE(d.contains("From "));
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == at_end; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// WWIV 5's mark for a packet it has deleted is the whole value 0xFFFF; a flagged type
// whose low byte has a WWIV 5 name shows that name.
TEST(find_e2e, alt_i_names_the_wwiv5_types_flagged_and_processed)
{
    auto ps = numbered(2);
    ps[0].h.main_type = 0xFFFF;
    ps[1].h.main_type = 0xFF10;
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("M-i");
    ASSERT_TRUE(e2e::shows(s, "Packet 1"));
    EXPECT_EQ(cells(s.capture(), 7, 4, 60), "│ Main type      255   WWIV 5: deleted                   ");
    s.type("x");
    s.send("Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  2"}));
    s.send("M-i");
    ASSERT_TRUE(e2e::shows(s, "Packet 2"));
    EXPECT_EQ(cells(s.capture(), 7, 4, 60), "│ Main type      16   WWIV 5: sub add request            ");
    s.type("x");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// Start-up's walk over the headers counts the packets, and so does Ctrl-End: Alt-I gives
// the count on any page, until the file grows.
TEST(find_e2e, alt_i_keeps_the_count_the_start_up_walk_or_ctrl_end_made)
{
    // One old mark: its note on the page row says the walk is over.
    auto with_a_mark = [](int n) {
        std::vector<fixture::packet> ps = numbered(n);
        ps[10].h.main_type = deleted_marker;
        return ps;
    };
    board b(with_a_mark(45));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    ASSERT_TRUE(e2e::shows(s, "1 old mark: --compact or a Del removes it"));
    auto packets_line = [&] {
        s.send("M-i");
        if (!s.wait_text("File size")) return std::string("no details window: ") + s.pane_text();
        std::string line = cells(s.capture(), 17, 4, 40);
        s.type("x");
        return line;
    };
    EXPECT_EQ(packets_line(), "│ Packets        45                  ");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    fixture::write_packets(b.file(), with_a_mark(46));
    EXPECT_EQ(packets_line(), "│ Packets        not counted yet (Ctr");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    s.send("C-End");
    ASSERT_TRUE(reaches(s, {"3  ", ""}));
    s.send("C-Home");
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    EXPECT_EQ(packets_line(), "│ Packets        46                  ");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

TEST(find_e2e, the_mouse_selects_reads_and_scrolls_and_is_switched_off_on_the_way_out)
{
    board b(numbered(45));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    EXPECT_EQ(mouse_modes(s), "111");
    EXPECT_EQ(s.query("#{mouse_button_flag}") + s.query("#{mouse_all_flag}"), "00") << "no motion tracking";

    s.send_bytes(click(20, 9));
    ASSERT_TRUE(reaches(s, {"1  ", "  6"}));
    // Off the list lines: nothing.
    s.send_bytes(click(20, 2) + click(1, 12) + click(79, 12));
    s.send_bytes(sgr(2, 20, 12) + sgr(2, 20, 12, false));  // right button
    s.send("End");
    ASSERT_TRUE(reaches(s, {"1  ", " 20"}));
    // The wheel: three lines a notch, across pages as Down and Up go.
    s.send_bytes(sgr(65, 30, 10));
    ASSERT_TRUE(reaches(s, {"2  ", " 23"}));
    s.send_bytes(sgr(65, 30, 10));
    ASSERT_TRUE(reaches(s, {"2  ", " 26"}));
    s.send_bytes(sgr(64, 30, 10) + sgr(64, 30, 10));
    ASSERT_TRUE(reaches(s, {"1  ", " 20"}));

    // A double click reads the packet; in the viewer a click shows the next screen, here
    // the end, and back at the list the place is the same.
    s.send("Home Down Down");
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    s.send_bytes(click(10, 6) + click(10, 6));
    ASSERT_TRUE(e2e::shows(s, "body 3."));
    EXPECT_FALSE(s.capture().contains("Network Packet Editor"));
    s.send_bytes(click(40, 12));
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));

    // In a dialog the mouse does nothing: the answer typed stays as it was.
    s.send("M-x");
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    s.type("ab");
    s.send_bytes(click(20, 14) + sgr(65, 20, 14) + click(20, 14));
    s.type("c");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return cells(scr, 14, 10, 14) == "abc  "; }));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !question_up(scr); }));

    // The shell escape runs with the mouse off, and it is back on afterwards.
    s.send("F10");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen&) { return s.query("#{alternate_on}") == "0"; }));
    EXPECT_EQ(mouse_modes(s), "000");
    s.type("exit");
    s.send("Enter");
    ASSERT_TRUE(reaches(s, {"1  ", "  3"}));
    EXPECT_EQ(mouse_modes(s), "111");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(mouse_modes(s), "000");
}

TEST(find_e2e, the_mouse_is_switched_off_when_a_signal_ends_the_run)
{
    board b(numbered(3));
    e2e::session s(b.run());
    ASSERT_TRUE(reaches(s, {"1  ", "  1"}));
    EXPECT_EQ(mouse_modes(s), "111");
    ::kill(s.pane_pid(), SIGTERM);
    ASSERT_TRUE(e2e::ended(s));
    EXPECT_EQ(mouse_modes(s), "000");
}
