#include "app/usage.h"

#include <algorithm>
#include <cstdio>

#include "ops/keys.h"

namespace {

// The keys of the packet list, a line each, as the F1 box names them.
std::string keys_text()
{
    std::string out = "Keys in the list:\n";
    for (const key_binding& k : list_keys()) {
        std::string name = "  " + k.name;
        name.resize(std::max<std::size_t>(24, name.size() + 1), ' ');
        out += name + k.help + "\n";
    }
    return out;
}

}  // namespace

std::string usage_text(const std::string& prog)
{
    return "Usage: " + prog + " filename [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "\n"
           "       " +
           prog + " --list [.x] filename     lists every packet on standard output\n" + "       " + prog +
           " --compact [.x] filename  removes the packets marked deleted\n" + "       " + prog +
           " --discard-journal [.x] filename\n" +
           "         removes a compaction journal that was refused; the file stays as it is\n" + "       " + prog +
           " --list --match TERM [.x] filename   lists the packets TERM matches\n" + "       " + prog +
           " --delete TERM [.x] filename         marks them deleted and compacts\n" + "       " + prog +
           " --move TERM [.x] filename dest      moves them to dest, then compacts\n" + "       " + prog +
           " --copy TERM [.x] filename dest      appends them to dest\n" + "       " + prog +
           " --requeue TERM [.x] filename        to the tosser as a new file, compacts\n" + "       " + prog +
           " --readdress TERM [USER@]NODE [.x] filename\n" +
           "         the matches get the new address; in destination lists the nodes TERM\n"
           "         names become NODE\n"
           "       --wait SECONDS with any of these but --list: give up (exit 1, nothing\n"
           "       changed) when the board holds the file longer; else wait as long as it does\n" +
           "       --bbsdir DIR before the file name names the board's directory (else\n"
           "       WWIV_DIR, else the current one; without board files there, the nearest\n"
           "       directory above with config.json)\n" +
           "\n" + keys_text() +
           "Del, Alt-E, Alt-M, Alt-C and Alt-R act on the selection when there is one.\n"
           "In the viewer: PgUp, Up or b the screen before, Home the first, End the last,\n"
           "  Alt-F a text in the message, F3 or Alt-N the next, Q back to the list,\n"
           "  any other key the next screen.\n"
           "Find what: U@S a user at a system, @S either system (a packet to a destination\n"
           "  list, tosys 0, is to each node of the list), type N or type N/M,\n"
           "  title TEXT, from TEXT, to TEXT, sub TEXT in those fields of mail and posts,\n"
           "  unknown: to a node not in the node list, routable: every node it is to is\n"
           "  in the node list with a route, text TEXT the text in the bodies, not TERM\n"
           "  the packets TERM does not match, anything else a text in the bodies (A-Z as\n"
           "  a-z). F1 in the find box lists them with an example each.\n"
           "Mouse: a click selects, a double click reads, the wheel moves three lines.\n";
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
