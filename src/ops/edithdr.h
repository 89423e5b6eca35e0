// The header editor: addressee and types of one packet, written back in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "io/file.h"
#include "packet/packet.h"

// handle stands at the packet's header. Returns 1 when the 24 bytes of nhr were written
// there, 0 when nothing was written (nhr then holds what it held on entry).
int edithdr(file& handle, net_header_rec& nhr);

// Writes the edited header where it belongs; false when nothing was written (the saver
// has said why).
using header_saver = std::function<bool(const net_header_rec&)>;
// The editor with the writing left to save_header; the same result as above.
int edithdr(net_header_rec& nhr, const header_saver& save_header);

// The numbers the editor for many packets sets: one left empty stays as each packet has it.
// list_from and list_to, both set, replace a node by another in every destination list.
struct header_fields {
    std::optional<std::uint16_t> touser, tosys, main_type, minor_type;
    std::optional<std::uint16_t> list_from, list_to;
    bool any() const;
};
net_header_rec apply_fields(net_header_rec h, const header_fields& f);

// The editor for count packets, every number empty; true when the operator left it with
// Esc, set at least one number and answered Y to "Change N packets?".
bool edit_fields(long count, header_fields& f);
