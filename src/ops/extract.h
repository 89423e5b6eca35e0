// Writing a packet's body to a text file the operator names.
#pragma once

#include <cstdint>
#include <string>

#include "io/file.h"
#include "packet/packet.h"
#include "run/runstate.h"
#include "screens/keybinding.h"

// What copying a body came to; err is the failed call's errno.
struct body_copy {
    enum outcome { done, read_failed, write_failed, out_of_memory } status;
    int err;
};

// Copies the body of the packet whose header h stands at offset in packet to target,
// past the destination list, each NUL byte as a line feed. A packet file that ends inside
// the body ends the copy with what was there. Reads at offsets, so the packet file's
// position is neither used nor moved. No screen.
body_copy copy_body(const file& packet, std::int64_t offset, const net_header_rec& h, file& target);

// Whether the body was written, and what went wrong to say.
struct extract_outcome {
    bool written;
    key_result said;
};

// Alt-X: extracts the body of the packet at offset to filename, the name as typed (code
// page 437), asking before it replaces a file. Refuses a target that is the packet file or
// another file the program has open. Out of memory it throws out_of_memory_end, the
// target emptied.
extract_outcome extract(file& packet, std::int64_t offset, const std::string& filename);

// The key: asks "Extract to what file?" and extracts the highlighted packet's body there;
// Esc (an empty answer) extracts nothing.
key_result extract_key(runstate& rs);
