// Jumps: the first page, the last page, a packet by its number.
#pragma once

#include <cstdint>

#include "run/runstate.h"
#include "screens/keybinding.h"

// Shows page `page`, which starts at `start`, with slot k highlighted (the last filled
// slot when k is past it).
void show_page(runstate& rs, std::int32_t page, std::int64_t start, int k);

key_result jump_first(runstate& rs);
// The last page with its last filled line selected.
key_result jump_last(runstate& rs);
// Packet number n (counted from 1 as the list numbers them): its page with it highlighted;
// past the end of the file the last page.
void jump_to_packet(runstate& rs, std::int64_t n);
// Asks "Go to packet number?" and jumps there.
key_result jump_ask(runstate& rs);
