#include "kapsul/browse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"
#include "kapsul/browsemouse.h"
#include "kapsul/details.h"
#include "kapsul/extract.h"
#include "kapsul/find.h"
#include "kapsul/globals.h"
#include "kapsul/jump.h"
#include "kapsul/mainscreen.h"
#include "kapsul/packetkeys.h"
#include "kapsul/pages.h"
#include "kapsul/pageview.h"
#include "kapsul/selectkeys.h"
#include "kapsul/viewer.h"

namespace {

constexpr const char* shell_prompt = "Type EXIT to return to KAPSUL$_$p$g ";

// Moves the highlight to slot k within the page shown.
void move_to(int k)
{
    int old = lbox->position;
    select_slot(k);
    lbox->drawitem(old);
    lbox->drawitem(lbox->position);
}

bool has_next_page(runstate& rs) { return rs.handle.length() > rs.chunk.end + 1; }

// The page ends before its twentieth packet: it was the last page when it was read.
bool page_is_short(const runstate& rs)
{
    for (const std::string& d : rs.chunk.descs)
        if (d == end_of_file_line) return true;
    return false;
}

// Leaves the page shown forward; its start goes into the page table.
void next_page(runstate& rs)
{
    ++bookmark;
    auto p = std::size_t(bookmark);
    if (rs.chunkoffsets.size() <= p) rs.chunkoffsets.resize(p + 1, 0);
    rs.chunkoffsets[p] = rs.chunk.offset;
    page_reread(rs, rs.chunk.end + 1);
}

// Goes back one page through the page table; the selection is 0 afterwards.
void previous_page(runstate& rs)
{
    --bookmark;
    auto p = std::size_t(bookmark) + 1;
    std::int64_t start = p < rs.chunkoffsets.size() ? rs.chunkoffsets[p] : 0;
    rs.chunk.offset = start;
    page_reread(rs, start);
}

void key_up(runstate& rs)
{
    if (lbox->position > 0) {
        move_to(lbox->position - 1);
        return;
    }
    if (bookmark <= 0) return;
    previous_page(rs);
    move_to(page_slots - 1);
    lbox->drawitem(0);
}

void key_down(runstate& rs)
{
    if (lbox->position < lbox->last()) {
        move_to(lbox->position + 1);
        return;
    }
    if (!has_next_page(rs)) return;
    // The file grew under a short page: the page fills up first, the new packet in the
    // End of File line's place, so every page before the last keeps twenty packets.
    if (page_is_short(rs)) {
        reread_keeping(rs, lbox->position);
        return;
    }
    next_page(rs);
}

void key_pgup(runstate& rs)
{
    if (bookmark <= 0) return;
    previous_page(rs);
    lbox->drawitem(0);
}

void key_pgdn(runstate& rs)
{
    if (!has_next_page(rs)) return;
    if (page_is_short(rs)) {
        reread_keeping(rs, lbox->position);
        if (page_is_short(rs) || !has_next_page(rs)) return;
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
    int k = lbox->position;
    if (!seek_packet(rs, k, 24)) return;
    displayitem(rs.handle, rs.chunk.hdrs[std::size_t(k)]);
    drawscreen();
    lbox->draw();
}

void key_extract(runstate& rs)
{
    int k = lbox->position;
    if (!seek_packet(rs, k)) return;
    std::string s;
    questionbox("Extract to what file?", s);
    if (!s.empty()) extract(rs.handle, s);
}

void help_box()
{
    auto box = std::make_unique<greybox>(4, 6, 60, 12, 1);
    box->draw();
    box->write(2, 2, 0, " ENTER = view          Arrows/PgUp/Dn = Move ");
    box->write(2, 3, 0, " ALT-E = Edit                   ALT-X = Extract");
    box->write(2, 4, 0, " DEL   = Delete                   F10 = Shell  ");
    console::getkey();
}

std::string shell_program()
{
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "/bin/sh";
}

void shell_escape()
{
    console::textattr(7);
    console::clrscr();
    setenv("PROMPT", shell_prompt, 1);
    // Only a shell that could not be started is an error: a shell that ran returns
    // the status of the last command typed in it.
    if (console::run_foreground({shell_program()}, "Type exit to return to KAPSUL.") == -1) showerrno(errno);
    drawscreen();
    lbox->draw();
}

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

void browse_key(runstate& rs, int key)
{
    namespace k = console::key;
    if (console::is_mouse(key)) {
        for (int k : mouse_keys(key)) browse_key(rs, k);
        return;
    }
    switch (upper(key)) {
    case 'Q':
    case k::ctrl_break: rs.done = true; break;
    case k::enter: key_enter(rs); break;
    case k::alt_e: rs.selected.empty() ? key_edit(rs) : key_edit_selected(rs); break;
    case k::alt_x: key_extract(rs); break;
    case k::f1: help_box(); break;
    case k::f10: shell_escape(); break;
    case k::home: move_to(0); break;
    case k::up: key_up(rs); break;
    case k::pgup: key_pgup(rs); break;
    case k::end: move_to(page_slots - 1); break;
    case k::down: key_down(rs); break;
    case k::pgdn: key_pgdn(rs); break;
    case k::del: rs.selected.empty() ? delete_key(rs) : key_delete_selected(rs); break;
    case k::ctrl_home:
    case k::ctrl_pgup: jump_first(rs); break;
    case k::ctrl_end:
    case k::ctrl_pgdn: jump_last(rs); break;
    case k::alt_g: jump_ask(rs); break;
    case k::alt_f: find_ask(rs); break;
    case k::f3:
    case k::alt_n: find_again(rs); break;
    case k::alt_i: show_details(rs); break;
    case k::ins: undelete_key(rs); break;
    case k::space: key_select_one(rs); break;
    case k::alt_s: key_select_matching(rs); break;
    case k::alt_u: key_unselect_all(rs); break;
    case k::alt_m: key_move(rs); break;
    case k::alt_c: key_copy(rs); break;
    case k::alt_r: key_requeue(rs); break;
    default: break;  // keys without a meaning
    }
}

namespace {

// A jump can make the number several digits shorter: the cells after it are blanked so
// no digit of the longer one stays. The cursor rests after the number.
void show_page_number()
{
    constexpr int width = 12;  // the widest number and its blank
    char text[width + 1];
    const int n = std::snprintf(text, sizeof text, "%-2d ", bookmark + 1);
    if (n >= 0 && n < width) console::putcells(3 + n, 3, std::string(std::size_t(width - n), ' '), 0x70);
    console::textattr(0x70);
    console::gotoxy(3, 3);
    console::cprintf("%s", text);
}

}  // namespace

void browse(runstate& rs)
{
    while (!rs.done) {
        show_selection_count(rs);
        show_page_number();
        browse_key(rs, console::getevent());
    }
}
