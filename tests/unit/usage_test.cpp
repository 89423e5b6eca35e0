// The command line's options come from one table: every option batch mode parses is in
// it, every name in it is accepted and offered by the completion, and --help shows each
// with its usage line. (tests/packaging holds the man page and the bash completion to the
// same table.)
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/batchargs.h"
#include "app/complete.h"
#include "app/usage.h"

namespace {

std::set<std::string> table_names()
{
    std::set<std::string> names;
    for (const command_option& o : command_options()) names.insert(o.names.begin(), o.names.end());
    return names;
}

TEST(usage_options, one_table_for_parsing_help_and_completion)
{
    const std::set<std::string> names = table_names();
    for (const std::string& b : batch_option_names()) EXPECT_EQ(names.count(b), 1u) << b << " is not in the table";
    for (const std::string& n : names) {
        EXPECT_TRUE(is_command_option(n)) << n;
        EXPECT_TRUE(is_batch_option(n) || n == "--help" || n == "-h" || n == "--version" || n == "--bbsdir")
            << n << " is in the table but nothing parses it";
    }
    EXPECT_TRUE(is_command_option("--bbsdir=/srv/bbs"));
    EXPECT_FALSE(is_command_option("--lst"));

    const std::vector<std::string> offered = completions({"-"});
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), names);
    EXPECT_EQ(completions({"--li"}), std::vector<std::string>{"--list"});

    const std::string help = usage_text("kapsul");
    for (const command_option& o : command_options()) {
        const std::string line = "       " + std::string(o.alone ? "kapsul " : "") + o.synopsis + "\n";
        EXPECT_NE(help.find(line), std::string::npos) << line;
        for (const std::string& n : o.names)
            EXPECT_NE(o.synopsis.find(n), std::string::npos) << n << " not in its own usage line";
    }
    EXPECT_EQ(help.rfind("Usage: kapsul [--bbsdir DIR] [.x] filename\n", 0), 0u) << help;
    // The usage lines fit a terminal of 80 columns.
    const std::string options_part = help.substr(0, help.find("Keys in the list:"));
    for (std::size_t at = 0, end; at < options_part.size(); at = end + 1) {
        end = options_part.find('\n', at);
        EXPECT_LE(end - at, 80u) << options_part.substr(at, end - at);
    }
    EXPECT_NE(help.find(terminal_keys_note), std::string::npos);
}

}  // namespace
