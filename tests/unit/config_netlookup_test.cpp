// The network lookup: its lines, its results and its fallbacks, on boards (4.x and
// WWIV 5) laid out in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "config/boardjson.h"
#include "config/netlookup.h"
#include "config/records.h"
#include "console/headless.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"

namespace {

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

// A lookup that found its network: the one line it printed and what it returned.
struct found {
    std::string line, path, netname;
    int sysnum;
};

void expect_found(const lookup_run& run, const found& want)
{
    EXPECT_EQ(run.lines, std::vector<std::string>{want.line});
    EXPECT_TRUE(run.r.found);
    EXPECT_EQ(run.r.path, want.path);
    EXPECT_EQ(run.r.netname, want.netname);
    EXPECT_EQ(run.r.sysnum, want.sysnum);
}

const std::string config_missing = "CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ ";

std::vector<fixture::network> two_nets() { return {{"First", "NET0\\", 11, 0}, {"Big Net", "NET1\\", 22, 0}}; }

TEST(config_netlookup, finds_the_network_through_config_dat)
{
    fixture::tempdir t;
    fixture::lay_board(t.path(), "BOARD\\DATA\\", two_nets());
    fixture::cwd_scope cd(t.path());

    expect_found(look("s1", 0),
                 {.line = "Network 0: First (NET0\\)", .path = "NET0\\s1", .netname = "First", .sysnum = 11});

    // Two words: the line shows both, the name keeps the first.
    expect_found(look("mail", 1),
                 {.line = "Network 1: Big Net (NET1\\)", .path = "NET1\\mail", .netname = "Big", .sysnum = 22});

    // A full path is not put after the network's directory, but the network is used.
    auto full = look("C:\\WWIV\\P1", 0);
    EXPECT_EQ(full.r.path, "C:\\WWIV\\P1");
    EXPECT_EQ(full.r.sysnum, 11);
}

TEST(config_netlookup, without_config_dat_data_is_the_data_directory)
{
    fixture::tempdir t;
    std::filesystem::create_directories(t / "DATA");
    fixture::write_file(t / "DATA/NETWORKS.DAT", fixture::networks_dat(two_nets()));
    fixture::cwd_scope cd(t.path());
    auto run = look("mail", 1);
    EXPECT_EQ(run.lines, (std::vector<std::string>{config_missing, "Network 1: Big Net (NET1\\)"}));
    EXPECT_EQ(run.r.path, "NET1\\mail");

    // A CONFIG.DAT too short to hold datadir counts as missing, even if it names another.
    std::string cut = fixture::config_dat("ELSEWHERE\\").substr(0, 284);
    fixture::write_file(t / "CONFIG.DAT", cut);
    EXPECT_EQ(look("mail", 1).lines, run.lines);
    // 285 bytes hold datadir: it is used.
    fixture::write_file(t / "CONFIG.DAT", fixture::config_dat("ELSEWHERE\\").substr(0, 285));
    EXPECT_EQ(look("mail", 1).lines,
              std::vector<std::string>{"ELSEWHERE\\NETWORKS.DAT not found.  Assuming current directory for mail."});
}

TEST(config_netlookup, without_either_file_the_name_is_used_as_typed)
{
    fixture::tempdir t;
    fixture::cwd_scope cd(t.path());
    auto run = look("Mail.Net", 3);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{config_missing,
                                        "DATA\\NETWORKS.DAT not found.  Assuming current directory for Mail.Net."}));
    EXPECT_FALSE(run.r.found);
    EXPECT_EQ(run.r.path, "Mail.Net");
}

TEST(config_netlookup, lower_case_board_files_are_found)
{
    fixture::tempdir t;
    fixture::write_file(t / "config.dat", fixture::config_dat("Board\\Data\\"));
    std::filesystem::create_directories(t / "board/data");
    fixture::write_file(t / "board/data/networks.dat", fixture::networks_dat(two_nets()));
    fixture::cwd_scope cd(t.path());
    auto run = look("mail", 0);
    EXPECT_EQ(run.lines, std::vector<std::string>{"Network 0: First (NET0\\)"});
}

TEST(config_netlookup, a_network_without_a_record_falls_back_to_the_typed_name)
{
    fixture::tempdir t;
    fixture::lay_board(t.path(), "DATA\\", two_nets());
    fixture::cwd_scope cd(t.path());
    // 250 bytes: two whole records, the last 50 bytes are not one.
    fixture::write_file(t / "DATA/NETWORKS.DAT",
                        fixture::networks_dat({{"A", "A\\", 1, 0}, {"B", "B\\", 2, 0}, {"C", "C\\", 3, 0}})
                            .substr(0, 250));
    EXPECT_EQ(look("x", 1).r.path, "B\\x");
    for (int n : {2, -1, 32767}) {
        auto run = look("x", n);
        EXPECT_EQ(run.lines, std::vector<std::string>{"Network " + std::to_string(n) +
                                                      " not found in DATA\\NETWORKS.DAT.  Assuming current "
                                                      "directory for x."})
            << n;
        EXPECT_FALSE(run.r.found);
        EXPECT_EQ(run.r.path, "x");
    }
    // A file of less than one record holds no network at all, not even 0.
    fixture::write_file(t / "DATA/NETWORKS.DAT", std::string(99, 'A'));
    EXPECT_FALSE(look("x", 0).r.found);
}

TEST(config_netlookup, text_fields_end_at_their_width)
{
    fixture::tempdir t;
    fixture::cwd_scope cd(t.path());
    std::string dir(69, 'D');  // no terminator inside the field
    std::string rec = fixture::networks_dat({{"ABCDEFGHIJKLMNOP", dir, 0x1234, 0}});
    ASSERT_EQ(rec.size(), 100u);
    std::filesystem::create_directories(t / "DATA");
    fixture::write_file(t / "DATA/NETWORKS.DAT", rec);
    auto run = look("f", 0);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1], "Network 0: ABCDEFGHIJKLMNOP (" + dir + ")");
    EXPECT_EQ(run.r.netname, "ABCDEFGHIJKLMN");  // no blank among the first 14
    EXPECT_EQ(run.r.path, dir + "/f");           // no separator at the end: one is put in
    EXPECT_EQ(run.r.sysnum, 0x1234);

    auto n = decode_networks_rec(rec);
    EXPECT_EQ(n.name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(n.dir, dir);
    std::string cfg = fixture::config_dat(std::string(81, 'X'));
    EXPECT_EQ(decode_configrec(cfg).datadir, std::string(81, 'X'));
}

TEST(config_netlookup, lines_go_to_standard_output_by_default)
{
    console::headless_scope hs;
    fixture::tempdir t;
    fixture::cwd_scope cd(t.path());
    fixture::stdout_capture out;
    expandpath("m", 0);
    EXPECT_EQ(out.text(), config_missing + "\nDATA\\NETWORKS.DAT not found.  Assuming current directory for m.\n");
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
    expect_found(look("local", 1), {.line = "Network 1: Demo net (nets/demonet)",
                                    .path = "nets/demonet/local",
                                    .netname = "Demo",
                                    .sysnum = 1});
    expect_found(look("s1.net", 0), {.line = "Network 0: wwivnet (/home/bbs/net/wwivnet/)",
                                     .path = "/home/bbs/net/wwivnet/s1.net",
                                     .netname = "wwivnet",
                                     .sysnum = 7});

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
    const std::string text[] = {"{\"networks\":[", "{\"networks\":null}",
                                "{\"networks\":[{\"name\":\"a\",\"dir\":\"a\"}]}"};
    for (int i = 0; i < 3; ++i) {
        fixture::write_file(t / "data/networks.json", text[i]);
        auto run = look("local", 0);
        EXPECT_EQ(run.lines, (std::vector<std::string>{"data/networks.json is unusable: " + why[i] +
                                                           ".  Reading data/NETWORKS.DAT instead.",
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
    EXPECT_EQ(
        look("x", 1).lines,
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

// Without a network number the network is the one whose directory holds the current
// directory (the deepest of two nested ones), on either kind of board, else network 0;
// a number given wins.
TEST(config_netlookup, without_a_number_the_network_of_the_current_directory)
{
    fixture::tempdir t;
    fixture::lay_board(t / "bbs4", "DATA\\", {{"First", "NET0\\", 11, 0}, {"Big Net", "NET1\\", 22, 0}});
    fixture::lay_wwiv5_board(t / "bbs5", "data",
                             {{"wwivnet", "nets/wwivnet", 1, 0},
                              {"Demonet", "nets/demonet", 2, 0},
                              {"Inner", "nets/demonet/inner", 3, 0}});
    for (const char* d : {"bbs4/NET0", "bbs4/NET1/deeper", "bbs5/nets/demonet/inner", "bbs5/nets/wwivnet"})
        std::filesystem::create_directories(t / d);
    struct here_case {
        std::string board, cwd;
        std::optional<int> asked;
        int netnum;
    } cases[] = {
        {"bbs4", "bbs4/NET1", std::nullopt, 1},
        {"bbs4", "bbs4/NET1/deeper", std::nullopt, 1},
        {"bbs4", "bbs4", std::nullopt, 0},
        {"bbs4", "bbs4/NET1", 0, 0},
        {"bbs5", "bbs5/nets/demonet", std::nullopt, 1},
        {"bbs5", "bbs5/nets/demonet/inner", std::nullopt, 2},
        {"bbs5", "bbs5/nets/wwivnet", std::nullopt, 0},
    };
    for (const here_case& c : cases) {
        SCOPED_TRACE(c.cwd);
        fixture::cwd_scope cd(t / c.cwd);
        board_place board;
        board.dir = t / c.board;
        const lookup_result r = expandpath(
            "x", c.asked, [](const std::string&) {}, board);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.netnum, c.netnum);
    }
}

}  // namespace
