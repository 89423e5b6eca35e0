// The header editor: addressee and types of one packet, written back in place.
#pragma once

#include "console/file.h"
#include "kapsul/packet.h"

// handle stands at the packet's header. Returns 1 when the 24 bytes of nhr were written
// there, 0 when nothing was written (nhr then holds what it held on entry).
int edithdr(file& handle, net_header_rec& nhr);
