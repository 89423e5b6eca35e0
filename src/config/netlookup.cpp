#include "config/netlookup.h"

#include <cstdio>
#include <fcntl.h>

#include "config/hostpath.h"
#include "config/records.h"
#include "console/console.h"
#include "console/file.h"

namespace {

constexpr const char* config_name = "CONFIG.DAT";
constexpr const char* fallback_datadir = "DATA\\";
constexpr std::size_t netname_max = 14;

std::string format(const char* fmt, int n, const std::string& a, const std::string& b)
{
    int len = std::snprintf(nullptr, 0, fmt, n, a.c_str(), b.c_str());
    std::string out(std::size_t(len) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, n, a.c_str(), b.c_str());
    out.resize(std::size_t(len));
    return out;
}

// The board's data directory from CONFIG.DAT; false when the file is missing or too
// short to hold the field.
bool read_datadir(std::string& datadir)
{
    file f;
    if (!f.open(hostpath(config_name), O_RDONLY)) return false;
    std::string rec(configrec_size, '\0');
    std::int64_t got = f.read(rec.data(), rec.size());
    if (got < std::int64_t(datadir_offset + datadir_width)) return false;
    rec.resize(std::size_t(got));
    datadir = decode_configrec(rec).datadir;
    return true;
}

// The name up to its first blank, at most netname_max characters.
std::string short_name(const std::string& name)
{
    std::string cut = name.substr(0, name.find(' '));
    if (cut.size() > netname_max) cut.resize(netname_max);
    return cut;
}

}  // namespace

lookup_result expandpath(const std::string& filename, int netnum,
                         const std::function<void(const std::string&)>& say)
{
    auto line = [&](const std::string& text) {
        if (say) say(text);
        else console::message_text(text + "\n");
    };

    lookup_result r;
    r.path = filename;

    std::string datadir;
    if (!read_datadir(datadir)) {
        line("CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ ");
        datadir = fallback_datadir;
    }

    std::string netsfile = datadir + "NETWORKS.DAT";
    file nets;
    if (!nets.open(hostpath(netsfile), O_RDONLY)) {
        line(netsfile + " not found.  Assuming current directory for " + filename + ".");
        return r;
    }

    std::int64_t len = nets.length();
    std::int64_t net_num_max = len < 0 ? 0 : len / std::int64_t(net_networks_rec_size);
    std::string rec(net_networks_rec_size, '\0');
    if (netnum < 0 || netnum >= net_num_max ||
        nets.seek(std::int64_t(netnum) * std::int64_t(net_networks_rec_size)) < 0 ||
        nets.read(rec.data(), rec.size()) != std::int64_t(rec.size())) {
        line(format("Network %d not found in %s.  Assuming current directory for %s.", netnum, netsfile,
                    filename));
        return r;
    }

    net_networks_rec thenet = decode_networks_rec(rec);
    line(format("Network %d: %s (%s)", netnum, thenet.name, thenet.dir));
    r.found = true;
    r.sysnum = thenet.sysnum;
    r.netname = short_name(thenet.name);
    r.path = thenet.dir + filename;
    return r;
}
