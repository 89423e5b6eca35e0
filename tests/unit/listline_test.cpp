/*
 * Pins down the text of a packet's line in the list, first with literal expected strings and then
 * against printf. type_text gives the name, the numbers and a flag mark; listline sets that
 * between the addresses and the length; list_line_text works out the item number from slot and
 * page before doing the same. The literal tests settle names and layout. The later ones run the
 * hand-written formatter and a printf version side by side over edge values, the full range of
 * type codes and a random sweep, where any differing byte fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "packet/listline.h"

namespace {

struct type_case {
    std::uint16_t major;
    std::uint16_t minor;
    std::string text;
};

// Sender first, then receiver, user before node in both, and the length before the method.
// Neighbouring arguments share a type, so the compiler will not notice two that are swapped.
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

// The node the lines below are listed for: packets from node 99 are marked LOCAL.
constexpr std::uint16_t local = 99;

}  // namespace

TEST(listline, version) { EXPECT_EQ(getversion(), "KAPSUL 1.0"); }

TEST(listline, type_texts)
{
    const std::string flag = "\xFE";
    // A flagged type shows its low byte and ends in the flag mark: 0xFF00 + 15 reads 15. Two high
    // values are not treated so: 0xFF00 itself stays 65280 without a mark, and 0xDEAD is the
    // deleted mark, shown whole as 57005.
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
    for (const auto& c : cases) EXPECT_EQ(type_text(c.major, c.minor), c.text) << c.major << "/" << c.minor;
    // The name padded to 16, the five characters of (2/0) and the closing mark or space make 22.
    EXPECT_EQ(type_text(2, 0).size(), 22u);
    // The longest possible: 16 + 13 + 1, since both numbers have five digits.
    EXPECT_EQ(type_text(0xDEAD, 65535).size(), 30u);
}

// The board's software decides some names: on a WWIV 5 board 0xFFFF is its deleted mark,
// shown whole and without the flag mark (elsewhere it stays a flagged 0xFF), and its
// newer types have names.
TEST(listline, type_texts_by_board)
{
    const std::string flag = "\xFE";
    struct board_case {
        board_kind board;
        std::uint16_t major;
        std::uint16_t minor;
        std::string text;
    };
    // The same code is listed for different boards on purpose: 13 is Group BINKP on wwiv5 and
    // Unused_1 on wwiv4, and 0xFFFF is deleted on the first but a flagged 255 on the other two.
    const board_case cases[] = {
        {board_kind::wwiv5, 0xFFFF, 3, "--DELETED--     (65535/3) "},
        {board_kind::wwiv5, 0xFFFF, 65535, "--DELETED--     (65535/65535) "},
        {board_kind::wwiv5, 0xDEAD, 0, "--DELETED--     (57005/0) "},
        {board_kind::wwiv5, 0xFF00 + 15, 3, "SSM             (15/3)" + flag},
        {board_kind::wwiv5, 0xFFFE, 0, "Unknown!        (254/0)" + flag},
        {board_kind::wwiv5, 13, 0, "Group BINKP     (13/0) "},
        {board_kind::wwiv5, 27, 1, "New External    (27/1) "},
        {board_kind::wwiv5, 0xFF00 + 28, 2, "Game Pack       (28/2)" + flag},
        {board_kind::wwiv5, 29, 0, "Unknown!        (29/0) "},
        {board_kind::wwiv5, 12, 0, "Group CONNECT   (12/0) "},
        {board_kind::wwiv4, 13, 0, "Unused_1        (13/0) "},
        {board_kind::wwiv4, 27, 0, "Unknown!        (27/0) "},
        {board_kind::none, 28, 0, "Unknown!        (28/0) "},
        {board_kind::wwiv4, 0xFFFF, 3, "Unknown!        (255/3)" + flag},
        {board_kind::none, 0xFFFF, 3, "Unknown!        (255/3)" + flag},
    };
    for (const auto& c : cases)
        EXPECT_EQ(type_text(c.major, c.minor, c.board), c.text) << int(c.board) << ": " << c.major << "/" << c.minor;
    // The board passed to listline must reach the type text; 0xFFFF would read as 255 otherwise.
    EXPECT_EQ(listline(2, header(12, 3456, 7, 89, 0xFFFF, 0, 5, 0), local, board_kind::wwiv5),
              "  2    12@ 3456 to    7@   89  --DELETED--     (65535/0)        5      ");
}

TEST(listline_test, list_lines)
{
    struct line_case {
        // A long, because the item number is a running count and not a 16-bit header field.
        long item;
        net_header_rec h;
        std::string line;
    };
    // Column widths are minimums. A wider number pushes the rest of the line to the right and is
    // not cut. The star before the type stands for a method other than 0, whatever its value.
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
    for (const auto& c : cases) EXPECT_EQ(listline(c.item, c.h, local), c.line) << "item " << c.item;
    // The fixed part up to the length takes 66 characters, and the local mark or five spaces in
    // its place take 5 more.
    EXPECT_EQ(listline(1, header(1, 1, 2, 3, 2, 0, 100, 0), local).size(), 71u);
    // Eleven more than the usual 71: two for the item, one for each user number, two for the type
    // and five for the length.
    EXPECT_EQ(cases[7].line.size(), 82u);
}

TEST(listline_test, local_mark_with_no_network)
{
    // The mark goes by the sender's node alone: node 0 matches a local node of 0, while a packet
    // sent to node 0 from node 1 stays unmarked.
    EXPECT_EQ(listline(1, header(5, 0, 1, 1, 2, 0, 0, 0), 0).substr(66), "LOCAL");
    EXPECT_EQ(listline(1, header(5, 1, 1, 0, 2, 0, 0, 0), 0).substr(66), "     ");
}

TEST(listline_test, item_number_comes_from_slot_and_page)
{
    const auto h = header(1, 1, 1, 1, 2, 0, 0, 0);
    // Pages hold 20 lines, and slot and page both count from 0: 2 * 20 + 4 + 1 = 45.
    EXPECT_EQ(list_line_text(4, h, 2, local).substr(0, 5), " 45  ");
    // Past the number, the line must be the very one listline makes for item 45.
    EXPECT_EQ(list_line_text(4, h, 2, local).substr(3), listline(45, h, local).substr(3));
    EXPECT_EQ(list_line_text(0, h, 0, local).substr(0, 3), "  1");
    EXPECT_EQ(list_line_text(19, h, 0, local).substr(0, 3), " 20");
    // Page 5000 is far beyond what 16 bits would hold.
    EXPECT_EQ(list_line_text(19, h, 5000, local).substr(0, 6), "100020");
}

// The hand formatter against the printf formats it replaces, byte for byte.
namespace {

// The reference for type_text without a board. Name, base and flag test are taken from the packet
// code, so a comparison with this proves the layout, while the literal cases above prove the
// names.
std::string printf_type_text(std::uint16_t major, std::uint16_t minor)
{
    char s[128];
    const std::uint16_t base = base_type(major);
    int n = std::snprintf(s, sizeof s, "%-16s(%u/%u)%c", type_name(base), unsigned(base), unsigned(minor),
                          is_flagged(major) ? char(0xFE) : ' ');
    // Built with the length snprintf returns. The buffer is well above the 30 characters the text
    // can reach.
    return std::string(s, std::size_t(n));
}

// The reference for a whole line. The type is padded to 28, two less than its longest text, so a
// long type also moves the length along.
std::string printf_listline(long itemnum, const net_header_rec& h, std::uint16_t local_node)
{
    char s[160];
    const std::string type = printf_type_text(h.main_type, h.minor_type);
    int n = std::snprintf(s, sizeof s, "%3ld  %4u@%5u to %4u@%5u %c%-28s %5lu %s", itemnum, unsigned(h.fromuser),
                          unsigned(h.fromsys), unsigned(h.touser), unsigned(h.tosys), h.method != 0 ? '*' : ' ',
                          type.c_str(), static_cast<unsigned long>(h.length),
                          h.fromsys == local_node ? "LOCAL" : "     ");
    return std::string(s, std::size_t(n));
}

// Where a number crosses its column width or its digit count changes.
const std::uint16_t edges16[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65534, 65535};
// Around 99999, where the five-character column overflows, and around the 31-bit and 32-bit
// limits, where a signed conversion would go wrong.
const std::uint32_t edge_lengths[] = {0,           1,           9,           10,         9999,      10000,
                                      99999,       100000,      999999,      1000000,    999999999, 1000000000,
                                      2147483647u, 2147483648u, 4294967294u, 4294967295u};
// The minus sign counts towards the width of 3, so -10 just fits and -100 does not. The smallest
// long is here because its positive value does not fit in a long: a formatter that simply negates
// the number fails on it.
const long edge_items[] = {std::numeric_limits<long>::min(),
                           std::numeric_limits<long>::min() + 1,
                           -1000000,
                           -100000,
                           -1000,
                           -100,
                           -99,
                           -10,
                           -9,
                           -1,
                           0,
                           1,
                           9,
                           10,
                           99,
                           100,
                           999,
                           1000,
                           99999,
                           100000,
                           999999,
                           1000000,
                           2147483647L,
                           std::numeric_limits<long>::max()};
// Both sides of the places where the treatment changes: 20 and 21, 26 and 27, 0xFEFF to 0xFF01,
// and the deleted mark 0xDEAD next to 0xFFAD, a flagged type with the same low byte.
const std::uint16_t edge_types[] = {0,      1,      2,      3,      15,     20,     21,     26,
                                    27,     255,    256,    0xDEAD, 0xFEFF, 0xFF00, 0xFF01, 0xFF02,
                                    0xFF0F, 0xFF1A, 0xFF1B, 0xFFAD, 0xFFFE, 0xFFFF};

// The table's size is deduced from the array, so the index stays in range when entries are added.
template <typename T, std::size_t N>
T pick(std::mt19937_64& rng, const T (&table)[N])
{
    return table[rng() % N];
}

// Half the time an edge value, else anything the type holds.
std::uint16_t any16(std::mt19937_64& rng) { return rng() % 2 ? pick(rng, edges16) : std::uint16_t(rng()); }

}  // namespace

TEST(listline_test, hand_formatting_matches_printf_at_every_edge)
{
    // An ordinary header, from which one value at a time is changed, so a failure points at the
    // field that caused it.
    const net_header_rec base = header(12, 3456, 7, 89, 2, 0, 100, 0);
    for (long item : edge_items)
        ASSERT_EQ(listline(item, base, local), printf_listline(item, base, local)) << "item " << item;
    for (std::uint32_t length : edge_lengths) {
        net_header_rec h = base;
        h.length = length;
        ASSERT_EQ(listline(7, h, local), printf_listline(7, h, local)) << "length " << length;
    }
    for (std::uint16_t v : edges16) {
        // Pointers to members let one loop put each edge value into each of the 16-bit fields in
        // turn.
        std::uint16_t net_header_rec::*fields[] = {&net_header_rec::fromuser,   &net_header_rec::fromsys,
                                                   &net_header_rec::touser,     &net_header_rec::tosys,
                                                   &net_header_rec::minor_type, &net_header_rec::method};
        for (auto field : fields) {
            net_header_rec h = base;
            h.*field = v;
            ASSERT_EQ(listline(7, h, local), printf_listline(7, h, local)) << "value " << v;
        }
        net_header_rec h = base;  // the LOCAL mark, including node 0
        h.fromsys = v;
        // The sender's node and the local node are the same here, so the mark must appear at each
        // of the edge values.
        ASSERT_EQ(listline(7, h, v), printf_listline(7, h, v)) << "local " << v;
    }
}

TEST(listline_test, hand_formatting_matches_printf_for_every_type_code)
{
    // A fixed seed repeats the same minor types on each run, so a failure can be reproduced.
    std::mt19937_64 rng(4);
    const net_header_rec base = header(1, 2, 3, 4, 0, 0, 5, 0);
    // Wider than the type code on purpose: a 16-bit counter would wrap from 65535 to 0 and the
    // loop would not end.
    for (unsigned major = 0; major <= 0xFFFF; ++major) {
        const auto m = std::uint16_t(major);
        const std::uint16_t minor = any16(rng);
        ASSERT_EQ(type_text(m, minor), printf_type_text(m, minor)) << major << "/" << minor;
        // The widest minor type for every code, whatever the random one above happened to be.
        ASSERT_EQ(type_text(m, 65535), printf_type_text(m, 65535)) << major;
        net_header_rec h = base;
        h.main_type = m;
        h.minor_type = minor;
        ASSERT_EQ(listline(1, h, local), printf_listline(1, h, local)) << major << "/" << minor;
    }
}

TEST(listline_test, hand_formatting_matches_printf_over_a_random_sweep)
{
    // The seed is fixed, so the step number in a failure message leads back to the same header.
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 200000; ++i) {
        net_header_rec h;
        h.fromuser = any16(rng);
        h.fromsys = any16(rng);
        h.touser = any16(rng);
        h.tosys = any16(rng);
        h.main_type = rng() % 2 ? pick(rng, edge_types) : std::uint16_t(rng());
        h.minor_type = any16(rng);
        // At least a third of the headers get method 0, so lines with and without the star both
        // come up often.
        h.method = rng() % 3 == 0 ? 0 : any16(rng);
        h.length = rng() % 2 ? pick(rng, edge_lengths) : std::uint32_t(rng() >> (rng() % 32));
        // The shift of 0 to 63 bits spreads the numbers over short and long ones; unshifted values
        // would nearly all have close to the full number of digits. An unshifted value can also
        // come out negative.
        const long item = rng() % 2 ? pick(rng, edge_items) : long(rng() >> (rng() % 64));
        // A quarter of the steps take the sender's node as the local one, as two independent
        // numbers would seldom match and the LOCAL mark would hardly be tested.
        const std::uint16_t node = rng() % 4 == 0 ? h.fromsys : any16(rng);
        ASSERT_EQ(listline(item, h, node), printf_listline(item, h, node)) << "sweep step " << i;
    }
}
