#include "kapsul/pktname.h"

#include <cstdlib>

#include "config/hostpath.h"
#include "kapsul/globals.h"

int parse_atoi(const char* s)
{
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) value = value * 10u + std::uint32_t(*s - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

packet_args parse_packet_args(const std::vector<std::string>& args)
{
    packet_args a;
    a.netnum = static_cast<std::int16_t>(parse_atoi(std::getenv("WWIV_NET")));
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '.') {
            a.netnum = static_cast<std::int16_t>(parse_atoi(arg.c_str() + 1));
        } else {
            a.typed = arg;
            a.has_name = true;
        }
    }
    return a;
}

int count_packet_names(const std::vector<std::string>& args)
{
    int n = 0;
    for (const std::string& arg : args)
        if (parse_packet_args({arg}).has_name) ++n;
    return n;
}

packet_path packet_name(const std::string& typed, int netnum,
                        const std::function<void(const std::string&)>& say)
{
    packet_path p;
    p.lookup = expandpath(typed, netnum, say);
    if (p.lookup.found) {
        netname = p.lookup.netname;
        my_net_num = p.lookup.sysnum;
    }
    p.name = p.lookup.path;
    for (char& c : p.name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (p.name.find(".NET") == std::string::npos) p.name += ".NET";
    p.host = hostpath(p.name);
    return p;
}
