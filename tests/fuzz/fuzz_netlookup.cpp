// The network lookup and the forming of the packet file's name over arbitrary
// CONFIG.DAT and NETWORKS.DAT contents and network numbers. When the data directory is
// the one written here, the result is checked against the record read independently.
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/pktname.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"

namespace {

std::string field(const std::string& rec, std::size_t off, std::size_t width)
{
    if (rec.size() <= off) return {};
    std::string s = rec.substr(off, width);
    return s.substr(0, s.find('\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool in_scratch = [] {
        if (::chdir(fuzz::scratch().c_str()) != 0) return false;
        ::mkdir("DATA", 0755);
        return true;
    }();
    fuzz::check(in_scratch, "cannot enter the scratch directory");

    // netnum, what is present, CONFIG.DAT's length, the typed name's length, then the
    // bytes of CONFIG.DAT, the typed name and NETWORKS.DAT.
    fuzz::cursor in{data, size};
    const auto netnum = std::int16_t(in.u16());
    const std::uint8_t present = in.byte();
    const std::size_t config_len = in.u16();
    const std::size_t name_len = in.byte() % 40;
    const std::string config = in.take(config_len);
    std::string typed = in.take(name_len);
    const std::string networks = in.rest();
    if (typed.empty() || typed.find('\0') != std::string::npos) typed = "mail";

    ::unlink("CONFIG.DAT");
    ::unlink("DATA/NETWORKS.DAT");
    if (present & 1) fixture::write_file("CONFIG.DAT", config);
    if (present & 2) fixture::write_file("DATA/NETWORKS.DAT", networks);

    std::vector<std::string> lines;
    packet_path p = packet_name(typed, netnum, [&](const std::string& l) { lines.push_back(l); });
    const network_found net = network_of(p);

    fuzz::check(lines.size() >= 1 && lines.size() <= 2, "number of lookup lines");
    fuzz::check(net.name.size() <= 14, "netname length");
    // A 4.x board shows the board form; a name typed with a slash is shown as on disk.
    if (typed.find('/') == std::string::npos)
        fuzz::check(p.name.find(".NET") != std::string::npos, "name without .NET");
    fuzz::check(p.lookup.path.size() >= typed.size() &&
                    p.lookup.path.compare(p.lookup.path.size() - typed.size(), typed.size(), typed) == 0,
                "path does not end with the typed name");
    if (!p.lookup.found) {
        fuzz::check(p.lookup.path == typed && net.name.empty() && net.node == 0,
                    "a network used though none was found");
    }

    const bool config_usable = (present & 1) && config.size() >= 285;
    const std::string datadir = config_usable ? field(config, 204, 81) : "DATA\\";
    if (datadir == "DATA\\") {
        const bool have = (present & 2) && netnum >= 0 && std::size_t(netnum) < networks.size() / 100;
        fuzz::check(p.lookup.found == have, "network found or not");
        if (have) {
            const std::string rec = networks.substr(std::size_t(netnum) * 100, 100);
            std::string name = field(rec, 1, 16);
            name = name.substr(0, name.find(' ')).substr(0, 14);
            const auto sysnum = std::uint16_t(std::uint8_t(rec[86]) | std::uint8_t(rec[87]) << 8);
            // The record's dir, one separator when it ends in none, the typed name; a
            // full path, a ./ name or any name with a slash stands alone.
            const std::string dir = field(rec, 17, 69);
            const bool own =
                typed[0] == '/' || typed[0] == '\\' ||
                (typed.size() > 1 && std::isalpha(static_cast<unsigned char>(typed[0])) && typed[1] == ':') ||
                typed.rfind("./", 0) == 0 || typed.rfind("../", 0) == 0 || typed.rfind(".\\", 0) == 0 ||
                typed.rfind("..\\", 0) == 0 || typed.find('/') != std::string::npos;
            const bool ends_in_sep = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
            const std::string& got = p.lookup.path;
            if (own) {
                fuzz::check(got == typed, "a full path put after the dir");
            } else {
                const std::size_t sep = dir.empty() || ends_in_sep ? 0 : 1;
                fuzz::check(got.size() == dir.size() + sep + typed.size() && got.compare(0, dir.size(), dir) == 0 &&
                                (sep == 0 || got[dir.size()] == '/' || got[dir.size()] == '\\'),
                            "path from the record");
            }
            fuzz::check(net.node == sysnum, "sysnum from the record");
            fuzz::check(net.name == name, "netname from the record");
        }
    }
    return 0;
}
