/*
 * Works out the words that may follow on a command line being typed and prints them for the shell.
 * The last word's first character picks the source: the option table, the network numbers, or the
 * packet files of the current directory and the network's directory. Each source adds its matches
 * to one shared set, which sorts them and drops repeats. Nothing is printed until the whole set is
 * built.
 */
#include "app/complete.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "app/usage.h"
#include "config/hostpath.h"
#include "config/netlookup.h"
#include "config/pktname.h"

namespace {

void quiet(const std::string&) {}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool ends_with_net(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return tail == ".NET";
}

// The board's own p0.NNN and p1.NNN files, which have no ".net".
bool board_packet_name(const std::string& name)
{
    // Digits are required everywhere but at the first letter and the first dot, so "p1.001"
    // passes, while "p.001" (dot at 1), "p1." and "p1.0.1" (a second dot) fail.
    if (name.size() < 4 || (name[0] != 'p' && name[0] != 'P')) return false;
    std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot < 2 || dot + 1 == name.size()) return false;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (i != dot && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

// A name the shell can take as one word: no control characters, no blanks.
bool plain_word(const std::string& name)
{
    // Without the cast, bytes above 0x7f would be negative where char is signed, and UTF-8 names
    // would be dropped as control characters.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
};

void packet_files(const std::string& dir, const std::string& prefix, std::set<std::string>& out)
{
    std::unique_ptr<DIR, dir_closer> d(::opendir(dir.c_str()));
    if (!d) return;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string name = e->d_name;
        if (!starts_with(name, prefix) || !plain_word(name)) continue;
        if (!ends_with_net(name) && !board_packet_name(name)) continue;
        // stat follows symbolic links, so a link to a regular file is offered, but a directory
        // called "x.net" is not. It comes after the name tests to spare a call for each unrelated
        // entry.
        struct stat st;
        if (::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.insert(name);
    }
}

// The network's directory on the host, or "" when the board's files name none.
std::string network_dir(std::optional<int> netnum, const board_place& board)
{
    // Looks up a one-letter name and cuts it off the result again: "data/x" leaves "data/". A path
    // no longer than the probe holds no directory.
    const std::string probe = "x";
    const lookup_result r = expandpath(probe, netnum, quiet, board);
    if (!r.found || r.path.size() <= probe.size()) return "";
    return hostpath(r.path.substr(0, r.path.size() - probe.size()));
}

// ".0", ".1", ... for each network the board's files list.
void network_numbers(const std::string& prefix, std::set<std::string>& out)
{
    for (int n = 0; n <= netnum_max; ++n) {
        // Counting ends at the first number that isn't found; higher ones are not tried.
        if (!expandpath("x", n, quiet).found) break;
        const std::string word = "." + std::to_string(n);
        if (starts_with(word, prefix)) out.insert(word);
    }
}

// The command line's options, as --help names them.
void options_for(const std::string& prefix, std::set<std::string>& out)
{
    for (const command_option& o : command_options())
        for (const std::string& n : o.names)
            if (starts_with(n, prefix)) out.insert(n);
}

}  // namespace

std::vector<std::string> completions(const std::vector<std::string>& words)
{
    std::set<std::string> out;
    const std::string cur = words.empty() ? "" : words.back();
    if (cur.find('/') != std::string::npos) return {};  // a path: the shell's own business
    if (!cur.empty() && cur[0] == '-') {
        options_for(cur, out);
    } else if (!cur.empty() && cur[0] == '.' && !is_dot_relative(cur)) {
        network_numbers(cur, out);
    } else {
        // The word being completed is left out, so a half-typed one can't choose the network. The
        // empty test keeps end() - 1 off an empty vector.
        const std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));
        const packet_args a = parse_packet_args(before);
        packet_files(".", cur, out);
        // With an unfit network number, only the current directory's files are offered.
        if (a.netnum_unfit.empty()) {
            const std::string dir = network_dir(netnum_asked(a), find_board(a.bbsdir));
            if (!dir.empty()) packet_files(dir, cur, out);
        }
    }
    return {out.begin(), out.end()};
}

int complete_main(const std::vector<std::string>& words)
{
    for (const std::string& c : completions(words)) std::printf("%s\n", c.c_str());
    std::fflush(stdout);
    return 0;
}
