// The WWIV 5 board files over arbitrary text: the two JSON readers directly, then the
// lookup on a board whose config.json or networks.json holds the text. Whatever the
// text, a reader either gives a result of the right shape or says why not, and the
// lookup says at most three lines and never uses a network it did not find.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/boardjson.h"
#include "config/pktname.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool in_scratch = [] {
        if (::chdir(fuzz::scratch().c_str()) != 0) return false;
        ::mkdir("data", 0755);
        fixture::write_file("data/networks.dat", fixture::networks_dat5({{"recnet", "rec/", 3, 0}}));
        return true;
    }();
    fuzz::check(in_scratch, "cannot enter the scratch directory");

    // Which file the text goes into and the network number, then the text.
    fuzz::cursor in{data, size};
    const std::uint8_t which = in.byte();
    const int netnum = std::int8_t(in.byte());
    const std::string text = in.rest();

    std::string datadir = "before";
    json_read c = parse_config_json(text, datadir);
    fuzz::check(c.ok == c.why.empty(), "a reason exactly when it fails");
    fuzz::check(c.ok || datadir == "before", "datadir changed by a failed read");
    fuzz::check(datadir.find('\0') == std::string::npos, "NUL in datadir");

    std::vector<net_networks_rec> nets(1);
    json_read n = parse_networks_json(text, nets);
    fuzz::check(n.ok == n.why.empty(), "a reason exactly when it fails");
    fuzz::check(n.ok || nets.size() == 1, "networks changed by a failed read");
    for (const auto& net : nets)
        fuzz::check(net.name.find('\0') == std::string::npos && net.dir.find('\0') == std::string::npos,
                    "NUL in a network's text");

    const bool as_config = which & 1;
    fixture::write_file("config.json", as_config ? text : "{\"version\":1,\"config\":{\"datadir\":\"data\"}}");
    fixture::write_file("data/networks.json", as_config ? fixture::networks_json({{"jsonnet", "j", 5, 0}}) : text);

    std::vector<std::string> lines;
    packet_path p = packet_name("mail", netnum, [&](const std::string& l) { lines.push_back(l); });
    const network_found net = network_of(p);
    fuzz::check(!lines.empty() && lines.size() <= 3, "number of lookup lines");
    fuzz::check(net.name.size() <= 14, "netname length");
    if (!p.lookup.found) fuzz::check(p.lookup.path == "mail" && net.node == 0, "a network used though none was found");
    if (!as_config && n.ok) {
        const bool have = netnum >= 0 && std::size_t(netnum) < nets.size();
        fuzz::check(p.lookup.found == have, "network in networks.json found or not");
        if (have) fuzz::check(net.node == nets[std::size_t(netnum)].sysnum, "sysnum from networks.json");
    }
    if (!as_config && !n.ok)
        fuzz::check(p.lookup.found == (netnum == 0), "the networks file after a broken networks.json");
    return 0;
}
