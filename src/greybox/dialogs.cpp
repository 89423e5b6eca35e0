#include "greybox/dialogs.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "greybox/greybox.h"

namespace {

// The widest messages whose boxes still fit within columns 1-80.
constexpr std::size_t yn_max = 75;
constexpr std::size_t error_max = 71;
// Below this length the error box is widened so that its prompt fits inside the frame.
constexpr int error_min = 8;
constexpr std::size_t field_width = 60;

// Reads one key whole: for an extended key the 0 and its scan code. Returns the first byte.
int read_key_whole()
{
    int ch = console::getch();
    if (ch == 0) console::getch();
    return ch;
}

// Without the full screen a dialog is a plain line of output and waits for nothing.
bool plain_line(const std::string& msg)
{
    if (console::full_screen_up()) return false;
    console::message("%s\n", msg.c_str());
    return true;
}

}  // namespace

int ynbox(const std::string& message)
{
    if (plain_line(message)) return 0;
    std::string msg = message.substr(0, yn_max);
    int half = int(msg.size()) / 2;
    auto box = std::make_unique<greybox>(38 - half, 13, 42 + half, 17, 1);
    box->draw();
    box->write(2, 2, 0x7000, msg);
    box->write(5, 4, 0x7000, "[yN]");
    for (;;) {
        int ch = console::getch();
        if (ch == 0) {
            console::getch();
            console::beep();
            continue;
        }
        ch = console::upper_key(ch);
        if (ch == 'Y') return 1;
        if (ch == 'N' || ch == console::key::enter || ch == console::key::esc) return 0;
        console::beep();
    }
}

int yn_question(const std::string& message)
{
    if (plain_line(message)) return 0;
    auto box = std::make_unique<greybox>(8, 10, 72, 14, 1);
    box->draw();
    box->write(4, 2, 0x7800, message.substr(0, yn_question_max));
    for (;;) {
        int ch = console::upper_key(read_key_whole());
        if (ch == 'Y') return 1;
        if (ch == 'N' || ch == console::key::enter || ch == console::key::esc) return 0;
        console::beep();
    }
}

std::unique_ptr<greybox> notice_box(const std::string& message, const std::string& prompt)
{
    std::string msg = message.substr(0, error_max);
    int half = int(msg.size()) / 2;
    if (half < error_min / 2) half = error_min / 2;
    auto box = std::make_unique<greybox>(36 - half, 13, 44 + half, 17, 1);
    box->draw();
    box->write(2, 2, 0x7000, msg);
    box->write(3, 4, 0x7800, prompt);
    return box;
}

namespace {

// The most lines a box of several shows: it stays within rows 2-24.
constexpr std::size_t box_lines_max = 18;

// The lines of a message of several, each longer one broken at its spaces into pieces of
// at most width (a word wider than that is cut).
std::vector<std::string> wrapped_lines(const std::string& text, std::size_t width)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string_view rest(text.data() + from, end - from);
        do {
            std::size_t cut = rest.size() <= width ? rest.size() : rest.rfind(' ', width);
            if (cut == std::string_view::npos || cut == 0) cut = std::min(width, rest.size());
            lines.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        } while (!rest.empty());
        from = end + 1;
    }
    if (lines.size() > box_lines_max) lines.resize(box_lines_max);
    return lines;
}

// A message of several lines in the error box's shape, as tall as its lines.
std::unique_ptr<greybox> lines_box(const std::string& message, const std::string& prompt)
{
    const std::vector<std::string> lines = wrapped_lines(message, error_max);
    std::size_t widest = 0;
    for (const std::string& l : lines) widest = std::max(widest, l.size());
    int half = int(widest) / 2;
    if (half < error_min / 2) half = error_min / 2;
    const int n = int(lines.size());
    const int top = 13 - (n - 1) / 2;
    auto box = std::make_unique<greybox>(36 - half, top, 44 + half, top + 3 + n, 1);
    box->draw();
    for (int i = 0; i < n; ++i) box->write(2, std::int8_t(2 + i), 0x7000, lines[std::size_t(i)]);
    box->write(3, std::int8_t(3 + n), 0x7800, prompt);
    return box;
}

}  // namespace

void errorbox(const std::string& message)
{
    if (plain_line(message)) return;
    // A line is cut to the box; whole lines (a report's) are shown whole.
    auto box = message.find('\n') == std::string::npos ? notice_box(message, "[Press a key]")
                                                       : lines_box(message, "[Press a key]");
    read_key_whole();
}

std::string& questionbox(const std::string& msg, std::string& s, const std::function<void()>& help)
{
    if (plain_line(msg)) {
        s.clear();
        return s;
    }
    // The field holds at most 60 characters; what s held is shown until overtyped.
    std::string field = s.substr(0, field_width);
    field.resize(field_width, '\0');
    bool answered = false;
    {
        auto box = std::make_unique<greybox>(8, 10, 72, 15, 1);
        box->draw();
        box->write(4, 2, 0x7800, msg);
        console::textattr(0x1F);
        console::gotoxy(10, 14);
        console::cprintf("%-60s", s.substr(0, field_width).c_str());
        const console::text_entry typing;
        std::size_t i = 0;
        for (;;) {
            console::gotoxy(10 + int(i), 14);
            int ch = console::getch();
            if (ch == 0) {
                const int scan = console::getch();
                if (help && console::ext_key(scan) == console::key::f1) {
                    help();
                    console::textattr(0x1F);
                }
                continue;
            }
            if (ch == console::key::backspace) {
                if (i > 0) --i;
                continue;
            }
            if (ch == console::key::enter) {
                field[i] = '\0';
                answered = true;
                break;
            }
            if (ch == console::key::esc) break;
            field[i] = char(ch);
            console::cprintf("%c", ch);
            if (++i == field_width) break;
        }
    }
    if (!answered) field[0] = '\0';
    s.assign(field.c_str());
    return s;
}

std::string errno_text(int ern)
{
    switch (ern) {
    case ENOENT: return "ENOENT (No such file or dir)";
    case EMFILE: return "EMFILE (Too many open files)";
    case EACCES: return "EACCES (Permission Denied)";
    case ENOMEM: return "ENOMEM (Out of memory)";
    case EISDIR: return "EISDIR (Is a directory)";
    // Callers pass it for a refused lock on the packet file; EAGAIN from anything else
    // is no sharing violation and shows as its number.
    case EDEADLK: return "EDEADLOCK (File sharing violation)";
    default: return std::to_string(ern);
    }
}

void showerrno(int ern) { errorbox("Error " + errno_text(ern)); }

void report_failure(const std::string& msg, int ern)
{
    errorbox(msg);
    showerrno(ern);
}
