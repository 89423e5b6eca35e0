// The texts shown for packets: version, type text and list line.
#pragma once

#include <cstdint>
#include <string>

#include "kapsul/packet.h"

std::string getversion();
std::string describetype(std::uint16_t major, std::uint16_t minor);
// The list line of a header with the given item number in the number column.
std::string listline(long itemnum, const net_header_rec& nhr);
// The list line of slot num of the page shown: item number num + bookmark * 20 + 1.
std::string formstring(int num, const net_header_rec& nhr);
