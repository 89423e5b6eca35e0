#include "app/summary.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/boardplace.h"
#include "config/hostpath.h"
#include "config/netlookup.h"
#include "console/locale.h"
#include "console/printable.h"
#include "packet/glance.h"

namespace {

struct network_looked_up {
    int number = 0;
    lookup_result lookup;
};

// The networks to show: the one asked for, or every network of the board in turn. The
// lookups' lines go to standard error, each once; the lookup past the last network says
// nothing.
std::vector<network_looked_up> networks_of(const packet_args& a, const board_place& board)
{
    std::vector<std::string> said;
    std::vector<network_looked_up> nets;
    const std::optional<int> asked = netnum_asked(a);
    for (int n = asked.value_or(0); n <= netnum_max; ++n) {
        std::vector<std::string> lines;
        lookup_result r = expandpath(
            "x", n, [&lines](const std::string& line) { lines.push_back(line); }, board);
        if (r.found || asked)
            for (const std::string& line : lines)
                if (std::find(said.begin(), said.end(), line) == said.end()) {
                    said.push_back(line);
                    std::fprintf(stderr, "%s\n", line.c_str());
                }
        if (!r.found) break;
        nets.push_back({n, std::move(r)});
        if (asked) break;
    }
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
std::string problem_line(const network_looked_up& n, const std::string& file, const std::string& kind,
                         const std::string& error)
{
    std::vector<std::string> fields(glance_columns().size(), "");
    fields.front() = file;
    fields[1] = kind;
    fields.back() = error;
    fields.insert(fields.begin(), {std::to_string(n.number), n.lookup.netname});
    return line_of(fields);
}

std::string network_lines(const network_looked_up& n)
{
    const network_glance g = glance_network(hostpath(n.lookup.netdir), n.lookup.board);
    std::string out;
    if (!g.dir_error.empty()) out += problem_line(n, g.dir, "directory", g.dir_error);
    if (!g.nodes_error.empty()) out += problem_line(n, "bbsdata.net", "node list", g.nodes_error);
    if (!g.contacts_error.empty()) out += problem_line(n, "contact.net", "contacts", g.contacts_error);
    for (const glance_row& r : g.rows) {
        std::vector<std::string> fields = glance_fields(r);
        fields.insert(fields.begin(), {std::to_string(n.number), n.lookup.netname});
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
    const board_place board = find_board(a.bbsdir);
    const std::vector<network_looked_up> nets = networks_of(a, board);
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
