// The header editor with the real binary in a terminal: its windows over the list, a
// saved edit written in place and shown, a packet added at the End of File line, and
// nothing written after another program cut the file short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

using e2e::board;
using e2e::cells;
using e2e::first_line_selected;

TEST(edithdr_e2e, a_saved_edit_is_written_in_place_and_listed)
{
    const std::vector<fixture::packet> ps = {fixture::email(1, 12, 5, 7, "first"),
                                             fixture::email(2, 12, 6, 7, "second", 0xFF02)};
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    const std::string list_before = s.capture().text();
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));

    s.send("M-e");
    ASSERT_TRUE(e2e::shows(s, "ENTER or TAB to move cursor"));
    e2e::screen ed = s.capture();
    EXPECT_EQ(cells(ed, 11, 11, 28), "From:      2@   12");
    EXPECT_EQ(cells(ed, 12, 11, 28), "To  :      6@    7");
    EXPECT_EQ(cells(ed, 13, 11, 28), "Type:      2/    0");
    EXPECT_EQ(cells(ed, 16, 11, 31), "  ---[ESC to exit]---");
    EXPECT_EQ(ed.attr(18, 12), 0x1F);
    EXPECT_EQ(ed.attr(11, 12), 0x70);
    EXPECT_EQ(ed.attr(47, 11), 0x78);
    EXPECT_EQ(ed.cursor_x, 18);
    EXPECT_EQ(ed.cursor_y, 12);

    // touser 12, then tosys 3, then ESC saves.
    s.type("12");
    s.send("Enter Tab");
    s.type("3");
    s.send("Enter");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return cells(scr, 12, 18, 28) == "   12@    3"; }));
    s.send("Escape");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
        return !scr.contains("ENTER or TAB") &&
               scr.row(5).find("    2@   12 to   12@    3  Email") != std::string::npos;
    }));
    // The selection is back on the edited packet.
    EXPECT_EQ(s.capture().attr(3, 5), 0x4F);

    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    std::vector<fixture::packet> want = ps;
    want[1].h.touser = 12;
    want[1].h.tosys = 3;
    EXPECT_EQ(fixture::read_whole(b.file()), fixture::bytes(want));
}

TEST(edithdr_e2e, ctrl_a_closes_the_windows_and_writes_nothing)
{
    board b({fixture::email(1, 12, 5, 7, "first")});
    const std::string before = fixture::read_whole(b.file());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    const std::string screen_before = s.capture().text();
    s.send("M-e");
    ASSERT_TRUE(e2e::shows(s, "ENTER or TAB to move cursor"));
    s.type("99");
    s.send("Enter C-a");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& scr) { return scr.text() == screen_before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(fixture::read_whole(b.file()), before);
}

TEST(edithdr_e2e, alt_e_on_the_end_of_file_line_adds_a_packet)
{
    board b({fixture::email(1, 12, 5, 7, "first")});
    const std::string before = fixture::read_whole(b.file());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("End");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));
    s.send("M-e");
    ASSERT_TRUE(e2e::shows(s, "ENTER or TAB to move cursor"));
    EXPECT_EQ(cells(s.capture(), 12, 18, 28), "    0@    0");
    s.type("5");
    s.send("Enter Escape");
    // The new packet is listed where the End of File line was, and the line follows it.
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
        return !scr.contains("ENTER or TAB") && scr.row(5).find("    0@    0 to    5@    0") != std::string::npos &&
               scr.row(6).find("End of File") != std::string::npos;
    }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    net_header_rec added;
    added.touser = 5;
    header_bytes raw = encode_header(added);
    EXPECT_EQ(fixture::read_whole(b.file()),
              before + std::string(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

// Page 2 shown, the file cut to 100 bytes by another program: Alt-E on a packet no longer
// there, then on the End of File line of the page read again, each says why and writes
// nothing; the file stays 100 bytes, never grown with zeros past its end.
TEST(edithdr_e2e, alt_e_after_the_file_was_cut_short_writes_nothing_past_its_end)
{
    board b(fixture::numbered(25));
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("NPage");
    ASSERT_TRUE(e2e::reaches(s, {"2  ", " 21", 4}));
    ASSERT_EQ(::truncate(b.file().c_str(), 100), 0);
    const std::string cut = fixture::read_whole(b.file());
    for (int round = 0; round < 2; ++round) {
        s.send("M-e");
        ASSERT_TRUE(e2e::shows(s, "The packet file has changed.")) << round;
        EXPECT_TRUE(e2e::not_on_screen(s, "ENTER or TAB to move cursor"));
        s.send("Space");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("The packet file has changed."); }));
        EXPECT_TRUE(fixture::read_whole(b.file()) == cut)
            << round << ": the file is " << fixture::read_whole(b.file()).size() << " bytes";
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}
