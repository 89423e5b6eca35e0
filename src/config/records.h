// The board's records, decoded from bytes at their documented offsets. A text field
// ends at its first NUL or at its width, whichever comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t configrec_size = 5660;
inline constexpr std::size_t datadir_offset = 204;
inline constexpr std::size_t datadir_width = 81;
inline constexpr std::size_t net_networks_rec_size = 100;

struct configrec {
    std::string datadir;
};

struct net_networks_rec {
    std::uint8_t type = 0;
    std::string name;  // up to 16 bytes
    std::string dir;   // up to 69 bytes
    std::uint16_t sysnum = 0;
};

// Little-endian numbers at offset; rec must hold them.
std::uint16_t record_u16(std::string_view rec, std::size_t offset);
std::uint32_t record_u32(std::string_view rec, std::size_t offset);
// A text field of the given width at offset.
std::string record_text(std::string_view rec, std::size_t offset, std::size_t width);
// bytes must hold at least datadir_offset + datadir_width bytes.
configrec decode_configrec(std::string_view bytes);
// bytes must hold net_networks_rec_size bytes.
net_networks_rec decode_networks_rec(std::string_view bytes);
