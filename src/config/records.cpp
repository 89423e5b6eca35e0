#include "config/records.h"

std::uint16_t record_u16(std::string_view rec, std::size_t offset)
{
    return std::uint16_t(std::uint8_t(rec[offset]) | std::uint8_t(rec[offset + 1]) << 8);
}

std::uint32_t record_u32(std::string_view rec, std::size_t offset)
{
    return std::uint32_t(record_u16(rec, offset)) | std::uint32_t(record_u16(rec, offset + 2)) << 16;
}

std::string record_text(std::string_view rec, std::size_t offset, std::size_t width)
{
    if (offset >= rec.size()) return {};
    std::string_view field = rec.substr(offset, width);
    auto nul = field.find('\0');
    return std::string(nul == std::string_view::npos ? field : field.substr(0, nul));
}

configrec decode_configrec(std::string_view bytes)
{
    configrec c;
    c.datadir = record_text(bytes, datadir_offset, datadir_width);
    return c;
}

net_networks_rec decode_networks_rec(std::string_view bytes)
{
    net_networks_rec n;
    n.type = std::uint8_t(bytes[0]);
    n.name = record_text(bytes, 1, 16);
    n.dir = record_text(bytes, 17, 69);
    n.sysnum = record_u16(bytes, 86);
    return n;
}
