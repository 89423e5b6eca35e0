// KAPSUL on a WWIV 5 board as its sysop meets it: WWIV's own deleted mark, read and
// written, beside a 4.x board where nothing of it changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using e2e::cells;

// The packets a WWIV network program would route from the file: it walks them by their
// lengths and skips those whose main type is 65535, as WWIV 5's network1 does. Each is
// named by its sender's user number.
std::vector<int> wwiv_routes(const std::string& bytes)
{
    // Senders are collected in file order, so the result can be compared directly with the
    // expected list.
    std::vector<int> routed;
    std::size_t pos = 0;
    // A tail shorter than a header ends the walk, so decode_header is never given fewer than
    // header_size bytes.
    while (pos + header_size <= bytes.size()) {
        const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
        // 0xFFFF is the one value skipped. A packet that KAPSUL marked 0xDEAD still counts as
        // routed here, which is why the 4.x case below expects sender 1 in its list.
        if (h.main_type != 0xFFFF) routed.push_back(h.fromuser);
        // Skipped packets move the position too, by the whole size their header gives; otherwise
        // the next header would be read from the wrong place.
        pos += std::size_t(packet_size(h));
    }
    return routed;
}

// Reads the file afresh, so a mark is seen as soon as the running program has written it.
// packet_at is a byte offset, not a packet number, and a whole header must follow it; the first
// packet is at 0.
std::uint16_t main_type_on_disk(const std::string& file, std::size_t packet_at)
{
    const std::string bytes = fixture::read_whole(file);
    return decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + packet_at)).main_type;
}

// One board kind with what the same keys must give on it. The packets are the same in both cases,
// so the differences between the two rows come from the board alone.
struct layout {
    const char* what;
    bool wwiv5;
    std::string list_line_2;  // packet 2, WWIV's own mark
    std::string flag_2;       // and Alt-I's flag line for it
    std::uint16_t mark;       // what Del writes
    std::vector<int> routed;  // what WWIV's reader takes while the run shows the file
    std::string closing;      // the compaction's line
    std::vector<int> kept;    // the senders left afterwards
};

}  // namespace

// Runs the same session on both board kinds: look at a packet that already has type 0xFFFF, delete
// another, restore it, delete it again and quit. The file is checked during the run for the mark
// and after it for what compaction left.
TEST(wwiv5_e2e, del_writes_the_boards_mark_and_compaction_removes_wwivs_too)
{
    // Del hits packet 1, and packet 2 starts with 0xFFFF. On WWIV 5 both end up with 0xFFFF: the
    // reader takes 3 alone and compaction removes two. On 4.x packet 1 gets 0xDEAD, which the
    // reader does not skip, so it takes 1 and 3; compaction removes packet 1 and keeps packet 2,
    // whose type is no mark there.
    const std::vector<layout> layouts = {
        {"WWIV 5",
         true,
         "  2     2@    1 to    1@    7  --DELETED--     (65535/0)       10",
         "│ Flag           0xFFFF: deleted by the board's software (WWIV 5's mark) │",
         0xFFFF,
         {3},
         "2 packets removed (1 marked in this run, 1 before it), 1 kept.",
         {3}},
        {"WWIV 4.x",
         false,
         "  2     2@    1 to    1@    7  Unknown!        (255/0)\xE2\x96\xA0        10",
         "│ Flag           0xFF (main type 0xFFFF)                                 │",
         0xDEAD,
         {1, 3},
         "1 packet removed (1 marked in this run), 2 kept.",
         {2, 3}},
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
        // Sender numbers run 1, 2, 3 in file order. The expected lists name packets by sender, and
        // the last check turns a sender back into an index, so a packet added here must keep that
        // numbering.
        const std::vector<fixture::packet> ps = {fixture::email(1, 1, 1, 7, "first"),
                                                 fixture::email(2, 1, 1, 7, "WWIV's own", 0xFFFF),
                                                 fixture::email(3, 1, 1, 7, "third")};
        fixture::write_packets(file, ps);
        e2e::options o;
        // The same words serve both boards, though the file is page.net on one and PAGE.NET on the
        // other.
        o.argv = {KAPSUL_BIN, "page", ".0"};
        o.cwd = dir.path();
        e2e::session s(o);
        ASSERT_TRUE(e2e::reaches(s, e2e::first_line_selected));
        e2e::screen first = s.capture();
        // The list starts on screen row 4, so row 5 is packet 2. Mind the argument order: cells
        // takes the row and then the columns, attr the column and then the row.
        EXPECT_EQ(cells(first, 5, 3, 67), l.list_line_2) << s.pane_text();
        // Both colours have background 3; the foreground is 0xC for a deleted line and 0xE for an
        // ordinary one.
        EXPECT_EQ(first.attr(3, 5), l.wwiv5 ? 0x3C : 0x3E) << "the deleted colour only where it is deleted";
        s.send("Down");
        // 0x4F is the colour of the selected line, so this waits until the selection stands on
        // packet 2 before its details are opened.
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));
        s.send("M-i");
        ASSERT_TRUE(e2e::shows(s, "Packet 2"));
        EXPECT_EQ(cells(s.capture(), 10, 4, 77), l.flag_2);
        s.type("x");
        s.send("Up");
        ASSERT_TRUE(e2e::reaches(s, e2e::first_line_selected));

        // DC is tmux's name for the Delete key, and IC further down is Insert.
        s.send("DC");
        ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
        s.type("y");
        // Waits for the changed line and for the question to be gone, so that the next key goes to
        // the list and not to the box.
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
            return cells(scr, 4, 3, 78).find("--DELETED--") != std::string::npos && !scr.contains("Delete this item?");
        }));
        s.send("M-i");
        ASSERT_TRUE(e2e::shows(s, "Packet 1"));
        // On WWIV 5 this packet and packet 2 hold the same 0xFFFF, yet the text differs: the
        // program tells marks of its own run from those it found. The closing line's "1 marked in
        // this run, 1 before it" rests on the same distinction.
        EXPECT_EQ(cells(s.capture(), 10, 4, 77),
                  l.wwiv5 ? "│ Flag           0xFFFF: marked deleted in this run (WWIV 5's mark)      │"
                          : "│ Flag           0xDEAD: marked deleted                                  │");
        s.type("x");
        // While the run still shows the file, the board's reader already passes it by.
        EXPECT_EQ(main_type_on_disk(file, 0), l.mark);
        EXPECT_EQ(wwiv_routes(fixture::read_whole(file)), l.routed);

        // Ins gives the type back, on disk too; Del marks it again for the end of the run.
        s.send("IC");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
            return cells(scr, 4, 3, 78).find(" Email ") != std::string::npos;
        }));
        // 2 is the type the packet was written with, so Ins has to bring back the old value, not
        // merely clear the mark.
        EXPECT_EQ(main_type_on_disk(file, 0), 2);
        s.send("DC");
        ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
        s.type("y");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return !scr.contains("Delete this item?"); }));

        s.type("q");
        // Compaction happens as the program ends, so the exit must be awaited before its closing
        // line is looked for and the file is read.
        EXPECT_TRUE(e2e::exits_with(s, 0));
        EXPECT_TRUE(e2e::pane_has(s, l.closing));
        std::vector<fixture::packet> kept;
        // Senders count from 1 and the vector from 0: for 4.x the list {2, 3} picks ps[1] and
        // ps[2].
        for (int sender : l.kept) kept.push_back(ps[std::size_t(sender - 1)]);
        // The comparison is byte for byte, so the survivors must be unchanged as well as present;
        // on 4.x packet 2 keeps its 0xFFFF.
        EXPECT_EQ(fixture::read_whole(file), fixture::bytes(kept));
    }
}

namespace {

// A WWIV 5 board whose network has a node list: node 3 a hub, 5 reached through it, 300
// without a route; 12 and 4051 are missing from it.
struct wwiv5_board {
    // Must stay declared before file, whose initialiser uses it. The tests in turn declare the
    // board before the session, so the session is destroyed first.
    fixture::tempdir dir{"kapsul-wwiv5"};
    std::string file = dir / "net1/page.net";

    explicit wwiv5_board(const std::vector<fixture::packet>& ps)
    {
        fixture::lay_wwiv5_board(dir.path(), "data", {{"Testnet", "net1", 7, 0}});
        // An entry is node, name and the node it is reached through. Node 5 goes by way of 3,
        // while 3 and 7 name themselves; 65535 in the last place is what the details show as "no
        // route".
        fixture::write_file(dir / "net1/bbsdata.net", fixture::bbsdata_net({{3, "Hub of the Testnet", 3},
                                                                            {5, "Night Owl BBS", 3},
                                                                            {7, "This Board", 7},
                                                                            {300, "Old Timers' Board", 65535}}));
        fixture::write_packets(file, ps);
    }
    e2e::options run() const
    {
        e2e::options o;
        o.argv = {KAPSUL_BIN, "page", ".0"};
        o.cwd = dir.path();
        return o;
    }
};

// A plain "\0" literal would add nothing, since it is taken as a C string that ends at once. The
// explicit one-character string keeps the NUL that ends a text field.
std::string nul(const std::string& s) { return s + std::string(1, '\0'); }

const std::string date_line = "Tue Dec 22 03:14:15 2026";

// Five packets, on list rows 4 to 8 in this order. In types 7 and 26 the body opens with an
// addressee or subtype, NUL, and then the title, NUL; type 2 opens with the title. The sender line
// and the date line follow, each ended by CR LF. The tests below depend on the order and on these
// texts.
std::vector<fixture::packet> mail_packets()
{
    auto by_name = fixture::email(2, 5, 0, 3,
                                  nul("MARGARET") + nul("Meeting notes") + "NIGHT OWL #2 @5\r\n" + date_line +
                                      "\r\n\r\nSee you there.\r\n",
                                  7);
    auto to_list = fixture::email(1, 7, 0, 0,
                                  nul("GENCHAT") + nul("To every hub") + "THE SYSOP #1 @7\r\n" + date_line +
                                      "\r\n\r\nHello all.\r\n",
                                  26);
    // The header's destination is node 0 and the real ones are here. They are chosen to differ in
    // the details: 3 has a route, 12 is not in the node list, and 300 is listed without a route.
    to_list.list = {3, 12, 300};
    // The first literal is split after \x03 because a hex escape takes in every hex digit that
    // follows, and the 3 is meant as text. The body stops inside the sender line, before any CR
    // LF, so there is no date line at all.
    auto odd = fixture::email(9, 5, 1, 12,
                              nul("\x03"
                                  "3Red\x1b[2J title") +
                                  "Cut sho",
                              2);
    auto binkp = fixture::email(0, 3, 0, 7, "[binkp] node list", 1);
    binkp.h.minor_type = 16;
    auto group = fixture::email(0, 3, 0, 7, "from the group", 13);
    return {by_name, to_list, odd, binkp, group};
}

::testing::AssertionResult details_open(e2e::session& s, const std::string& heading)
{
    // The heading carries the packet's number, so a box opened on the wrong packet fails here and
    // not in a later comparison of cells.
    s.send("M-i");
    if (s.wait_text(heading)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.pane_text();
}

}  // namespace

TEST(wwiv5_e2e, alt_i_shows_the_node_list_and_the_text_fields)
{
    wwiv5_board b(mail_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, e2e::first_line_selected));

    // Email by name to a listed node: one line more than the window holds.
    ASSERT_TRUE(details_open(s, "Packet 1"));
    e2e::screen d = s.capture();
    const std::vector<std::string> first = {
        "│ list_len       0                                                       │",
        "│ To node        3     Hub of the Testnet, through 3                     │",
        "│ To name        MARGARET                                                │",
        "│ Title          Meeting notes                                           │",
        "│ Sender         NIGHT OWL #2 @5                                         │",
        "└───────────────────────────────────────────────────── 1-18 of 19 ───────┘",
    };
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(cells(d, 18 + int(i), 4, 77), first[i]) << "row " << 18 + i;
    EXPECT_EQ(cells(d, 7, 4, 40), "│ Main type      7                   ") << "no WWIV 5 hint on its own board";
    // One line down makes the range 2-19 and brings the date line to row 22, where the sender was.
    s.send("Down");
    ASSERT_TRUE(e2e::shows(s, " 2-19 of 19 "));
    EXPECT_EQ(cells(s.capture(), 22, 4, 77),
              "│ Date line      Tue Dec 22 03:14:15 2026                                │");
    s.type("x");

    // A post by sub name to a list: the window scrolls to the destinations, each with
    // where it stands.
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 5) == 0x4F; }));
    ASSERT_TRUE(details_open(s, "Packet 2"));
    d = s.capture();
    EXPECT_EQ(cells(d, 19, 4, 77), "│ To node        0     the destinations, below                           │");
    EXPECT_EQ(cells(d, 20, 4, 77), "│ Subtype        GENCHAT                                                 │");
    EXPECT_EQ(cells(d, 22, 4, 77), "│ Sender         THE SYSOP #1 @7                                         │");
    EXPECT_NE(cells(d, 23, 4, 77).find(" 1-18 of 22 "), std::string::npos) << cells(d, 23, 4, 77);
    s.send("NPage");
    ASSERT_TRUE(e2e::shows(s, " 5-22 of 22 "));
    d = s.capture();
    EXPECT_EQ(cells(d, 20, 4, 77), "│ Destinations   3     Hub of the Testnet, through 3                     │");
    EXPECT_EQ(cells(d, 21, 4, 77), "│                12    not in the node list                              │");
    EXPECT_EQ(cells(d, 22, 4, 77), "│                300   Old Timers' Board, no route                       │");
    s.type("x");

    // Control bytes in a field show as dots; a field the body ends in, or before, says so.
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 6) == 0x4F; }));
    ASSERT_TRUE(details_open(s, "Packet 3"));
    d = s.capture();
    EXPECT_EQ(cells(d, 19, 4, 77), "│ To node        12    not in the node list                              │");
    // Both the 0x03 and the escape byte turn into dots, so the "[2J" stays text and does not clear
    // the terminal.
    EXPECT_EQ(cells(d, 20, 4, 77), "│ Title          ·3Red·[2J title                                         │");
    EXPECT_EQ(cells(d, 21, 4, 77), "│ Sender         Cut sho (cut short)                                     │");
    EXPECT_EQ(cells(d, 22, 4, 77), "│ Date line      missing                                                 │");
    s.type("x");

    // A net info packet names its minor type; WWIV 5's own types have their names.
    s.send("Down");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) { return scr.attr(3, 7) == 0x4F; }));
    ASSERT_TRUE(details_open(s, "Packet 4"));
    d = s.capture();
    EXPECT_EQ(cells(d, 8, 4, 77), "│ Minor type     16   net info: BINKP                                    │");
    EXPECT_EQ(cells(d, 19, 4, 77), "│ To node        7     This Board, through 7                             │");
    // Row 20 is where the earlier packets had their first text field. The 72 spaces and two
    // borders fill columns 4 to 77.
    EXPECT_EQ(cells(d, 20, 4, 77), "│" + std::string(72, ' ') + "│") << "no text fields in a net info packet";
    s.type("x");
    // Waits for the list to show again, and checks packet 5 on row 8 as it does: type 13 under its
    // own name.
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& scr) {
        return cells(scr, 8, 3, 78).find("0@    7  Group BINKP     (13/0) ") != std::string::npos;
    }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// The searches depend on their order. Each goes on from the packet the one before selected and
// wraps at the end of the list, so the same word can land on different rows.
TEST(wwiv5_e2e, find_by_title_sender_addressee_subtype_and_unknown_nodes)
{
    wwiv5_board b(mail_packets());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, e2e::first_line_selected));
    // Asks one question and succeeds when the selection stands on the given screen row, which is
    // the packet's number plus 3. A failure carries the screen, as the lambda's callers would
    // otherwise see just a timeout.
    auto find = [&](const std::string& typed, int row) {
        s.send("M-f");
        if (!s.wait_text("Find what?")) return ::testing::AssertionFailure() << "no question: " << s.pane_text();
        s.type(typed);
        s.send("Enter");
        // Both conditions are needed: the row may already be selected behind the open question.
        if (s.wait_for([&](const e2e::screen& scr) { return !scr.contains("Find what?") && scr.attr(3, row) == 0x4F; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << typed << " did not land on row " << row << "\n" << s.pane_text();
    };
    EXPECT_TRUE(find("unknown", 5));        // packet 2: node 12 in its list
    EXPECT_TRUE(find("unknown", 6));        // packet 3: to node 12
    // Upper case typed here finds "Meeting notes", and lower case below finds GENCHAT, MARGARET
    // and THE SYSOP, so case does not count.
    EXPECT_TRUE(find("title MEETING", 4));  // round to packet 1
    EXPECT_TRUE(find("sub genchat", 5));
    EXPECT_TRUE(find("to margaret", 4));
    EXPECT_TRUE(find("from the sysop", 5));
    s.send("M-f");
    ASSERT_TRUE(e2e::shows(s, "Find what?"));
    // GENCHAT stands first in its body, just where MARGARET does in packet 1, but there it is a
    // subtype and no addressee, so "to" must not find it.
    s.type("to genchat");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Not found."));
    s.type("x");
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// Where the board is: --bbsdir, then WWIV_DIR, then the current directory, and from a
// directory without board files the nearest one above holding config.json; the
// relative network directory is taken from the board's directory each time.
TEST(wwiv5_e2e, the_board_is_found_by_bbsdir_wwiv_dir_or_above_the_current_directory)
{
    fixture::tempdir t("kapsul-wwiv5");
    const std::string board = t / "bbs";
    fixture::lay_wwiv5_demo_board(board);
    std::filesystem::create_directories(t / "elsewhere");
    std::filesystem::create_directories(board + "/nets/demonet/deeper");
    const std::string dead = board + "/nets/demonet/dead.net";
    const std::string net1 = "Network 1: Demonet (nets/demonet)\n";
    // One way of starting the program. args follow --list, and lookup is the whole of standard
    // error, so a line too many fails as well as a missing one.
    struct place_case {
        const char* what;
        std::string cwd;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        std::string lookup;  // its lines on standard error
    };
    // In "--bbsdir over WWIV_DIR" the variable names a directory without a board, so consulting it
    // would show as a failure. The cases without a network number still expect network 1, the one
    // whose directory they start in or below. The last case climbs from the directory named by
    // --bbsdir, not from the current one.
    const std::vector<place_case> cases = {
        {"--bbsdir",
         t / "elsewhere",
         {"--bbsdir", board, ".1", "dead"},
         {},
         "Board directory " + board + " (--bbsdir)\n" + net1},
        {"--bbsdir=",
         t / "elsewhere",
         {"--bbsdir=" + board, "dead", ".1"},
         {},
         "Board directory " + board + " (--bbsdir)\n" + net1},
        {"WWIV_DIR",
         t / "elsewhere",
         {".1", "dead"},
         {{"WWIV_DIR", board}},
         "Board directory " + board + " (WWIV_DIR)\n" + net1},
        {"--bbsdir over WWIV_DIR",
         t / "elsewhere",
         {"--bbsdir", board, ".1", "dead"},
         {{"WWIV_DIR", t / "elsewhere"}},
         "Board directory " + board + " (--bbsdir)\n" + net1},
        {"a relative --bbsdir",
         t.path(),
         {"--bbsdir", "bbs", ".1", "dead"},
         {},
         "Board directory bbs (--bbsdir)\n" + net1},
        {"from the network's directory",
         board + "/nets/demonet",
         {".1", "dead"},
         {},
         "Board directory " + board + " (the nearest above the current directory with config.json)\n" + net1},
        {"from deeper down",
         board + "/nets/demonet/deeper",
         {"dead"},
         {{"WWIV_NET", "1"}},
         "Board directory " + board + " (the nearest above the current directory with config.json)\n" + net1},
        {"from the network's directory, no network number",
         board + "/nets/demonet",
         {"dead"},
         {},
         "Board directory " + board + " (the nearest above the current directory with config.json)\n" + net1},
        {"from deeper down, no network number",
         board + "/nets/demonet/deeper",
         {"dead"},
         {},
         "Board directory " + board + " (the nearest above the current directory with config.json)\n" + net1},
        {"a --bbsdir without board files",
         board + "/nets",
         {"--bbsdir", board + "/nets/demonet", ".1", "dead"},
         {},
         "Board directory " + board + " (the nearest above " + board + "/nets/demonet with config.json)\n" + net1},
    };
    const std::string want = fixture::read_whole(dead);
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::run_options o;
        o.cwd = c.cwd;
        o.env = c.env;
        std::vector<std::string> args = {"--list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::run_result r = testsupport::run_kapsul(args, o);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, c.lookup);
        // Type 65535 reads as deleted on a WWIV 5 board alone, so this also shows that the board's
        // kind was recognised, not just its files found.
        EXPECT_NE(r.out.find("--DELETED--     (65535/0)"), std::string::npos)
            << "dead.net's first packet, on its board\n"
            << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    }

    // A directory with board files of its own is the board, though one above has others.
    fixture::lay_board(board + "/nets/demonet/deeper", "DATA\\", {{"Inner", "INNER\\", 4, 0}});
    testsupport::run_options o;
    o.cwd = board + "/nets/demonet/deeper";
    // No such file exists, and the error's path tells which board was used: INNER is the inner
    // board's network directory. There is no "Board directory" line, as the board is the current
    // directory itself.
    testsupport::run_result r = testsupport::run_kapsul({"--list", "x"}, o);
    EXPECT_EQ(r.err,
              "Network 0: Inner (INNER\\)\nError: Unable to open INNER\\X.NET\nError ENOENT (No such file or dir)\n");

    // A board's directory named but not there, or holding no board: one line, nothing
    // opened (the current directory's dead.net would be listed), exit 2 for the command
    // line, 1 for the environment; the interactive program alike.
    fixture::write_file(t / "elsewhere/dead.net", fixture::bytes(fixture::numbered(2)));
    // An ordinary file to name as a board directory, for the "not a directory" refusal.
    fixture::write_file(t / "elsewhere/file", "x");
    struct refused_case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
        std::string line;
    };
    const std::string nowhere = t / "nosuch";
    const std::string noboard = t / "elsewhere";
    // The second case has a good board in WWIV_DIR: a wrong --bbsdir is refused and does not fall
    // back to it. The directory without board files is refused because nothing above it holds a
    // board either, unlike nets/demonet in the cases before.
    const refused_case refusals[] = {
        {{"--bbsdir", nowhere}, {}, 2, "kapsul: --bbsdir " + nowhere + ": no such directory\n"},
        {{"--bbsdir=" + nowhere}, {{"WWIV_DIR", board}}, 2, "kapsul: --bbsdir " + nowhere + ": no such directory\n"},
        {{"--bbsdir", noboard},
         {},
         2,
         "kapsul: --bbsdir " + noboard + ": no board's files there (config.json or CONFIG.DAT)\n"},
        {{"--bbsdir", noboard + "/file"}, {}, 2, "kapsul: --bbsdir " + noboard + "/file: not a directory\n"},
        {{}, {{"WWIV_DIR", nowhere}}, 1, "kapsul: WWIV_DIR=" + nowhere + ": no such directory\n"},
        {{},
         {{"WWIV_DIR", noboard}},
         1,
         "kapsul: WWIV_DIR=" + noboard + ": no board's files there (config.json or CONFIG.DAT)\n"},
    };
    for (const refused_case& c : refusals) {
        // The empty string stands for the interactive program. It is refused before it draws
        // anything, so it can run here without a terminal.
        for (const char* mode : {"--list", ""}) {
            SCOPED_TRACE(::testing::PrintToString(c.args) + " " + mode);
            testsupport::run_options ro;
            ro.cwd = noboard;
            ro.env = c.env;
            std::vector<std::string> args = c.args;
            // An empty mode is left out altogether, since passing it on would give the program an
            // empty argument.
            if (*mode) args.insert(args.begin(), mode);
            args.push_back("dead");
            const testsupport::run_result rr = testsupport::run_kapsul(args, ro);
            EXPECT_EQ(rr.code, c.code);
            EXPECT_EQ(rr.err, c.line);
            EXPECT_EQ(rr.out, "");
        }
    }

    // --bbsdir needs its directory.
    r = testsupport::run_kapsul({"--list", "dead", "--bbsdir"}, o);
    EXPECT_EQ(r.code, 2);
    // The message with its newline is 35 characters; the 36th is the first letter of the text
    // after it, which is held no further.
    EXPECT_EQ(r.err.substr(0, 36), "kapsul: --bbsdir needs a directory\nU");
}

// The sysop's way: kapsul dead from inside the network's directory, the full screen.
TEST(wwiv5_e2e, kapsul_dead_from_inside_the_networks_directory)
{
    fixture::tempdir t("kapsul-wwiv5");
    fixture::lay_wwiv5_demo_board(t.path());
    e2e::options o;
    o.argv = {KAPSUL_BIN, "dead", ".1"};
    o.cwd = t / "nets/demonet";
    e2e::session s(o);
    // This line is in dead.net's list, so it shows that the file was found from inside the
    // network's directory and that its 65535 counts as a mark.
    ASSERT_TRUE(e2e::shows(s, "    3@   12 to    1@    1  --DELETED--     (65535/0)"));
    EXPECT_TRUE(e2e::on_screen(s, "Demonet"));
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    // The lookup's lines stay on the terminal (the first wraps at 80 columns).
    EXPECT_TRUE(e2e::pane_has(s, "Board directory " + t.path() + " (the nearest above"));
    EXPECT_TRUE(e2e::pane_has(s, "Network 1: Demonet (nets/demonet)"));
}
