/*
 * Splits the bytes of a packet file into packets by the lengths in their headers, and stops at the
 * first packet that does not fit in what is left.
 */
#include "support/packet_reader.h"

#include <cstdint>

namespace testsupport {

namespace {

unsigned u16(const std::string& b, std::size_t at)
{
    return unsigned(std::uint8_t(b[at])) | unsigned(std::uint8_t(b[at + 1])) << 8;
}

}  // namespace

walked_file walk_packets(const std::string& b)
{
    walked_file w;
    std::size_t at = 0;
    while (at < b.size()) {
        // Three list entries and a body of 100 bytes give 24 + 6 + 100 = 130. A rest too short for
        // a header gets the largest length, so the test below finds it torn.
        const std::uint64_t len =
            b.size() - at < 24
                ? ~std::uint64_t(0)
                : 24 + 2ull * u16(b, at + 12) + (std::uint64_t(u16(b, at + 18)) | std::uint64_t(u16(b, at + 20)) << 16);
        if (b.size() - at < len) {
            w.whole = false;
            w.torn_at = at;
            break;
        }
        w.packets.push_back(b.substr(at, std::size_t(len)));
        at += std::size_t(len);
    }
    return w;
}

bool whole_but_a_torn_append(const std::string& b, const walked_file& w, const std::string& base,
                             const std::string& pre)
{
    if (w.whole) return true;
    // If pre is there in full, the append survived, and a tear behind it is not excused.
    return w.torn_at >= base.size() && b.compare(base.size(), pre.size(), pre) != 0;
}

bool marked_deleted(const std::string& packet) { return packet.size() >= 24 && u16(packet, 8) == 0xDEAD; }

}  // namespace testsupport
