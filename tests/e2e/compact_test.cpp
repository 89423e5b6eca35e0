// Deleting packets with the real binary in a terminal: Del and y mark the line, q
// compacts the file, and the bytes on disk lose exactly the marked packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::first_line_selected;

std::vector<fixture::packet> four_packets()
{
    return {
        fixture::email(1, 12, 5, 7, "first"),
        fixture::email(2, 12, 5, 7, std::string(9000, 'b'), 0xFF02),
        fixture::email(3, 12, 5, 7, "third"),
        // Marked in an earlier run.
        fixture::email(4, 12, 5, 7, "fourth", 0xDEAD),
    };
}

bool row_has(const e2e::screen& s, int y, const std::string& text) { return s.row(y).find(text) != std::string::npos; }

}  // namespace

TEST(compact_e2e, del_and_y_mark_the_line_and_q_removes_the_marked_packets)
{
    board b(four_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));

    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
    s.type("y");
    // The line shows the deleted type with the selection still on it.
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
        return row_has(scr, 5, "--DELETED--") && scr.attr(3, 5) == 0x4F && !scr.contains("Delete this item?");
    }));
    EXPECT_TRUE(row_has(s.capture(), 5, "    2@   12 to    5@    7  --DELETED--     (57005/0)     9000"))
        << s.pane_text();
    // Off the selection it is drawn in the deleted colour.
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 6) == 0x4F; }));
    EXPECT_EQ(s.capture().attr(3, 5), 0x3C);

    // Del once more: it says so instead of asking, and counts nothing.
    s.send("Up");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "This packet is marked deleted already."));
    s.type("y");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !scr.contains("marked deleted already"); }));

    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    const std::string pane = s.pane_text();
    // What the compaction did, this run's mark and the one before it adding up.
    EXPECT_NE(
        pane.find(
            "Removing the packets marked deleted...\n2 packets removed (1 marked in this run, 1 before it), 2 kept."),
        std::string::npos)
        << pane;
    // The progress line was blanked: no list line is left on the terminal.
    EXPECT_EQ(pane.find("@   12 to "), std::string::npos) << pane;
    // The packet marked now and the one marked earlier are gone; the others are intact.
    EXPECT_EQ(fixture::read_whole(b.file()), fixture::bytes(std::vector<fixture::packet>{b.packets[0], b.packets[2]}));
    EXPECT_EQ(fixture::dir_entries(b.dir / "NET1"), std::vector<std::string>{"PAGE.NET"});
}

TEST(compact_e2e, a_run_without_a_confirmed_deletion_leaves_the_file_untouched)
{
    board b(four_packets());
    const std::string before = fixture::read_whole(b.file());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
    s.type("n");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !scr.contains("Delete this item?"); }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_TRUE(e2e::pane_lacks(s, "Deleting"));
    EXPECT_EQ(fixture::read_whole(b.file()), before);
}

// A journal KAPSUL may not trust (here one anybody may write to): the file is shown but
// read-only, the bottom row says so, Del, Alt-E and Ins each say why in a box, and the
// file and the journal stay byte for byte.
TEST(compact_e2e, a_refused_journal_leaves_the_file_shown_read_only)
{
    board b(four_packets());
    const std::string before = fixture::read_whole(b.file());
    struct stat st {};
    ASSERT_EQ(::stat(b.file().c_str(), &st), 0);
    const std::string journal = b.dir / ("NET1/.kapsul-" + std::to_string(st.st_ino) + ".journal");
    const std::string forged(9000, 'j');
    fixture::write_file(journal, forged);
    ::chmod(journal.c_str(), 0666);

    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, first_line_selected));
    const std::string line = "Read only: compaction journal refused (kapsul --compact says why)";
    EXPECT_TRUE(row_has(s.capture(), 24, line)) << s.pane_text();
    // Ins on the packet marked in an earlier run, Del and Alt-E on the first.
    for (const char* keys : {"DC", "M-e", "Down Down Down IC"}) {
        SCOPED_TRACE(keys);
        s.send(keys);
        // The box says it above the bottom row.
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) {
            if (!c.contains("[Press a key]")) return false;
            for (int y = 1; y < 24; ++y)
                if (row_has(c, y, line)) return true;
            return false;
        }));
        EXPECT_TRUE(e2e::pane_lacks(s, "Delete this item?"));
        s.send("Enter");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return !c.contains("[Press a key]"); }));
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_TRUE(e2e::pane_lacks(s, "Deleting"));
    EXPECT_TRUE(fixture::read_whole(b.file()) == before);
    EXPECT_EQ(fixture::read_whole(journal), forged);
}
