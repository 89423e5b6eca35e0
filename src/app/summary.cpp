#include "app/summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/boardnets.h"
#include "console/locale.h"
#include "console/printable.h"
#include "packet/glance.h"

namespace {

// The networks to show; the lookups' lines go to standard error, each once.
std::vector<board_network> networks_of(const packet_args& a)
{
    std::vector<std::string> said;
    const std::vector<board_network> nets =
        board_networks(netnum_asked(a), find_board(a.bbsdir), [&said](const std::string& line) {
            if (std::find(said.begin(), said.end(), line) != said.end()) return;
            said.push_back(line);
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    std::fflush(stderr);
    return nets;
}

// A line of fields, each made harmless for the terminal (names come from the disk and
// from the board's files), joined by tabs.
std::string line_of(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += '\t';
        line += console::printable_inline(fields[i]);
    }
    return line + "\n";
}

// The row of a file of the network itself that could not be read (the directory, the
// node list, contact.net): the network, the file and the error, the rest empty.
std::string problem_line(const board_network& n, const std::string& file, const std::string& kind,
                         const std::string& error)
{
    std::vector<std::string> fields(glance_columns().size(), "");
    fields.front() = file;
    fields[1] = kind;
    fields.back() = error;
    fields.insert(fields.begin(), {std::to_string(n.number), n.name});
    return line_of(fields);
}

std::string network_lines(const board_network& n)
{
    const network_glance g = glance_network(n.dir, n.board);
    std::string out;
    if (!g.dir_error.empty()) out += problem_line(n, g.dir, "directory", g.dir_error);
    if (!g.nodes_error.empty()) out += problem_line(n, "bbsdata.net", "node list", g.nodes_error);
    if (!g.contacts_error.empty()) out += problem_line(n, "contact.net", "contacts", g.contacts_error);
    for (const glance_row& r : g.rows) {
        std::vector<std::string> fields = glance_fields(r);
        fields.insert(fields.begin(), {std::to_string(n.number), n.name});
        out += line_of(fields);
    }
    return out;
}

// Written as it is made, a network at a time; false when standard output is gone.
bool put(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int summary_main(const packet_args& a)
{
    console::use_environment_locale();
    const std::vector<board_network> nets = networks_of(a);
    if (nets.empty()) {
        std::fprintf(stderr, "Error: no network found on the board, so no packet files to show\n");
        return 1;
    }
    std::vector<std::string> header = glance_columns();
    header.insert(header.begin(), {"net", "network"});
    bool ok = put(line_of(header));
    for (std::size_t i = 0; ok && i < nets.size(); ++i) ok = put(network_lines(nets[i]));
    if (ok) return 0;
    const int e = errno;
    std::fprintf(stderr, "Error: cannot write the summary to standard output\nError %s\n", std::strerror(e));
    return 1;
}
