// --summary: the board at a glance as lines for scripts, one a packet file, the fields
// tab-separated under a header line.
#pragma once

#include "config/pktname.h"

// Prints the glance of the network a names (or of every network of the board, one after
// the other); returns the exit code.
int summary_main(const packet_args& a);
