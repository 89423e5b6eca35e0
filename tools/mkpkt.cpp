// mkpkt: writes packet files and board directories for tests, the demo and benchmarks.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/fixture.h"

namespace {

const char* usage =
    "Usage: mkpkt COMMAND ...\n"
    "\n"
    "  mkpkt text DESC OUT   write the packet file OUT from the description in DESC\n"
    "                        (\"-\" reads standard input); one packet a line, e.g.\n"
    "                          from=1@2 to=3@4 type=2 minor=0 method=0 list=5,6 body=\"Hi \\x031there\\0\"\n"
    "                        fields: from to type minor method daten list body repeat\n"
    "                        list_len length (the last two written as given)\n"
    "  mkpkt board DIR       lay the demo board out in DIR: CONFIG.DAT, DATA\\NETWORKS.DAT,\n"
    "                        the networks' directories and their packet files\n"
    "  mkpkt --help          this text\n";

int cmd_text(const std::vector<std::string>& args)
{
    if (args.size() != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string text;
    if (args[0] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        text = fixture::read_whole(args[0]);
    }
    auto d = fixture::parse_description(text);
    if (!d.ok) {
        std::fprintf(stderr, "mkpkt: %s: %s\n", args[0].c_str(), d.error.c_str());
        return 1;
    }
    fixture::write_packets(args[1], d.packets);
    return 0;
}

int cmd_board(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    fixture::lay_demo_board(args[0]);
    return 0;
}

struct command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
};

// Further subcommands go here, each a function of its own.
const command commands[] = {
    {"text", cmd_text},
    {"board", cmd_board},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& c : commands) {
        if (name != c.name) continue;
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mkpkt: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "mkpkt: unknown command '%s'\n\n%s", name.c_str(), usage);
    return 2;
}
