#include "config/netlookup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include "config/boardjson.h"
#include "config/hostpath.h"
#include "config/records.h"
#include "console/console.h"
#include "console/printable.h"
#include "io/file.h"

namespace {

const std::string config_name = "CONFIG.DAT";
const std::string config_json_name = "config.json";
constexpr const char* fallback_datadir = "DATA\\";
constexpr std::size_t netname_max = 14;
constexpr std::size_t networks_read_max = 32768;  // the board's network numbers are 16 signed bits

namespace fs = std::filesystem;

std::string format(const char* fmt, int n, const std::string& a, const std::string& b)
{
    int len = std::snprintf(nullptr, 0, fmt, n, a.c_str(), b.c_str());
    std::string out(std::size_t(len) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, n, a.c_str(), b.c_str());
    out.resize(std::size_t(len));
    return out;
}

using say_fn = std::function<void(const std::string&)>;

// Why a board record file that is there cannot be read, for its line; "" when it is
// simply missing.
std::string unreadable_why(int err)
{
    return err == ENOENT || err == ENOTDIR ? "" : std::string("cannot be read (") + std::strerror(err) + ")";
}

// A board JSON file's text. False with why empty when the file is not there; false with
// why set when it cannot be read (a directory, too large, unreadable).
bool load_json_file(const std::string& name, std::string& text, std::string& why)
{
    file f;
    if (!f.open_regular(hostpath(name), O_RDONLY)) {
        why = unreadable_why(errno);
        return false;
    }
    std::int64_t len = f.length();
    if (len > std::int64_t(board_json_max)) {
        why = "too large";
        return false;
    }
    text.assign(std::size_t(len < 0 ? 0 : len), '\0');
    std::int64_t got = len < 0 ? -1 : f.read(text.data(), text.size());
    if (got < 0) {
        why = std::string("cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    text.resize(std::size_t(got));
    return true;
}

// What a board JSON file gives through parse; false (with one line saying why and what
// is read instead, when the file is there) when it gives nothing.
template <class T>
bool read_board_json(const std::string& name, json_read (*parse)(const std::string&, T&), T& out,
                     const std::string& instead, const say_fn& line)
{
    std::string text, why;
    json_read r;
    if (load_json_file(name, text, why)) r = parse(text, out);
    else r.why = why;
    if (!r.ok && !r.why.empty()) line(name + " is unusable: " + r.why + ".  Reading " + instead + " instead.");
    return r.ok;
}

// The board's data directory from CONFIG.DAT (the 4.x record or the 5.x one, which
// starts with its signature: datadir is at the same offset); false when the file is
// missing or too short to hold the field, with why set when it is there but unreadable.
// Like the JSON files it is opened as a regular file only: a FIFO or a device at its
// name would block the start for ever.
bool read_datadir(const std::string& name, std::string& datadir, std::string& why)
{
    file f;
    if (!f.open_regular(hostpath(name), O_RDONLY)) {
        why = unreadable_why(errno);
        return false;
    }
    std::string rec(configrec_size, '\0');
    std::int64_t got = f.read(rec.data(), rec.size());
    if (got < std::int64_t(datadir_offset + datadir_width)) return false;
    rec.resize(std::size_t(got));
    datadir = decode_configrec(rec).datadir;
    return true;
}

// The network's record from the networks file; false when it has none for netnum.
bool read_networks_dat(file& nets, int netnum, net_networks_rec& out)
{
    std::int64_t len = nets.length();
    std::int64_t net_num_max = len < 0 ? 0 : len / std::int64_t(net_networks_rec_size);
    std::string rec(net_networks_rec_size, '\0');
    if (netnum < 0 || netnum >= net_num_max ||
        nets.seek(std::int64_t(netnum) * std::int64_t(net_networks_rec_size)) < 0 ||
        nets.read(rec.data(), rec.size()) != std::int64_t(rec.size()))
        return false;
    out = decode_networks_rec(rec);
    return true;
}

// Every record of the networks file, as far as whole records go (at most the highest
// network number's worth).
std::vector<net_networks_rec> read_all_networks_dat(file& nets)
{
    std::vector<net_networks_rec> all;
    net_networks_rec rec;
    while (all.size() < networks_read_max && read_networks_dat(nets, int(all.size()), rec)) all.push_back(rec);
    return all;
}

// How deep the current directory lies in dir: the number of dir's components when it is
// dir or lies below it, 0 when it does not.
std::size_t depth_of_here_in(const std::string& dir)
{
    std::error_code ec;
    const fs::path here = fs::canonical(".", ec);
    const fs::path there = ec ? fs::path() : fs::canonical(hostpath(dir), ec);
    if (ec) return 0;
    std::size_t depth = 0;
    auto h = here.begin();
    for (const fs::path& part : there) {
        if (h == here.end() || *h != part) return 0;
        ++h;
        ++depth;
    }
    return depth;
}

// The network whose directory holds the current directory (the deepest, when one lies
// inside another), else 0.
int network_here(const std::vector<net_networks_rec>& nets,
                 const std::function<std::string(const std::string&)>& in_board)
{
    int best = 0;
    std::size_t best_depth = 0;
    for (std::size_t i = 0; i < nets.size(); ++i) {
        const std::size_t depth = nets[i].dir.empty() ? 0 : depth_of_here_in(in_board(nets[i].dir));
        if (depth > best_depth) {
            best = int(i);
            best_depth = depth;
        }
    }
    return best;
}

// The name up to its first blank, at most netname_max characters.
std::string short_name(const std::string& name)
{
    std::string cut = name.substr(0, name.find(' '));
    if (cut.size() > netname_max) cut.resize(netname_max);
    return cut;
}

// A relative path with a slash in it ("net/wwivnet/s1.net", as a shell completes it)
// names a file from the current directory, there or not yet: a send's target is
// created where the path says.
bool is_here_with_a_slash(const std::string& filename) { return filename.find('/') != std::string::npos; }

}  // namespace

lookup_result expandpath(const std::string& filename, std::optional<int> asked,
                         const std::function<void(const std::string&)>& say, const board_place& board)
{
    // Each text is one line, and the names from the board files in it must not break it.
    auto line = [&](const std::string& text) {
        const std::string safe = console::printable_inline(text);
        if (say) say(safe);
        else console::message_text(safe + "\n");
    };

    lookup_result r;
    r.path = filename;
    r.netnum = asked.value_or(0);
    if (!board.said.empty()) line(board.said);
    // A relative path of the board's files is relative to the board's directory.
    auto in_board = [&](const std::string& path) {
        return board.dir.empty() || is_full_path(path) ? path : join_path(board.dir, path);
    };

    std::string datadir, why;
    if (read_board_json(in_board(config_json_name), parse_config_json, datadir, config_name, line)) {
        r.board = board_kind::wwiv5;
        r.json_board = true;
    } else if (read_datadir(in_board(config_name), datadir, why)) {
        r.board = board_kind::wwiv4;
    } else {
        if (!why.empty()) line(config_name + " " + why + ".  Assuming syscfg.datadir is DATA\\ ");
        else line("CONFIG.DAT not found.  Assuming syscfg.datadir is DATA\\ ");
        datadir = fallback_datadir;
    }
    datadir = in_board(datadir);

    const std::string netsfile = join_path(datadir, "NETWORKS.DAT");
    const std::string jsonfile = join_path(datadir, "networks.json");
    net_networks_rec thenet;
    std::vector<net_networks_rec> listed;
    int netnum = asked.value_or(0);
    if (read_board_json(jsonfile, parse_networks_json, listed, netsfile, line)) {
        r.json_board = true;
        if (!asked) netnum = network_here(listed, in_board);
        r.netnum = netnum;
        if (netnum < 0 || std::size_t(netnum) >= listed.size()) {
            line(format("Network %d not found in %s.  Assuming current directory for %s.", netnum, jsonfile, filename));
            return r;
        }
        thenet = listed[std::size_t(netnum)];
    } else {
        file nets;
        if (!nets.open_regular(hostpath(netsfile), O_RDONLY)) {
            const std::string nets_why = unreadable_why(errno);
            if (!nets_why.empty())
                line(netsfile + " " + nets_why + ".  Assuming current directory for " + filename + ".");
            else line(netsfile + " not found.  Assuming current directory for " + filename + ".");
            return r;
        }
        if (!asked) netnum = network_here(read_all_networks_dat(nets), in_board);
        r.netnum = netnum;
        if (!read_networks_dat(nets, netnum, thenet)) {
            line(format("Network %d not found in %s.  Assuming current directory for %s.", netnum, netsfile, filename));
            return r;
        }
    }

    line(format("Network %d: %s (%s)", netnum, thenet.name, thenet.dir));
    r.found = true;
    r.sysnum = thenet.sysnum;
    r.netname = short_name(thenet.name);
    r.netdir = in_board(thenet.dir);
    // A full path, or one from the current directory, names the file wherever the
    // network keeps its own.
    const bool own_place = is_full_path(filename) || is_dot_relative(filename) || is_here_with_a_slash(filename);
    r.path = own_place ? filename : join_path(r.netdir, filename);
    return r;
}
