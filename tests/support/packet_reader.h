// A reader of packet files of the tests' own, apart from the program's: little-endian
// fields at their offsets, a packet 24 bytes of header, two bytes a list entry, then the
// body. What a crash test checks the program's files with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct walked_file {
    std::vector<std::string> packets;  // each packet's bytes, in order
    bool whole = true;                 // the last packet ends where the file ends
    std::size_t torn_at = 0;           // else where the torn one begins
};

walked_file walk_packets(const std::string& bytes);

// Whole packets, but for a torn packet of the board's own: the file began with base
// (durable), then the board appended pre without syncing, and a cut tore that append
// before anything made it durable: the board's loss, as it would be without KAPSUL.
bool whole_but_a_torn_append(const std::string& bytes, const walked_file& w, const std::string& base,
                             const std::string& pre);

// KAPSUL's deleted mark in the packet's main type.
bool marked_deleted(const std::string& packet);

}  // namespace testsupport
