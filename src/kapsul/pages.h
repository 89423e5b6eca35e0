// The packet file a page at a time: the page record, the page reader, the page table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/file.h"
#include "kapsul/packet.h"

inline constexpr int page_slots = 20;
inline constexpr const char* end_of_file_line = "               * * * * * * End of File * * * * * *               ";

struct bunchanetthings {
    std::int64_t offset = 0;        // file offset of the page's first packet
    std::int64_t end = -1;          // position after the page minus 1
    std::int64_t file_length = -1;  // the file's length when the page was read
    std::array<net_header_rec, page_slots> hdrs{};
    std::array<std::int64_t, page_slots> hoffsets{};
    std::array<std::string, page_slots> descs;  // an empty text is an empty slot
};

// Reads the page that starts at the file's current position into chunk, points the list
// box at its lines and draws it. The selection is 0 afterwards. board names the types.
void read_file(file& handle, bunchanetthings& chunk, board_kind board = board_kind::none);
