/*
 * Ties each key of the packet list to the function that carries it out, and judges whether that
 * function may run on the present file, selection and highlight. The handlers local to it raise
 * the run's done flag, show the help, or choose between a one-packet action and its counterpart
 * for the selection. A row's need:: bits are what unmet_needs expects, and it has to be asked
 * first: delete_key, for one, reads the highlighted slot's header without testing that the slot
 * holds a packet.
 */
#include "ops/keys.h"

#include "console/keys.h"
#include "greybox/dialogs.h"
#include "ops/extract.h"
#include "ops/find.h"
#include "ops/jump.h"
#include "ops/packetkeys.h"
#include "ops/paging.h"
#include "ops/readkeys.h"
#include "ops/reopen.h"
#include "ops/selectkeys.h"
#include "ops/shell.h"
#include "packet/pages.h"
#include "screens/keyhelp.h"
#include "screens/pageview.h"

namespace {

bool highlights_packet(const runstate& rs)
{
    const int k = rs.view.highlighted;
    // The range test comes first, so holds_packet is never asked about a slot outside the page; a
    // highlight of -1 simply gives false.
    return k >= 0 && k < page_slots && holds_packet(rs.view.shown, k);
}

key_result help_key(runstate&)
{
    show_key_help(list_keys(), find_terms());
    return {};
}

key_result quit_key(runstate& rs)
{
    // Only a flag is raised and control returns as from any other key, so nothing is closed or
    // removed at this point.
    rs.run.done = true;
    return {};
}

// Esc is Q for a file opened from the glance, and nothing for one named on the command line.
key_result esc_key(runstate& rs)
{
    if (rs.run.from_glance) rs.run.done = true;
    return {};
}

// Del and Alt-E act on the selection when there is one, else on the highlighted line.
key_result del_key(runstate& rs) { return rs.file.selected.empty() ? delete_key(rs) : key_delete_selected(rs); }
// With nothing selected this can reach key_edit on the End of File line, where a header may be
// written too; that is why its row asks for writes but not packets.
key_result alt_e_key(runstate& rs) { return rs.file.selected.empty() ? key_edit(rs) : key_edit_selected(rs); }

}  // namespace

const std::vector<key_binding>& list_keys()
{
    namespace k = console::key;
    using namespace need;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Alt-C leaves out writes, which lets packets be copied out of a file shown read-only.
    static const std::vector<key_binding> keys = {
        {{k::up}, "Up", "previous packet (across pages)", key_up},
        {{k::down}, "Down", "next packet (across pages)", key_down},
        {{k::pgup}, "PgUp", "previous page", key_pgup},
        {{k::pgdn}, "PgDn", "next page", key_pgdn},
        {{k::home}, "Home", "first line of the page", key_home},
        {{k::end}, "End", "last line of the page (on the last page the End of File line)", key_end},
        {{k::ctrl_home, k::ctrl_pgup}, "Ctrl-Home, Ctrl-PgUp", "first page", jump_first},
        {{k::ctrl_end, k::ctrl_pgdn}, "Ctrl-End, Ctrl-PgDn", "last page, its last line highlighted", jump_last},
        {{k::alt_g}, "Alt-G", "go to a packet by its number", jump_ask},
        {{k::enter}, "Enter", "read the highlighted message (PgUp goes back, Q leaves)", read_key},
        {{k::alt_i}, "Alt-I", "details: every header field, the destination list, the file", details_key},
        {{k::alt_f}, "Alt-F", "find the next packet after the highlighted one", find_ask},
        {{k::f3, k::alt_n}, "F3, Alt-N", "find the same again, from the highlighted packet", find_again},
        {{k::alt_e},
         "Alt-E",
         "edit the highlighted packet's header (or the selection's), written at once",
         alt_e_key,
         writes},
        {{k::alt_x}, "Alt-X", "extract the highlighted packet's body to a text file", extract_key},
        {{k::del},
         "Del",
         "mark the highlighted packet (or the selection) deleted; removed at the end",
         del_key,
         writes | packets},
        {{k::ins}, "Ins", "take back a mark made with Del during this run", undelete_key, writes | packet_line},
        {{k::space}, "Space", "select or unselect the highlighted packet", key_select_one, packet_line},
        {{k::alt_s}, "Alt-S", "select every packet a find term matches", key_select_matching},
        {{k::alt_a}, "Alt-A", "select every packet of the file", key_select_all},
        {{k::alt_v}, "Alt-V", "invert the selection: the others are selected instead", key_invert_selection},
        {{k::alt_u}, "Alt-U", "unselect all", key_unselect_all},
        {{k::alt_m}, "Alt-M", "move the selected packets to another packet file", key_move, writes | packets},
        {{k::alt_c}, "Alt-C", "copy the selected packets to another packet file", key_copy, packets},
        {{k::alt_r},
         "Alt-R",
         "send the selected packets to the network's tosser",
         key_requeue,
         writes | packets | network},
        {{k::f1}, "F1, Alt-1", "help: every key, then the find terms, a page at a time", help_key},
        {{k::f5, k::ctrl_r}, "F5, Ctrl-R", "read the file the name leads to now, from its first page", reopen_key},
        {{k::f10}, "F10, Alt-0", "shell escape (exit comes back)", shell_key},
        {{'Q', k::ctrl_break}, "Q, Ctrl-C", "quit (the marked packets are removed first)", quit_key},
        {{k::esc}, "Esc", "back to the board's glance as Q, for a file opened from it", esc_key},
    };
    return keys;
}

// An empty key_result still refuses, silently; only nullopt lets the action run. The order decides
// which reason is given: Alt-R on a read-only file with no network reports the read-only reason
// alone.
std::optional<key_result> unmet_needs(const runstate& rs, unsigned needs)
{
    // The read_only text is both flag and message: empty means writing is allowed.
    if ((needs & need::writes) && !rs.file.read_only.empty()) return boxed(rs.file.read_only);
    // The lookup found a network when it gave either its name or its directory.
    if ((needs & need::network) && rs.run.network_name.empty() && rs.run.netdir.empty())
        return boxed("Not done: no network was found for this file.");
    if ((needs & need::packet_line) && !highlights_packet(rs)) return key_result{};
    // A selection is enough here, unlike for packet_line. With three packets selected and the End
    // of File line highlighted, Del goes ahead while Space does nothing.
    if ((needs & need::packets) && rs.file.selected.empty() && !highlights_packet(rs)) return key_result{};
    return std::nullopt;
}
