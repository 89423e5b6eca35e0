#include "app/browse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/extract.h"
#include "ops/find.h"
#include "ops/jump.h"
#include "ops/packetkeys.h"
#include "ops/reopen.h"
#include "ops/selectkeys.h"
#include "packet/pages.h"
#include "screens/browsemouse.h"
#include "screens/details.h"
#include "screens/keyhelp.h"
#include "screens/mainscreen.h"
#include "screens/pagenote.h"
#include "screens/pageview.h"
#include "screens/viewer.h"

namespace {

constexpr const char* shell_prompt = "Type EXIT to return to KAPSUL$_$p$g ";

bool has_next_page(runstate& rs) { return rs.handle.length() > rs.shown.end + 1; }

// Leaves the page shown forward; its start goes into the page table.
void next_page(runstate& rs)
{
    ++rs.page_number;
    auto p = std::size_t(rs.page_number);
    if (rs.page_starts.size() <= p) rs.page_starts.resize(p + 1, 0);
    rs.page_starts[p] = rs.shown.offset;
    page_reread(rs, rs.shown.end + 1);
}

// Goes back one page through the page table; the highlight is on line 0 afterwards.
void previous_page(runstate& rs)
{
    --rs.page_number;
    auto p = std::size_t(rs.page_number) + 1;
    std::int64_t start = p < rs.page_starts.size() ? rs.page_starts[p] : 0;
    rs.shown.offset = start;
    page_reread(rs, start);
}

void key_up(runstate& rs)
{
    if (rs.highlighted > 0) {
        move_highlight(rs, rs.highlighted - 1);
        return;
    }
    if (rs.page_number <= 0) return;
    previous_page(rs);
    move_highlight(rs, page_slots - 1);
    rs.list.drawitem(0, rs.highlighted);
}

void key_down(runstate& rs)
{
    if (rs.highlighted < rs.list.last()) {
        move_highlight(rs, rs.highlighted + 1);
        return;
    }
    if (!has_next_page(rs)) return;
    // The file grew under a short page: the page fills up first, the new packet in the
    // End of File line's place, so every page before the last keeps twenty packets.
    if (ends_short(rs.shown)) {
        reread_keeping(rs, rs.highlighted);
        return;
    }
    next_page(rs);
}

void key_pgup(runstate& rs)
{
    if (rs.page_number <= 0) return;
    previous_page(rs);
    rs.list.drawitem(0, rs.highlighted);
}

void key_pgdn(runstate& rs)
{
    if (!has_next_page(rs)) return;
    if (ends_short(rs.shown)) {
        reread_keeping(rs, rs.highlighted);
        if (ends_short(rs.shown) || !has_next_page(rs)) return;
    }
    next_page(rs);
}

// Seeks to the selected packet's start, plus skip bytes. A failed seek is reported and
// the operation not started: it would work on whatever the position then is.
bool seek_packet(runstate& rs, int k, std::int64_t skip = 0)
{
    if (rs.handle.seek(packet_start(rs, k) + skip, SEEK_SET) >= 0) return true;
    showerrno(errno);
    return false;
}

void key_enter(runstate& rs)
{
    int k = rs.highlighted;
    if (!seek_packet(rs, k, 24)) return;
    show_message(rs.handle, header_at(rs, k));
    drawscreen(rs.network_name, rs.read_only);
    redraw_list(rs);
}

void key_extract(runstate& rs)
{
    const int k = rs.highlighted;
    std::string s;
    questionbox("Extract to what file?", s);
    if (!s.empty()) extract(rs.handle, packet_start(rs, k), s);
}

// Only an absolute path: a bare name would be looked up through PATH, where an empty
// entry is the current directory, the board's, and any file there could be run.
std::string shell_program()
{
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && v[0] == '/') return v;
    }
    return "/bin/sh";
}

void shell_escape(runstate& rs)
{
    console::textattr(7);
    console::clrscr();
    setenv("PROMPT", shell_prompt, 1);
    // Only a shell that could not be started is an error: a shell that ran returns
    // the status of the last command typed in it.
    if (console::run_foreground({shell_program()}, "Type exit to return to KAPSUL.") == -1) showerrno(errno);
    drawscreen(rs.network_name, rs.read_only);
    redraw_list(rs);
}

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

void key_home(runstate& rs) { move_highlight(rs, 0); }
void key_end(runstate& rs) { move_highlight(rs, page_slots - 1); }
void key_help(runstate&) { show_key_help(list_keys()); }
void key_quit(runstate& rs) { rs.done = true; }

// Del and Alt-E act on the selection when there is one, else on the highlighted packet.
void key_delete(runstate& rs) { rs.selected.empty() ? delete_key(rs) : key_delete_selected(rs); }
void key_alt_e(runstate& rs) { rs.selected.empty() ? key_edit(rs) : key_edit_selected(rs); }

}  // namespace

// A row a key: the F1 box, --help, the README and the man page show them in this order.
const std::vector<key_binding>& list_keys()
{
    namespace k = console::key;
    static const std::vector<key_binding> keys = {
        {{k::up}, "Up", "previous packet (across pages)", key_up},
        {{k::down}, "Down", "next packet (across pages)", key_down},
        {{k::pgup}, "PgUp", "previous page", key_pgup},
        {{k::pgdn}, "PgDn", "next page", key_pgdn},
        {{k::home}, "Home", "first line of the page", key_home},
        {{k::end}, "End", "last line of the page (on the last page the End of File line)", key_end},
        {{k::ctrl_home, k::ctrl_pgup}, "Ctrl-Home, Ctrl-PgUp", "first page", jump_first},
        {{k::ctrl_end, k::ctrl_pgdn}, "Ctrl-End, Ctrl-PgDn", "last page, its last line selected", jump_last},
        {{k::alt_g}, "Alt-G", "go to a packet by its number", jump_ask},
        {{k::enter}, "Enter", "read the selected message (PgUp goes back, Q leaves)", key_enter},
        {{k::alt_i}, "Alt-I", "details: every header field, the destination list, the file", show_details},
        {{k::alt_f}, "Alt-F", "find the next packet after the selected one", find_ask},
        {{k::f3, k::alt_n}, "F3, Alt-N", "find the same again, from the selected packet", find_again},
        {{k::alt_e}, "Alt-E", "edit the selected packet's header, written at once", key_alt_e},
        {{k::alt_x}, "Alt-X", "extract the selected packet's body to a text file", key_extract},
        {{k::del}, "Del", "mark the selected packet deleted; removed at the end", key_delete},
        {{k::ins}, "Ins", "take back a mark made with Del during this run", undelete_key},
        {{k::space}, "Space", "select or unselect the highlighted packet", key_select_one},
        {{k::alt_s}, "Alt-S", "select every packet a find term matches", key_select_matching},
        {{k::alt_a}, "Alt-A", "select every packet of the file", key_select_all},
        {{k::alt_v}, "Alt-V", "invert the selection: the others are selected instead", key_invert_selection},
        {{k::alt_u}, "Alt-U", "unselect all", key_unselect_all},
        {{k::alt_m}, "Alt-M", "move the selected packets to another packet file", key_move},
        {{k::alt_c}, "Alt-C", "copy the selected packets to another packet file", key_copy},
        {{k::alt_r}, "Alt-R", "send the selected packets to the network's tosser", key_requeue},
        {{k::f1}, "F1, Alt-1", "help: every key, a page at a time", key_help},
        {{k::f5, k::ctrl_r}, "F5, Ctrl-R", "read the file the name leads to now, from its first page", reopen_key},
        {{k::f10}, "F10, Alt-0", "shell escape (exit comes back)", shell_escape},
        {{'Q', k::ctrl_break}, "Q, Ctrl-C", "quit (the marked packets are removed first)", key_quit},
    };
    return keys;
}

void browse_key(runstate& rs, int key)
{
    if (console::is_mouse(key)) {
        for (int k : mouse_keys(rs, key)) browse_key(rs, k);
        return;
    }
    // Keys without a meaning do nothing.
    if (const key_binding* b = find_binding(list_keys(), upper(key))) b->action(rs);
}

namespace {

// A jump can make the number several digits shorter: the cells after it are blanked so
// no digit of the longer one stays. The cursor rests after the number.
void show_page_number(const runstate& rs)
{
    constexpr int width = 12;  // the widest number and its blank
    char text[width + 1];
    const int n = std::snprintf(text, sizeof text, "%-2d ", rs.page_number + 1);
    if (n >= 0 && n < width) console::putcells(3 + n, 3, std::string(std::size_t(width - n), ' '), 0x70);
    console::textattr(0x70);
    console::gotoxy(3, 3);
    console::cprintf("%s", text);
}

}  // namespace

void browse(runstate& rs)
{
    while (!rs.done) {
        show_page_number(rs);
        draw_page_note(page_note(rs));
        const int key = console::getevent();
        rs.said.clear();
        browse_key(rs, key);
    }
}
