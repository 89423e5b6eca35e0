#include "kapsul/globals.h"

std::unique_ptr<listbox> lbox;
std::int32_t bookmark = 0;
std::int16_t deleted = 0;
std::string netname = " ";
std::uint16_t my_net_num = 0;
