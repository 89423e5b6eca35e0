// The fixture builder: text descriptions, boards, the demo file and the mkpkt command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "config/netlookup.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"

namespace {

TEST(fixture_describe, a_line_gives_the_packet_it_describes)
{
    // Three packets come from five text lines: the comment and the blank line yield none. The
    // doubled backslashes matter, because the parser must see the escapes itself. The last line
    // starts with spaces and ends in \r\n, which must not upset its fields.
    auto d = fixture::parse_description("# a comment, then a blank line\n"
                                        "\n"
                                        "from=1@2 to=3@4 type=0xFF02 minor=5 method=6 daten=4000000000 list=7,65535 "
                                        "body=\"a\\x031b\\0\\r\\n\\\\\\\"\\t\"\n"
                                        "type=3 body=\"ab\" repeat=3\n"
                                        "  body=\"x\" length=100 list_len=2\r\n");
    // ASSERT rather than EXPECT, because the checks below index packets 0 to 2.
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.packets.size(), 3u);

    const auto& p = d.packets[0];
    // The initialiser runs tosys, touser, fromsys, fromuser, so from=1@2 to=3@4 appears backwards
    // as 4, 3, 2, 1. Nobody wrote list_len or length in the description: 2 counts the list entries
    // and 10 the body bytes after the escapes are resolved.
    net_header_rec want{4, 3, 2, 1, 0xFF02, 5, 2, 4000000000u, 10, 6};
    std::string bytes = fixture::bytes(p);
    EXPECT_EQ(decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data())), want);
    // After the 24 header bytes comes the list as 16-bit little-endian numbers: 7 is 07 00 and
    // 65535 is ff ff. In the description \x takes exactly two digits, so \x031b is byte 3 followed
    // by the text 1b. The C++ literal is split at that place because its own \x would swallow 1b
    // too, and both strings carry a length because they contain zero bytes.
    EXPECT_EQ(bytes.substr(24), std::string("\x07\x00\xff\xff", 4) + std::string("a\x03"
                                                                                 "1b\0\r\n\\\"\t",
                                                                                 10));

    EXPECT_EQ(d.packets[1].body, "ababab");
    EXPECT_EQ(d.packets[1].h.main_type, 3);
    // Given lengths are written as they are, not the real sizes.
    std::string damaged = fixture::bytes(d.packets[2]);
    net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(damaged.data()));
    EXPECT_EQ(h.length, 100u);
    EXPECT_EQ(h.list_len, 2u);
    // 24 header bytes plus the single x: neither the claimed 100 body bytes nor the two list
    // entries are padded in.
    EXPECT_EQ(damaged.size(), 25u);
}

TEST(fixture_describe, errors_name_the_line)
{
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"type=2\nfrom=1-2\n", "line 2: bad value '1-2' for from"}, {"colour=3\n", "line 1: unknown field 'colour'"},
        {"type=65536\n", "line 1: bad value '65536' for type"},     {"body=\"open\n", "line 1: unterminated string"},
        {"body=\"\\x3g\"\n", "line 1: \\x needs two hex digits"},   {"body=\"\\q\"\n", "line 1: unknown escape \\q"},
        {"body=plain\n", "line 1: body needs a quoted string"},     {"type\n", "line 1: expected key=value at 'type'"},
    };
    for (const auto& c : cases) {
        auto d = fixture::parse_description(c.text);
        EXPECT_FALSE(d.ok) << c.text;
        EXPECT_EQ(d.error, c.error);
    }
}

TEST(fixture_board, a_laid_board_is_what_the_lookup_reads)
{
    fixture::tempdir t;
    // The two networks differ in name, directory and node number, so a lookup that picks the wrong
    // entry shows in the checks below.
    fixture::lay_board(t.path(), "BBS\\DATA\\", {{"Alpha", "ALPHA\\", 3, 0}, {"Two Words", "NETS\\TWO\\", 9, 0}});
    EXPECT_EQ(std::filesystem::file_size(t / "CONFIG.DAT"), 5660u);
    EXPECT_EQ(std::filesystem::file_size(t / "BBS/DATA/NETWORKS.DAT"), 200u);
    EXPECT_TRUE(std::filesystem::is_directory(t / "NETS/TWO"));
    fixture::cwd_scope cd(t.path());
    std::vector<std::string> lines;
    // Networks count from 0, so index 1 is the second entry, Two Words, with node 9. expandpath is
    // given no board directory, hence the change of directory before it.
    auto r = expandpath("f", 1, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"Network 1: Two Words (NETS\\TWO\\)"});
    EXPECT_EQ(r.sysnum, 9);
}

// The demo must show every kind of packet the program treats differently.
TEST(fixture_board, the_demo_file_holds_every_kind_of_packet)
{
    auto ps = fixture::demo_packets();
    EXPECT_GE(ps.size(), 45u);
    auto any = [&](auto pred) { return std::any_of(ps.begin(), ps.end(), pred); };
    auto coloured = [](const fixture::packet& p) {
        // Looks at the first \x03 in the body and wants a digit right after it. The size check
        // keeps a \x03 at the very end from being read past.
        auto at = p.body.find('\x03');
        return at != std::string::npos && at + 1 < p.body.size() && p.body[at + 1] >= '0' && p.body[at + 1] <= '9';
    };
    EXPECT_TRUE(any([&](const auto& p) { return p.h.main_type == 2 && coloured(p); }));
    EXPECT_TRUE(any([&](const auto& p) { return p.h.main_type == 3 && coloured(p); }));
    EXPECT_TRUE(any([](const auto& p) { return is_flagged(p.h.main_type); }));
    // An exact count, unlike the checks around it: adding a second deleted packet to the demo
    // means changing this line.
    EXPECT_EQ(std::count_if(ps.begin(), ps.end(), [](const auto& p) { return is_deleted(p.h, board_kind::none); }), 1);
    EXPECT_TRUE(any([](const auto& p) { return p.h.tosys == 0 && !p.list.empty(); }));
    EXPECT_TRUE(any([](const auto& p) { return p.h.fromsys == 1; }));  // this node in Demonet
    // Wrapped in std::string because comparing two C strings with == would compare their
    // addresses.
    EXPECT_TRUE(any([](const auto& p) { return std::string(type_name(base_type(p.h.main_type))) == "Unknown!"; }));
    // Several screens of 23 rows.
    EXPECT_TRUE(any([](const auto& p) { return std::count(p.body.begin(), p.body.end(), '\r') > 3 * 23; }));
}

// Runs the built mkpkt through the shell with its output thrown away and returns the exit code, or
// -1 when it did not exit normally. The shell splits args at spaces, so a path passed in must hold
// none.
int run_mkpkt(const std::string& args)
{
    int status = std::system((std::string(KAPSUL_BUILD_DIR) + "/mkpkt " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(fixture_mkpkt, writes_files_from_descriptions_and_lays_the_demo_board)
{
    fixture::tempdir t;
    fixture::write_file(t / "d.txt", "from=1@2 to=3@4 type=2 body=\"hi\\0\"\nlist=5 body=\"\"\n");
    ASSERT_EQ(run_mkpkt("text " + (t / "d.txt") + " " + (t / "out.net")), 0);
    // The second description line gives a list and an empty body; what it leaves out must equal
    // the defaults of a fresh packet.
    fixture::packet listed;
    listed.list = {5};
    EXPECT_EQ(fixture::read_whole(t / "out.net"),
              fixture::bytes({fixture::email(1, 2, 3, 4, std::string("hi\0", 3)), listed}));

    fixture::write_file(t / "bad.txt", "type=x\n");
    EXPECT_EQ(run_mkpkt("text " + (t / "bad.txt") + " " + (t / "bad.net")), 1);
    // A description that fails to parse must leave no output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(t / "bad.net"));
    EXPECT_EQ(run_mkpkt("nonsense"), 2);
    EXPECT_EQ(run_mkpkt("--help"), 0);

    ASSERT_EQ(run_mkpkt("board " + (t / "demo")), 0);
    EXPECT_EQ(fixture::read_whole(t / "demo/DEMONET/DEMO.NET"), fixture::bytes(fixture::demo_packets()));
    fixture::cwd_scope cd(t / "demo");
    std::vector<std::string> lines;
    auto r = expandpath(fixture::demo_packet_name, 1, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"Network 1: Demonet (DEMONET\\)"});
    // The network's directory is put in front of the name, with the DOS backslash kept.
    EXPECT_EQ(r.path, "DEMONET\\demo");
}

}  // namespace
