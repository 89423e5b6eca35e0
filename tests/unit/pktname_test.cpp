// Which file a typed name opens: the board's form first (upper case, ".NET"), the name
// as it is on disk where that one is missing or the typed one holds ".NET" exactly.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "config/pktname.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"

namespace {

struct name_case {
    std::string typed;
    std::string name;  // the board's form, as messages show it
    std::string host;  // the file opened
};

void check(const std::vector<name_case>& cases, int netnum)
{
    for (const name_case& c : cases) {
        packet_path p = packet_name(c.typed, netnum, [](const std::string&) {});
        EXPECT_EQ(p.name, c.name) << c.typed;
        EXPECT_EQ(p.host, c.host) << c.typed;
    }
}

TEST(pktname, names_as_typed_against_the_net_rule)
{
    fixture::tempdir t;
    for (const char* f : {"S1.NET", "s1.net", "s2.net", "p1.001", "Mixed.Net", "local.net.old"})
        fixture::write_file(t / f, "");
    std::filesystem::create_directories(t / "pkt");
    fixture::cwd_scope cd(t.path());
    check(
        {
            {"s1.net", "S1.NET", "s1.net"},  // there exactly as typed, with .net
            {"S1.NET", "S1.NET", "S1.NET"},
            {"s1", "S1.NET", "S1.NET"},      // the rule's name is there
            {"s2", "S2.NET", "s2.net"},      // found case-insensitively, as before
            {"S2.Net", "S2.NET", "s2.net"},  // not there as typed: the rule
            {"p1.001", "P1.001", "p1.001"},  // P1.001.NET is not there, p1.001 is
            {"P1.001", "P1.001", "p1.001"},
            {"mixed.net", "MIXED.NET", "Mixed.Net"},
            {"local.net.old", "LOCAL.NET.OLD", "local.net.old"},
            {"pkt", "PKT.NET", "PKT.NET"},  // a directory is not a packet file
            {"nothing", "NOTHING.NET", "NOTHING.NET"},
        },
        0);
}

TEST(pktname, names_in_a_wwiv5_network_directory)
{
    fixture::tempdir t;
    const std::string abs = t / "abs/wwivnet/";
    fixture::lay_wwiv5_board(t.path(), "data", {{"wwivnet", abs, 7, 0}, {"Demonet", "nets/demonet", 1, 0}});
    for (const char* f : {"local.net", "p1.001", "S5.NET"})
        fixture::write_file(t / (std::string("nets/demonet/") + f), "");
    fixture::write_file(t / "abs/wwivnet/dead.net", "");
    fixture::write_file(t / "elsewhere.net", "");
    fixture::cwd_scope cd(t.path());
    const std::string full = t / "abs/wwivnet/dead.net";
    // Messages name the file as it is on disk, or as the lower-case rule tried it.
    check(
        {
            {"local", "nets/demonet/local.net", "nets/demonet/local.net"},
            {"LOCAL", "nets/demonet/local.net", "nets/demonet/local.net"},
            {"p1.001", "nets/demonet/p1.001", "nets/demonet/p1.001"},
            {"s5.net", "nets/demonet/S5.NET", "nets/demonet/S5.NET"},
            {"./elsewhere.net", "./elsewhere.net", "./elsewhere.net"},
            {full, full, full},
            {"nothing", "nets/demonet/nothing.net", "nets/demonet/nothing.net"},
            {"Mail.Net", "nets/demonet/mail.net", "nets/demonet/mail.net"},
            // A relative path with a slash opens where it says when the file is there.
            {"nets/demonet/local.net", "nets/demonet/local.net", "nets/demonet/local.net"},
            {"nets/demonet/local", "nets/demonet/local.net", "nets/demonet/local.net"},
            // One that is not there yet is made where it says, as typed.
            {"nets/none.net", "nets/none.net", "nets/none.net"},
            {"nets/New", "nets/New.net", "nets/New.net"},
            {t / "abs/Mtest", t / "abs/Mtest.net", t / "abs/Mtest.net"},
        },
        1);
}

// A 4.x board keeps the board form, but for names typed with a slash.
TEST(pktname, a_name_typed_with_a_slash_is_shown_as_on_disk_on_a_4x_board)
{
    fixture::tempdir t;
    fixture::lay_board(t.path(), "DATA\\", {{"Testnet", "NET1\\", 7, 0}});
    fixture::write_file(t / "NET1/S1.NET", "");
    std::filesystem::create_directories(t / "here");
    fixture::write_file(t / "here/mail.net", "");
    fixture::cwd_scope cd(t.path());
    check(
        {
            {"s1", "NET1\\S1.NET", "NET1/S1.NET"},
            {"here/mail.net", "here/mail.net", "here/mail.net"},
            {"here/mail", "here/mail.net", "here/mail.net"},
            {"./here/MAIL.NET", "./here/mail.net", "./here/mail.net"},
            // A Linux path that is not there is tried as typed, never upper-cased.
            {"./here/gone", "./here/gone.net", "./here/gone.net"},
            {"./here/GONE", "./here/GONE.NET", "./here/GONE.NET"},
            {t / "here/mtest.net", t / "here/mtest.net", t / "here/mtest.net"},
            {"here/new", "here/new.net", "here/new.net"},
        },
        0);
}

// The board named by --bbsdir, relative or full, from another directory: a bare name
// goes to the network's directory by the board's rules, the same for every caller.
TEST(pktname, the_board_of_bbsdir_gives_the_networks_directory_on_both_kinds)
{
    fixture::tempdir t;
    for (const char* d : {"four/NET1", "five/nets/wwivnet", "elsewhere"}) std::filesystem::create_directories(t / d);
    fixture::lay_board(t / "four", "DATA\\", {{"Testnet", "NET1\\", 7, 0}});
    fixture::lay_wwiv5_board(t / "five", "data", {{"wwivnet", "nets/wwivnet", 1, 0}});
    fixture::cwd_scope cd(t / "elsewhere");
    fixture::env_scope dir("WWIV_DIR", nullptr);
    struct board_case {
        std::string bbsdir;
        std::string typed;
        std::string host;
    };
    const board_case cases[] = {
        {"../four", "hold4051", "../four/NET1/HOLD4051.NET"},
        {t / "four", "hold4051", t / "four/NET1/HOLD4051.NET"},
        {"../five", "hold4051", "../five/nets/wwivnet/hold4051.net"},
        {t / "five", "Hold", t / "five/nets/wwivnet/hold.net"},
        {"../five", t / "five/mtest", t / "five/mtest.net"},
        {"../four", t / "four/mtest.net", t / "four/mtest.net"},
    };
    for (const board_case& c : cases) {
        const packet_path p = packet_name(
            c.typed, 0, [](const std::string&) {}, c.bbsdir);
        EXPECT_EQ(p.host, c.host) << c.bbsdir << " " << c.typed;
        EXPECT_TRUE(p.lookup.found) << c.bbsdir << " " << c.typed;
    }
}

}  // namespace

// --bbsdir and its directory are not file names, whatever the directory is called.
TEST(pktname, bbsdir_and_its_directory_are_taken_apart_from_the_names)
{
    fixture::env_scope net("WWIV_NET", nullptr);
    struct args_case {
        std::vector<std::string> args;
        std::optional<std::string> bbsdir;
        bool missing;
        int names;
        std::string typed;
    };
    const std::vector<args_case> cases = {
        {{"--bbsdir", "/srv/bbs", "dead"}, "/srv/bbs", false, 1, "dead"},
        {{"dead", "--bbsdir", "local"}, "local", false, 1, "dead"},
        {{"--bbsdir=/srv/bbs", ".1", "dead"}, "/srv/bbs", false, 1, "dead"},
        {{"--bbsdir", "a", "--bbsdir=b", "x"}, "b", false, 1, "x"},
        {{"--bbsdir", ".1", "x"}, ".1", false, 1, "x"},
        {{"x", "--bbsdir"}, std::nullopt, true, 1, "x"},
        {{"--bbsdir", "a", "x", "y"}, "a", false, 2, "y"},
        {{"x"}, std::nullopt, false, 1, "x"},
    };
    for (const args_case& c : cases) {
        const packet_args a = parse_packet_args(c.args);
        EXPECT_EQ(a.bbsdir, c.bbsdir) << c.args.front();
        EXPECT_EQ(a.bbsdir_missing, c.missing) << c.args.front();
        EXPECT_EQ(a.names, c.names) << c.args.front();
        EXPECT_EQ(count_packet_names(c.args), c.names) << c.args.front();
        EXPECT_EQ(a.typed, c.typed) << c.args.front();
    }
    EXPECT_EQ(parse_packet_args({"--bbsdir", "d", ".3", "x"}).netnum, 3) << "a network number after it still counts";
}
