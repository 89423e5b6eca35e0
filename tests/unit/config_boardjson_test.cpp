// The JSON readers of the WWIV 5 board files on good and bad text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/boardjson.h"
#include "fixture/fixture.h"

namespace {

// Every row goes through parse_config_json once. A good row names the datadir it must yield, a bad
// row the exact reason text, so a change of wording in the parser fails here too.
TEST(config_boardjson, config_json_gives_datadir_or_says_why_not)
{
    struct row {
        std::string text;
        bool ok;
        std::string result;  // datadir, or why
    };
    const std::vector<row> rows = {
        {fixture::config_json("data"), true, "data"},
        {R"({"version":1,"config":{"datadir":"/srv/bbs/data/"}})", true, "/srv/bbs/data/"},
        {R"({"config":{"datadir":"da\u0000ta"}})", true, "da"},
        {"", false, "not JSON"},
        {"{\"config\":{\"datadir\":\"data\"}", false, "not JSON"},
        {"CONFIG.DAT", false, "not JSON"},
        {"[1,2]", false, "not a JSON object"},
        {R"({"version":1})", false, "no \"config\" object"},
        {R"({"config":"data"})", false, "no \"config\" object"},
        {R"({"config":{"msgsdir":"msgs"}})", false, "no \"datadir\""},
        {R"({"config":{"datadir":7}})", false, "\"datadir\" is not a string"},
        {R"({"config":{"datadir":null}})", false, "\"datadir\" is not a string"},
        {std::string(70, '[') + std::string(70, ']'), false, "nested too deeply"},
        {"{\"config\":{\"datadir\":\"" + std::string(board_json_max, 'd') + "\"}}", false, "too large"},
        {"{\"config\":{\"datadir\":\"caf\xE9\"}}", false, "not JSON"},  // not UTF-8
    };
    for (const row& r : rows) {
        // A preset value tells a written datadir from an untouched one: a parser that returned ok
        // without storing anything would leave "unchanged" and fail the comparison.
        std::string datadir = "unchanged";
        json_read got = parse_config_json(r.text, datadir);
        // The cut to 60 characters keeps a failure on the oversized row from printing its whole
        // text.
        EXPECT_EQ(got.ok, r.ok) << r.text.substr(0, 60);
        EXPECT_EQ(got.ok ? datadir : got.why, r.result) << r.text.substr(0, 60);
    }
}

TEST(config_boardjson, networks_json_gives_every_network_or_none)
{
    std::vector<net_networks_rec> nets;
    json_read good = parse_networks_json(fixture::networks_json({{"wwivnet", "/home/bbs/net/wwivnet/", 7, 0},
                                                                 {"A long network name", "nets\\b", 65535, 0}}),
                                         nets);
    // Fatal, as is the size check after it, because indexing nets when it holds fewer than two
    // entries is undefined.
    ASSERT_TRUE(good.ok) << good.why;
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].name, "wwivnet");
    EXPECT_EQ(nets[0].dir, "/home/bbs/net/wwivnet/");
    EXPECT_EQ(nets[0].sysnum, 7);
    EXPECT_EQ(nets[1].name, "A long network name");  // not cut as in the records
    // The highest number accepted; 65536 is among the refused rows below.
    EXPECT_EQ(nets[1].sysnum, 65535);

    struct row {
        std::string text;
        std::string why;
    };
    // Reasons count networks from 0. In the row with two networks the first is complete and the
    // second lacks its name, so the reason must say network 1 and the good first one must not be
    // kept.
    const std::vector<row> bad = {
        {"{", "not JSON"},
        {"\"networks\"", "not a JSON object"},
        {R"({"nets":[]})", "no \"networks\" array"},
        {R"({"networks":{"name":"x"}})", "no \"networks\" array"},
        {R"({"networks":[7]})", "network 0 is not an object"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":1},{"dir":"b","sysnum":2}]})",
         "network 1: \"name\" is missing or not a string"},
        {R"({"networks":[{"name":"a","dir":["a"],"sysnum":1}]})", "network 0: \"dir\" is missing or not a string"},
        {R"({"networks":[{"name":"a","dir":"a"}]})", "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":"7"}]})",
         "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":-1}]})",
         "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":65536}]})",
         "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":1.5}]})",
         "network 0: \"sysnum\" is missing or not a node number"},
    };
    for (const row& r : bad) {
        // Starts as a copy of the two networks parsed above. A parser that cleared the list before
        // failing would leave fewer than 2, and one that appended the good first network would
        // leave 3.
        std::vector<net_networks_rec> got = nets;
        json_read read = parse_networks_json(r.text, got);
        EXPECT_FALSE(read.ok) << r.text;
        EXPECT_EQ(read.why, r.why) << r.text;
        EXPECT_EQ(got.size(), 2u) << "left as it was: " << r.text;
    }
    // An empty array is a valid answer with no networks, unlike a missing "networks" key, which is
    // refused above.
    std::vector<net_networks_rec> empty;
    EXPECT_TRUE(parse_networks_json(R"({"networks":[]})", empty).ok);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
