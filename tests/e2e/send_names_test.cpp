// Where Alt-M and Alt-C put the packets, checked on disk: the typed name goes the command
// line's way on the board of the run (--bbsdir relative or full, from another directory),
// into the network's directory by the board's case rules, and a full path typed in lower
// case is made where it says, as typed (by batch mode's --copy too); the closing line
// names the file as it is on disk.
// And Ins after Alt-M and Alt-R: a packet sent on keeps its mark, and says where it went.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "packet/packet.h"
#include "support/board_run.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

std::vector<fixture::packet> numbered(int n)
{
    return fixture::numbered(n, [](int i) { return "body " + std::to_string(i) + "."; });
}

struct board_kind_case {
    const char* what;
    bool wwiv5;
    const char* netdir;  // on disk, under the board's directory
    const char* dead;    // the packet file's name on disk
    const char* hold;    // the name "hold4051" becomes
    const char* copy;    // and "copy4051"
};

struct place_case {
    const char* what;
    bool relative;  // --bbsdir ../board, else the full path
};

TEST(send_names_e2e, alt_m_and_alt_c_put_the_packets_where_the_command_line_would)
{
    const board_kind_case kinds[] = {
        {"WWIV 4.x", false, "NET1", "DEAD.NET", "HOLD4051.NET", "COPY4051.NET"},
        {"WWIV 5", true, "nets/wwivnet", "dead.net", "hold4051.net", "copy4051.net"},
    };
    const place_case places[] = {{"--bbsdir relative", true}, {"--bbsdir full", false}};
    const std::vector<fixture::packet> ps = numbered(3);
    for (const board_kind_case& k : kinds)
        for (const place_case& p : places) {
            const std::string what = std::string(k.what) + ", " + p.what;
            fixture::tempdir t("kapsul-names");
            const std::string bbs = t / "bbs";
            std::filesystem::create_directories(bbs + "/" + k.netdir);
            std::filesystem::create_directories(t / "elsewhere");
            if (k.wwiv5) fixture::lay_wwiv5_board(bbs, "data", {{"wwivnet", k.netdir, 7, 0}});
            else fixture::lay_board(bbs, "DATA\\", {{"Testnet", "NET1\\", 7, 0}});
            const std::string netdir = bbs + "/" + k.netdir;
            fixture::write_packets(netdir + "/" + k.dead, ps);
            const std::string bbsdir = p.relative ? "../bbs" : bbs;
            e2e::options o;
            o.argv = {KAPSUL_BIN, "--bbsdir", bbsdir, "dead"};
            o.cwd = t / "elsewhere";
            o.env = {{"WWIV_NET", "0"}};
            e2e::session s(o);
            ASSERT_TRUE(e2e::shows(s, "End of File")) << what;
            // Alt-M of the first packet to a bare name: the network's directory.
            s.send("M-m");
            ASSERT_TRUE(e2e::shows(s, "Move 1 packet to what file?")) << what;
            s.type("hold4051");
            s.send("Enter");
            // A long path loses its front in the box, so the count stays.
            const std::string tail = std::string("bbs/") + k.netdir + "/" + k.hold;
            const std::string head = p.relative ? "Moved 1 packet to ../" : "Moved 1 packet to ";
            EXPECT_TRUE(e2e::reaches(s, [&](const e2e::screen& x) {
                return x.contains(head + tail) || (!p.relative && x.contains("/" + tail) && x.contains(head));
            })) << what;
            s.send("Enter");
            // Alt-C of the second to a full path typed in lower case: there, as typed.
            s.send("Down");
            s.send("M-c");
            ASSERT_TRUE(e2e::shows(s, "Copy 1 packet to what file?")) << what;
            const std::string full = bbs + "/mtest.net";
            s.type(full);
            s.send("Enter");
            EXPECT_TRUE(e2e::shows(s, "Copied 1 packet to " + full)) << what;  // short enough whole
            s.send("Enter");
            // Alt-C of the third to a bare name: the network's directory again.
            s.send("Down");
            s.send("M-c");
            ASSERT_TRUE(e2e::shows(s, "Copy 1 packet to what file?")) << what;
            s.type("copy4051");
            s.send("Enter");
            EXPECT_TRUE(e2e::shows(s, std::string(k.netdir) + "/" + k.copy)) << what;
            s.send("Enter");
            s.type("q");
            EXPECT_TRUE(e2e::exits_with(s, 0)) << what;

            EXPECT_TRUE(fixture::read_whole(netdir + "/" + k.hold) == fixture::bytes(ps[0])) << what;
            EXPECT_TRUE(fixture::read_whole(full) == fixture::bytes(ps[1])) << what;
            EXPECT_TRUE(fixture::read_whole(netdir + "/" + k.copy) == fixture::bytes(ps[2])) << what;
            // Batch mode takes the same way: a lower-case full path stays as typed.
            testsupport::run_options bo;
            bo.cwd = t / "elsewhere";
            const auto r = testsupport::run_kapsul({"--copy", "@10", "--bbsdir", bbsdir, "dead", bbs + "/batch"}, bo);
            EXPECT_EQ(r.code, 0) << what << ": " << r.err;
            EXPECT_TRUE(fixture::read_whole(bbs + "/batch.net") == fixture::bytes(ps[1]) + fixture::bytes(ps[2]))
                << what;
            EXPECT_FALSE(std::filesystem::exists(bbs + "/BATCH.NET")) << what;
            EXPECT_FALSE(std::filesystem::exists(bbs + "/MTEST.NET")) << what;
            EXPECT_TRUE(fixture::dir_entries(t / "elsewhere").empty())
                << what << ": a file made in the current directory";
            // The moved packet is gone from dead.net after the compaction at the end.
            EXPECT_TRUE(fixture::read_whole(netdir + "/" + k.dead) == fixture::bytes(ps[1]) + fixture::bytes(ps[2]))
                << what;
        }
}

std::uint16_t main_type_at(const std::string& file, std::size_t at)
{
    const std::string bytes = fixture::read_whole(file);
    return decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)).main_type;
}

TEST(send_names_e2e, ins_takes_back_only_a_mark_of_del)
{
    const std::vector<fixture::packet> ps = numbered(3);
    e2e::board b(ps);
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::shows(s, "End of File"));
    s.send("M-m");
    ASSERT_TRUE(e2e::shows(s, "Move 1 packet to what file?"));
    s.type("hold");
    s.send("Enter");
    ASSERT_TRUE(e2e::shows(s, "Moved 1 packet to NET1/HOLD.NET"));
    s.send("Enter");
    s.send("IC");
    EXPECT_TRUE(e2e::shows(s, "This packet was moved to HOLD.NET."));
    s.send("Enter");
    s.send("Down");
    s.send("M-r");
    ASSERT_TRUE(e2e::shows(s, "Send 1 packet to Testnet's tosser?"));
    s.type("y");
    ASSERT_TRUE(e2e::shows(s, "Sent 1 packet as pkapsul1.net"));
    s.send("Enter");
    s.send("IC");
    EXPECT_TRUE(e2e::shows(s, "This packet was sent to the tosser as pkapsul1.net."));
    s.send("Enter");
    // Both marks stand on disk while the run goes on.
    const std::size_t second = fixture::bytes(ps[0]).size();
    EXPECT_EQ(main_type_at(b.file(), 0), deleted_marker);
    EXPECT_EQ(main_type_at(b.file(), second), deleted_marker);
    // A mark of Del is taken back as always.
    s.send("Down");
    s.send("DC");
    ASSERT_TRUE(e2e::shows(s, "Delete this item?"));
    s.type("y");
    s.send("IC");
    ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& x) {
        return x.contains("    3@   10 to    1@   20") && !x.contains("[Press a key]");
    }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    // Each packet in one file only, once the compaction at the end has run.
    EXPECT_TRUE(fixture::read_whole(b.dir / "NET1/HOLD.NET") == fixture::bytes(ps[0]));
    EXPECT_TRUE(fixture::read_whole(b.dir / "NET1/pkapsul1.net") == fixture::bytes(ps[1]));
    EXPECT_TRUE(fixture::read_whole(b.file()) == fixture::bytes(ps[2]));
}

}  // namespace
