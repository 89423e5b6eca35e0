#include <gtest/gtest.h>

#include <string>

#include "kapsul/globals.h"
#include "kapsul/listline.h"

namespace {

struct type_case {
    std::uint16_t major;
    std::uint16_t minor;
    std::string text;
};

net_header_rec header(std::uint16_t fromuser, std::uint16_t fromsys, std::uint16_t touser, std::uint16_t tosys,
                      std::uint16_t main_type, std::uint16_t minor_type, std::uint32_t length, std::uint16_t method)
{
    net_header_rec h;
    h.fromuser = fromuser;
    h.fromsys = fromsys;
    h.touser = touser;
    h.tosys = tosys;
    h.main_type = main_type;
    h.minor_type = minor_type;
    h.length = length;
    h.method = method;
    h.list_len = 3;  // never shown
    h.daten = 0x12345678;
    return h;
}

// The globals the list line reads, put back after each test.
class listline_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        bookmark = 0;
        my_net_num = 99;
    }
    void TearDown() override
    {
        bookmark = 0;
        my_net_num = 0;
    }
};

}  // namespace

TEST(listline, version) { EXPECT_EQ(getversion(), "KAPSUL 1.0"); }

TEST(listline, type_texts)
{
    const std::string flag = "\xFE";
    const type_case cases[] = {
        {2, 0, "Email           (2/0) "},
        {0xDEAD, 0, "--DELETED--     (57005/0) "},
        {0xFF00 + 15, 3, "SSM             (15/3)" + flag},
        {0xFF00, 7, "Unknown!        (65280/7) "},
        {0xFF00 + 173, 0, "Unknown!        (173/0)" + flag},
        {0xFF00 + 2, 1, "Email           (2/1)" + flag},
        {0, 0, "Unknown!        (0/0) "},
        {21, 4, "Unknown!        (21/4) "},
        {3, 0, "Post            (3/0) "},
        {18, 65535, "Sub Add  Resp   (18/65535) "},
        {26, 1, "Post (named)    (26/1) "},
        {0xFFFF, 65535, "Unknown!        (255/65535)" + flag},
        {0xDEAD, 65535, "--DELETED--     (57005/65535) "},
    };
    for (const auto& c : cases) EXPECT_EQ(describetype(c.major, c.minor), c.text) << c.major << "/" << c.minor;
    EXPECT_EQ(describetype(2, 0).size(), 22u);
    EXPECT_EQ(describetype(0xDEAD, 65535).size(), 30u);
}

TEST_F(listline_test, list_lines)
{
    struct line_case {
        long item;
        net_header_rec h;
        std::string line;
    };
    const line_case cases[] = {
        {1, header(1, 1, 2, 3, 2, 0, 100, 0),
         "  1     1@    1 to    2@    3  Email           (2/0)          100      "},
        {2, header(12, 3456, 7, 89, 0xDEAD, 0, 5, 0),
         "  2    12@ 3456 to    7@   89  --DELETED--     (57005/0)        5      "},
        {3, header(1, 1, 1, 1, 0xFF00 + 15, 3, 0, 1),
         "  3     1@    1 to    1@    1 *SSM             (15/3)\xFE          0      "},
        {4, header(1, 1, 1, 1, 0xFF00, 7, 0, 65535),
         "  4     1@    1 to    1@    1 *Unknown!        (65280/7)        0      "},
        {5, header(1, 1, 1, 1, 0xFF00 + 173, 0, 0, 0),
         "  5     1@    1 to    1@    1  Unknown!        (173/0)\xFE         0      "},
        {6, header(1, 99, 1, 1, 2, 0, 70000, 0),
         "  6     1@   99 to    1@    1  Email           (2/0)        70000 LOCAL"},
        // A six-digit length takes six positions and moves the local mark right.
        {7, header(1, 99, 1, 1, 2, 0, 123456, 0),
         "  7     1@   99 to    1@    1  Email           (2/0)        123456 LOCAL"},
        // The longest line: every number wider than its column, a 30-character type.
        {99999, header(65535, 65535, 65535, 65535, 0xDEAD, 65535, 4294967295u, 1),
         "99999  65535@65535 to 65535@65535 *--DELETED--     (57005/65535)  4294967295      "},
        // Item numbers are not limited to 16 bits (compaction's running number).
        {123456, header(1, 1, 1, 1, 2, 0, 0, 0),
         "123456     1@    1 to    1@    1  Email           (2/0)            0      "},
    };
    for (const auto& c : cases) EXPECT_EQ(listline(c.item, c.h), c.line) << "item " << c.item;
    EXPECT_EQ(listline(1, header(1, 1, 2, 3, 2, 0, 100, 0)).size(), 71u);
    EXPECT_EQ(cases[7].line.size(), 82u);
}

TEST_F(listline_test, local_mark_with_no_network)
{
    my_net_num = 0;
    EXPECT_EQ(listline(1, header(5, 0, 1, 1, 2, 0, 0, 0)).substr(66), "LOCAL");
    EXPECT_EQ(listline(1, header(5, 1, 1, 0, 2, 0, 0, 0)).substr(66), "     ");
}

TEST_F(listline_test, item_number_comes_from_slot_and_page)
{
    const auto h = header(1, 1, 1, 1, 2, 0, 0, 0);
    bookmark = 2;
    EXPECT_EQ(formstring(4, h).substr(0, 5), " 45  ");
    EXPECT_EQ(formstring(4, h).substr(3), listline(45, h).substr(3));
    bookmark = 0;
    EXPECT_EQ(formstring(0, h).substr(0, 3), "  1");
    EXPECT_EQ(formstring(19, h).substr(0, 3), " 20");
    // Page 5000 is far beyond what 16 bits would hold.
    bookmark = 5000;
    EXPECT_EQ(formstring(19, h).substr(0, 6), "100020");
}
