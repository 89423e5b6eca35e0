/*
 * Builds a packet's row as fixed-column text from its decoded header. formstring turns a page slot
 * into an item number, listline lays out the columns and describetype fills the type column; page
 * and own node number are read from the globals at each call.
 */
#include "kapsul/listline.h"

#include <cstdio>

#include "kapsul/globals.h"

namespace {

// Every text built here fits comfortably: the longest list line is 82 characters.
constexpr std::size_t text_room = 128;

constexpr char flag_mark = char(0xFE);

}  // namespace

std::string getversion() { return "KAPSUL 1.0"; }

std::string describetype(std::uint16_t major, std::uint16_t minor)
{
    // Kept because major is overwritten with its base type, while the flag test needs the value as
    // passed in.
    const std::uint16_t origmajor = major;
    major = base_type(major);
    char returnvalue[text_room];
    int n = std::snprintf(returnvalue, sizeof returnvalue, "%-16s(%u/%u)%c", type_name(major), unsigned(major),
                          unsigned(minor), is_flagged(origmajor) ? flag_mark : ' ');
    return std::string(returnvalue, std::size_t(n));
}

std::string listline(long itemnum, const net_header_rec& nhr)
{
    const char* local = nhr.fromsys == my_net_num ? "LOCAL" : "     ";
    const char method = nhr.method != 0 ? '*' : ' ';
    const std::string type = describetype(nhr.main_type, nhr.minor_type);
    char s[text_room];
    int n = std::snprintf(s, sizeof s, "%3ld  %4u@%5u to %4u@%5u %c%-28s %5lu %s", itemnum, unsigned(nhr.fromuser),
                          unsigned(nhr.fromsys), unsigned(nhr.touser), unsigned(nhr.tosys), method, type.c_str(),
                          static_cast<unsigned long>(nhr.length), local);
    return std::string(s, std::size_t(n));
}

// With bookmark 2, slot 3 becomes item 3 + 40 + 1 = 44.
std::string formstring(int num, const net_header_rec& nhr) { return listline(long(num) + long(bookmark) * 20 + 1, nhr); }
