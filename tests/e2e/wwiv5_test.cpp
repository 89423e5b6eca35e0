// KAPSUL on a WWIV 5 board as its sysop meets it: WWIV's own deleted mark, read and
// written, beside a 4.x board where nothing of it changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/tmux.h"

namespace {

using e2e::cells;

// The packets a WWIV network program would route from the file: it walks them by their
// lengths and skips those whose main type is 65535, as WWIV 5's network1 does. Each is
// named by its sender's user number.
std::vector<int> wwiv_routes(const std::string& bytes)
{
    std::vector<int> routed;
    std::size_t pos = 0;
    while (pos + header_size <= bytes.size()) {
        const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
        if (h.main_type != 0xFFFF) routed.push_back(h.fromuser);
        pos += std::size_t(packet_size(h));
    }
    return routed;
}

std::uint16_t main_type_on_disk(const std::string& file, std::size_t packet_at)
{
    const std::string bytes = fixture::read_whole(file);
    return decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + packet_at)).main_type;
}

struct layout {
    const char* what;
    bool wwiv5;
    std::string list_line_2;   // packet 2, WWIV's own mark
    std::uint16_t mark;        // what Del writes
    std::vector<int> routed;   // what WWIV's reader takes while the run shows the file
    std::string closing;       // the compaction's line
    std::vector<int> kept;     // the senders left afterwards
};

}  // namespace

TEST(wwiv5_e2e, del_writes_the_boards_mark_and_compaction_removes_wwivs_too)
{
    const std::vector<layout> layouts = {
        {"WWIV 5", true, "  2     2@    1 to    1@    7  --DELETED--     (65535/0)       10", 0xFFFF, {3},
         "2 packets removed, 1 kept.", {3}},
        {"WWIV 4.x", false, "  2     2@    1 to    1@    7  Unknown!        (255/0)\xE2\x96\xA0        10", 0xDEAD,
         {1, 3}, "1 packet removed, 2 kept.", {2, 3}},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.what);
        fixture::tempdir dir("kapsul-wwiv5");
        std::string file;
        if (l.wwiv5) {
            fixture::lay_wwiv5_board(dir.path(), "data", {{"Testnet", "net1", 7, 0}});
            file = dir / "net1/page.net";
        } else {
            fixture::lay_board(dir.path(), "DATA\\", {{"Testnet", "NET1\\", 7, 0}});
            file = dir / "NET1/PAGE.NET";
        }
        const std::vector<fixture::packet> ps = {fixture::email(1, 1, 1, 7, "first"),
                                                 fixture::email(2, 1, 1, 7, "WWIV's own", 0xFFFF),
                                                 fixture::email(3, 1, 1, 7, "third")};
        fixture::write_packets(file, ps);
        e2e::options o;
        o.argv = {KAPSUL_BIN, "page", ".0"};
        o.cwd = dir.path();
        e2e::session s(o);
        ASSERT_TRUE(s.wait_for(e2e::first_line_selected)) << s.pane_text();
        e2e::screen first = s.capture();
        EXPECT_EQ(cells(first, 5, 3, 67), l.list_line_2) << s.pane_text();
        EXPECT_EQ(first.attr(3, 5), l.wwiv5 ? 0x3C : 0x3E) << "the deleted colour only where it is deleted";

        s.send("DC");
        ASSERT_TRUE(s.wait_text("Delete this item?")) << s.pane_text();
        s.type("y");
        ASSERT_TRUE(s.wait_for([](const e2e::screen& scr) {
            return cells(scr, 4, 3, 78).find("--DELETED--") != std::string::npos && !scr.contains("Delete this item?");
        })) << s.pane_text();
        // While the run still shows the file, the board's reader already passes it by.
        EXPECT_EQ(main_type_on_disk(file, 0), l.mark);
        EXPECT_EQ(wwiv_routes(fixture::read_whole(file)), l.routed);

        // Ins gives the type back, on disk too; Del marks it again for the end of the run.
        s.send("IC");
        ASSERT_TRUE(s.wait_for([](const e2e::screen& scr) { return cells(scr, 4, 3, 78).find(" Email ") != std::string::npos; }))
            << s.pane_text();
        EXPECT_EQ(main_type_on_disk(file, 0), 2);
        s.send("DC");
        ASSERT_TRUE(s.wait_text("Delete this item?")) << s.pane_text();
        s.type("y");
        ASSERT_TRUE(s.wait_for([](const e2e::screen& scr) { return !scr.contains("Delete this item?"); }))
            << s.pane_text();

        s.type("q");
        EXPECT_EQ(s.wait_exit(), 0) << s.pane_text();
        EXPECT_NE(s.pane_text().find(l.closing), std::string::npos) << s.pane_text();
        std::vector<fixture::packet> kept;
        for (int sender : l.kept) kept.push_back(ps[std::size_t(sender - 1)]);
        EXPECT_EQ(fixture::read_whole(file), fixture::bytes(kept));
    }
}
