#include "ops/edithdr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "greybox/greybox.h"

namespace {

constexpr int firstline = 12;
constexpr int lastline = 15;
constexpr int first_col = 18;   // first number of a value line
constexpr int second_col = 24;  // second number of a value line
constexpr int extra_col = 11;   // the two rows without a member
constexpr int input_max = 5;
constexpr std::uint8_t value_attr = 0x1F;

const char* const help_lines[] = {
    "ENTER or TAB to move cursor",
    "  ESC to exit and save",
    "     Ctrl-A to abort",
    "Any other key to edit field",
};

const char* const labels[] = {"From:", "To  :", "Type:", " ", " ", "  ---[ESC to exit]---"};

struct stop {
    int xpos;
    int ypos;
};

// ENTER and TAB visit the stops in this order and wrap from the last to the first.
constexpr stop stops[] = {
    {first_col, firstline},      {second_col, firstline},   {first_col, firstline + 1},
    {second_col, firstline + 1}, {extra_col, lastline - 1}, {extra_col, lastline},
};
// The editor for many packets has the list's row in place of the target name's: the node
// to replace in every destination list, and the node it becomes.
constexpr int list_row = lastline - 1;
constexpr stop many_stops[] = {
    {first_col, firstline}, {second_col, firstline}, {first_col, firstline + 1}, {second_col, firstline + 1},
    {first_col, list_row},  {second_col, list_row},  {extra_col, lastline},
};

// The member a numeric stop edits: its row picks the line, its column the number.
std::uint16_t* member_at(net_header_rec& nhr, const stop& s)
{
    if (s.ypos == firstline) return s.xpos < second_col ? &nhr.touser : &nhr.tosys;
    if (s.ypos == firstline + 1) return s.xpos < second_col ? &nhr.main_type : &nhr.minor_type;
    return nullptr;
}

void value_line(int row, std::uint16_t a, char sep, std::uint16_t b)
{
    char s[32];
    int n = std::snprintf(s, sizeof s, "%5u%c%5u", unsigned(a), sep, unsigned(b));
    console::putcells(first_col, row, std::string_view(s, std::size_t(n)), value_attr);
}

void draw_values(const net_header_rec& nhr)
{
    value_line(firstline - 1, nhr.fromuser, '@', nhr.fromsys);
    value_line(firstline, nhr.touser, '@', nhr.tosys);
    value_line(firstline + 1, nhr.main_type, '/', nhr.minor_type);
}

// Shows one typed character in its own cell. The cursor is put there first, so a
// control character that moves the cursor cannot shift the characters after it.
void show_char(int col, int row, char ch)
{
    console::gotoxy(col, row);
    console::cputs(std::string_view(&ch, 1));
}

// The typing state on a numeric stop, started by the key first: returns the value typed,
// or none when Esc drops what was typed.
std::optional<std::uint16_t> field_edit(const stop& s, int first)
{
    char input[20] = {};
    int len = 0;
    console::textattr(value_attr);
    console::cprintf("%-5s", input);
    input[len++] = char(first);
    console::gotoxy(s.xpos, s.ypos);
    console::cprintf("%s", input);
    while (len < input_max) {
        int ch = console::getch();
        if (ch == 0) {
            console::getch();  // the scan code of an extended key: ignored
            continue;
        }
        if (ch == console::key::enter) break;
        if (ch == console::key::esc) {
            console::gotoxy(s.xpos, s.ypos);
            return std::nullopt;
        }
        if (ch == console::key::backspace) {
            if (len > 0) {
                input[--len] = '\0';
                show_char(s.xpos + len, s.ypos, ' ');
                console::gotoxy(s.xpos + len, s.ypos);
            }
            continue;
        }
        input[len] = char(ch);
        show_char(s.xpos + len, s.ypos, input[len]);
        ++len;
    }
    console::gotoxy(s.xpos, s.ypos);
    return std::uint16_t(unsigned(std::atoi(input)) & 0xFFFFu);
}

// A key on one of the two rows without a member.
void extra_row_key(const stop& s, const net_header_rec& nhr)
{
    std::uint16_t type = base_type(nhr.main_type);
    if (s.ypos == lastline - 1 && (type == 7 || type == 26)) {
        console::cprintf("EDITING TARGETNAME");
        return;
    }
    console::message("\a\a");
}

// The editor's two windows, drawn with their labels and help; they give the screen back
// when they go.
struct editor_windows {
    std::unique_ptr<greybox> edit = std::make_unique<greybox>(10, 10, 35, 17, 1);
    std::unique_ptr<greybox> help = std::make_unique<greybox>(45, 10, 75, 17, 1);

    editor_windows()
    {
        edit->draw();
        help->draw();
        for (int i = 0; i < 4; ++i) help->write(2, std::int8_t(1 + i), 0x78, help_lines[i]);
        for (int i = 0; i < 6; ++i) edit->write(1, std::int8_t(1 + i), 0, labels[i]);
    }
};

// What a key does before any field sees it; the same at every stop of both editors.
enum class editor_key { ignored, abort, save, next_stop, field };

editor_key read_editor_key(int& ch)
{
    ch = console::getch();
    if (ch == 0) {
        console::getch();  // an extended key's second byte: dropped with it
        return editor_key::ignored;
    }
    if (ch == console::key::ctrl_a) return editor_key::abort;
    if (ch == console::key::esc) return editor_key::save;
    if (ch == console::key::tab || ch == console::key::enter) return editor_key::next_stop;
    return editor_key::field;
}

// The editor's key loop, the same for one packet and for many: draws the values at each
// stop, moves between the stops and gives every other key to edit_key. True when Esc ended
// it (save), false for Ctrl-A.
template <typename Draw, typename EditKey, std::size_t N>
bool run_editor(const stop (&at)[N], Draw draw, EditKey edit_key)
{
    const console::text_entry typing;
    std::size_t cur = 0;
    for (;;) {
        const stop& s = at[cur];
        console::gotoxy(s.xpos, s.ypos);
        draw();
        int ch = 0;
        const editor_key k = read_editor_key(ch);
        if (k == editor_key::ignored) continue;
        if (k == editor_key::abort || k == editor_key::save) return k == editor_key::save;
        if (k == editor_key::next_stop) cur = (cur + 1) % N;
        else edit_key(s, ch);
    }
}

}  // namespace

int edithdr(file& handle, net_header_rec& nhr)
{
    return edithdr(nhr, [&handle](const net_header_rec& h) {
        header_bytes raw = encode_header(h);
        if (handle.write(raw.data(), raw.size()) == std::int64_t(raw.size())) return true;
        // The page would show values the file does not hold: say so and keep the old ones.
        report_failure("Error: unable to write the packet header", errno);
        return false;
    });
}

int edithdr(net_header_rec& nhr, const header_saver& save_header)
{
    const net_header_rec entry = nhr;
    bool changed = false;
    bool hexff = false;
    if (is_flagged(nhr.main_type)) {
        nhr.main_type = std::uint16_t(nhr.main_type & 0xFF);
        hexff = true;
    }

    auto windows = std::make_optional<editor_windows>();
    const bool save = run_editor(
        stops, [&nhr] { draw_values(nhr); },
        [&](const stop& s, int ch) {
            changed = true;
            if (std::uint16_t* m = member_at(nhr, s)) *m = field_edit(s, ch).value_or(*m);
            else extra_row_key(s, nhr);
        });

    int written = 0;
    if (changed && save) {
        if (hexff) nhr.main_type = std::uint16_t(nhr.main_type | 0xFF00);
        if (save_header(nhr)) written = 1;
    }
    if (!written) nhr = entry;
    windows.reset();
    return written;
}

namespace {

// The value lines of the editor for many packets: a number set, or blanks.
void draw_fields(const header_fields& f)
{
    auto part = [](const std::optional<std::uint16_t>& v) {
        char s[8];
        if (v) std::snprintf(s, sizeof s, "%5u", unsigned(*v));
        else std::snprintf(s, sizeof s, "%5s", "");
        return std::string(s);
    };
    console::putcells(first_col, firstline - 1, "           ", value_attr);
    console::putcells(first_col, firstline, part(f.touser) + "@" + part(f.tosys), value_attr);
    console::putcells(first_col, firstline + 1, part(f.main_type) + "/" + part(f.minor_type), value_attr);
    console::putcells(first_col, list_row, part(f.list_from) + ">" + part(f.list_to), value_attr);
}

std::optional<std::uint16_t>* field_at(header_fields& f, const stop& s)
{
    if (s.ypos == firstline) return s.xpos < second_col ? &f.touser : &f.tosys;
    if (s.ypos == firstline + 1) return s.xpos < second_col ? &f.main_type : &f.minor_type;
    if (s.ypos == list_row) return s.xpos < second_col ? &f.list_from : &f.list_to;
    return nullptr;
}

}  // namespace

bool header_fields::any() const { return touser || tosys || main_type || minor_type || (list_from && list_to); }

net_header_rec apply_fields(net_header_rec h, const header_fields& f)
{
    if (f.touser) h.touser = *f.touser;
    if (f.tosys) h.tosys = *f.tosys;
    // A flagged type keeps its flag, as in the editor for one packet.
    if (f.main_type) h.main_type = is_flagged(h.main_type) ? std::uint16_t(*f.main_type | 0xFF00) : *f.main_type;
    if (f.minor_type) h.minor_type = *f.minor_type;
    return h;
}

bool edit_fields(long count, header_fields& f)
{
    f = header_fields{};
    auto windows = std::make_optional<editor_windows>();
    windows->edit->write(1, std::int8_t(list_row - 10), 0, "List:");
    const bool save = run_editor(
        many_stops, [&f] { draw_fields(f); },
        [&f](const stop& s, int ch) {
            if (auto* field = field_at(f, s)) {
                if (auto v = field_edit(s, ch)) *field = *v;
            } else {
                console::message("\a\a");
            }
        });
    windows.reset();  // the question is asked over the page, not over the editor
    return save && f.any() && ynbox("Change " + std::to_string(count) + " packets?") == 1;
}
