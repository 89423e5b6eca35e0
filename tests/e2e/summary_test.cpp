// kapsul --summary with the real binary: the glance board's files as lines, exactly, on
// both board kinds; every network of a board in turn; files that cannot be read listed
// with their error, never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "fixture/fixture.h"
#include "support/exec_kapsul.h"

namespace {

using testsupport::run_kapsul;
using testsupport::run_options;
using testsupport::run_result;

// Fifteen fields, so a row has fourteen tabs even where fields are empty: broken.net has no node,
// name or route, and the four tabs after its kind bring the packet count to the eighth field. A
// new column needs a new tab in the rows expected below.
const std::string header = "net\tnetwork\tfile\tkind\tnode\tname\troute\tpackets\tbytes\tmarked\toldest\tnewest\t"
                           "last contact\tfailed calls\terror\n";

// Puts --summary ahead of the given arguments. The tests check the two output streams apart: rows
// on standard output, lookup lines and refusals on standard error.
run_result summary(const std::vector<std::string>& args)
{
    run_options o;
    // The expected dates are exact text, so the zone is fixed; elsewhere the same packet times
    // would print as other hours, some as other days.
    o.env = {{"TZ", "UTC"}};
    std::vector<std::string> all = {"--summary"};
    all.insert(all.end(), args.begin(), args.end());
    return run_kapsul(all, o);
}

}  // namespace

TEST(summary_e2e, the_glance_boards_files_by_what_waits_longest_on_both_board_kinds)
{
    fixture::tempdir d5("glance5"), d4("glance4");
    // True lays the WWIV 5 board, false the 4.x one. The returned path ends in a slash, as the
    // FIFO's name is appended to it directly.
    const std::string net5 = fixture::lay_glance_board(d5.path(), true);
    fixture::lay_glance_board(d4.path(), false);
    // A FIFO where a packet file would be: listed with its error, never opened to wait on.
    ASSERT_EQ(::mkfifo((net5 + "s7.net").c_str(), 0600), 0);

    const run_result r5 = summary({"--bbsdir", d5.path()});
    EXPECT_EQ(r5.code, 0) << r5.err;
    // Files with an error come first, although dead.net's packet is older than broken.net's. The
    // rest go by their oldest waiting packet, and s9.net, which has none, is last. Of s5.net's 3
    // packets 2 are marked, so the one left gives both the oldest and the newest date, while the
    // 112 bytes still count all three.
    EXPECT_EQ(r5.out,
              header + "0\tGlancenet\tbroken.net\tother\t\t\t\t1\t62\t0\t2026-12-01 00:01\t2026-12-01 00:01\t\t\t"
                       "breaks at packet 2 at offset 32: the packet runs past the end\n"
                       "0\tGlancenet\ts7.net\toutbound\t7\t\tnot in the node list\t0\t0\t0\t\t\t\t\t"
                       "cannot be opened: not a regular file\n"
                       "0\tGlancenet\tdead.net\tdead\t\t\t\t1\t41\t0\t2026-11-26 00:00\t2026-11-26 00:00\t\t\t\n"
                       "0\tGlancenet\ts5.net\toutbound\t5\tFive Spot\tthrough 2\t3\t112\t2\t2026-12-01 00:02\t"
                       "2026-12-01 00:02\t2026-11-21 00:00\t4\t\n"
                       "0\tGlancenet\ts6.net\toutbound\t6\tLost Six\tno route\t1\t35\t0\t2026-12-01 00:05\t"
                       "2026-12-01 00:05\tnever\t12\t\n"
                       "0\tGlancenet\ts2.net\toutbound\t2\tHub Two\tdirect\t3\t107\t0\t2026-12-01 01:00\t"
                       "2026-12-02 00:00\t2026-12-01 00:30\t0\t\n"
                       "0\tGlancenet\tlocal.net\tlocal\t\t\t\t2\t76\t0\t2026-12-01 05:33\t2026-12-01 08:20\t\t\t\n"
                       "0\tGlancenet\tp1.001\tpending\t\t\t\t1\t39\t0\t2026-12-01 11:06\t2026-12-01 11:06\t\t\t\n"
                       "0\tGlancenet\tp0-in-1.net\tpending\t\t\t\t1\t37\t0\t2026-12-01 13:53\t2026-12-01 13:53\t\t\t\n"
                       "0\tGlancenet\thold.net\tother\t\t\t\t1\t36\t0\t2026-12-02 01:00\t2026-12-02 01:00\t\t\t\n"
                       "0\tGlancenet\ts9.net\toutbound\t9\t\tnot in the node list\t0\t0\t0\t\t\t\t\t\n");

    // On a 4.x board WWIV 5's mark is no mark: s5's first packet waits, the oldest there.
    // The node list and contact.net are found by their upper-case names.
    const run_result r4 = summary({"--bbsdir", d4.path(), ".0"});
    EXPECT_EQ(r4.code, 0) << r4.err;
    // Apart from the upper-case names two things differ: there is no s7 row, as the FIFO was made
    // on the other board, and S5.NET has 1 marked packet instead of 2. Its oldest date moves back
    // to 2026-11-30 but it still sorts after DEAD.NET's 2026-11-26.
    EXPECT_EQ(r4.out,
              header + "0\tGlancenet\tBROKEN.NET\tother\t\t\t\t1\t62\t0\t2026-12-01 00:01\t2026-12-01 00:01\t\t\t"
                       "breaks at packet 2 at offset 32: the packet runs past the end\n"
                       "0\tGlancenet\tDEAD.NET\tdead\t\t\t\t1\t41\t0\t2026-11-26 00:00\t2026-11-26 00:00\t\t\t\n"
                       "0\tGlancenet\tS5.NET\toutbound\t5\tFive Spot\tthrough 2\t3\t112\t1\t2026-11-30 00:00\t"
                       "2026-12-01 00:02\t2026-11-21 00:00\t4\t\n"
                       "0\tGlancenet\tS6.NET\toutbound\t6\tLost Six\tno route\t1\t35\t0\t2026-12-01 00:05\t"
                       "2026-12-01 00:05\tnever\t12\t\n"
                       "0\tGlancenet\tS2.NET\toutbound\t2\tHub Two\tdirect\t3\t107\t0\t2026-12-01 01:00\t"
                       "2026-12-02 00:00\t2026-12-01 00:30\t0\t\n"
                       "0\tGlancenet\tLOCAL.NET\tlocal\t\t\t\t2\t76\t0\t2026-12-01 05:33\t2026-12-01 08:20\t\t\t\n"
                       "0\tGlancenet\tP1.001\tpending\t\t\t\t1\t39\t0\t2026-12-01 11:06\t2026-12-01 11:06\t\t\t\n"
                       "0\tGlancenet\tP0-IN-1.NET\tpending\t\t\t\t1\t37\t0\t2026-12-01 13:53\t2026-12-01 13:53\t\t\t\n"
                       "0\tGlancenet\tHOLD.NET\tother\t\t\t\t1\t36\t0\t2026-12-02 01:00\t2026-12-02 01:00\t\t\t\n"
                       "0\tGlancenet\tS9.NET\toutbound\t9\t\tnot in the node list\t0\t0\t0\t\t\t\t\t\n");
    EXPECT_NE(r4.err.find("Network 0: Glancenet (GLANCE\\)"), std::string::npos) << r4.err;
}

TEST(summary_e2e, every_network_in_turn_and_unreadable_board_files_named)
{
    fixture::tempdir d("glance_demo");
    fixture::lay_wwiv5_demo_board(d.path());
    const run_result all = summary({"--bbsdir", d.path()});
    EXPECT_EQ(all.code, 0) << all.err;
    // Network 0's one file, then network 1's, each network sorted by itself: local.net's
    // dated packets first, then the files whose packets carry no date (daten 0), by name.
    const std::string files = [&] {
        std::string names;
        std::size_t at = all.out.find('\n') + 1;
        while (at < all.out.size()) {
            const std::size_t end = all.out.find('\n', at);
            const std::string line = all.out.substr(at, end - at);
            // Cuts out the first and third fields. In a row starting 1, Demonet, local.net the
            // tabs are at 1, 9 and 19, so the name starts at 10 and is 19 - 9 - 1 = 9 long, giving
            // "1:local.net ".
            const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
            names += line.substr(0, t1) + ":" + line.substr(t2 + 1, t3 - t2 - 1) + " ";
            at = end + 1;
        }
        return names;
    }();
    EXPECT_EQ(files, "0:s1.net 1:local.net 1:dead.net 1:p0-networkb-1.net 1:p1.001 1:s12.net ");
    EXPECT_EQ(all.err.find("not found"), std::string::npos) << "the lookup past the last network says nothing\n"
                                                            << all.err;

    // Network 1 alone; its node list a FIFO and contact.net a directory: each named with
    // its error, and the files still listed.
    const std::string net1 = d / "nets/demonet/";
    // mkfifo fails with EEXIST on a name already taken, so the demo board's own node list has to
    // go first.
    std::filesystem::remove(net1 + "bbsdata.net");
    ASSERT_EQ(::mkfifo((net1 + "bbsdata.net").c_str(), 0600), 0);
    std::filesystem::create_directory(net1 + "contact.net");
    const run_result one = summary({"--bbsdir", d.path(), ".1"});
    // Unreadable board files are reported in their rows and leave the exit code at 0.
    EXPECT_EQ(one.code, 0) << one.err;
    // s1.net belongs to network 0, so its absence shows that .1 kept the run to one network.
    EXPECT_EQ(one.out.find("\ts1.net\t"), std::string::npos) << one.out;
    // A board file's row fills the first four fields and the error; the eleven tabs between them
    // are the ten empty fields. The text at the end is the system's own for EINVAL, and below for
    // EISDIR.
    EXPECT_NE(one.out.find("1\tDemonet\tbbsdata.net\tnode list\t\t\t\t\t\t\t\t\t\t\tbbsdata.net cannot be read: "
                           "Invalid argument\n"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("1\tDemonet\tcontact.net\tcontacts\t\t\t\t\t\t\t\t\t\t\tcontact.net cannot be read: "
                           "Is a directory\n"),
              std::string::npos)
        << one.out;
    // Name and route stay empty here, unlike s9.net on the glance board, where a readable list
    // lacks the node and the route says so.
    EXPECT_NE(one.out.find("1\tDemonet\ts12.net\toutbound\t12\t\t\t1\t"), std::string::npos)
        << "without a node list the route is not guessed\n"
        << one.out;
}

TEST(summary_e2e, refuses_a_file_name_and_a_network_the_board_lacks)
{
    fixture::tempdir d("glance_bad");
    fixture::lay_glance_board(d.path(), true);
    const run_result named = summary({"--bbsdir", d.path(), "s2.net"});
    // A wrong command line exits with 2, a network that the board does not have with 1; neither
    // prints even the header.
    EXPECT_EQ(named.code, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(named.err.rfind("kapsul: --summary takes no file name", 0), 0u) << named.err;
    const run_result missing = summary({"--bbsdir", d.path(), ".4"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("Network 4 not found"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("Error: no network found"), std::string::npos) << missing.err;
}
