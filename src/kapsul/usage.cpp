#include "kapsul/usage.h"

#include <cstdio>

std::string usage_text(const std::string& prog)
{
    return "Usage: " + prog + " filename [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "\n"
           "       " + prog + " --list [.x] filename     lists every packet on standard output\n" +
           "       " + prog + " --compact [.x] filename  removes the packets marked deleted\n";
}

int usage_error(const std::string& prog, const std::string& why)
{
    std::fflush(stdout);
    std::string text = why.empty() ? "" : why + "\n";
    text += usage_text(prog);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
}
