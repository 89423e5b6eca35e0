/*
 * Builds the command-line help as one string and writes it to standard error behind an optional
 * reason. usage_error takes the help from usage_text, so both show the same wording. The program
 * name is passed in, and nothing is kept between calls.
 */
#include "kapsul/usage.h"

#include <cstdio>

std::string usage_text(const std::string& prog)
{
    // Adjacent literals join before any + applies, and the sum runs left to right from "Usage: " +
    // prog, so each later + has a std::string on its left. Two bare literals joined by + would not
    // compile.
    return "Usage: " + prog + " filename [.x]\n\n" +
           "Filename is a .NET file, .x is the number of the network if nonzero\n"
           "You may give a full path for 'filename'.\n"
           "\n"
           "       " + prog + " --list [.x] filename     lists every packet on standard output\n" +
           "       " + prog + " --compact [.x] filename  removes the packets marked deleted\n" +
           "       " + prog + " --list --match TERM [.x] filename   lists the packets TERM matches\n" +
           "       " + prog + " --delete TERM [.x] filename         marks them deleted and compacts\n" +
           "       " + prog + " --move TERM [.x] filename dest      appends them to dest, then marks them\n" +
           "       " + prog + " --copy TERM [.x] filename dest      appends them to dest\n" +
           "       " + prog + " --requeue TERM [.x] filename        a new pending file for the tosser\n" +
           "\n"
           "Keys in the list:\n"
           "  Up, Down   previous / next packet     PgUp, PgDn  previous / next page\n"
           "  Home, End  first / last of the page   Enter       read the message\n"
           "  Ctrl-Home  first page (or Ctrl-PgUp)  Ctrl-End    last page (or Ctrl-PgDn)\n"
           "  Alt-G      go to a packet number      Alt-I       the packet's details\n"
           "  Alt-F      find (Esc stops it)        F3, Alt-N   find again\n"
           "  Alt-E      edit the header            Alt-X       extract the body\n"
           "  Del        mark deleted               Ins         take back a mark\n"
           "  Space      select the packet          Alt-S       select what a term finds\n"
           "  Alt-U      unselect all               Alt-R       send back to the tosser\n"
           "  Alt-M      move to another file       Alt-C       copy to another file\n"
           "  (Del, Alt-E, Alt-M, Alt-C and Alt-R act on the selection when there is one)\n"
           "  F1, Alt-1  help                       F10, Alt-0  shell\n"
           "  Q, Ctrl-C  quit\n"
           "Find what: U@S a user at a system, @S either system, type N or type N/M,\n"
           "  anything else a text in the bodies (A-Z as a-z).\n"
           "Mouse: a click selects, a double click reads, the wheel moves three lines.\n";
}

int usage_error(const std::string& prog, const std::string& why)
{
    // Pushes out buffered output first, so that on a shared terminal it comes before the error
    // text.
    std::fflush(stdout);
    // An empty why adds no blank line; "bad number" gives "bad number\n" and then the help.
    std::string text = why.empty() ? "" : why + "\n";
    text += usage_text(prog);
    // Written by length, not as a format, so a % in prog or why prints as it is.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
}
