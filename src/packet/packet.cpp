/*
 * Packs a header record into its 24-byte file form and looks up the display name of a type code.
 * The array form of encode_header wraps the pointer form, so the field offsets stand here once. No
 * state is kept.
 */
#include "packet/packet.h"

namespace {

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

// The caller provides 24 bytes. Fields are placed one by one, as daten lies at offset 14, where
// alignment would normally put padding in the struct; the offsets must match decode_header.
void encode_header(const net_header_rec& h, std::uint8_t* b)
{
    put16(b + 0, h.tosys);
    put16(b + 2, h.touser);
    put16(b + 4, h.fromsys);
    put16(b + 6, h.fromuser);
    put16(b + 8, h.main_type);
    put16(b + 10, h.minor_type);
    put16(b + 12, h.list_len);
    put32(b + 14, h.daten);
    put32(b + 18, h.length);
    put16(b + 22, h.method);
}

header_bytes encode_header(const net_header_rec& h)
{
    header_bytes b{};
    encode_header(h, b.data());
    return b;
}

const char* type_name(std::uint16_t code, board_kind board)
{
    // WWIV 5's own types, where the old table has none (13 was never used before it).
    if (board == board_kind::wwiv5) {
        // Asked before the table, since 13 would otherwise come out as "Unused_1".
        switch (code) {
        case 13: return "Group BINKP";
        case 27: return "New External";
        case 28: return "Game Pack";
        case wwiv5_deleted_marker: return "--DELETED--";
        default: break;
        }
    }
    static const char* const names[] = {
        nullptr,         "Net Info", "Email",        "Post ",        "File",          "Pre-Post",      "External",
        "Email by name", "Net Edit", "Sub List",     "Extra Data",   "Group BBSLIST", "Group CONNECT", "Unused_1",
        "Group info",    "SSM ",     "Sub Add  Req", "Sub Drop Req", "Sub Add  Resp", "Sub Drop Resp", "Sub List Info",
    };
    // Entry 0 is nullptr, so code 0 has to fall through to "Unknown!".
    if (code >= 1 && code <= 20) return names[code];
    if (code == 26) return "Post (named)";
    if (code == deleted_marker) return "--DELETED--";
    return "Unknown!";
}
