// Program-wide state: the packet list and what the network lookup and the run found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "listbox/listbox.h"

extern std::unique_ptr<listbox> lbox;  // the packet list
extern std::int32_t bookmark;          // index of the page shown, from 0
extern std::int16_t deleted;           // deletions confirmed during this run
extern std::string netname;            // network name, at most 14 characters
extern std::uint16_t my_net_num;       // this system's node number in the network

// Sets them as a run starts: the list box over columns 3-78 of rows 4-23, the first
// page, no deletions, no network.
void start_globals();
