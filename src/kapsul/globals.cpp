#include "kapsul/globals.h"

std::unique_ptr<listbox> lbox;
std::int32_t bookmark = 0;
std::int16_t deleted = 0;
std::string netname = " ";
std::uint16_t my_net_num = 0;

void start_globals()
{
    lbox = std::make_unique<listbox>(3, 4, 78, 23);
    bookmark = 0;
    deleted = 0;
    netname.assign(1, ' ');  // not = " ": GCC 12 warns falsely (-Wrestrict) on that assignment
    my_net_num = 0;
}
