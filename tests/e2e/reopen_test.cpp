// The packet file replaced under a run, as the board does it (a new file renamed over the
// name; the file removed, then created again by the next writer), and F5 or Ctrl-R
// following the name; and the page row's note on marks an earlier run left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/packet.h"
#include "support/board_run.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::board;
using e2e::cells;

// The board's next file: other senders, so its lines tell it apart.
std::vector<fixture::packet> new_packets(int n)
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= n; ++i)
        ps.push_back(fixture::email(std::uint16_t(100 + i), 30, 1, 20, "new " + std::to_string(i)));
    return ps;
}

std::string page_row_note(const e2e::screen& s) { return cells(s, 3, 15, 63); }

bool note_says(const e2e::screen& s, const std::string& text)
{
    return page_row_note(s).find(text) != std::string::npos;
}

// Del on the selected packet, answered Y.
void mark(e2e::session& s)
{
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "[yN]"));
    s.send("y");
    ASSERT_TRUE(e2e::shows(s, "--DELETED--"));
}

}  // namespace

// Renamed over: the page read after it says so on the page row; F5 shows the new file from
// its first page, the run lock moves to it, and the mark of this run is said to stay in
// the old file (still linked here), which keeps it; the new file gets no compaction.
TEST(reopen_e2e, f5_follows_a_file_renamed_over_the_name)
{
    board b(fixture::numbered(25));
    const std::string old_link = b.dir / "NET1/OLD.LNK";
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    s.send("Down");
    mark(s);
    ASSERT_EQ(::link(b.file().c_str(), old_link.c_str()), 0);
    fixture::write_packets(b.dir / "NET1/NEW.TMP", new_packets(3));
    std::filesystem::rename(b.dir / "NET1/NEW.TMP", b.file());
    EXPECT_FALSE(fixture::run_lock(old_link).held()) << "the run holds the old file";

    s.send("NPage");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) {
        return note_says(c, "The name leads to another file now: F5 reads it");
    }));
    s.send("F5");
    ASSERT_TRUE(e2e::shows(s, "The 1 packet marked in this run stays marked in the old file."));
    s.send("Space");
    ASSERT_TRUE(e2e::reaches(s, {"1  ", "  1", 4}));
    const e2e::screen now = s.capture();
    EXPECT_NE(now.row(4).find("  101@   30 to    1@   20"), std::string::npos) << s.pane_text();
    EXPECT_NE(now.row(7).find("End of File"), std::string::npos) << s.pane_text();
    EXPECT_EQ(page_row_note(now), std::string(49, ' ')) << s.pane_text();
    EXPECT_TRUE(fixture::run_lock(old_link).held()) << "the old file's run lock is let go";
    EXPECT_FALSE(fixture::run_lock(b.file()).held()) << "the new file's run lock is taken";
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(s.pane_text().find("Deleting"), std::string::npos) << "no compaction for the new file";
    EXPECT_TRUE(fixture::read_whole(b.file()) == fixture::bytes(new_packets(3)));
    std::vector<fixture::packet> old = fixture::numbered(25);
    old[1].h.main_type = deleted_marker;
    EXPECT_TRUE(fixture::read_whole(old_link) == fixture::bytes(old));
}

// Removed: the page row says so; F5 with nothing at the name says why and keeps the old
// file shown; once the board's writer has made the file again, Ctrl-R opens it.
TEST(reopen_e2e, ctrl_r_after_the_file_was_removed_and_created_again)
{
    board b(fixture::numbered(25));
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    mark(s);
    std::filesystem::remove(b.file());
    s.send("NPage");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) {
        return note_says(c, "Moved or removed; F5 reads the name again");
    }));
    s.send("F5");
    ASSERT_TRUE(e2e::shows(s, "Error: Unable to open NET1\\PAGE.NET"));
    s.send("Space");
    ASSERT_TRUE(e2e::shows(s, "Error ENOENT"));
    s.send("Space");
    ASSERT_TRUE(e2e::reaches(s, {"2  ", " 21", 4}));

    ASSERT_GE(fixture::board_append(b.file(), fixture::bytes(new_packets(2))), 0);
    s.send("C-r");
    ASSERT_TRUE(e2e::shows(s, "The 1 packet marked in this run went with the old file."));
    s.send("Space");
    ASSERT_TRUE(e2e::reaches(s, {"1  ", "  1", 4}));
    EXPECT_NE(s.capture().row(4).find("  101@   30 to    1@   20"), std::string::npos) << s.pane_text();
    // A board writer goes on appending to the file now shown.
    ASSERT_GE(fixture::board_append(b.file(), fixture::bytes(new_packets(3)[2])), 0);
    s.send("End Down");
    ASSERT_TRUE(e2e::shows(s, "  103@   30 to    1@   20"));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_TRUE(fixture::read_whole(b.file()) == fixture::bytes(new_packets(3)));
}

// A file that holds marks from an earlier run says how many, and what removes them, until
// a Del of this run (whose compaction at the end removes them all).
TEST(reopen_e2e, marks_left_by_an_earlier_run_are_told_on_the_page_row)
{
    std::vector<fixture::packet> ps = fixture::numbered(6);
    ps[0].h.main_type = deleted_marker;
    ps[4].h.main_type = deleted_marker;
    board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) {
        return note_says(c, "2 old marks: --compact or a Del removes them");
    }));
    s.send("Down Down");
    mark(s);
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& c) { return page_row_note(c) == std::string(49, ' '); }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    const std::vector<fixture::packet> kept = {ps[1], ps[3], ps[5]};
    EXPECT_TRUE(fixture::read_whole(b.file()) == fixture::bytes(kept));
}
