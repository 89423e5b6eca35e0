// The argument rules batch mode shares with start-up: the decimal conversion of network
// numbers and which argument counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/pktname.h"
#include "fixture/scopes.h"

namespace {

TEST(batch_args, atoi_takes_blanks_a_sign_and_digits_up_to_the_first_other_character)
{
    struct atoi_case {
        const char* text;
        int value;
    };
    const atoi_case cases[] = {
        {"", 0},    {"x1", 0},  {"12", 12}, {"  7", 7}, {"\t+3z", 3},
        {"-2", -2}, {"4 5", 4}, {"- 4", 0}, {"007", 7}, {"4294967297", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_atoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parse_atoi(nullptr), 0);
}

TEST(batch_args, the_last_of_each_kind_counts_and_wwiv_net_comes_first)
{
    struct args_case {
        const char* wwiv_net;  // nullptr: unset
        std::vector<std::string> args;
        int netnum;
        const char* typed;  // nullptr: no name
    };
    const std::vector<args_case> cases = {
        {nullptr, {"mail"}, 0, "mail"},
        {"3", {"mail"}, 3, "mail"},
        {"3", {"mail", ".1"}, 1, "mail"},
        {nullptr, {".2", "mail"}, 2, "mail"},
        {nullptr, {"a", "b"}, 0, "b"},
        {nullptr, {"mail", ".2", ".5"}, 5, "mail"},
        {"4", {"."}, 0, nullptr},
        {"junk", {}, 0, nullptr},
        // A file from the current directory, though it begins with a dot.
        {"2", {"./net/x.net"}, 2, "./net/x.net"},
        {nullptr, {"../x", ".1"}, 1, "../x"},
        {nullptr, {".\\x.net"}, 0, ".\\x.net"},
        {nullptr, {"..\\net\\x"}, 0, "..\\net\\x"},
        {nullptr, {"x", "..", ".3x"}, 3, "x"},
    };
    for (const auto& c : cases) {
        fixture::env_scope env("WWIV_NET", c.wwiv_net);
        packet_args a = parse_packet_args(c.args);
        EXPECT_EQ(a.netnum, c.netnum);
        EXPECT_EQ(a.has_name, c.typed != nullptr);
        EXPECT_EQ(a.netnum_unfit, "");
        if (c.typed) {
            EXPECT_EQ(a.typed, c.typed);
        }
    }
}

// A number that does not fit is named, so it is refused rather than wrapped round to
// another network; only the number that counts (the last one) matters.
TEST(batch_args, a_network_number_that_does_not_fit_is_named)
{
    struct unfit_case {
        const char* wwiv_net;
        std::vector<std::string> args;
        std::string unfit;
    };
    const std::vector<unfit_case> cases = {
        {nullptr, {".65537", "x"}, ".65537"},
        {nullptr, {".32768", "x"}, ".32768"},
        {nullptr, {".32767", "x"}, ""},
        {nullptr, {".70000", ".1", "x"}, ""},
        {nullptr, {".1", ".4294967297", "x"}, ".4294967297"},
        {nullptr, {".-1", "x"}, ".-1"},
        {nullptr, {".-0", "x"}, ""},
        {"99999999999", {"x"}, "WWIV_NET=99999999999"},
        {"99999999999", {"x", ".2"}, ""},
        {" 007", {"x"}, ""},
        {"junk", {"x"}, ""},
    };
    for (const auto& c : cases) {
        fixture::env_scope env("WWIV_NET", c.wwiv_net);
        EXPECT_EQ(parse_packet_args(c.args).netnum_unfit, c.unfit) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
