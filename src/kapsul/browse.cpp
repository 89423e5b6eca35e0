#include "kapsul/browse.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"
#include "kapsul/browsemouse.h"
#include "kapsul/compact.h"
#include "kapsul/details.h"
#include "kapsul/edithdr.h"
#include "kapsul/extract.h"
#include "kapsul/find.h"
#include "kapsul/jump.h"
#include "kapsul/mainscreen.h"
#include "kapsul/pages.h"
#include "kapsul/viewer.h"

namespace {

constexpr const char* shell_prompt = "Type EXIT to return to KAPSUL$_$p$g ";

// Selects slot k, or the last filled slot when k is not filled (the file may have
// changed since the page was last read, e.g. from the shell).
void select_slot(int k)
{
    int last = lbox->last();
    if (k > last) k = last;
    if (k < 0) k = 0;
    lbox->position = std::int8_t(k);
}

// Moves the highlight to slot k within the page shown.
void move_to(int k)
{
    int old = lbox->position;
    select_slot(k);
    lbox->drawitem(old);
    lbox->drawitem(lbox->position);
}

std::int64_t packet_start(const runstate& rs, int k)
{
    return rs.chunk.offset + rs.chunk.hoffsets[std::size_t(k)];
}

bool has_next_page(runstate& rs) { return rs.handle.length() > rs.chunk.end + 1; }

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
    if (has_next_page(rs)) next_page(rs);
}

void key_pgup(runstate& rs)
{
    if (bookmark <= 0) return;
    previous_page(rs);
    lbox->drawitem(0);
}

void key_pgdn(runstate& rs)
{
    if (has_next_page(rs)) next_page(rs);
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

void key_edit(runstate& rs)
{
    int temp = lbox->position;
    if (!slot_still_there(rs, temp)) return;
    if (!seek_packet(rs, temp)) return;
    if (edithdr(rs.handle, rs.chunk.hdrs[std::size_t(temp)]) != 1) return;
    page_reread(rs, rs.chunk.offset);
    select_slot(temp);
    lbox->drawitem(0);
    lbox->drawitem(lbox->position);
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
    if (console::run_foreground({shell_program()}) == -1) showerrno(errno);
    drawscreen();
    lbox->draw();
}

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

void show_first_page(runstate& rs)
{
    drawscreen();
    rs.chunkoffsets = {0};
    rs.handle.seek(0);
    read_file(rs.handle, rs.chunk);
}

void page_reread(runstate& rs, std::int64_t offset)
{
    rs.handle.seek(offset, SEEK_SET);
    lbox->clear();
    for (auto& d : rs.chunk.descs) d.clear();
    read_file(rs.handle, rs.chunk);
}

bool slot_still_there(runstate& rs, int k)
{
    const auto slot = std::size_t(k);
    const std::int64_t start = packet_start(rs, k);
    bool there;
    std::int64_t got = 0;
    header_bytes disk{};
    if (rs.chunk.descs[slot] == end_of_file_line) {
        got = rs.handle.length();
        there = got == start;
    } else {
        got = rs.handle.seek(start, SEEK_SET);
        if (got >= 0) got = rs.handle.read(disk.data(), disk.size());
        there = got == std::int64_t(disk.size()) && disk == encode_header(rs.chunk.hdrs[slot]);
    }
    if (there) return true;
    if (got < 0) {
        int ern = errno;
        errorbox("Error: unable to read the packet file");
        showerrno(ern);
        return false;
    }
    const header_bytes shown = encode_header(rs.chunk.hdrs[slot]);
    if (got > 0 && got < std::int64_t(disk.size()) && std::equal(disk.begin(), disk.begin() + got, shown.begin())) {
        // The same header, cut short by the end of the file: 24 bytes written there
        // would make up a packet the file never held.
        errorbox("The packet's header is cut short by the end of the file.");
        return false;
    }
    errorbox("The packet file has changed.");
    page_reread(rs, rs.chunk.offset);
    select_slot(k);
    lbox->drawitem(0);
    lbox->drawitem(lbox->position);
    return false;
}

void browse_key(runstate& rs, int key)
{
    namespace k = console::key;
    if (console::is_mouse(key)) {
        mouse_action(rs, key);
        return;
    }
    switch (upper(key)) {
    case 'Q':
    case k::ctrl_break: rs.done = true; break;
    case k::enter: key_enter(rs); break;
    case k::alt_e: key_edit(rs); break;
    case k::alt_x: key_extract(rs); break;
    case k::f1: help_box(); break;
    case k::f10: shell_escape(); break;
    case k::home: move_to(0); break;
    case k::up: key_up(rs); break;
    case k::pgup: key_pgup(rs); break;
    case k::end: move_to(page_slots - 1); break;
    case k::down: key_down(rs); break;
    case k::pgdn: key_pgdn(rs); break;
    case k::del: delete_key(rs); break;
    case k::ctrl_home:
    case k::ctrl_pgup: jump_first(rs); break;
    case k::ctrl_end:
    case k::ctrl_pgdn: jump_last(rs); break;
    case k::alt_g: jump_ask(rs); break;
    case k::alt_f: find_ask(rs); break;
    case k::f3:
    case k::alt_n: find_again(rs); break;
    case k::alt_i: show_details(rs); break;
    default: break;  // keys without a meaning
    }
}

void browse(runstate& rs)
{
    while (!rs.done) {
        console::textattr(0x70);
        console::gotoxy(3, 3);
        console::cprintf("%-2d ", bookmark + 1);
        browse_key(rs, console::getevent());
    }
}
