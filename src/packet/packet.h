// The packet header of a network packet file and the facts every reader and writer of
// the file shares. A packet is its 24-byte header, list_len 16-bit node numbers and
// length bytes of body, back to back with the next packet. All numbers little-endian.
#pragma once

#include <array>
#include <cstdint>

#include "config/boardkind.h"

inline constexpr std::size_t header_size = 24;
// KAPSUL's own mark for a deleted packet, on every board.
inline constexpr std::uint16_t deleted_marker = 0xDEAD;
// WWIV 5's: its network programs skip a packet of this main type.
inline constexpr std::uint16_t wwiv5_deleted_marker = 0xFFFF;
inline constexpr std::uint16_t flag_base = 0xFF00;

struct net_header_rec {
    std::uint16_t tosys = 0;
    std::uint16_t touser = 0;
    std::uint16_t fromsys = 0;
    std::uint16_t fromuser = 0;
    std::uint16_t main_type = 0;
    std::uint16_t minor_type = 0;
    std::uint16_t list_len = 0;
    std::uint32_t daten = 0;
    std::uint32_t length = 0;
    std::uint16_t method = 0;

    friend bool operator==(const net_header_rec&, const net_header_rec&) = default;
};

using header_bytes = std::array<std::uint8_t, header_size>;

// The little-endian fields as packet files hold them.
namespace wire {
constexpr std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
constexpr std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
}  // namespace wire

// In line: every walk over a file decodes a header a packet, a million times for a
// million packets. Into h where it stays: a header put together elsewhere and copied in
// whole makes the processor wait for its pieces to land before it can read them back.
inline void decode_header(const std::uint8_t* b, net_header_rec& h)
{
    using wire::get16, wire::get32;
    h.tosys = get16(b + 0);
    h.touser = get16(b + 2);
    h.fromsys = get16(b + 4);
    h.fromuser = get16(b + 6);
    h.main_type = get16(b + 8);
    h.minor_type = get16(b + 10);
    h.list_len = get16(b + 12);
    h.daten = get32(b + 14);
    h.length = get32(b + 18);
    h.method = get16(b + 22);
}
inline net_header_rec decode_header(const std::uint8_t* b)
{
    net_header_rec h;
    decode_header(b, h);
    return h;
}
void encode_header(const net_header_rec& h, std::uint8_t* bytes);
header_bytes encode_header(const net_header_rec& h);

// A main type above 0xFF00 is its low byte with a flag in the high byte.
constexpr bool is_flagged(std::uint16_t main_type) { return main_type > flag_base; }
constexpr std::uint16_t base_type(std::uint16_t main_type)
{
    return is_flagged(main_type) ? std::uint16_t(main_type - flag_base) : main_type;
}
// The same for the board the file belongs to: on a WWIV 5 board 0xFFFF is WWIV's
// deleted mark, a type of its own, not a flagged 0xFF.
constexpr bool is_flagged(std::uint16_t main_type, board_kind board)
{
    // Bitwise, not short-circuit: walks ask this of every packet, in no order of types.
    return is_flagged(main_type) & !((board == board_kind::wwiv5) & (main_type == wwiv5_deleted_marker));
}
constexpr std::uint16_t base_type(std::uint16_t main_type, board_kind board)
{
    return std::uint16_t(main_type - (is_flagged(main_type, board) ? flag_base : 0));
}

// Whether a packet is deleted: KAPSUL's mark on every board, WWIV's too on a WWIV 5
// board. The list, details, find, compaction and --list all ask this.
constexpr bool is_deleted(const net_header_rec& h, board_kind board)
{
    return h.main_type == deleted_marker || (board == board_kind::wwiv5 && h.main_type == wwiv5_deleted_marker);
}
// The main type Del writes: WWIV's own mark on a WWIV 5 board, so its programs skip
// the packet should they read the file before KAPSUL compacts it.
constexpr std::uint16_t deleted_mark(board_kind board)
{
    return board == board_kind::wwiv5 ? wwiv5_deleted_marker : deleted_marker;
}
// The header with the mark Del writes on board: every way of deleting a packet goes through here.
constexpr net_header_rec with_deleted_mark(net_header_rec h, board_kind board)
{
    h.main_type = deleted_mark(board);
    return h;
}

// A packet for many nodes carries them in its destination list, with tosys 0: its
// addressee's node is each node of the list. Otherwise the addressee's node is tosys.
constexpr bool addressed_by_list(const net_header_rec& h) { return h.tosys == 0 && h.list_len > 0; }

// The destination list and the whole packet, in 64 bits so nothing wraps.
constexpr std::uint64_t list_bytes(const net_header_rec& h) { return 2ull * h.list_len; }
constexpr std::uint64_t packet_size(const net_header_rec& h)
{
    return header_size + list_bytes(h) + std::uint64_t(h.length);
}
// The same read from a header's 24 bytes, without decoding the rest.
constexpr std::uint64_t packet_size(const std::uint8_t* header)
{
    return header_size + 2ull * wire::get16(header + 12) + std::uint64_t(wire::get32(header + 18));
}

// The name of a main type code (already reduced by base_type): "Unknown!" for a code
// without one. Trailing and double blanks belong to the names. On a WWIV 5 board its
// own types and its deleted mark have names too.
const char* type_name(std::uint16_t code, board_kind board = board_kind::none);
