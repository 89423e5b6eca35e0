#include "config/pktname.h"

#include <cstdlib>
#include <sys/stat.h>

#include "config/hostpath.h"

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
    a.netnum_given = true;
    a.netnum_unfit = netnum_fits(text) ? "" : shown;
}

}  // namespace

packet_args parse_packet_args(const std::vector<std::string>& args)
{
    packet_args a;
    if (const char* env = std::getenv("WWIV_NET")) take_netnum(a, env, std::string("WWIV_NET=") + env);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--bbsdir") {
            if (i + 1 == args.size()) a.bbsdir_missing = true;
            else a.bbsdir = args[++i];
        } else if (arg.rfind("--bbsdir=", 0) == 0) {
            a.bbsdir = arg.substr(9);
        } else if (!arg.empty() && arg[0] == '.' && !is_dot_relative(arg)) {
            take_netnum(a, arg.c_str() + 1, arg);
        } else {
            a.typed = arg;
            a.has_name = true;
            ++a.names;
            a.named.push_back(arg);
        }
    }
    return a;
}

std::string netnum_unfit_line(const packet_args& a)
{
    return "kapsul: " + a.netnum_unfit + " is not a network number (0 to " + std::to_string(netnum_max) + ")";
}

std::optional<int> netnum_asked(const packet_args& a)
{
    if (!a.netnum_given) return std::nullopt;
    return a.netnum;
}

int count_packet_names(const std::vector<std::string>& args) { return parse_packet_args(args).names; }

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool has_lower(const std::string& s)
{
    for (char c : s)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

// The name the rules form: a 4.x board's upper case with ".NET", or on a WWIV 5 board,
// whose files are lower case, the typed file name in lower case with ".net" (the
// network's directory is left as the board names it). A Linux path (typed with a slash)
// is kept as typed, on either board: only ".net" is added when it holds no ".NET" (".NET"
// to a name typed in capitals).
std::string rule_name(const std::string& as_typed, bool lower_case, bool linux_path)
{
    if (linux_path) {
        if (holds_net(as_typed)) return as_typed;
        return as_typed + (has_lower(last_component(as_typed)) ? ".net" : ".NET");
    }
    if (!lower_case) {
        std::string name = upper(as_typed);
        if (name.find(".NET") == std::string::npos) name += ".NET";
        return name;
    }
    const std::size_t sep = as_typed.find_last_of("/\\");
    const std::size_t file_at = sep == std::string::npos ? 0 : sep + 1;
    std::string name = as_typed.substr(0, file_at) + lower(as_typed.substr(file_at));
    if (!holds_net(name)) name += ".net";
    return name;
}

// Where messages name the file as it is on disk (or as tried): on a WWIV 5 board, and
// for a name typed with a slash, a Linux path that the board form would upper-case into
// a name no file has.
bool names_as_on_disk(const lookup_result& lookup, const std::string& typed)
{
    return lookup.json_board || typed.find('/') != std::string::npos;
}

// Boards of today keep their files in lower case and name some without ".NET": the
// file as typed wins when the name holds ".NET" and it is there exactly as typed, or
// when the board's form is not there but the typed one is.
void choose_typed_form(packet_path& p, const std::string& as_typed, bool typed_as_path)
{
    const std::string typed_host = hostpath(as_typed);
    bool is_dir = false;
    if (!exists(typed_host, &is_dir)) return;
    if (is_dir) {
        // A directory typed as a Linux path (kapsul /var, ./x) is what the open then
        // reports on, as a directory, rather than a missing /VAR.NET; a bare name ("pkt"
        // beside a directory pkt) and a board path still mean the packet file the rule
        // forms.
        if (typed_as_path && !exists(p.host)) {
            p.host = typed_host;
            p.name = as_typed;
        }
        return;
    }
    if (holds_net(as_typed) && last_component(typed_host) == last_component(as_typed)) {
        p.host = typed_host;
    } else if (!exists(p.host)) {
        p.host = typed_host;
        p.name = upper(as_typed);
    }
}

}  // namespace

packet_path packet_name(const std::string& typed, std::optional<int> netnum,
                        const std::function<void(const std::string&)>& say, const std::optional<std::string>& bbsdir)
{
    packet_path p;
    p.lookup = expandpath(typed, netnum, say, find_board(bbsdir));
    const std::string& as_typed = p.lookup.path;  // the typed name after the network's dir
    p.name = rule_name(as_typed, p.lookup.json_board, typed.find('/') != std::string::npos);
    p.host = hostpath(p.name);
    choose_typed_form(p, as_typed, typed.find('/') != std::string::npos);
    if (names_as_on_disk(p.lookup, typed)) p.name = p.host;
    return p;
}

network_found network_of(const packet_path& p)
{
    if (!p.lookup.found) return {};
    return {p.lookup.netname, p.lookup.sysnum};
}
