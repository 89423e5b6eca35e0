// Details (Alt-I): every header field of the highlighted packet, its destination list and
// the file's facts, in a window over the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packet/packet.h"
#include "run/runstate.h"

// The name today's board software gives a main type the list does not name (or names
// otherwise), or nullptr.
const char* wwiv5_type_name(std::uint16_t main_type);

// The lines of the window for slot k of the page shown, the destination list apart:
// the header's fields, the file's, where the addressee stands in the node list and the
// text fields of mail and posts.
std::vector<std::string> detail_lines(runstate& rs, int k);

// Shows the window; Up/Down/PgUp/PgDn scroll what is longer than the window, any other
// key closes it.
void show_details(runstate& rs);
