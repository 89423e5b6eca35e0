/*
 * Holds the one table of command-line options and builds from it the text that --help and a
 * refused command line show. usage_text joins two fixed usage lines, the table's lines from
 * options_text, the list's keys from keys_text and notes on the viewer, the find terms and the
 * mouse. is_command_option checks an argument against the same table, so an entry added there is
 * both printed and accepted. usage_error sends the whole text to standard error.
 */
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
        // Pads the name, its two leading blanks included, to 24 columns so that the help texts
        // line up. A name that fills the column still gets one blank: "  F1" is followed by 20
        // blanks, and 24 characters grow to 25.
        name.resize(std::max<std::size_t>(24, name.size() + 1), ' ');
        out += name + k.help + "\n";
    }
    return out;
}

// A usage line for each option: after the program's name when it is a command line of
// its own, the help indented under it.
std::string options_text(const std::string& prog)
{
    // Seven blanks are the width of "Usage: ", so the program's name lines up with the first usage
    // line. The help starts after eleven blanks; a help of several lines carries those eleven
    // itself after its newline in the table.
    std::string out;
    for (const command_option& o : command_options())
        out += "       " + (o.alone ? prog + " " : "") + o.synopsis + "\n           " + o.help + "\n";
    return out;
}

}  // namespace

const std::vector<command_option>& command_options()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // good. The order here is the order in the usage text.
    static const std::vector<command_option> options = {
        {{"--list"}, "--list [--bbsdir DIR] [.x] filename", "lists every packet on standard output"},
        {{"--compact"}, "--compact [--bbsdir DIR] [.x] filename", "removes the packets marked deleted"},
        {{"--discard-journal"},
         "--discard-journal [--bbsdir DIR] [.x] filename",
         "removes a refused compaction journal; the file stays as it is"},
        {{"--match"}, "--list --match TERM [--bbsdir DIR] [.x] filename", "lists the packets TERM matches"},
        {{"--delete"}, "--delete TERM [--bbsdir DIR] [.x] filename", "compacts the file without them"},
        {{"--move"}, "--move TERM [--bbsdir DIR] [.x] filename dest", "moves them to dest, then compacts"},
        {{"--copy"}, "--copy TERM [--bbsdir DIR] [.x] filename dest", "appends them to dest as they are"},
        {{"--requeue"},
         "--requeue TERM [--bbsdir DIR] [.x] filename",
         "to the network's tosser as a new file, then compacts"},
        {{"--readdress"},
         "--readdress TERM [USER@]NODE [--bbsdir DIR] [.x] filename",
         "the matches get the new address; in destination lists the nodes TERM\n"
         "           names become NODE"},
        {{"--summary"},
         "--summary [--bbsdir DIR] [.x]",
         "a line for each packet file of the network (without .x, of each one):\n"
         "           kind, node, packets, bytes, marks, dates, last contact, error"},
        {{"--help", "-h"}, "--help | -h", "this text"},
        {{"--version"}, "--version", "the version"},
        {{"--bbsdir"},
         "--bbsdir DIR",
         "names the board's directory (else WWIV_DIR, else the current one;\n"
         "           without board files there, the nearest one above with config.json)",
         false},
        {{"--wait"},
         "--wait SECONDS",
         "with any of these but --list: give up (exit 1, nothing changed)\n"
         "           when the board holds the file longer; else wait as long as it does",
         false},
    };
    return options;
}

bool is_command_option(const std::string& arg)
{
    // The table holds bare names, so the joined form needs its own test; rfind from position 0
    // matches at the start or not at all. "--bbsdir=" with nothing after it passes too, while
    // "--wait=5" equals no name and gives false.
    if (arg.rfind("--bbsdir=", 0) == 0) return true;
    for (const command_option& o : command_options())
        for (const std::string& n : o.names)
            if (arg == n) return true;
    return false;
}

std::string usage_text(const std::string& prog)
{
    return "Usage: " + prog + " [--bbsdir DIR] [.x] filename\n" + "       " + prog + " [--bbsdir DIR] [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "Without a filename: the board at a glance, the packet files of the network (of\n"
           "every network without .x) kept up to date as the board writes them; Enter\n"
           "opens one, Q or Esc comes back. --summary prints the same lines for scripts.\n"
           "\n" +
           options_text(prog) + "\n" + keys_text() + terminal_keys_note + "\n" +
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
    // Flushed first, so that output already printed comes before the error when both streams go to
    // the same place.
    std::fflush(stdout);
    std::string text = why.empty() ? "" : why + "\n";
    text += usage_text(prog);
    // Written as plain bytes, not as a format, so a % in why or prog comes out as it stands.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
}
