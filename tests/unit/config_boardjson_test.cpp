// The WWIV 5 board files: the JSON readers on good and bad text, and the lookup on
// boards that hold them beside (or instead of) the record files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/boardjson.h"
#include "config/netlookup.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"

namespace {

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
        std::string datadir = "unchanged";
        json_read got = parse_config_json(r.text, datadir);
        EXPECT_EQ(got.ok, r.ok) << r.text.substr(0, 60);
        EXPECT_EQ(got.ok ? datadir : got.why, r.result) << r.text.substr(0, 60);
    }
}

TEST(config_boardjson, networks_json_gives_every_network_or_none)
{
    std::vector<net_networks_rec> nets;
    json_read good = parse_networks_json(
        fixture::networks_json({{"wwivnet", "/home/bbs/net/wwivnet/", 7, 0}, {"A long network name", "nets\\b", 65535, 0}}),
        nets);
    ASSERT_TRUE(good.ok) << good.why;
    ASSERT_EQ(nets.size(), 2u);
    EXPECT_EQ(nets[0].name, "wwivnet");
    EXPECT_EQ(nets[0].dir, "/home/bbs/net/wwivnet/");
    EXPECT_EQ(nets[0].sysnum, 7);
    EXPECT_EQ(nets[1].name, "A long network name");  // not cut as in the records
    EXPECT_EQ(nets[1].sysnum, 65535);

    struct row {
        std::string text;
        std::string why;
    };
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
        {R"({"networks":[{"name":"a","dir":"a","sysnum":"7"}]})", "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":-1}]})", "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":65536}]})", "network 0: \"sysnum\" is missing or not a node number"},
        {R"({"networks":[{"name":"a","dir":"a","sysnum":1.5}]})", "network 0: \"sysnum\" is missing or not a node number"},
    };
    for (const row& r : bad) {
        std::vector<net_networks_rec> got = nets;
        json_read read = parse_networks_json(r.text, got);
        EXPECT_FALSE(read.ok) << r.text;
        EXPECT_EQ(read.why, r.why) << r.text;
        EXPECT_EQ(got.size(), 2u) << "left as it was: " << r.text;
    }
    std::vector<net_networks_rec> empty;
    EXPECT_TRUE(parse_networks_json(R"({"networks":[]})", empty).ok);
    EXPECT_TRUE(empty.empty());
}

struct lookup_run {
    lookup_result r;
    std::vector<std::string> lines;
};

lookup_run look(const std::string& name, int netnum)
{
    lookup_run run;
    run.r = expandpath(name, netnum, [&](const std::string& l) { run.lines.push_back(l); });
    return run;
}

// A WWIV 5 board whose networks.dat is stale: it still names an old directory.
class wwiv5_board : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::lay_wwiv5_board(t.path(), "data", nets);
        fixture::write_file(t / "data/networks.dat", fixture::networks_dat5({{"oldnet", "old/", 99, 0}}));
    }
    const std::vector<fixture::network> nets = {{"wwivnet", "/home/bbs/net/wwivnet/", 7, 0},
                                                {"Demo net", "nets/demonet", 1, 0}};
    fixture::tempdir t;
    fixture::cwd_scope cd{t.path()};
};

TEST_F(wwiv5_board, networks_json_wins_over_a_stale_networks_dat)
{
    auto one = look("local", 1);
    EXPECT_EQ(one.lines, std::vector<std::string>{"Network 1: Demo net (nets/demonet)"});
    EXPECT_TRUE(one.r.found);
    EXPECT_EQ(one.r.path, "nets/demonet/local");
    EXPECT_EQ(one.r.netname, "Demo");
    EXPECT_EQ(one.r.sysnum, 1);
    auto zero = look("s1.net", 0);
    EXPECT_EQ(zero.lines, std::vector<std::string>{"Network 0: wwivnet (/home/bbs/net/wwivnet/)"});
    EXPECT_EQ(zero.r.path, "/home/bbs/net/wwivnet/s1.net");
    EXPECT_EQ(zero.r.sysnum, 7);

    for (int n : {2, -1}) {
        auto run = look("x", n);
        EXPECT_EQ(run.lines, std::vector<std::string>{"Network " + std::to_string(n) +
                                                      " not found in data/networks.json.  Assuming current "
                                                      "directory for x."});
        EXPECT_FALSE(run.r.found);
        EXPECT_EQ(run.r.path, "x");
    }
}

TEST_F(wwiv5_board, a_broken_networks_json_says_so_and_the_networks_file_is_read)
{
    const std::string why[] = {"not JSON", "no \"networks\" array",
                               "network 0: \"sysnum\" is missing or not a node number"};
    const std::string text[] = {"{\"networks\":[", "{\"networks\":null}", "{\"networks\":[{\"name\":\"a\",\"dir\":\"a\"}]}"};
    for (int i = 0; i < 3; ++i) {
        fixture::write_file(t / "data/networks.json", text[i]);
        auto run = look("local", 0);
        EXPECT_EQ(run.lines, (std::vector<std::string>{
                                 "data/networks.json is unusable: " + why[i] + ".  Reading data/NETWORKS.DAT instead.",
                                 "Network 0: oldnet (old/)"}));
        EXPECT_EQ(run.r.path, "old/local");
    }
    // A directory in its place cannot be read: said, and the networks file is read.
    std::filesystem::remove(t / "data/networks.json");
    std::filesystem::create_directory(t / "data/networks.json");
    auto run = look("local", 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].rfind("data/networks.json is unusable: cannot be read (", 0), 0u) << run.lines[0];
    EXPECT_EQ(run.lines[1], "Network 0: oldnet (old/)");
}

TEST_F(wwiv5_board, datadir_from_config_json_then_config_dat_then_data)
{
    // config.json names another data directory than config.dat: config.json counts.
    std::filesystem::create_directories(t / "data2");
    fixture::write_file(t / "data2/networks.json", fixture::networks_json({{"second", "two", 2, 0}}));
    fixture::write_file(t / "config.json", fixture::config_json("data2"));
    EXPECT_EQ(look("x", 0).lines, std::vector<std::string>{"Network 0: second (two)"});

    // Broken: one line, then config.dat (the 5.x record with its signature).
    fixture::write_file(t / "config.json", "{\"config\":{\"datadir\":5}}");
    EXPECT_EQ(look("x", 1).lines,
              (std::vector<std::string>{"config.json is unusable: \"datadir\" is not a string.  Reading CONFIG.DAT instead.",
                                        "Network 1: Demo net (nets/demonet)"}));

    // Too large to be a board's: not read at all.
    fixture::write_file(t / "config.json", std::string(board_json_max + 1, ' '));
    EXPECT_EQ(look("x", 1).lines,
              (std::vector<std::string>{"config.json is unusable: too large.  Reading CONFIG.DAT instead.",
                                        "Network 1: Demo net (nets/demonet)"}));

    // Without config.json the 5.x config.dat alone is enough.
    std::filesystem::remove(t / "config.json");
    EXPECT_EQ(look("x", 1).lines, std::vector<std::string>{"Network 1: Demo net (nets/demonet)"});

    // Broken config.json and no config.dat: the fallback "DATA\" as before, which finds
    // data/networks.json (its case does not matter).
    fixture::write_file(t / "config.json", "not json");
    std::filesystem::remove(t / "config.dat");
    EXPECT_EQ(look("x", 1).lines,
              (std::vector<std::string>{"config.json is unusable: not JSON.  Reading CONFIG.DAT instead.",
                                        "CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ ",
                                        "Network 1: Demo net (nets/demonet)"}));
}

}  // namespace
