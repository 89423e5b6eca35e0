// The packet file a page at a time: the page and its reader.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "io/file.h"
#include "packet/packet.h"

inline constexpr int page_slots = 20;
inline constexpr const char* end_of_file_line = "               * * * * * * End of File * * * * * *               ";

enum class line_kind { empty, packet, end_of_file };

// One line of a page: a packet, the End of File line after the last packet, or nothing.
struct page_line {
    line_kind kind = line_kind::empty;
    std::int64_t offset_in_page = 0;  // where the line's packet (or the end) lies, from the page's start
    net_header_rec header{};          // a packet's header
    std::string text;                 // the line as the list shows it; "" for an empty line
};

struct page {
    std::int64_t offset = 0;        // file offset of the page's first packet
    std::int64_t end = -1;          // position after the page minus 1
    std::int64_t file_length = -1;  // the file's length when the page was read
    std::array<page_line, page_slots> lines;
};

// How a page's list lines are numbered and marked: number is the page's index from 0,
// local_node this system's node number (0 without a network), board names the types.
struct page_labels {
    std::int32_t number = 0;
    std::uint16_t local_node = 0;
    board_kind board = board_kind::none;
};

// Reads the page that starts at the file's current position.
page read_page(file& handle, const page_labels& labels = {});

// A line holds a packet; the lines after the last one in use are empty.
inline bool holds_packet(const page& p, int k) { return p.lines[std::size_t(k)].kind == line_kind::packet; }
// The page ends before its twentieth packet: it was the last page when it was read.
bool ends_short(const page& p);
// The packets on the page: neither empty lines nor the End of File line count.
int packets_on(const page& p);
