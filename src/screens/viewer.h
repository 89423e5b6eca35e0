// The message viewer: a packet's body on the whole screen, 23 rows at a time, with the
// board's colour codes shown as colours.
#pragma once

#include "io/file.h"
#include "packet/packet.h"

// handle stands just after the packet's 24-byte header. Q leaves; PgUp, Up, b and the
// wheel turned up show the screen before, Home the first; any other key, or a click, the
// next, and after the last screen it leaves.
void show_message(file& handle, const net_header_rec& nhr);
// The message's top row: who it is from and to, its type and its length.
void draw_message_header(const net_header_rec& nhr);
