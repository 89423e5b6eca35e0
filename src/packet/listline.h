// The texts shown for packets: version, type text and list line.
#pragma once

#include <cstdint>
#include <string>

#include "packet/packet.h"

std::string getversion();
// The texts name the types as the board's software does (board: what the lookup found).
std::string type_text(std::uint16_t major, std::uint16_t minor, board_kind board = board_kind::none);
// The list line of a header with the given item number in the number column; LOCAL
// marks a packet from local_node (this system's node number, 0 without a network).
std::string listline(long itemnum, const net_header_rec& nhr, std::uint16_t local_node,
                     board_kind board = board_kind::none);
// The list line of slot num of page page (from 0): item number num + page * 20 + 1.
std::string list_line_text(int num, const net_header_rec& nhr, std::int32_t page, std::uint16_t local_node,
                           board_kind board = board_kind::none);
