#include "kapsul/pktname.h"

#include <cstdlib>
#include <sys/stat.h>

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

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool exists(const std::string& hostname, bool* is_dir = nullptr)
{
    struct stat st;
    if (::stat(hostname.c_str(), &st) != 0) return false;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode);
    return true;
}

std::string last_component(const std::string& path)
{
    std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool holds_net(const std::string& name)
{
    std::string up = upper(name);
    return up.find(".NET") != std::string::npos;
}

// A network number by the decimal conversion is true to its digits only up to
// netnum_max; beyond, it would wrap round to another network. No network is negative.
bool netnum_fits(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        value = value * 10 + (*s - '0');
        if (value > netnum_max) return false;
    }
    return !negative || value == 0;
}

void take_netnum(packet_args& a, const char* text, const std::string& shown)
{
    a.netnum = static_cast<std::int16_t>(parse_atoi(text));
    a.netnum_unfit = netnum_fits(text) ? "" : shown;
}

}  // namespace

packet_args parse_packet_args(const std::vector<std::string>& args)
{
    packet_args a;
    if (const char* env = std::getenv("WWIV_NET")) take_netnum(a, env, std::string("WWIV_NET=") + env);
    for (const std::string& arg : args) {
        if (!arg.empty() && arg[0] == '.' && !is_dot_relative(arg)) {
            take_netnum(a, arg.c_str() + 1, arg);
        } else {
            a.typed = arg;
            a.has_name = true;
        }
    }
    return a;
}

std::string netnum_unfit_line(const packet_args& a)
{
    return "kapsul: " + a.netnum_unfit + " is not a network number (0 to " + std::to_string(netnum_max) + ")";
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
    const std::string& as_typed = p.lookup.path;  // the typed name after the network's dir
    p.name = upper(as_typed);
    if (p.name.find(".NET") == std::string::npos) p.name += ".NET";
    p.host = hostpath(p.name);

    // Boards of today keep their files in lower case and name some without ".NET": the
    // file as typed wins when the name holds ".NET" and it is there exactly as typed, or
    // when the board's form is not there but the typed one is.
    const std::string typed_host = hostpath(as_typed);
    bool is_dir = false;
    const bool typed_exists = exists(typed_host, &is_dir) && !is_dir;
    if (!typed_exists) return p;
    if (holds_net(as_typed) && last_component(typed_host) == last_component(as_typed)) {
        p.host = typed_host;
    } else if (!exists(p.host)) {
        p.host = typed_host;
        p.name = upper(as_typed);
    }
    return p;
}
