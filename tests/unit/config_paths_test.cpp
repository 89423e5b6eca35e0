// Board paths joined to names, and the names that are not put after a directory.
#include <gtest/gtest.h>

#include <string>

#include "config/hostpath.h"

namespace {

// A dir that already ends in a separator gets none added. Otherwise the separator follows the
// style of the dir: a backslash or a drive colon in it calls for a backslash, so "C:" gives
// "C:\MAIL", and a dir with neither gets a slash. An empty dir adds nothing, or "mail" would turn
// into the root's "/mail".
TEST(config_paths, joining_adds_one_separator_in_the_board_s_style)
{
    struct row {
        const char* dir;
        const char* name;
        const char* want;
    };
    const row rows[] = {
        {"DATA\\", "NETWORKS.DAT", "DATA\\NETWORKS.DAT"},
        {"data/", "networks.json", "data/networks.json"},
        {"data", "NETWORKS.DAT", "data/NETWORKS.DAT"},
        {"/home/bbs/net/wwivnet", "s1.net", "/home/bbs/net/wwivnet/s1.net"},
        {"/home/bbs/net/wwivnet/", "s1.net", "/home/bbs/net/wwivnet/s1.net"},
        {"NETS\\WWIVNET", "S1", "NETS\\WWIVNET\\S1"},
        {"C:", "MAIL", "C:\\MAIL"},
        {"C:WWIV", "MAIL", "C:WWIV\\MAIL"},
        {"", "mail", "mail"},
    };
    for (const row& r : rows) EXPECT_EQ(join_path(r.dir, r.name), r.want) << r.dir << " + " << r.name;
}

// A drive letter and colon make a name full even without a separator after them, as in "c:s1.net",
// but a digit is no drive. Dots count only with a separator behind them, so "." and ".." alone are
// neither kind.
TEST(config_paths, full_paths_and_names_from_the_current_directory)
{
    struct row {
        const char* name;
        bool full;
        bool dot;
    };
    const row rows[] = {
        {"/srv/mail/work.net", true, false},
        {"\\WWIV\\NET\\S1.NET", true, false},
        {"C:\\WWIV\\S1.NET", true, false},
        {"c:s1.net", true, false},
        {"./net/x.net", false, true},
        {"../x", false, true},
        {".\\x.net", false, true},
        {"..\\net\\x", false, true},
        {"s1.net", false, false},
        {".1", false, false},
        {"..", false, false},
        {"1:x", false, false},
        {".", false, false},
        {"", false, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(is_full_path(r.name), r.full) << r.name;
        EXPECT_EQ(is_dot_relative(r.name), r.dot) << r.name;
    }
}

}  // namespace
