/*
 * Checks the 24 byte header's encoding both ways, the flag and deletion marks in the main type,
 * and the packet size sum.
 */
#include <gtest/gtest.h>

#include "packet/packet.h"

TEST(packet, header_round_trip_is_little_endian)
{
    // The bytes within each field differ, so a swapped pair shows.
    net_header_rec h{0x0102, 0x0304, 0x0506, 0x0708, 0xFF02, 0x0B0C, 0x0D0E, 0x11121314u, 0x21222324u, 0xBEEF};
    auto b = encode_header(h);
    const std::uint8_t want[24] = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 0x02, 0xFF, 0x0C, 0x0B,
                                   0x0E, 0x0D, 0x14, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21, 0xEF, 0xBE};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(b[std::size_t(i)], want[i]) << "byte " << i;
    EXPECT_EQ(decode_header(b.data()), h);
}

TEST(packet, flagged_and_deleted_types)
{
    EXPECT_TRUE(is_flagged(0xFF02));
    EXPECT_EQ(base_type(0xFF02), 2);
    // With a zero low byte there is no type under the flag, so 0xFF00 stays whole and unnamed.
    EXPECT_FALSE(is_flagged(0xFF00));
    EXPECT_EQ(base_type(0xFF00), 0xFF00);
    EXPECT_STREQ(type_name(base_type(0xFF00)), "Unknown!");
    net_header_rec h;
    h.main_type = deleted_marker;
    EXPECT_TRUE(is_deleted(h, board_kind::none));
    EXPECT_STREQ(type_name(0xDEAD), "--DELETED--");
}

TEST(packet, size_never_wraps)
{
    net_header_rec h;
    // The largest lengths add up to 4295098389, more than 32 bits hold.
    h.list_len = 65535;
    h.length = 4294967295u;
    EXPECT_EQ(packet_size(h), 24ull + 131070ull + 4294967295ull);
}
