// From the command line to the packet file to open: the network number and name taken
// from WWIV_NET and the arguments, the network lookup, and the board-form name.
// Shared by start-up and batch mode so both treat a name alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/netlookup.h"

// The standard decimal conversion: leading blanks, an optional sign, digits up to the
// first other character; 0 when there are none. Wraps instead of overflowing.
int parse_atoi(const char* s);

// The highest network number: the board keeps them in 16 signed bits.
inline constexpr int netnum_max = 32767;

struct packet_args {
    std::int16_t netnum = 0;    // WWIV_NET, then the last ".x" argument
    bool netnum_given = false;  // by either: without one the lookup takes the network of the current directory
    std::string typed;          // the last argument not beginning with "." (nor --bbsdir's)
    bool has_name = false;
    int names = 0;                      // how many arguments named a file
    std::vector<std::string> named;     // those arguments, in order
    std::optional<std::string> bbsdir;  // --bbsdir DIR or --bbsdir=DIR, the last given
    bool bbsdir_missing = false;        // --bbsdir at the end, without its directory
    // The network number that counts, when it does not fit (".65537", "WWIV_NET=99999999999");
    // empty when it does. Such a number must not wrap round to another network.
    std::string netnum_unfit;
};

// The network number for the lookup: the one given, or none (the lookup chooses).
std::optional<int> netnum_asked(const packet_args& a);

// The one line that refuses a.netnum_unfit.
std::string netnum_unfit_line(const packet_args& a);

// args are the arguments after the program name that name the packet file (switches
// such as --list already left out; --bbsdir and its directory are taken here). WWIV_NET
// is read here.
packet_args parse_packet_args(const std::vector<std::string>& args);

// How many of args name a packet file, by the rule of parse_packet_args.
int count_packet_names(const std::vector<std::string>& args);

struct packet_path {
    std::string name;      // as messages show it: the board form on a 4.x board (upper case, ".NET"),
                           // the path on disk (or as tried) on a WWIV 5 board or when typed with a slash
    std::string host;      // the same on the host (hostpath)
    lookup_result lookup;  // what the lookup found (netname, sysnum)
};

// Runs the network lookup for typed and netnum (its lines go to say) on the board that
// bbsdir, WWIV_DIR or the current directory names (find_board) and forms the name.
// The network the lookup found, as the screen and the list lines show it: its name and
// this system's node number in it; "" and 0 when it found none.
struct network_found {
    std::string name;
    std::uint16_t node = 0;
};
network_found network_of(const packet_path& p);

packet_path packet_name(const std::string& typed, std::optional<int> netnum,
                        const std::function<void(const std::string&)>& say = {},
                        const std::optional<std::string>& bbsdir = {});
