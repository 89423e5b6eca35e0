// The network lookup: its lines, its results and its fallbacks, on boards laid out in
// a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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

const std::string config_missing = "CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ ";

std::vector<fixture::network> two_nets()
{
    return {{"First", "NET0\\", 11, 0}, {"Big Net", "NET1\\", 22, 0}};
}

TEST(config_netlookup, finds_the_network_through_config_dat)
{
    fixture::tempdir t;
    fixture::lay_board(t.path(), "BOARD\\DATA\\", two_nets());
    fixture::cwd_scope cd(t.path());

    auto zero = look("s1", 0);
    EXPECT_EQ(zero.lines, std::vector<std::string>{"Network 0: First (NET0\\)"});
    EXPECT_TRUE(zero.r.found);
    EXPECT_EQ(zero.r.path, "NET0\\s1");
    EXPECT_EQ(zero.r.netname, "First");
    EXPECT_EQ(zero.r.sysnum, 11);

    // Two words: the line shows both, the name keeps the first.
    auto one = look("mail", 1);
    EXPECT_EQ(one.lines, std::vector<std::string>{"Network 1: Big Net (NET1\\)"});
    EXPECT_EQ(one.r.path, "NET1\\mail");
    EXPECT_EQ(one.r.netname, "Big");
    EXPECT_EQ(one.r.sysnum, 22);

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
    EXPECT_EQ(run.lines, (std::vector<std::string>{
                             config_missing, "DATA\\NETWORKS.DAT not found.  Assuming current directory for Mail.Net."}));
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
    EXPECT_EQ(run.r.path, dir + "/f");  // no separator at the end: one is put in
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

}  // namespace
